#pragma once

// src/pipeline: the conversion batch: driver, job pool, extraction, output
// naming and joining, MP3 encoding, outputs written whole or not at all.

#include <QList>
#include <QString>
#include <QStringList>

namespace lectorix {

class BatchHost;
class VoiceCatalogue;

inline const QString kNoFilesMessage = QStringLiteral("No files added.");
inline const QString kNoFolderMessage =
    QStringLiteral("Folder does not exist. Please select another folder.");
inline const QString kDoneMessage = QStringLiteral("Done.");
inline const QString kNoMp3Heading = QStringLiteral("No MP3 was made for:");
inline const QString kStoppedMessage = QStringLiteral("Stopped.");
inline const QString kMadeHeading = QStringLiteral("These MP3 files were made:");
inline const QString kRenamedHeading = QStringLiteral(
    "Saved under another name, because another PDF of this batch has the same name:");
inline const QString kStoppedReason = QStringLiteral("stopped");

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

struct BatchResult {
    bool ran = false;              // false when refused or already running
    QString refusal;               // why it did not start; "" when it ran or was already running
    bool stopped = false;          // a stop request ended it early
    QStringList made;              // every MP3 written, in list order
    QStringList failed;            // every PDF that gave no MP3, in list order
    QList<BatchFailure> failures;  // the same PDFs with their reasons
    QList<BatchRename> renamed;
    QStringList notes;  // what the end message adds, once each (a stand-in OCR model)
};

// The "Start Converting" click: converts every row of the host's list in the
// chosen mode and ends with "Done." (naming the PDFs that gave no MP3, with
// why). The batch works on the list and the options as they were when it
// started. Returns at once when a batch is already running.
BatchResult StartConverting(BatchHost& host, VoiceCatalogue& engine);

// The end message: "Done.", then the PDFs without an MP3 with their reasons,
// and the MP3s that got a numbered name.
QString DoneMessage(const BatchResult& result);
// The end message of a batch stopped from the window: "Stopped.", the MP3s
// made, and the PDFs that gave none with why ("stopped" for the unfinished).
QString StoppedMessage(const BatchResult& result);
// The window's title during a batch: "Lectorix - 42 % - about 3 min left",
// the time left estimated from the share done so far.
QString BatchTitle(double percent, double elapsedSeconds);

// For a program that must end at once in the middle of a batch (the window
// closing): kills the batch's children and removes its working files and
// unfinished outputs. Finished MP3s stay.
void AbortBatchNow();

// Progress texts shown while the batch works; `tick` is the counter after
// its increment.
QString ProgressTextA(const QString& source);
QString ProgressTextB(int file, int count, int tick);
QString ProgressTextC(int file, int count, int tick);
QString ProgressTextD(int tick);

}  // namespace lectorix
