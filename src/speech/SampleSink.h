#pragma once

#include <QtGlobal>

namespace lectorix {

// Marks a place in a text to be spoken (a chapter's start): never spoken.
inline constexpr char16_t kSpeechMark = u'\f';

// Every engine delivers its speech as 16-bit mono samples at this rate.
inline constexpr int kSpeechSampleRate = 22050;

// Receives the samples of the synthesis in progress.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Returns false to stop the synthesis. A count of 0 only asks whether to go on.
    virtual bool take(const short* samples, int count) = 0;
    // Mark number `index` (0 for the first of the piece being spoken) is
    // reached `samplesIn` samples after the start of that piece. Only engines
    // that speak marks themselves tell it.
    virtual void mark(int index, qint64 samplesIn) {
        (void)index;
        (void)samplesIn;
    }
};

}  // namespace lectorix
