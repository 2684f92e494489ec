#pragma once

#include "core/AppError.h"

#include <QList>
#include <QString>
#include <memory>

namespace lectorix {

struct VoiceInfo {
    QString id;           // what the engine needs to load the voice
    QString description;  // the name shown in the voice list
};

// The chosen voice cannot be loaded (unknown, removed, or broken).
class VoiceUnavailableError : public AppError {
public:
    using AppError::AppError;
};

// The text-to-speech engine as the program uses it.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Every installed voice, in the same order on every call, so a position in
    // the voice list names the same voice at the next enumeration. Throws
    // AppError when the engine cannot start.
    virtual QList<VoiceInfo> voices() = 0;

    // Speaks the UTF-8 text file into a 22,050 Hz 16-bit mono PCM WAV file,
    // created or replaced. An empty voice id is the engine's default voice.
    // Throws VoiceUnavailableError when the voice cannot be loaded, AppError
    // for every other failure.
    virtual void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                            int volume, int rate) = 0;

    // Speaks the text to the default audio output and returns when it has been
    // heard. Throws AppError when there is no usable audio device; never hangs.
    virtual void speakAloud(const QString& text, const QString& voiceId, int volume, int rate) = 0;
};

// The espeak-ng engine.
std::unique_ptr<SpeechEngine> CreateSpeechEngine();

// A rate of -10 to 10 as espeak-ng words per minute: 175 * 3^(rate/10),
// rounded, within espeak-ng's range of 80 to 450.
int EspeakWordsPerMinute(int rate);

}  // namespace lectorix
