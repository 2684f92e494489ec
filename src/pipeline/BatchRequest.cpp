/*
 * Builds a conversion request from the stored settings alone, with an empty list of sources. It
 * holds numeric values to their controls' ranges and reads the Boolean choices through StoredBool.
 */
#include "pipeline/BatchRequest.h"

#include "core/Settings.h"
#include "speech/LanguageVoice.h"

namespace lectorix {

PauseCounts StoredPauseCounts(const SettingsStore& s) {
    // Held to the sliders' range: a stored 20000000 would build a chunk of millions of commas.
    return {s.readBounded(keys::kPeriod), s.readBounded(keys::kComma), s.readBounded(keys::kSpace),
            s.readBounded(keys::kNumber)};
}

bool StoredCleanUp(const SettingsStore& s) {
    return StoredBool(s, keys::kCleanup);
}

bool StoredOcr(const SettingsStore& s) {
    return StoredBool(s, keys::kOcr);
}

// Each pair of options is set as opposites, so exactly one mode and one target is on. Fields that
// are not read here keep their defaults: no password prompt, tags on, jobs 0, and textOnly off.
BatchRequest StoredRequest(const SettingsStore& settings) {
    BatchRequest r;
    r.eachPdf = StoredBool(settings, keys::kOption1);
    r.allPdfs = !r.eachPdf;
    r.target.besideSource = StoredBool(settings, keys::kOption4);
    r.target.toFolder = !r.target.besideSource;
    r.target.folder = settings.read(keys::kOutputFolder);
    r.voice.volume = settings.readBounded(keys::kVolumeLevel);
    r.voice.rate = settings.readBounded(keys::kSpeechRate);
    r.pauses = StoredPauseCounts(settings);
    r.cleanUp = StoredCleanUp(settings);
    r.ocr = StoredOcr(settings);
    r.voicePerLanguage = StoredBool(settings, keys::kVoicePerLanguage);
    r.languageVoices = RememberedVoices(settings);
    r.splitChapters = StoredBool(settings, keys::kSplitChapters);
    return r;
}

}  // namespace lectorix
