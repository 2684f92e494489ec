#pragma once

#include "speech/Segmenter.h"
#include "speech/VoiceSettings.h"

#include <QString>

namespace lectorix {

class BusyPointer;
class Dialogs;
class FileRows;
class ProgressBar;
class SettingsStore;

// Where one file of a batch is, for a list that shows it.
struct FileStatus {
    enum class State { Waiting, Working, Done, Failed, Stopped, WillReplace };
    State state = State::Waiting;
    double share = 0;     // Working: the share done, 0 to 1
    QString detail = {};  // Done: the MP3's duration; Failed: the reason
    QString output = {};  // Done: the MP3 written
};
// The status as the list shows it: "waiting", "working 42 %", "done (1:02:03)",
// "failed: <reason>", "stopped", "(will replace)".
QString FileStatusText(const FileStatus& status);
// A duration as the list shows it: "0:42", "12:05", "1:02:03".
QString DurationText(qint64 milliseconds);

// What the batch driver needs of the window that starts it. The main window,
// the command line and tests implement it. Every getter is read at the moment
// the driver needs the value, so changes made during a batch take effect then.
class BatchHost {
public:
    virtual ~BatchHost() = default;

    virtual FileRows& rows() = 0;
    virtual ProgressBar& progressBar() = 0;
    virtual BusyPointer& pointer() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual SettingsStore& settings() = 0;

    virtual bool eachPdfMode() const = 0;       // "Convert each PDF to one MP3 file"
    virtual bool allPdfsMode() const = 0;       // "Convert all PDFs to one MP3 file"
    virtual bool saveToFolder() const = 0;      // "Save results to this folder:"
    virtual bool saveBesideSource() const = 0;  // "Save results in folder of original file"
    virtual QString outputFolder() const = 0;   // the folder box, as typed
    virtual bool askPassword() const = 0;       // the password check box is ticked
    virtual VoiceSettings voiceSettings() const = 0;
    // The stored pause settings, read when a text is cut.
    virtual PauseCounts pauseCounts();
    // The stored "Clean up page headers, footers and numbers", read when a batch starts.
    virtual bool cleanUpPages();
    // The stored "Read scanned pages with OCR", read when a batch starts.
    virtual bool readScannedPages();
    // Whether finished MP3s get their ID3 tag; the window always tags them.
    virtual bool writeTags() { return true; }
    // Chunks and PDFs worked on at once; 0 (the window's) for ParallelJobs().
    virtual int parallelJobs() { return 0; }

    virtual bool saveInProgress() const = 0;
    virtual void setSaveInProgress(bool busy) = 0;
    // Lets the window paint itself now; nothing for hosts without one.
    virtual void repaint() {}
    // The batch's news of the file `source` (a path of the request); nothing
    // for hosts without a list that shows it.
    virtual void showFileStatus(const QString& source, const FileStatus& status) {
        (void)source;
        (void)status;
    }
    // The end of a batch, before its message: for a window that is not in
    // front to tell the desktop.
    virtual void batchEnded(const QString& summary) { (void)summary; }
};

// The stored pause settings, each held to its slider's range.
PauseCounts StoredPauseCounts(const SettingsStore& settings);
// The stored clean-up choice; a value that is no Boolean counts as on.
bool StoredCleanUp(const SettingsStore& settings);
// The stored OCR choice; a value that is no Boolean counts as on.
bool StoredOcr(const SettingsStore& settings);

}  // namespace lectorix
