#pragma once

#include "pipeline/OutputNaming.h"
#include "speech/Segmenter.h"
#include "speech/VoiceSettings.h"

#include <QMap>
#include <QStringList>

namespace lectorix {

class SettingsStore;

// What a conversion is asked to do: the list and the options, taken as a
// copy when it starts, so that clearing the list or changing an option in
// the middle of a conversion changes nothing of it.
struct BatchRequest {
    QStringList sources;       // the list's rows, in order
    bool eachPdf = true;       // "Convert each PDF to one MP3 file"
    bool allPdfs = false;      // "Convert all PDFs to one MP3 file"
    SaveTarget target;         // where the MP3s go
    bool askPassword = false;  // the password check box is ticked
    VoiceSettings voice;
    PauseCounts pauses;
    bool cleanUp = true;  // "Clean up page headers, footers and numbers"
    bool ocr = true;      // "Read scanned pages with OCR"
    bool tags = true;     // tag every MP3 (title, artist, album, track, genre, comment)
    // "Read each PDF in its own language": the voice of each PDF's language
    // reads it, the one last chosen for that language (language -> voice id)
    // where the user chose one.
    bool voicePerLanguage = true;
    QMap<QString, QString> languageVoices;
    // "Make one MP3 per chapter": each top-level chapter (each PDF in the
    // all-PDFs mode) becomes an MP3 of its own, in a folder named after the output.
    bool splitChapters = false;
    int jobs = 0;  // children at work at once; 0: ParallelJobs()
    // Each PDF's text only, as it would be spoken: the conversion ends after
    // the clean-up (and speaks nothing).
    bool textOnly = false;
};

// The request as the stored settings make it, with no files: the options the
// window last stored, every value held to its control's range.
BatchRequest StoredRequest(const SettingsStore& settings);

// The stored pause settings, each held to its slider's range.
PauseCounts StoredPauseCounts(const SettingsStore& settings);
// The stored clean-up choice; a value that is no Boolean counts as on.
bool StoredCleanUp(const SettingsStore& settings);
// The stored OCR choice; a value that is no Boolean counts as on.
bool StoredOcr(const SettingsStore& settings);

}  // namespace lectorix
