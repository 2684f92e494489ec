#include "app/Cli.h"

#include "core/AppError.h"
#include "core/Dialogs.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/ProgressBar.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/BatchDriver.h"
#include "pipeline/ChunkPool.h"
#include "pipeline/Extraction.h"
#include "pipeline/FixedRequestHost.h"
#include "pipeline/PageOcr.h"
#include "speech/SaveToWav.h"
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lectorix {

namespace {

// The first error met writing to a stream, so that a full disk or a closed
// pipe on standard output is not mistaken for success.
int g_writeError = 0;

void print(std::FILE* f, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    errno = 0;
    const bool ok =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size()) &&
        std::fflush(f) == 0;
    if (!ok && f != stderr && g_writeError == 0) g_writeError = errno ? errno : EIO;
}

// Message texts use CR LF and CR as line breaks; a terminal wants LF.
QString plainLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// One line that redraws itself on a terminal; plain lines otherwise.
class TerminalBar : public ProgressBar {
public:
    explicit TerminalBar(std::FILE* err) : m_err(err), m_tty(::isatty(fileno(err)) == 1) {}
    ~TerminalBar() override {
        if (m_tty && m_drawn) print(m_err, QStringLiteral("\r\033[K"));
    }
    double value() const override { return m_value; }
    void setValue(double value) override {
        m_value = value;
        draw();
    }
    QString text() const override { return m_text; }
    void setText(const QString& text) override {
        m_text = text;
        draw();
    }

private:
    void draw() {
        const int percent = int(std::clamp(m_value, 0.0, 100.0));
        if (m_tty) {
            print(m_err, QStringLiteral("\r\033[K") + TerminalBarLine(m_value, m_text, columns()));
            m_drawn = true;
            return;
        }
        // Without a terminal the waiting counter would print a line per poll.
        QString shown = m_text;
        const qsizetype counter = shown.indexOf(QStringLiteral("Please wait.. "));
        if (counter >= 0) shown = shown.left(counter).chopped(counter >= 2 ? 2 : 0);
        if (shown.isEmpty() || shown == m_lastLine || shown == kIdleProgressText) return;
        m_lastLine = shown;
        print(m_err, QStringLiteral("[%1%] ").arg(percent) + shown + u'\n');
    }

    int columns() const {
        winsize size{};
        if (::ioctl(fileno(m_err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
        return 80;
    }

    std::FILE* m_err;
    bool m_tty;
    bool m_drawn = false;
    double m_value = 0;
    QString m_text = kIdleProgressText;
    QString m_lastLine;
};

QString readHiddenLine(const QString& prompt, std::FILE* err) {
    print(err, prompt);
    std::FILE* tty = std::fopen("/dev/tty", "r");
    std::FILE* in = tty ? tty : stdin;
    termios saved{};
    const bool canHide = ::tcgetattr(fileno(in), &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fileno(in), TCSAFLUSH, &hidden);
    }
    char buffer[4096];
    QString line;
    if (std::fgets(buffer, sizeof buffer, in)) line = QString::fromLocal8Bit(buffer);
    if (canHide) ::tcsetattr(fileno(in), TCSAFLUSH, &saved);
    if (tty) std::fclose(tty);
    print(err, QStringLiteral("\n"));
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
    return line;
}

class CliDialogs : public Dialogs {
public:
    explicit CliDialogs(std::FILE* err) : m_err(err) {}
    MessageAnswer message(const QString& text, MessageButtons buttons, MessageIcon,
                          const QString& title) override {
        // The end of a batch is told by the exit status and the lists printed.
        if (text.startsWith(kDoneMessage)) return MessageAnswer::Ok;
        print(m_err, (title.isEmpty() ? QString() : title + QStringLiteral(": ")) +
                         plainLines(text) + u'\n');
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    QString input(const QString& prompt, const QString&, const QString& defaultAnswer,
                  bool masked) override {
        const QString shown = plainLines(prompt) + QStringLiteral("\n> ");
        return masked ? readHiddenLine(shown, m_err) : defaultAnswer;
    }
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }

private:
    std::FILE* m_err;
};

struct CliOptions {
    std::optional<bool> all;
    std::optional<QString> out;
    bool beside = false;
    std::optional<QString> voice;
    std::optional<int> rate, volume, period, comma, space, number;
    int jobs = 0;  // 0: every core
    bool askPassword = false;
    bool noCleanup = false;
    bool noOcr = false;
    bool noTags = false;
    bool printText = false;
    bool listVoices = false;
    bool help = false;
    QStringList files;
};

// What the options ask for, with the stored settings where they say nothing.
BatchRequest cliRequest(const CliOptions& o, const SettingsStore& settings, int voiceIndex) {
    BatchRequest r;
    r.sources = o.files;
    r.eachPdf = o.all ? !*o.all : StoredBool(settings, keys::kOption1);
    r.allPdfs = !r.eachPdf;
    r.target.besideSource = o.beside || (!o.out && StoredBool(settings, keys::kOption4));
    r.target.toFolder = !r.target.besideSource;
    r.target.folder = o.out ? *o.out : settings.read(keys::kOutputFolder);
    r.askPassword = o.askPassword;
    r.voice.voiceIndex = voiceIndex;
    // Stored values are held to the sliders' ranges, as the window's sliders hold them.
    r.voice.volume = o.volume ? *o.volume : settings.readBounded(keys::kVolumeLevel);
    r.voice.rate = o.rate ? *o.rate : settings.readBounded(keys::kSpeechRate);
    PauseCounts& p = r.pauses;
    p = StoredPauseCounts(settings);
    if (o.period) p.period = *o.period;
    if (o.comma) p.comma = *o.comma;
    if (o.space) p.space = *o.space;
    if (o.number) p.number = *o.number;
    r.cleanUp = !o.noCleanup && StoredCleanUp(settings);
    r.ocr = !o.noOcr && StoredOcr(settings);
    r.tags = !o.noTags;
    r.jobs = o.jobs;
    return r;
}

class CliHost : public FixedRequestHost {
public:
    CliHost(BatchRequest request, SettingsStore& settings, std::FILE* err)
        : FixedRequestHost(std::move(request)), m_settings(settings), m_bar(err), m_dialogs(err) {}
    ProgressBar& progressBar() override { return m_bar; }
    Dialogs& dialogs() override { return m_dialogs; }
    SettingsStore& settings() override { return m_settings; }

private:
    SettingsStore& m_settings;
    TerminalBar m_bar;
    CliDialogs m_dialogs;
};

// More would only queue on the cores and hold more working files at once.
constexpr int kMaxJobs = 256;

// Parses the arguments; a message on failure.
std::optional<QString> parse(const QStringList& args, CliOptions& o) {
    auto number = [&](qsizetype& i, const SettingKey& range,
                      std::optional<int>& into) -> std::optional<QString> {
        const QString name = args[i];
        if (++i >= args.size()) return name + QStringLiteral(" needs a value.");
        bool ok = false;
        const int v = args[i].toInt(&ok);
        if (!ok || v < range.minimum || v > range.maximum)
            return QStringLiteral("%1 takes a whole number from %2 to %3.")
                .arg(name)
                .arg(range.minimum)
                .arg(range.maximum);
        into = v;
        return std::nullopt;
    };
    bool filesOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        std::optional<QString> error;
        if (filesOnly || !a.startsWith(u'-') || a == QStringLiteral("-")) {
            o.files << a;
        } else if (a == QStringLiteral("--")) {
            filesOnly = true;
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            o.help = true;
        } else if (a == QStringLiteral("--list-voices")) {
            o.listVoices = true;
        } else if (a == QStringLiteral("--all")) {
            o.all = true;
        } else if (a == QStringLiteral("--each")) {
            o.all = false;
        } else if (a == QStringLiteral("--beside")) {
            o.beside = true;
        } else if (a == QStringLiteral("--ask-password")) {
            o.askPassword = true;
        } else if (a == QStringLiteral("--no-cleanup")) {
            o.noCleanup = true;
        } else if (a == QStringLiteral("--no-ocr")) {
            o.noOcr = true;
        } else if (a == QStringLiteral("--no-tags")) {
            o.noTags = true;
        } else if (a == QStringLiteral("--print-text")) {
            o.printText = true;
        } else if (a == QStringLiteral("--out") || a == QStringLiteral("--voice")) {
            if (++i >= args.size()) return a + QStringLiteral(" needs a value.");
            (a == QStringLiteral("--out") ? o.out : o.voice) = args[i];
        } else if (a == QStringLiteral("--jobs")) {
            if (++i >= args.size()) return a + QStringLiteral(" needs a value.");
            bool ok = false;
            o.jobs = args[i].toInt(&ok);
            if (!ok || o.jobs < 1 || o.jobs > kMaxJobs)
                return QStringLiteral("--jobs takes a whole number from 1 to %1.").arg(kMaxJobs);
        } else if (a == QStringLiteral("--rate")) {
            error = number(i, keys::kSpeechRate, o.rate);
        } else if (a == QStringLiteral("--volume")) {
            error = number(i, keys::kVolumeLevel, o.volume);
        } else if (a == QStringLiteral("--pause-period")) {
            error = number(i, keys::kPeriod, o.period);
        } else if (a == QStringLiteral("--pause-comma")) {
            error = number(i, keys::kComma, o.comma);
        } else if (a == QStringLiteral("--pause-space")) {
            error = number(i, keys::kSpace, o.space);
        } else if (a == QStringLiteral("--pause-number")) {
            error = number(i, keys::kNumber, o.number);
        } else {
            return QStringLiteral("Unknown option %1.").arg(a);
        }
        if (error) return error;
    }
    if (o.out && o.beside) return QStringLiteral("--out and --beside cannot be used together.");
    if (!o.help && !o.listVoices && o.files.isEmpty()) return QStringLiteral("No PDF files given.");
    return std::nullopt;
}

}  // namespace

std::optional<int> VoiceIndexFor(const QString& wanted, const QList<VoiceInfo>& voices) {
    bool isNumber = false;
    const int n = wanted.toInt(&isNumber);
    if (isNumber) return n >= -1 && n < voices.size() ? std::optional<int>(n) : std::nullopt;
    const QString w = wanted.trimmed();
    // The ways a voice can be named, most exact first: its whole line in
    // --list-voices, the name before the language, the language, the engine's id.
    auto names = [](const VoiceInfo& v) {
        const QString line = v.description.trimmed();
        QString name = line;
        QString language;
        const qsizetype open = line.lastIndexOf(QStringLiteral(" ["));
        if (open >= 0 && line.endsWith(u']')) {
            name = line.left(open).trimmed();
            language = line.mid(open + 2).chopped(1);
        }
        return QStringList{line, name, language, v.id, v.id.section(u'/', -1)};
    };
    for (int way = 0; way < 5; ++way)
        for (int i = 0; i < voices.size(); ++i) {
            const QString candidate = names(voices[i]).at(way);
            if (!candidate.isEmpty() && candidate.compare(w, Qt::CaseInsensitive) == 0) return i;
        }
    return std::nullopt;
}

QString TerminalBarLine(double value, const QString& text, int columns) {
    const int percent = int(std::clamp(value, 0.0, 100.0));
    const int filled = percent / 5;
    const QString line = u'[' + QString(filled, u'#') + QString(20 - filled, u' ') +
                         QStringLiteral("] %1% ").arg(percent, 3) + text;
    // A line that reached the last column would wrap, and the next redraw
    // would only clear its last part.
    return line.left(std::max(1, columns - 1));
}

QString CliUsage() {
    // The ranges come from the settings table, as the window's sliders do.
    QString usage = QStringLiteral(
        "Usage: lectorix-cli [OPTIONS] FILE...\n"
        "       lectorix-cli --list-voices\n"
        "\n"
        "Turns PDF files into spoken MP3 files: one MP3 per PDF, named after it,\n"
        "or with --all one \"Joined.mp3\" for all of them.\n"
        "\n"
        "Options (each defaults to what the Lectorix window last stored):\n"
        "  --all               convert all PDFs into one Joined.mp3\n"
        "  --each              convert each PDF into its own MP3\n"
        "  --out DIR           save the MP3s in DIR (it must exist); without --out or\n"
        "                      --beside they go to the window's output folder\n"
        "                      (at first the Desktop)\n"
        "  --beside            save each MP3 in the folder of its PDF\n"
        "  --voice INDEX|NAME  the voice, by number, name or language code as\n"
        "                      --list-voices shows them (e.g. 3, \"German\", de)\n"
        "  --rate R            speech rate from %1 (slow) to %2 (fast)\n"
        "  --volume V          volume from %3 to %4\n"
        "  --pause-period N    extra pause after . ! ? (%5 to %6)\n"
        "  --pause-comma N     extra pause after a comma (%7 to %8)\n"
        "  --pause-space N     extra pause between words (%9 to %10)\n"
        "  --pause-number N    extra pause after each digit (%11 to %12)\n"
        "  --ask-password      ask for each PDF's password, owner or user (not\n"
        "                      echoed; needs qpdf)\n"
        "  --no-cleanup        keep running headers, footers and page numbers in the\n"
        "                      text this once (the window's \"Clean up page headers,\n"
        "                      footers and numbers\" otherwise decides)\n"
        "  --no-ocr            leave scanned pages (pages without text) unread this\n"
        "                      once (the window's \"Read scanned pages with OCR\"\n"
        "                      otherwise decides); OCR reads them with tesseract in\n"
        "                      the voice's language\n"
        "  --no-tags           write plain MP3s, without the ID3 tag (title,\n"
        "                      artist, album, track, genre \"Speech\", comment)\n"
        "  --print-text        print the text each PDF would be spoken from (after\n"
        "                      extraction, OCR and clean-up) and speak nothing\n"
        "  --jobs N            speak and encode at most N pieces (and PDFs) at once,\n"
        "                      from 1 to %13 (default: one per core, %14 here);\n"
        "                      --jobs 1 when another tool runs several conversions\n"
        "  --list-voices       list the voices: number, a tab, description\n"
        "  --help              show this text\n"
        "\n"
        "Progress goes to standard error; each MP3 written is printed on standard\n"
        "output as its full path; a PDF whose MP3 name another PDF of the run\n"
        "already takes gets \"NAME (2).mp3\". An MP3 is written whole or not at all:\n"
        "an existing one is replaced only by a finished one.\n"
        "Exit status: 0 every PDF gave its MP3, 1 some did not (each is named on\n"
        "standard error with the reason), 2 usage error, missing tool or a set-up\n"
        "that cannot work, 128+N when stopped by signal N (130 for Ctrl-C); a stop\n"
        "removes the working files and unfinished MP3s.\n"
        "The command line never changes the stored settings.\n");
    for (const SettingKey* key : {&keys::kSpeechRate, &keys::kVolumeLevel, &keys::kPeriod,
                                  &keys::kComma, &keys::kSpace, &keys::kNumber})
        usage = usage.arg(key->minimum).arg(key->maximum);
    return usage.arg(kMaxJobs).arg(ParallelJobs());
}

namespace {

// The engine's voices; false (with the reason printed) when it cannot list them.
bool readVoices(VoiceCatalogue& engine, QList<VoiceInfo>& voices, std::FILE* err) {
    try {
        voices = engine.voices();
    } catch (const AppError& e) {
        print(err, QStringLiteral("lectorix-cli: ") + e.description() +
                       QStringLiteral("\nInstall the Debian package espeak-ng-data.\n"));
        return false;
    }
    return true;
}

int listVoices(const QList<VoiceInfo>& voices, std::FILE* out) {
    for (int i = 0; i < voices.size(); ++i)
        print(out, QString::number(i) + u'\t' + voices[i].description + u'\n');
    return g_writeError ? 1 : 0;
}

// Writes the file's bytes as they are.
// A cleaned text's form feeds only mark where pages begin, inside its flow:
// with `flowing` they are left out.
void printFile(std::FILE* out, const QString& path, bool flowing) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (g_writeError == 0) g_writeError = EIO;
        return;
    }
    char buffer[64 * 1024];
    bool endsLine = true;
    for (qint64 got; (got = in.read(buffer, sizeof buffer)) > 0;) {
        if (flowing) got = std::remove(buffer, buffer + got, '\f') - buffer;
        if (got == 0) continue;
        if (std::fwrite(buffer, 1, size_t(got), out) != size_t(got) && g_writeError == 0)
            g_writeError = errno ? errno : EIO;
        endsLine = buffer[got - 1] == '\n' || buffer[got - 1] == '\f';
    }
    if (!endsLine) std::fputc('\n', out);
    if (std::fflush(out) != 0 && g_writeError == 0) g_writeError = errno ? errno : EIO;
}

