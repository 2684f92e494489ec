#pragma once

#include "core/ProcessRunner.h"
#include "pipeline/WorkQueue.h"

#include <QString>

namespace lectorix {

// Where the results go, as chosen in the save options.
struct SaveTarget {
    bool toFolder = true;       // "Save results to this folder:"
    bool besideSource = false;  // "Save results in folder of original file"
    QString folder;             // the folder box, as typed
};

inline const QString kJoinedMp3Name = QStringLiteral("Joined.mp3");

// The MP3 of one PDF: its file name without the last extension, plus ".mp3".
QString OutputMp3ForSource(const QString& source, const SaveTarget& target);
// "Joined.mp3" in the chosen folder, or beside the last PDF converted.
QString JoinedMp3Path(const QString& lastSource, const SaveTarget& target);

// The folder of one MP3 per chapter that takes the place of an output MP3:
// its path without ".mp3" ("Book" for "Book.mp3", "Joined").
QString ChapterFolderFor(const QString& outputMp3);

// The longest name of a chapter's MP3, in bytes of UTF-8: room for the
// folder's path and a copy onto a memory card's file system.
inline constexpr int kChapterFileNameBytes = 120;
// The file name of chapter `number` of `count` in that folder: "NN - Title.mp3",
// NN with as many digits as `count` has and at least two, so that the names
// sort in their order and differ. The title as one line (PlainLine), without
// "/" and the characters other file systems refuse (\ : * ? " < > |), cut at
// a letter so that the name keeps to kChapterFileNameBytes; "Chapter N"
// where nothing of it is left.
QString ChapterFileName(int number, int count, const QString& title);

// The text in single quotes for /bin/sh, every quote escaped.
QString ShellQuote(const QString& text);
// The join script's one line: exec cat of every chunk MP3 in chunk order into
// the output.
// The chunk MP3s are in `folder` (empty: WorkFolder()).
QString JoinScriptLine(int chunks, const QString& outputMp3, const QString& folder = {});
// The same for the given files in their order; with `append` they go after
// what the output holds already.
QString JoinScriptLine(const QStringList& parts, const QString& outputMp3, bool append);
// The join of MP3 files into the output: the join script is written into
// `folder`, run by /bin/sh, and removed with the joined files whatever
// happens. Done only when the output holds every byte of them. By chunk
// number, the chunk MP3s of `folder` replace the output; by their names, the
// files go after what the output holds (a chunk's pieces, chunk by chunk).
class JoinWork final : public Work {
public:
    JoinWork(int chunks, QString outputMp3, QString folder);
    JoinWork(QStringList parts, QString outputMp3, QString folder);
    QString what() const override { return QStringLiteral("joining the MP3s"); }
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override { removeWorkingFiles(); }

private:
    void removeWorkingFiles();

    QStringList m_parts;
    bool m_append = false;
    QString m_output;
    QString m_folder;
    qint64 m_expected = 0;
};

}  // namespace lectorix
