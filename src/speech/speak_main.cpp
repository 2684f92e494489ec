// lectorix-speak: speaks a text file into a WAV file, or a phrase aloud.
// Exit codes: 0 done, 1 failed, 2 usage error, 3 the voice cannot be loaded.

#include "core/FileOps.h"
#include "core/Paths.h"
#include "speech/SaveToWav.h"
#include "speech/Synthesiser.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <optional>

using namespace lectorix;

namespace {

struct Request {
    QString voice;
    int volume = 100;
    int rate = 0;
    QString wavPath;
    QString textFile;
    QString marksPath;  // where the sample of each mark goes, one a line
    std::optional<QString> phrase;
};

const char kUsage[] =
    "usage: lectorix-speak [--voice ID] [--volume V] [--rate R] --wav OUT.wav [--marks OUT]\n"
    "                      [--] TEXTFILE\n"
    "       lectorix-speak [--voice ID] [--volume V] [--rate R] --say TEXT\n";

int fail(int code, const QString& message) {
    std::fprintf(stderr, "lectorix-speak: %s\n", message.simplified().toLocal8Bit().constData());
    return code;
}

std::optional<Request> parse(int argc, char** argv) {
    Request r;
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (optionsEnded || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
            positional << QFile::decodeName(argv[i]);
            continue;
        }
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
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
            r.wavPath = QFile::decodeName(value);
        else if (arg == QStringLiteral("--marks") && r.marksPath.isEmpty())
            r.marksPath = QFile::decodeName(value);
        else if (arg == QStringLiteral("--say") && !r.phrase)
            r.phrase = QString::fromLocal8Bit(value);
        else
            return std::nullopt;
        if (!ok) return std::nullopt;
    }
    const bool toWav = !r.wavPath.isEmpty();
    if (toWav == r.phrase.has_value() || positional.size() != (toWav ? 1 : 0)) return std::nullopt;
    if (toWav) r.textFile = positional.first();
    if (!toWav && !r.marksPath.isEmpty()) return std::nullopt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Request> request = parse(argc, argv);
    if (!request) {
        std::fputs(kUsage, stderr);
        return kSpeakExitUsage;
    }
    try {
        const std::shared_ptr<Synthesiser> engine = CreateSynthesiser();
        if (request->phrase)
            engine->speakAloud(*request->phrase, request->voice, request->volume, request->rate);
        else {
            QList<qint64> marks;
            engine->speakToWav(request->textFile, request->wavPath, request->voice, request->volume,
                               request->rate, &marks);
            if (!request->marksPath.isEmpty()) {
                QStringList lines;
                for (qint64 m : marks) lines << QString::number(m);
                WriteTextFile(lines.join(u'\n'), request->marksPath);
            }
        }
    } catch (const VoiceUnavailableError& e) {
        return fail(kSpeakExitVoiceUnavailable, e.description());
    } catch (const AppError& e) {
        return fail(kSpeakExitFailed, e.description());
    } catch (const std::exception& e) {
        return fail(kSpeakExitFailed, QString::fromLocal8Bit(e.what()));
    }
    return kSpeakExitOk;
}
