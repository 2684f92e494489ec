#pragma once

#include <QString>
#include <QStringList>

namespace lectorix {

class BatchHost;
class SpeechEngine;

inline const QString kNoFilesMessage = QStringLiteral("No files added.");
inline const QString kNoFolderMessage =
    QStringLiteral("Folder does not exist. Please select another folder.");
inline const QString kDoneMessage = QStringLiteral("Done.");
inline const QString kNoMp3Heading = QStringLiteral("No MP3 was made for:");

struct BatchResult {
    bool ran = false;      // false when refused or already running
    QStringList made;      // every MP3 written, in the order written
    QStringList failed;    // every PDF that gave no MP3, in list order
};

// The "Start Converting" click: converts every row of the host's list in the
// chosen mode and ends with "Done." (naming the PDFs that gave no MP3).
// Returns at once when a batch is already running.
BatchResult StartConverting(BatchHost& host, SpeechEngine& engine);

// The end message: "Done.", and the PDFs without an MP3 when there are any.
QString DoneMessage(const QStringList& failed);

// Progress texts shown while the batch works; `tick` is the counter after
// its increment.
QString ProgressTextA(const QString& source);
QString ProgressTextB(int file, int count, int tick);
QString ProgressTextC(int file, int count, int tick);
QString ProgressTextD(int tick);

}  // namespace lectorix
