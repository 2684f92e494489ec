#pragma once

// src/pipeline: the conversion as a job of named stages: extraction, OCR,
// clean-up, chapters, cutting, speaking and encoding, joining, tagging and
// committing, with one queue for the child processes; outputs are written
// whole or not at all. This file: what a conversion tells its front end.

#include "core/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lectorix {

inline const QString kNoFilesMessage = QStringLiteral("No files added.");
inline const QString kNoFolderMessage =
    QStringLiteral("Folder does not exist. Please select another folder.");
inline const QString kDoneMessage = QStringLiteral("Done.");
inline const QString kNoMp3Heading = QStringLiteral("No MP3 was made for:");
inline const QString kStoppedMessage = QStringLiteral("Stopped.");
inline const QString kMadeHeading = QStringLiteral("These MP3 files were made:");
inline const QString kRenamedHeading = QStringLiteral(
    "Saved under another name, because another PDF of this batch has the same name:");
inline const QString kVoicesHeading = QStringLiteral("Voices:");

// A PDF that gave no MP3, and why.
struct BatchFailure {
    QString source;
    QString reason;
    bool operator==(const BatchFailure&) const = default;
};

// A PDF whose MP3 got a numbered name, so as not to replace another of the batch.
struct BatchRename {
    QString source;
    QString mp3;
    bool operator==(const BatchRename&) const = default;
};

// A note about one PDF of a batch: which voice read it, and why.
struct BatchNote {
    QString source;
    QString note;
    bool operator==(const BatchNote&) const = default;
};

// Where one file of a batch is, for a list that shows it.
struct FileStatus {
    enum class State { Waiting, Working, Done, Failed, Stopped, WillReplace };
    State state = State::Waiting;
    double share = 0;     // Working: the share done, 0 to 1
    QString detail = {};  // Done: the MP3's duration; Failed: the reason
    QString output = {};  // Done: the MP3 written
    QString note = {};    // Working, Done: which voice reads it, where not the chosen one
};
// The status as the list shows it: "waiting", "working 42 %", "done (1:02:03)",
// "failed: <reason>", "stopped", "(will replace)"; a note follows a working
// or done status: "done (1:02:03), read by German [de] because ...".
QString FileStatusText(const FileStatus& status);
// A duration as the list shows it: "0:42", "12:05", "1:02:03".
QString DurationText(qint64 milliseconds);

struct BatchResult {
    bool ran = false;              // false when refused
    QString refusal;               // why it did not start; "" when it ran
    bool stopped = false;          // a stop request ended it early
    QStringList made;              // every MP3 written, in list order
    QStringList failed;            // every PDF that gave no MP3, in list order
    QList<BatchFailure> failures;  // the same PDFs with their reasons
    QList<BatchRename> renamed;
    // The PDFs made whose voice was not the chosen one, or whose language no
    // voice speaks: the source and the note that says so.
    QList<BatchNote> voices;
    QStringList notes;  // what the end message adds, once each (a stand-in OCR model)
};

// The end message: "Done.", then the PDFs without an MP3 with their reasons,
// the MP3s that got a numbered name and the PDFs read by another voice.
QString DoneMessage(const BatchResult& result);
// The end message of a batch stopped from the window: "Stopped.", the MP3s
// made, and the PDFs that gave none with why ("stopped" for the unfinished).
QString StoppedMessage(const BatchResult& result);
// The window's title during a batch: "Lectorix - 42 % - about 3 min left",
// with the time left in whole minutes (under one: "less than 1 min left");
// without an estimate, the share alone.
QString BatchTitle(double percent, std::optional<double> secondsLeft);

// Progress texts shown while the batch works; `tick` is the counter after
// its increment.
QString ProgressTextA(const QString& source);
QString ProgressTextB(int file, int count, int tick);
QString ProgressTextC(int file, int count, int tick);
QString ProgressTextD(int tick);

}  // namespace lectorix
