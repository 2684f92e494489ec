#include "speech/FliteEngine.h"

#include "speech/EspeakEngine.h"
#include "speech/PauseMarkup.h"
#include "speech/Resampler.h"

#include <flite/flite.h>
#include <QByteArray>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

// Debian's flite1-dev ships the voice libraries without a header for them.
extern "C" {
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

namespace lectorix {

namespace {

constexpr int kFliteSampleRate = 16000;

// Figures from bench/voice_bench.sh, on its text at volume 100 and rate 0:
// the gain brings each voice's peak to about 24,000 (espeak-ng peaks near
// 28,000), `stretch` makes it speak as many words a minute as espeak-ng, and
// `comma` is the pause the voice makes at a comma then, in seconds.
// The order is the recogniser's, best understood first.
struct Voice {
    const char* name;
    cst_voice* (*load)(const char*);
    const char* description;
    double gain;
    double stretch;
    double comma;
};
constexpr Voice kVoices[] = {
    {"rms", register_cmu_us_rms, "English (America) - rms, male [flite]", 1.307, 0.868, 0.136},
    {"kal16", register_cmu_us_kal16, "English (America) - kal16, male [flite]", 1.475, 1.071,
     0.326},
    {"slt", register_cmu_us_slt, "English (America) - slt, female [flite]", 0.912, 0.983, 0.255},
    {"awb", register_cmu_us_awb, "English (Scotland) - awb, male [flite]", 0.917, 0.966, 0.220},
};
constexpr int kVoiceCount = int(std::size(kVoices));

const QString kIdPrefix = QStringLiteral("flite/");

// Flite makes its own silence before and after each utterance; where a pause
// of ours follows or precedes, it goes but for this much (20 ms), so that a
// run of n pause commas is n pauses, not n pauses and flite's.
constexpr int kQuietLevel = 200;
constexpr size_t kEdgeSamples = kFliteSampleRate / 50;

SpeechLibrary& library() {
    static SpeechLibrary l;
    return l;
}

// The voices, loaded once; the library's turn guards them and the sink.
cst_voice* g_voices[kVoiceCount] = {};
SampleSink* g_sink = nullptr;
bool g_refused = false;

// flite makes an utterance whole before it streams a sample of it, at about
// 1 MB a second of speech, and ends one only at a capital after a sentence
// mark (lower-cased chunk texts have none), at "?", "!", ":" or an empty
// line, or after 500 tokens: minutes of speech. So an utterance that has
// grown past the first number of letters ends where the voice pauses anyway,
// after a sentence mark or a comma, and one past the second wherever a token
// ends. Both shrink as the speech slows; the library's turn guards them.
constexpr int kPausingUtteranceLetters = 150;
constexpr int kLongestUtteranceLetters = 250;
int g_pausingLetters = kPausingUtteranceLetters;
int g_longestLetters = kLongestUtteranceLetters;

int boundedUtteranceBreak(cst_tokenstream* ts, const char* token, cst_relation* tokens) {
    if (default_utt_break(ts, token, tokens)) return TRUE;
    size_t letters = 0;
    for (const cst_item* t = relation_head(tokens); t; t = item_next(t))
        letters += std::strlen(item_name(t));
    if (letters >= size_t(g_longestLetters)) return TRUE;
    if (letters < size_t(g_pausingLetters)) return FALSE;
    return std::strpbrk(item_feat_string(relation_tail(tokens), "punc"), ".,;?!") != nullptr;
}

int streamCallback(const cst_wave* w, int start, int size, int, cst_audio_streaming_info*) {
    if (!g_sink || g_refused) return CST_AUDIO_STREAM_STOP;
    if (!g_sink->take(w->samples + start, size)) g_refused = true;
    return g_refused ? CST_AUDIO_STREAM_STOP : CST_AUDIO_STREAM_CONT;
}

// Drops the quiet at the start and at the end of an utterance, keeping
// kEdgeSamples of each. Holds only the quiet since the last sound.
class EdgeTrim : public SampleSink {
public:
    EdgeTrim(SampleSink& sink, bool start, bool end) : m_sink(sink), m_start(start), m_end(end) {}

    bool take(const short* samples, int count) override {
        m_batch.clear();
        for (int i = 0; i < count; ++i) {
            const short s = samples[i];
            if (std::abs(int(s)) < kQuietLevel && (m_end || (!m_heard && m_start))) {
                m_quiet.push_back(s);
                continue;
            }
            if (!m_heard && m_start && m_quiet.size() > kEdgeSamples)
                m_quiet.erase(m_quiet.begin(), m_quiet.end() - qsizetype(kEdgeSamples));
            m_heard = m_heard || std::abs(int(s)) >= kQuietLevel;
            m_batch.insert(m_batch.end(), m_quiet.begin(), m_quiet.end());
            m_quiet.clear();
            m_batch.push_back(s);
        }
        return m_sink.take(m_batch.data(), int(m_batch.size()));
    }

    bool finish() {
        if (m_end && m_quiet.size() > kEdgeSamples) m_quiet.resize(kEdgeSamples);
        return m_sink.take(m_quiet.data(), int(m_quiet.size()));
    }

private:
    SampleSink& m_sink;
    bool m_start;
    bool m_end;
    bool m_heard = false;
    std::vector<short> m_quiet;
    std::vector<short> m_batch;
};

// Counts what reaches the resampler, so that a mark's place in its output is known.
class CountingSink : public SampleSink {
public:
    explicit CountingSink(ResamplingSink& sink) : m_sink(sink) {}
    bool take(const short* samples, int count) override {
        m_count += std::max(count, 0);
        return m_sink.take(samples, count);
    }
    bool silence(int count) {
        m_count += std::max(count, 0);
        return m_sink.silence(count);
    }
    qint64 count() const { return m_count; }

private:
    ResamplingSink& m_sink;
    qint64 m_count = 0;
};

// Plays what it takes; asks the sink whether to go on.
class DeviceSink : public SampleSink {
public:
    DeviceSink(cst_audiodev* device, SampleSink& sink) : m_device(device), m_sink(sink) {}
    bool take(const short* samples, int count) override {
        if (count > 0 &&
            audio_write(m_device, const_cast<short*>(samples), count * int(sizeof(short))) < 0)
            throw AppError(QStringLiteral("The audio device refuses the sound."));
        return m_sink.take(nullptr, 0);
    }

private:
    cst_audiodev* m_device;
    SampleSink& m_sink;
};

}  // namespace

double FliteStretch(double stretchAtNormal, int rate) {
    return stretchAtNormal * 175.0 / EspeakWordsPerMinute(rate);
}

FliteEngine::FliteEngine() : SpeechEngine(library()) {}

QString FliteEngine::name() const {
    return QStringLiteral("flite");
}

void FliteEngine::start() {
    static bool started = false;
    if (started) return;
    started = true;
    flite_init();
}

QList<VoiceInfo> FliteEngine::listVoices() {
    QList<VoiceInfo> result;
    for (const Voice& v : kVoices)
        result.append({kIdPrefix + QString::fromUtf8(v.name), QString::fromUtf8(v.description),
                       name(), QStringLiteral("en-us")});
    return result;
}

QString FliteEngine::defaultVoice() const {
    return kIdPrefix + QString::fromUtf8(kVoices[0].name);
}

void FliteEngine::loadVoice(const QString& id) {
    for (int i = 0; i < kVoiceCount; ++i) {
        if (kIdPrefix + QString::fromUtf8(kVoices[i].name) != id) continue;
        if (!g_voices[i]) {
            cst_voice* voice = kVoices[i].load(nullptr);
            if (!voice) throw AppError(QStringLiteral("flite cannot register it."));
            cst_audio_streaming_info* streaming = new_audio_streaming_info();
            streaming->asc = streamCallback;
            feat_set(voice->features, "streaming_info", audio_streaming_info_val(streaming));
            feat_set(voice->features, "utt_break", breakfunc_val(boundedUtteranceBreak));
            g_voices[i] = voice;
        }
        m_voice = i;
        return;
    }
    throw AppError(QStringLiteral("flite has no such voice."));
}

void FliteEngine::setVolume(int volume) {
    m_volume = volume;
}

void FliteEngine::setRate(int rate) {
    m_stretch = FliteStretch(kVoices[m_voice].stretch, rate);
}

int FliteEngine::sampleRate() {
    return kSpeechSampleRate;
}

void FliteEngine::setOutput(bool aloud) {
    if (m_device) {
        audio_flush(m_device);
        audio_close(m_device);
        m_device = nullptr;
    }
    if (aloud) {
        m_device = audio_open(kSpeechSampleRate, 1, CST_AUDIO_LINEAR16);
        if (!m_device) throw AppError(QStringLiteral("Cannot open the default audio device."));
    }
}

// A part at a time, so that a run of pause commas becomes as many comma
// pauses of the voice's own length as the run is long. A mark splits the
// text too: flite's silence on both sides of it goes (a new utterance would
// pause in mid-sentence, and flite hardly pauses between sentences of one
// utterance either), and the mark is where the samples before it end (the
// resampler keeps time: no delay of its own).
void FliteEngine::speakPiece(const QString& piece, SampleSink& sink) {
    DeviceSink device(m_device, sink);
    const Voice& voice = kVoices[m_voice];
    ResamplingSink out(kFliteSampleRate, kSpeechSampleRate, voice.gain * m_volume / 100.0,
                       m_device ? static_cast<SampleSink&>(device) : sink);
    CountingSink counted(out);
    feat_set_float(g_voices[m_voice]->features, "duration_stretch", float(m_stretch));
    const double slowness = m_stretch / voice.stretch;
    g_pausingLetters = qMax(1, int(kPausingUtteranceLetters / slowness));
    g_longestLetters = qMax(1, int(kLongestUtteranceLetters / slowness));
    const double pauseSamples = voice.comma * m_stretch / voice.stretch * kFliteSampleRate;
    const QStringList between = piece.split(QChar(kSpeechMark));
    bool trimBefore = false;
    for (qsizetype k = 0; k < between.size(); ++k) {
        if (k > 0) {
            sink.mark(int(k - 1),
                      std::llround(double(counted.count()) * kSpeechSampleRate / kFliteSampleRate));
            // Only between two texts: a chapter at the start or the end of
            // the speech leaves it as it is without chapters.
            trimBefore = counted.count() > 0;
        }
        bool markAfter = false;
        for (qsizetype j = k + 1; j < between.size() && !markAfter; ++j)
            markAfter = !between[j].trimmed().isEmpty();
        if (between[k].isEmpty()) continue;
        const QList<SpeechPart> parts = SplitAtPauseCommas(between[k]);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const SpeechPart& part = parts[i];
            const bool pauseAfter = part.pauses > 0;
            EdgeTrim edges(counted, trimBefore, pauseAfter || (markAfter && i + 1 == parts.size()));
            if (!speakText(part.text, edges) || !edges.finish()) return;
            trimBefore = pauseAfter;
            if (pauseAfter && !counted.silence(int(std::lround(PauseUnits(part) * pauseSamples))))
                return;
        }
    }
    out.finish();
}

// False when the sink refused more.
bool FliteEngine::speakText(const QString& text, SampleSink& sink) {
    const QByteArray utf8 = text.toUtf8();
    cst_voice* voice = g_voices[m_voice];
    cst_tokenstream* tokens = ts_open_string(
        utf8.constData(), get_param_string(voice->features, "text_whitespace", nullptr),
        get_param_string(voice->features, "text_singlecharsymbols", nullptr),
        get_param_string(voice->features, "text_prepunctuation", nullptr),
        get_param_string(voice->features, "text_postpunctuation", nullptr));
    if (!tokens) throw AppError(QStringLiteral("flite cannot read the text."));
    g_sink = &sink;
    g_refused = false;
    // Speaks the text an utterance at a time and closes the token stream.
    flite_ts_to_speech(tokens, voice, "none");
    g_sink = nullptr;
    return !g_refused && sink.take(nullptr, 0);
}

}  // namespace lectorix
