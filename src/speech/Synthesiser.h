#pragma once

#include "core/AppError.h"

#include <QList>
#include <QString>
#include <memory>

namespace lectorix {

// The chosen voice cannot be loaded (unknown, removed, or broken).
class VoiceUnavailableError : public AppError {
public:
    using AppError::AppError;
};

// As a text file: standard input; as a WAV file: standard output, as raw samples.
inline const QString kStandardStream = QStringLiteral("-");

// Where a text stands among the pieces of a longer one, so that the pieces'
// speech joined is timed as the speech of the whole.
struct SpeechJoin {
    // More text follows: the text's last mark stands before the first word
    // of what follows, which is spoken only for the pause before it; the
    // speech ends at that mark, which is not told.
    bool continues = false;
    // The text goes on from earlier speech: its silence before the first
    // sound goes (but for a moment), as within one text.
    bool continued = false;
    // When the speech is encoded in frames of this many samples, with a
    // frame's delay before it and padding to whole frames and one more after
    // it (lame's MP3), and more follows: the end of its last pause gives way
    // to that padding, so that the encoded speech lasts as long as the
    // speech. 0: as it is.
    int encoderFrame = 0;
};

// Speech as the speech helper makes it.
class Synthesiser {
public:
    virtual ~Synthesiser() = default;

    // Speaks the UTF-8 text file into a 22,050 Hz 16-bit mono PCM WAV file,
    // created or replaced. An empty voice id is the engine's default voice.
    // A form feed in the text is a mark, not spoken: with `marks`, the sample
    // of the WAV at which each mark is reached is appended, one per form feed
    // in text order. Throws VoiceUnavailableError when the voice cannot be
    // loaded, AppError for every other failure.
    // kStandardStream as `textFile` reads the text from standard input to its
    // end; as `wavPath` it writes the samples alone (the WAV's data, no
    // header) to standard output as they come (RawWriter).
    virtual void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                            int volume, int rate, QList<qint64>* marks, const SpeechJoin& join) = 0;
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate, QList<qint64>* marks) {
        speakToWav(textFile, wavPath, voiceId, volume, rate, marks, SpeechJoin{});
    }
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate) {
        speakToWav(textFile, wavPath, voiceId, volume, rate, nullptr, SpeechJoin{});
    }

    // Speaks the text to the default audio output and returns when it has been
    // heard. Throws AppError when there is no usable audio device; never hangs.
    virtual void speakAloud(const QString& text, const QString& voiceId, int volume, int rate) = 0;
};

// The engine of this build. Shared: a playback that never comes back keeps
// its engine alive on the thread it is stuck in.
std::shared_ptr<Synthesiser> CreateSynthesiser();

}  // namespace lectorix
