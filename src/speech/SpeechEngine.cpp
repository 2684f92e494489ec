#include "speech/SpeechEngine.h"

#include <algorithm>
#include <vector>

#include "speech/LongWords.h"
#include "speech/PauseMarkup.h"
#include "speech/WavWriter.h"

#include <QFile>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace lectorix {

namespace {

// How much longer than the phrase itself playback may take before the audio
// device counts as stuck (a busy ALSA device blocks on open, for instance).
constexpr std::chrono::milliseconds kAudioMargin{10000};

// Passes samples on until the synthesis is to end; a sink that refuses more
// ends it. Counts what it passed on, so that marks can be placed in it.
class StoppingSink : public SampleSink {
public:
    StoppingSink(SampleSink& sink, std::atomic<bool>& stop) : m_sink(sink), m_stop(stop) {}
    bool take(const short* samples, int count) override {
        if (m_stop) return false;
        if (count > 0 && !m_sink.take(samples, count)) {
            m_stop = true;
            return false;
        }
        m_samples += qMax(count, 0);
        return true;
    }
    void mark(int index, qint64 samplesIn) override {
        if (index >= 0 && size_t(index) < m_pieceMarks.size() && !m_pieceMarks[size_t(index)])
            m_pieceMarks[size_t(index)] = m_pieceStart + qMax<qint64>(samplesIn, 0);
    }

    qint64 samples() const { return m_samples; }

    // A piece with `marks` marks begins now.
    void beginPiece(qsizetype marks) {
        m_pieceStart = m_samples;
        m_pieceMarks.assign(size_t(marks), std::nullopt);
    }
    // The piece's marks, in order. A mark the engine did not tell of is placed
    // where the next one told of is, else at the end of the piece.
    void endPiece(QList<qint64>& marks) {
        std::optional<qint64> next;
        for (auto it = m_pieceMarks.rbegin(); it != m_pieceMarks.rend(); ++it) {
            if (!*it) *it = next.value_or(m_samples);
            next = **it;
        }
        for (const auto& m : m_pieceMarks) marks.append(qMin(*m, m_samples));
        m_pieceMarks.clear();
    }

private:
    SampleSink& m_sink;
    std::atomic<bool>& m_stop;
    qint64 m_samples = 0;
    qint64 m_pieceStart = 0;
    std::vector<std::optional<qint64>> m_pieceMarks;
};

class SampleCounter : public SampleSink {
public:
    bool take(const short*, int count) override {
        samples += count;
        return true;
    }
    qint64 samples = 0;
};

// Speech held whole, to be trimmed at its ends before it goes out.
class HeldSpeech : public SampleSink {
public:
    bool take(const short* s, int count) override {
        if (count > 0) samples.insert(samples.end(), s, s + count);
        return true;
    }
    // Ends the speech at its last mark when more follows (the mark goes), and
    // drops its silence before the first sound, but for a moment, when it
    // goes on from earlier speech; the marks follow the samples.
    void join(const SpeechJoin& how, QList<qint64>& marks) {
        if (how.continues && !marks.isEmpty()) {
            const qint64 end = std::clamp<qint64>(marks.takeLast(), 0, qint64(samples.size()));
            samples.resize(size_t(end));
        }
        if (how.continues && how.encoderFrame > 0) makeRoomForPadding(size_t(how.encoderFrame));
        if (how.continued) {
            size_t sound = 0;
            while (sound < samples.size() && std::abs(int(samples[sound])) < kQuietLevel) ++sound;
            const size_t drop = sound > kKeptQuiet ? sound - kKeptQuiet : 0;
            samples.erase(samples.begin(), samples.begin() + qsizetype(drop));
            for (qint64& m : marks) m = std::max<qint64>(0, m - qint64(drop));
        }
    }
    std::vector<short> samples;

private:
    // Encoded, n samples last ceil((n + frame) / frame) + 1 frames; the
    // closest whole number of frames to the speech's length is reached by
    // ending it that many frames early, within its last pause only.
    void makeRoomForPadding(size_t frame) {
        const size_t n = samples.size();
        const size_t frames = (n + frame / 2) / frame;
        if (frames < 3) return;
        size_t end = (frames - 2) * frame;
        while (end < n && std::abs(int(samples[end])) >= kQuietLevel) ++end;
        for (size_t i = end; i < n; ++i)
            if (std::abs(int(samples[i])) >= kQuietLevel) return;
        samples.resize(end);
    }