// --print-text: the text each PDF would be spoken from (extracted, cleaned up
// unless that is off, before the pause mark-up), one PDF after another.
int printTexts(const BatchRequest& request, const QString& voiceLanguage, std::FILE* out,
               std::FILE* err) {
    if (InstalledToolPath(Tool::Pdftotext).isEmpty()) {
        print(err, QStringLiteral("lectorix-cli: ") + MissingToolMessage(Tool::Pdftotext) + u'\n');
        return 2;
    }
    CliDialogs dialogs(err);
    std::optional<WorkFolderClaim> claim;
    try {
        claim.emplace();
        PrepareTool(Tool::Pdftotext);
    } catch (const AppError& e) {
        print(err, QStringLiteral("lectorix-cli: ") + e.description() + u'\n');
        return 2;
    }
    int failed = 0;
    TerminalBar bar(err);
    ChunkPool pool(ParallelJobs(), {});
    ScanReader scans(pool, voiceLanguage,
                     [&](const std::function<bool()>& until) { pool.waitUntil(until, {}); });
    for (const QString& source : request.sources) {
        if (StopRequested()) break;
        ExtractRequest extract;
        extract.source = source;
        extract.askPassword = request.askPassword;
        extract.dialogs = &dialogs;
        extract.cleanUp = request.cleanUp;
        if (request.ocr)
            extract.readScans = [&](const QString& pdf, const QString& textFile) {
                const ExtractOutcome read =
                    scans.read(pdf, textFile, WorkFolder(), [&](int done, int total) {
                        bar.setValue(100.0 * done / total);
                        bar.setText(OcrProgressText(done, total));
                    });
                bar.setText(kIdleProgressText);
                return read;
            };
        const ExtractOutcome outcome = ExtractPdfText(extract);
        const QString text = ExtractedTextPath(ExtractMode::EachPdf);
        if (outcome.ok) {
            printFile(out, text, request.cleanUp);
        } else {
            ++failed;
            print(err,
                  QStringLiteral("lectorix-cli: no text for %1: %2\n").arg(source, outcome.reason));
        }
        // Nothing of the document stays in the work folder.
        RemoveFile(text);
        RemoveFile(WorkCopyPath(ExtractMode::EachPdf));
    }
    RemoveToolCopy(Tool::Pdftotext);
    for (const QString& note : scans.notes())
        print(err, QStringLiteral("lectorix-cli: ") + note + u'\n');
    if (StopRequested()) return 128 + StopSignal();
    if (g_writeError != 0) {
        print(err, QStringLiteral("lectorix-cli: cannot write to standard output: %1\n")
                       .arg(SystemErrorText(g_writeError)));
        return 1;
    }
    return failed ? 1 : 0;
}

