#include "speech/EspeakEngine.h"

#include "speech/PauseMarkup.h"
#include "speech/WavHeader.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace lectorix {

namespace {

constexpr int kWavSampleRate = 22050;
constexpr int kWordsPerMinuteNormal = 175;
constexpr int kWordsPerMinuteMin = 80;
constexpr int kWordsPerMinuteMax = 450;

// One pause of a run of pause commas at normal speed: espeak-ng's own comma
// pause there lasts 240 to 320 ms.
constexpr int kPauseUnitMsNormal = 250;

// Samples are written to the WAV file in blocks of this size.
constexpr qsizetype kWriteBlockBytes = 64 * 1024;

constexpr qint64 kMaxWavDataBytes = 0xFFFFFFFFLL - (kWavHeaderBytes - 8);

// How much longer than the phrase itself playback may take before the audio
// device counts as stuck (a busy ALSA device blocks on open, for instance).
constexpr std::chrono::milliseconds kAudioMargin{10000};

// The library has one global state per process.
std::mutex& libraryMutex() {
    static std::mutex m;
    return m;
}

// Set when a playback never came back: its thread may still be inside the
// library, so nobody else may enter it.
std::atomic<bool> g_stuck{false};
// Stops the synthesis in progress: a playback that took too long, or a sink
// that cannot take more.
std::atomic<bool> g_abort{false};

// Receives the samples of the synthesis in progress.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Returns false to stop the synthesis.
    virtual bool take(const short* samples, int count) = 0;
};

SampleSink* g_sink = nullptr;  // guarded by libraryMutex()

int synthCallback(short* wav, int count, espeak_EVENT*) {
    if (g_abort) return 1;
    if (wav && count > 0 && g_sink && !g_sink->take(wav, count)) {
        g_abort = true;
        return 1;
    }
    return 0;
}

QString statusText(espeak_ng_STATUS status) {
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

void checkStatus(espeak_ng_STATUS status, const QString& what) {
    if (status != ENS_OK) throw AppError(what + QStringLiteral(": ") + statusText(status));
}

void startLibrary() {
    if (g_stuck)
        throw AppError(QStringLiteral("The speech engine is still waiting for the audio device."));
    static bool tried = false;
    static espeak_ng_STATUS status = ENS_OK;
    if (!tried) {
        tried = true;
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK) espeak_SetSynthCallback(synthCallback);
    }
    checkStatus(status, QStringLiteral("The speech engine espeak-ng cannot start"));
}

void setOutput(espeak_ng_OUTPUT_MODE mode) {
    checkStatus(espeak_ng_InitializeOutput(mode, 0, nullptr),
                QStringLiteral("The speech engine cannot set up its output"));
}

QString describe(const espeak_VOICE& voice) {
    const QString name = QString::fromUtf8(voice.name);
    // languages: a priority byte, then a NUL-terminated name; the first is the main one.
    if (voice.languages && voice.languages[0] && voice.languages[1])
        return name + QStringLiteral(" [") + QString::fromUtf8(voice.languages + 1) + u']';
    return name;
}

// The position of the voice that speaks the user's language, to stand first:
// a first run then speaks with a voice the user understands rather than with
// the alphabetically first one. English when the language has no voice.
qsizetype preferredVoice(const QStringList& languages) {
    const QString locale = QLocale::system().name().toLower().replace(u'_', u'-');
    const QStringList wanted{locale, locale.section(u'-', 0, 0), QStringLiteral("en")};
    for (const QString& w : wanted) {
        const qsizetype at = languages.indexOf(w);
        if (!w.isEmpty() && at >= 0)
            return at;
    }
    return 0;
}

QList<VoiceInfo> listVoices() {
    QList<VoiceInfo> result;
    QStringList languages;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
        if (list[i]->identifier) {
            result.append({QString::fromUtf8(list[i]->identifier), describe(*list[i])});
            // The identifier's last part names the language ("gmw/en-US").
            languages.append(QString::fromUtf8(list[i]->identifier).section(u'/', -1).toLower());
        }
    }
    if (!result.isEmpty())
        result.move(preferredVoice(languages), 0);
    return result;
}

// Only listed voices are loaded: the id must never name a file of its own choosing.
void selectVoice(const QString& voiceId) {
    QByteArray name = ESPEAKNG_DEFAULT_VOICE;
    if (!voiceId.isEmpty()) {
        bool listed = false;
        for (const VoiceInfo& v : listVoices()) listed = listed || v.id == voiceId;
        if (!listed)
            throw VoiceUnavailableError(
                QStringLiteral("The voice \"%1\" is not installed.").arg(voiceId));
        name = voiceId.toUtf8();
    }
    const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(name.constData());
    if (status != ENS_OK)
        throw VoiceUnavailableError(QStringLiteral("The voice \"%1\" cannot be loaded: %2")
                                        .arg(QString::fromUtf8(name), statusText(status)));
}

