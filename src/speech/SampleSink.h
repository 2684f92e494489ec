#pragma once

namespace lectorix {

// Every engine delivers its speech as 16-bit mono samples at this rate.
inline constexpr int kSpeechSampleRate = 22050;

// Receives the samples of the synthesis in progress.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Returns false to stop the synthesis. A count of 0 only asks whether to go on.
    virtual bool take(const short* samples, int count) = 0;
};

}  // namespace lectorix