// Files and the output folder as full paths, whatever folder the batch works in.
void makeAbsolute(CliOptions& options) {
    for (QString& f : options.files) f = QFileInfo(f).absoluteFilePath();
    if (options.out) options.out = QFileInfo(*options.out).absoluteFilePath();
}

// Prints what the batch made and what it could not; the exit status. The
// driver has shown why a batch that did not run was refused.
int report(const BatchResult& result, const BatchRequest& request, bool outGiven, std::FILE* out,
           std::FILE* err) {
    for (const QString& mp3 : result.made) print(out, mp3 + u'\n');
    if (!result.ran) {
        if (result.refusal == kNoFolderMessage)
            print(err, QStringLiteral("lectorix-cli: the output folder \"%1\" does not exist%2.\n")
                           .arg(request.target.folder,
                                outGiven ? QString()
                                         : QStringLiteral("; name one with --out DIR "
                                                          "or use --beside")));
        return 2;
    }
    for (const BatchRename& r : result.renamed)
        print(err, QStringLiteral(
                       "lectorix-cli: %1 was saved as %2, because another PDF has the same name\n")
                       .arg(r.source, r.mp3));
    for (const BatchFailure& f : result.failures)
        print(err,
              QStringLiteral("lectorix-cli: no MP3 was made for %1: %2\n").arg(f.source, f.reason));
    for (const QString& note : result.notes)
        print(err, QStringLiteral("lectorix-cli: ") + note + u'\n');
    if (result.stopped) return 128 + StopSignal();
    if (g_writeError != 0) {
        print(err, QStringLiteral("lectorix-cli: cannot write to standard output: %1\n")
                       .arg(SystemErrorText(g_writeError)));
        return 1;
    }
    return result.failures.isEmpty() ? 0 : 1;
}

}  // namespace