void setVoiceParameters(int volume, int rate) {
    checkStatus(espeak_ng_SetParameter(espeakVOLUME, qBound(0, volume, 100), 0),
                QStringLiteral("The speech engine refuses the volume"));
    checkStatus(espeak_ng_SetParameter(espeakRATE, EspeakWordsPerMinute(rate), 0),
                QStringLiteral("The speech engine refuses the rate"));
}

// Before 1.52 the library's speed-up at its top speed shortens a break's
// silence along with the speech, to 175/450 of the time asked for.
bool libraryShortensBreaksAtTopSpeed() {
    // "1.51", "1.52.0.1-dev", ...
    static const QRegularExpression number(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = number.match(QString::fromUtf8(espeak_Info(nullptr)));
    if (!m.hasMatch()) return false;
    const int major = m.captured(1).toInt();
    return major < 1 || (major == 1 && m.captured(2).toInt() < 52);
}

// One comma pause at the given speed. espeak-ng's own comma pause is about
// 250 ms at its normal 175 words a minute and grows faster than the words
// slow down (about 450 ms at 126, 800 ms at 80), while a break keeps the
// time it is given; so the pause follows the speed here.
int pauseUnitMs(int wordsPerMinute) {
    const double slowness = double(kWordsPerMinuteNormal) / qMax(1, wordsPerMinute);
    double ms = kPauseUnitMsNormal * std::pow(slowness, 1.5);
    if (wordsPerMinute >= espeakRATE_MAXIMUM && libraryShortensBreaksAtTopSpeed())
        ms /= slowness;
    return int(std::lround(ms));
}

// The text goes to the library piece by piece, each piece as SSML, so that a
// run of pause commas is heard as that many pauses.
espeak_ng_STATUS synthesizePieces(const QByteArray& utf8, int unitMs) {
    qsizetype start = 0;
    while (start < utf8.size() && !g_abort) {
        const qsizetype end = SpeechPieceEnd(utf8, start);
        const QByteArray ssml = PauseSsml(QString::fromUtf8(utf8.mid(start, end - start)), unitMs);
        const espeak_ng_STATUS status =
            espeak_ng_Synthesize(ssml.constData(), size_t(ssml.size()) + 1, 0, POS_CHARACTER, 0,
                                 espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
        if (status != ENS_OK) return status;
        start = end;
    }
    return ENS_OK;
}

// Runs a synthesis in retrieval mode with `sink` taking the samples.
void synthesizeInto(SampleSink& sink, const QByteArray& utf8, int unitMs) {
    if (espeak_ng_GetSampleRate() != kWavSampleRate)
        throw AppError(QStringLiteral("The speech engine speaks at %1 Hz instead of %2 Hz.")
                           .arg(espeak_ng_GetSampleRate())
                           .arg(kWavSampleRate));
    g_abort = false;
    g_sink = &sink;
    const espeak_ng_STATUS status = synthesizePieces(utf8, unitMs);
    g_sink = nullptr;
    checkStatus(status, QStringLiteral("The speech engine failed"));
}

class SampleCounter : public SampleSink {
public:
    bool take(const short*, int count) override {
        samples += count;
        return true;
    }
    qint64 samples = 0;
};

// Writes all bytes at the offset, or at the file position when it is -1.
// Returns 0, or the system's error number.
int writeAll(int fd, const char* data, qsizetype size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(size))
                                     : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
        if (offset >= 0) offset += n;
    }
    return 0;
}

// Streams the samples into a WAV file and writes the real lengths at the end.
class WavFileSink : public SampleSink {
public:
    explicit WavFileSink(const QString& path) : m_path(path) {
        // Whatever holds the name, a planted symbolic link included, goes; the
        // file is then made anew, so nothing is ever written through a link.
        const QByteArray name = QFile::encodeName(path);
        if (::unlink(name.constData()) != 0 && errno != ENOENT) throw AppError(cannotWrite(errno));
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0) throw AppError(cannotWrite(errno));
        const QByteArray header = PcmWavHeader(kWavSampleRate, 1, 16, 0);
        if (const int error = writeAll(m_fd, header.constData(), header.size()))
            throw AppError(cannotWrite(error));
        m_block.reserve(kWriteBlockBytes);
    }
    ~WavFileSink() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    WavFileSink(const WavFileSink&) = delete;
    WavFileSink& operator=(const WavFileSink&) = delete;

    bool take(const short* samples, int count) override {
        const qint64 bytes = qint64(count) * 2;
        if (m_dataBytes + bytes > kMaxWavDataBytes) {
            m_error = QStringLiteral("The speech is too long for one WAV file.");
            return false;
        }
        const qsizetype at = m_block.size();
        m_block.resize(at + bytes);
        qToLittleEndian<qint16>(samples, count, m_block.data() + at);
        m_dataBytes += bytes;
        if (m_block.size() < kWriteBlockBytes) return true;
        if (const int error = writeBlock()) {
            m_error = cannotWrite(error);
            return false;
        }
        return true;
    }

    void finish() {
        if (!m_error.isEmpty()) throw AppError(m_error);
        int error = writeBlock();
        if (!error) error = writeHeader();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && !error) error = errno;
        if (error) throw AppError(cannotWrite(error));
    }

    const QString& error() const { return m_error; }

