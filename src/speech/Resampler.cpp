/*
 * Converts 16-bit samples to floats, resamples them with libsoxr and passes them on to another
 * SampleSink as 16-bit again. take() and silence() feed process() in blocks of at most kBlock
 * samples. process() loops on soxr_process, scales and clamps what comes out, and hands it to the
 * wrapped sink; finish() calls it with no input to drain the filter. A sink's false goes straight
 * back to the caller, while a libsoxr error throws AppError.
 */
#include "speech/Resampler.h"

#include "core/AppError.h"

#include <soxr.h>
#include <QString>
#include <algorithm>
#include <cmath>

namespace lectorix {

namespace {

// Samples converted at a time; the output buffer leaves room for the ratio.
constexpr size_t kBlock = 4096;

soxr_t resampler(void* p) {
    return static_cast<soxr_t>(p);
}

}  // namespace

ResamplingSink::ResamplingSink(double inputRate, double outputRate, double gain, SampleSink& sink)
    : m_gain(gain), m_sink(sink), m_in(kBlock), m_samples(0) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error || !m_soxr) {
        soxr_delete(resampler(m_soxr));
        throw AppError(QStringLiteral("Cannot resample speech from %1 Hz to %2 Hz: %3")
                           .arg(inputRate)
                           .arg(outputRate)
                           .arg(QString::fromUtf8(error ? error : "unknown error")));
    }
    // The output buffer holds one block's worth of output at the rate ratio plus a margin: 22,050
    // Hz to 44,100 Hz gives ceil(4096 × 2) + 64 = 8256 floats. m_samples is the same size, so
    // every output float has a short.
    m_out.resize(size_t(std::ceil(kBlock * outputRate / inputRate)) + 64);
    m_samples.resize(m_out.size());
}

ResamplingSink::~ResamplingSink() {
    soxr_delete(resampler(m_soxr));
}

bool ResamplingSink::take(const short* samples, int count) {
    // There is nothing to convert, but the sink still gets its 0-count question whether to go on.
    if (count <= 0) return m_sink.take(samples, 0);
    for (int done = 0; done < count;) {
        const size_t n = std::min(kBlock, size_t(count - done));
        // Dividing by 32768 maps the 16-bit range onto -1 up to just under 1.
        for (size_t i = 0; i < n; ++i) m_in[i] = float(samples[size_t(done) + i]) / 32768.0f;
        if (!process(m_in.data(), n)) return false;
        done += int(n);
    }
    return true;
}

bool ResamplingSink::silence(int count) {
    std::fill(m_in.begin(), m_in.end(), 0.0f);
    for (int done = 0; done < count;) {
        const size_t n = std::min(kBlock, size_t(count - done));
        if (!process(m_in.data(), n)) return false;
        done += int(n);
    }
    // The zeros may all stay inside the filter, so process() may call the sink not at all; this
    // asks the sink once whether to go on.
    return m_sink.take(nullptr, 0);
}

bool ResamplingSink::finish() {
    return process(nullptr, 0);
}

// No input (nullptr) drains the filter.
bool ResamplingSink::process(const float* input, size_t count) {
    size_t consumed = 0;
    // soxr_process may take only part of the input when the output buffer fills, so the loop calls
    // it again from `consumed`. A full buffer also means more output may be waiting.
    for (;;) {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error =
            soxr_process(resampler(m_soxr), input ? input + consumed : nullptr, count - consumed,
                         &used, m_out.data(), m_out.size(), &made);
        if (error) throw AppError(QStringLiteral("Resampling failed: ") + QString::fromUtf8(error));
        consumed += used;
        for (size_t i = 0; i < made; ++i) {
            // Back to 16-bit with the gain: 0.9 at a gain of 1.2 gives 35,389, which the clamp
            // holds at 32,767.
            const double v = std::lround(double(m_out[i]) * m_gain * 32768.0);
            m_samples[i] = short(std::clamp(v, -32768.0, 32767.0));
        }
        if (made > 0 && !m_sink.take(m_samples.data(), int(made))) return false;
        // Input is all taken once it is consumed; a drain is over when nothing comes.
        if (input ? consumed >= count && made < m_out.size() : made == 0) return true;
    }
}

}  // namespace lectorix
