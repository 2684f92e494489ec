#pragma once

#include "speech/SampleSink.h"

#include <vector>

namespace lectorix {

// Passes 16-bit mono samples at one rate on to a sink at another, as they
// come, with libsoxr's high quality; `gain` scales them on the way, and what
// would go beyond 16 bits is held at its limit. Holds only the filter's
// few milliseconds of delay, so finish() once the stream ends.
class ResamplingSink : public SampleSink {
public:
    // Throws AppError when libsoxr refuses the rates.
    ResamplingSink(double inputRate, double outputRate, double gain, SampleSink& sink);
    ~ResamplingSink() override;
    ResamplingSink(const ResamplingSink&) = delete;
    ResamplingSink& operator=(const ResamplingSink&) = delete;

    bool take(const short* samples, int count) override;
    // `count` samples of silence at the input rate.
    bool silence(int count);
    // Passes on what the filter still holds. Returns false when the sink refused.
    bool finish();

private:
    bool process(const float* input, size_t count);

    void* m_soxr = nullptr;  // soxr_t, kept out of this header
    double m_gain;
    SampleSink& m_sink;
    std::vector<float> m_in;
    std::vector<float> m_out;
    std::vector<short> m_samples;
};

}  // namespace lectorix
