// lectorix-speak: speaks a text file into a WAV file or as raw samples to
// standard output, or a phrase aloud.
// Exit codes: 0 done, 1 failed, 2 usage error, 3 the voice cannot be loaded.

#include "core/FileOps.h"
#include "core/Paths.h"
#include "speech/SaveToWav.h"
#include "speech/Synthesiser.h"
#include "speech/WavWriter.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include <dirent.h>
#include <unistd.h>

using namespace lectorix;

namespace {

struct Request {
    QString voice;
    int volume = 100;
    int rate = 0;
    QString wavPath;    // kStandardStream: raw samples to standard output
    QString textFile;   // kStandardStream: standard input
    QString marksPath;  // where the sample of each mark goes, one a line
    SpeechJoin join;    // a piece of a longer text
    std::optional<QString> phrase;
};

// Where a session has no runtime folder (XDG_RUNTIME_DIR), libpulse makes a
// folder "pulse-XXXXXXXXXXXX" in the temporary folder of TMPDIR, TMP, TEMP
// or TEMPDIR when a voice is first heard, and links it from the home folder.
// Those that speaking aloud made and left empty go again: a sound server
// that lives on keeps its own, which holds its socket.
class PulseFolders {
public:
    PulseFolders() : m_before(list()) {}
    ~PulseFolders() {
        for (const QByteArray& name : list())
            if (!m_before.contains(name)) ::rmdir((tempFolder() + '/' + name).constData());
    }

private:
    static QByteArray tempFolder() {
        for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const QByteArray value = qgetenv(name);
            if (value.startsWith('/')) return value;
        }
        return "/tmp";
    }
    static QList<QByteArray> list() {
        QList<QByteArray> names;
        DIR* dir = ::opendir(tempFolder().constData());
        if (!dir) return names;
        while (const dirent* e = ::readdir(dir))
            if (std::strncmp(e->d_name, "pulse-", 6) == 0) names << QByteArray(e->d_name);
        ::closedir(dir);
        return names;
    }
    QList<QByteArray> m_before;
};

const char kUsage[] =
    "usage: lectorix-speak [--voice ID] [--volume V] [--rate R] --wav OUT.wav [--marks OUT]\n"
    "                      [--] TEXTFILE\n"
    "       lectorix-speak [--voice ID] [--volume V] [--rate R] --raw [--marks OUT]\n"
    "                      [--continues] [--continued] [--] TEXTFILE\n"
    "       lectorix-speak [--voice ID] [--volume V] [--rate R] --say TEXT\n"
    "--raw writes the samples alone (16-bit signed little-endian mono PCM at 22,050 Hz)\n"
    "to standard output; a TEXTFILE of - is standard input. A piece of a longer text:\n"
    "--continues when more follows (the text's last mark stands before its first word,\n"
    "spoken only for the pause: the speech ends there), --continued when it goes on\n"
    "from earlier speech (its silence before the first sound goes); --encoder-frame N\n"
    "(with --continues) ends the last pause early, so that the speech encoded by lame\n"
    "in N-sample frames lasts as long as the speech.\n";

int fail(int code, const QString& message) {
    std::fprintf(stderr, "lectorix-speak: %s\n", message.simplified().toLocal8Bit().constData());
    return code;
}

std::optional<Request> parse(int argc, char** argv) {
    Request r;
    QStringList positional;
    bool optionsEnded = false;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (optionsEnded || !arg.startsWith(u'-') || arg == kStandardStream) {
            positional << PathFromNative(argv[i]);
            continue;
        }
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QStringLiteral("--raw") && !raw) {
            raw = true;
            continue;
        }
        if (arg == QStringLiteral("--continues")) {
            r.join.continues = true;
            continue;
        }
        if (arg == QStringLiteral("--continued")) {
            r.join.continued = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        bool ok = true;
        if (arg == QStringLiteral("--voice"))
            r.voice = QString::fromUtf8(value);
        else if (arg == QStringLiteral("--volume"))
            r.volume = QString::fromLocal8Bit(value).toInt(&ok);
        else if (arg == QStringLiteral("--rate"))
            r.rate = QString::fromLocal8Bit(value).toInt(&ok);
        else if (arg == QStringLiteral("--wav") && r.wavPath.isEmpty())
            r.wavPath = PathFromNative(value);
        else if (arg == QStringLiteral("--marks") && r.marksPath.isEmpty())
            r.marksPath = PathFromNative(value);
        else if (arg == QStringLiteral("--encoder-frame"))
            r.join.encoderFrame = QString::fromLocal8Bit(value).toInt(&ok);
        else if (arg == QStringLiteral("--say") && !r.phrase)
            r.phrase = QString::fromLocal8Bit(value);
        else
            return std::nullopt;
        if (!ok) return std::nullopt;
    }
    // A WAV file named "-" is a file of that name, not standard output.
    if (r.wavPath == kStandardStream) r.wavPath = QStringLiteral("./-");
    if (raw && !r.wavPath.isEmpty()) return std::nullopt;
    if (raw) r.wavPath = kStandardStream;
    const bool toFile = !r.wavPath.isEmpty();
    if (toFile == r.phrase.has_value() || positional.size() != (toFile ? 1 : 0))
        return std::nullopt;
    if (toFile) r.textFile = positional.first();
    if (!toFile && !r.marksPath.isEmpty()) return std::nullopt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Once the reader of the samples has ended, a write fails (EPIPE) and the
    // helper says so; SIGPIPE would kill it without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const std::optional<Request> request = parse(argc, argv);
    if (!request) {
        std::fputs(kUsage, stderr);
        return kSpeakExitUsage;
    }
    try {
        const std::shared_ptr<Synthesiser> engine = CreateSynthesiser();
        if (request->phrase) {
            const PulseFolders pulse;
            engine->speakAloud(*request->phrase, request->voice, request->volume, request->rate);
        } else {
            QList<qint64> marks;
            engine->speakToWav(request->textFile, request->wavPath, request->voice, request->volume,
                               request->rate, &marks, request->join);
            if (!request->marksPath.isEmpty()) {
                QStringList lines;
                for (qint64 m : marks) lines << QString::number(m);
                WriteTextFile(lines.join(u'\n'), request->marksPath);
            }
        }
    } catch (const VoiceUnavailableError& e) {
        return fail(kSpeakExitVoiceUnavailable, e.description());
    } catch (const ReaderGoneError& e) {
        return fail(kSpeakExitReaderGone, e.description());
    } catch (const AppError& e) {
        return fail(kSpeakExitFailed, e.description());
    } catch (const std::exception& e) {
        return fail(kSpeakExitFailed, QString::fromLocal8Bit(e.what()));
    }
    return kSpeakExitOk;
}