private:
    QString cannotWrite(int error) const {
        return QStringLiteral("Cannot write the file %1: %2").arg(m_path, SystemErrorText(error));
    }
    int writeBlock() {
        const int error = writeAll(m_fd, m_block.constData(), m_block.size());
        m_block.clear();
        return error;
    }
    // The real lengths, over the header written first.
    int writeHeader() {
        const QByteArray h = PcmWavHeader(kWavSampleRate, 1, 16, quint32(m_dataBytes));
        return writeAll(m_fd, h.constData(), h.size(), 0);
    }

    QString m_path;
    int m_fd = -1;
    QByteArray m_block;
    qint64 m_dataBytes = 0;
    QString m_error;
};

QByteArray readTextFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read the file %1: %2").arg(path, in.errorString()));
    return in.readAll();
}

}  // namespace

int EspeakWordsPerMinute(int rate) {
    const double wpm = kWordsPerMinuteNormal * std::pow(3.0, rate / 10.0);
    return qBound(kWordsPerMinuteMin, int(std::lround(wpm)), kWordsPerMinuteMax);
}

std::unique_ptr<SpeechEngine> CreateSpeechEngine() {
    return std::make_unique<EspeakEngine>();
}

QList<VoiceInfo> EspeakEngine::voices() {
    std::lock_guard lock(libraryMutex());
    startLibrary();
    return listVoices();
}

void EspeakEngine::speakToWav(const QString& textFile, const QString& wavPath,
                              const QString& voiceId, int volume, int rate) {
    std::lock_guard lock(libraryMutex());
    startLibrary();
    setOutput(ENOUTPUT_MODE_SYNCHRONOUS);
    selectVoice(voiceId);
    setVoiceParameters(volume, rate);
    const QByteArray text = readTextFile(textFile);
    WavFileSink wav(wavPath);
    try {
        synthesizeInto(wav, text, pauseUnitMs(EspeakWordsPerMinute(rate)));
    } catch (const AppError&) {
        // The sink knows why it stopped the engine better than the engine does.
        if (!wav.error().isEmpty()) throw AppError(wav.error());
        throw;
    }
    wav.finish();
}

void EspeakEngine::speakAloud(const QString& text, const QString& voiceId, int volume, int rate) {
    std::unique_lock lock(libraryMutex());
    startLibrary();
    setOutput(ENOUTPUT_MODE_SYNCHRONOUS);
    selectVoice(voiceId);
    setVoiceParameters(volume, rate);
    const QByteArray utf8 = text.toUtf8();
    const int unitMs = pauseUnitMs(EspeakWordsPerMinute(rate));

    // Synthesizing first tells how long the phrase lasts, so a long phrase can
    // be told from an audio device that never answers.
    SampleCounter counter;
    synthesizeInto(counter, utf8, unitMs);
    const auto limit =
        std::chrono::milliseconds(counter.samples * 1000 / kWavSampleRate) + kAudioMargin;

    // Opening the device happens on the player thread too: that is where it can block.
    auto result = std::make_shared<std::promise<espeak_ng_STATUS>>();
    std::future<espeak_ng_STATUS> done = result->get_future();
    g_abort = false;
    std::thread player([result, utf8, unitMs] {
        espeak_ng_STATUS status = espeak_ng_InitializeOutput(
            espeak_ng_OUTPUT_MODE(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO), 0,
            nullptr);
        if (status == ENS_OK) status = synthesizePieces(utf8, unitMs);
        result->set_value(status);
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        g_abort = true;
        g_stuck = true;
        player.detach();
        throw AppError(QStringLiteral("The audio device does not respond."));
    }
    player.join();
    const espeak_ng_STATUS status = done.get();
    // Back to retrieval, so the next call does not begin on the audio device.
    setOutput(ENOUTPUT_MODE_SYNCHRONOUS);
    checkStatus(status, QStringLiteral("Cannot speak aloud"));
}

}  // namespace lectorix
