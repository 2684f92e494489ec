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
    // Whether finished MP3s get their ID3 tag; the window always tags them.
    virtual bool writeTags() { return true; }
    // Chunks and PDFs worked on at once; 0 (the window's) for ParallelJobs().
    virtual int parallelJobs() { return 0; }

    virtual bool saveInProgress() const = 0;
    virtual void setSaveInProgress(bool busy) = 0;
    // Lets the window paint itself now; nothing for hosts without one.
    virtual void repaint() {}
};

// The stored pause settings, each held to its slider's range.
PauseCounts StoredPauseCounts(const SettingsStore& settings);
// The stored clean-up choice; a value that is no Boolean counts as on.
bool StoredCleanUp(const SettingsStore& settings);

}  // namespace lectorix