int RunCli(const QStringList& arguments, VoiceCatalogue& engine, std::FILE* out, std::FILE* err) {
    CliOptions options;
    if (const auto error = parse(arguments, options)) {
        print(err, QStringLiteral("lectorix-cli: ") + *error +
                       QStringLiteral("\nTry 'lectorix-cli --help'.\n"));
        return 2;
    }
    if (options.help) {
        print(out, CliUsage());
        return g_writeError ? 1 : 0;
    }

    QList<VoiceInfo> voices;
    const bool needVoices = options.listVoices || options.voice;
    if (needVoices && !readVoices(engine, voices, err)) return 2;
    if (options.listVoices) return listVoices(voices, out);

    SettingsStore settings;
    if (const QString problem = settings.readProblem(); !problem.isEmpty())
        print(err, QStringLiteral("lectorix-cli: warning: ") + problem + u'\n');
    // The stored voice by its id first: another desktop language reorders the list.
    if (!needVoices && settings.contains(keys::kVoiceId)) {
        try {
            voices = engine.voices();
        } catch (const AppError&) {
        }
    }
    int index = StoredVoiceIndex(voices, settings);
    if (options.voice) {
        const auto found = VoiceIndexFor(*options.voice, voices);
        if (!found) {
            print(err, QStringLiteral("lectorix-cli: no voice \"%1\"; see --list-voices.\n")
                           .arg(*options.voice));
            return 2;
        }
        index = *found;
    }

    makeAbsolute(options);
    const BatchRequest request = cliRequest(options, settings, index);
    if (options.printText) {
        QString language;
        try {
            language = VoiceLanguageForIndex(index, engine);
        } catch (const AppError&) {
        }
        return printTexts(request, language, out, err);
    }
    BatchResult result;
    {
        CliHost host(request, settings, err);
        result = StartConverting(host, engine);
    }
    return report(result, request, options.out.has_value(), out, err);
}

}  // namespace lectorix