    static constexpr int kQuietLevel = 200;
    static constexpr size_t kKeptQuiet = kSpeechSampleRate / 50;  // 20 ms
};

// What is played aloud is heard, not kept.
class NoSink : public SampleSink {
public:
    bool take(const short*, int) override { return true; }
};

// Runs a hook; its failure becomes `what` followed by the engine's reason.
template <typename Error = AppError, typename Hook>
void orFail(Hook&& hook, const QString& what) {
    try {
        hook();
    } catch (const AppError& e) {
        throw Error(what + QStringLiteral(": ") + e.description());
    }
}

QByteArray readTextFile(const QString& path) {
    const bool standardInput = path == kStandardStream;
    const QString what =
        standardInput ? QStringLiteral("the standard input") : QStringLiteral("the file ") + path;
    QFile in(standardInput ? QString() : path);
    if (!(standardInput ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly)))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(what, in.errorString()));
    QByteArray text = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(what, in.errorString()));
    return text;
}

// Speaks into the writer and finishes it. The writer knows why it stopped
// the engine better than the engine does.
template <typename Writer, typename Speak>
void speakInto(Writer& writer, Speak&& speak) {
    try {
        speak(writer);
    } catch (const AppError&) {
        if (!writer.error().isEmpty()) writer.throwError();
        throw;
    }
    writer.finish();
}

}  // namespace

QList<VoiceInfo> SpeechEngine::voices() {
    std::lock_guard turn(m_library.turn);
    begin();
    return listVoices();
}

void SpeechEngine::speakToWav(const QString& textFile, const QString& wavPath,
                              const QString& voiceId, int volume, int rate, QList<qint64>* marks,
                              const SpeechJoin& join) {
    std::lock_guard turn(m_library.turn);
    begin();
    useOutput(false);
    useVoice(voiceId, volume, rate);
    const QByteArray text = readTextFile(textFile);
    auto speak = [&](SampleSink& out) {
        if (!join.continues && !join.continued) {
            synthesize(text, out, marks);
            return;
        }
        // A piece of a longer text is short: its speech is held, so that its
        // ends can be made as the whole text's would be.
        HeldSpeech held;
        QList<qint64> found;
        synthesize(text, held, &found);
        held.join(join, found);
        if (marks) *marks = found;
        if (!held.samples.empty() && !out.take(held.samples.data(), int(held.samples.size())))
            throw AppError(QStringLiteral("The speech could not be written."));
    };
    if (wavPath == kStandardStream) {
        RawWriter raw;
        speakInto(raw, speak);
    } else {
        WavWriter wav(wavPath);
        speakInto(wav, speak);
    }
}

void SpeechEngine::speakAloud(const QString& text, const QString& voiceId, int volume, int rate) {
    std::lock_guard turn(m_library.turn);
    begin();
    useOutput(false);
    useVoice(voiceId, volume, rate);
    const QByteArray utf8 = text.toUtf8();
    // Synthesizing first tells how long the phrase lasts, so a long phrase can
    // be told from an audio device that never answers.
    SampleCounter counter;
    synthesize(utf8, counter);
    playWithin(
        utf8, std::chrono::milliseconds(counter.samples * 1000 / kSpeechSampleRate) + kAudioMargin);
}

void SpeechEngine::begin() {
    if (m_library.stuck)
        throw AppError(QStringLiteral("The speech engine is still waiting for the audio device."));
    orFail([this] { start(); }, QStringLiteral("The speech engine %1 cannot start").arg(name()));
}

void SpeechEngine::useOutput(bool aloud) {
    orFail([&] { setOutput(aloud); }, QStringLiteral("The speech engine cannot set up its output"));
}

bool SpeechEngine::hasVoice(const QString& id) {
    for (const VoiceInfo& v : listVoices())
        if (v.id == id) return true;
    return false;
}

// Only listed voices are loaded: the id must never name a file of its own choosing.
void SpeechEngine::useVoice(const QString& voiceId, int volume, int rate) {
    QString id = defaultVoice();
    if (!voiceId.isEmpty()) {
        if (!hasVoice(voiceId))
            throw VoiceUnavailableError(
                QStringLiteral("The voice \"%1\" is not installed.").arg(voiceId));
        id = voiceId;
    }
    orFail<VoiceUnavailableError>([&] { loadVoice(id); },
                                  QStringLiteral("The voice \"%1\" cannot be loaded").arg(id));
    orFail([&] { setVolume(qBound(0, volume, 100)); },
           QStringLiteral("The speech engine refuses the volume"));
    orFail([&] { setRate(qBound(-10, rate, 10)); },
           QStringLiteral("The speech engine refuses the rate"));
}

void SpeechEngine::synthesize(const QByteArray& utf8, SampleSink& sink, QList<qint64>* marks) {
    if (sampleRate() != kSpeechSampleRate)
        throw AppError(QStringLiteral("The speech engine speaks at %1 Hz instead of %2 Hz.")
                           .arg(sampleRate())
                           .arg(kSpeechSampleRate));
    m_library.stop = false;
    orFail([&] { speakPieces(utf8, sink, marks); }, QStringLiteral("The speech engine failed"));
}

// A piece at a time, so that a large file never goes to the engine whole,
// and no word longer than an engine can bear. An engine that does not speak
// marks gets the text between two marks as pieces of their own, and a mark
// is where the samples so far end.
void SpeechEngine::speakPieces(const QByteArray& utf8, SampleSink& sink, QList<qint64>* marks) {
    StoppingSink stopping(sink, m_library.stop);
    QList<qint64> found;
    qsizetype start = 0;
    while (start < utf8.size() && !m_library.stop) {
        const qsizetype end = SpeechPieceEnd(utf8, start);
        const QString piece = SplitLongWords(QString::fromUtf8(utf8.mid(start, end - start)));
        if (speaksMarks()) {
            stopping.beginPiece(piece.count(QChar(kSpeechMark)));
            speakPiece(piece, stopping);
            stopping.endPiece(found);
        } else {
            const QStringList between = piece.split(QChar(kSpeechMark));
            for (qsizetype k = 0; k < between.size() && !m_library.stop; ++k) {
                if (k > 0) found.append(stopping.samples());
                if (!between[k].isEmpty()) speakPiece(between[k], stopping);
            }
        }
        start = end;
    }
    if (marks) *marks = found;
}

void SpeechEngine::playWithin(const QByteArray& utf8, std::chrono::milliseconds limit) {
    auto result = std::make_shared<std::promise<QString>>();
    std::future<QString> done = result->get_future();
    m_library.stop = false;
    // Opening the device happens on the player thread too: that is where it can block.
    std::thread player(
        [self = shared_from_this(), result, utf8] { result->set_value(self->play(utf8)); });
    if (done.wait_for(limit) != std::future_status::ready) {
        m_library.stop = true;
        m_library.stuck = true;
        player.detach();
        throw AppError(QStringLiteral("The audio device does not respond."));
    }
    player.join();
    const QString failure = done.get();
    // Back to the sink, so the next call does not begin on the audio device.
    useOutput(false);
    if (!failure.isEmpty()) throw AppError(QStringLiteral("Cannot speak aloud: ") + failure);
}

// On the player thread: why playing failed, or "".
QString SpeechEngine::play(const QByteArray& utf8) {
    try {
        setOutput(true);
        NoSink heard;
        speakPieces(utf8, heard);
    } catch (const AppError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return {};
}

}  // namespace lectorix
