/*
 * Runs the command-line front end: parses the arguments over the stored settings into a batch
 * request, settles the voice, runs a ConversionJob on a local event loop, and turns its result
 * into output lines and an exit status. Progress reaches the error stream through TerminalBar, and
 * the job's questions are answered by CliDialogs. Stream writes made by write() and printFile()
 * record their first failure in g_writeError, which listVoices, report and RunCli read, so a
 * failing standard output turns a success into status 1. Nothing past parse() runs unless parse()
 * succeeds.
 */
#include "app/Cli.h"

#include "app/CommandLine.h"
#include "core/AppError.h"
#include "core/Dialogs.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Settings.h"
#include "pipeline/BatchRequest.h"
#include "pipeline/BatchResult.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/Extraction.h"
#include "pipeline/ProgressBar.h"
#include "pipeline/WorkQueue.h"
#include "speech/SaveToWav.h"
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceList.h"

#include <QEventLoop>
#include <QFile>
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

// Writes the bytes as they are.
void write(std::FILE* f, const QByteArray& bytes) {
    // errno is cleared first so that a failure which sets no errno is recorded as EIO, not as some
    // earlier, unrelated code.
    errno = 0;
    // Flushing on every write makes a full disk or a closed pipe show up at this write rather than
    // only when the program exits.
    const bool ok =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size()) &&
        std::fflush(f) == 0;
    // Failures on stderr are not recorded, since that is the stream such failures are reported on;
    // only the first failure elsewhere is kept.
    if (!ok && f != stderr && g_writeError == 0) g_writeError = errno ? errno : EIO;
}

// Writes a text for people: the bytes of a name that are not UTF-8 show as U+FFFD.
void print(std::FILE* f, const QString& text) {
    write(f, DisplayPath(text).toUtf8());
}

// Message texts use CR LF and CR as line breaks; a terminal wants LF.
QString plainLines(QString text) {
    // CR LF must be replaced before a lone CR, or each CR LF would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// One line that redraws itself on a terminal; plain lines otherwise.
class TerminalBar : public ProgressBar {
public:
    // Whether the stream is a terminal is decided once, here, and fixes for the bar's whole life
    // whether it redraws one line or prints plain lines.
    explicit TerminalBar(std::FILE* err) : m_err(err), m_tty(::isatty(fileno(err)) == 1) {}
    ~TerminalBar() override {
        // Erases the redrawn line on destruction, so that the messages printed after the run start
        // at the left margin; this happens only if something was drawn on a terminal.
        if (m_tty && m_drawn) print(m_err, QStringLiteral("\r\033[K"));
    }
    double value() const override { return m_value; }
    // Each setter redraws at once, so every progress signal costs one write to the error stream.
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
        // The value is clamped and then truncated, so 57.9 shows as 57 and -3 shows as 0.
        const int percent = int(std::clamp(m_value, 0.0, 100.0));
        if (m_tty) {
            // Carriage return and erase-to-end-of-line come first, so the new bar overwrites the
            // previous one in place.
            print(m_err, QStringLiteral("\r\033[K") + TerminalBarLine(m_value, m_text, columns()));
            m_drawn = true;
            return;
        }
        // Without a terminal the waiting counter would print a line per poll.
        QString shown = m_text;
        const qsizetype counter = shown.indexOf(QStringLiteral("Please wait.. "));
        // Cuts the text at the waiting counter and drops the two characters before it. For
        // "Speaking, Please wait.. 3" the counter starts at 10, left(10) gives "Speaking, " and
        // chopped(2) gives "Speaking". When the counter sits at index 0 or 1, nothing is chopped.
        if (counter >= 0) shown = shown.left(counter).chopped(counter >= 2 ? 2 : 0);
        // Empty, repeated and idle texts print nothing, so a log file gets one line per change of
        // text and not one per change of value.
        if (shown.isEmpty() || shown == m_lastLine || shown == kIdleProgressText) return;
        m_lastLine = shown;
        // A value of 42.7 with the text "Extracting" prints "[42%] Extracting".
        print(m_err, QStringLiteral("[%1%] ").arg(percent) + shown + u'\n');
    }

    int columns() const {
        winsize size{};
        // ioctl fails, or reports 0 columns, when the size is unknown; 80 columns is used then.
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

// Reads a line without echo. It uses /dev/tty when that opens, so a password can be typed even
// while stdin is a pipe, and falls back to stdin otherwise.
QString readHiddenLine(const QString& prompt, std::FILE* err) {
    print(err, prompt);
    std::FILE* tty = std::fopen("/dev/tty", "r");
    std::FILE* in = tty ? tty : stdin;
    termios saved{};
    // tcgetattr fails when the input is not a terminal; the line is then read as it is, without
    // hiding.
    const bool canHide = ::tcgetattr(fileno(in), &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        // Only ECHO is cleared; canonical mode stays on, so fgets still returns when Enter is
        // pressed.
        hidden.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fileno(in), TCSAFLUSH, &hidden);
    }
    char buffer[4096];
    QString line;
    // At most 4095 bytes are read; on end of file or a read error the line stays empty.
    if (std::fgets(buffer, sizeof buffer, in)) line = QString::fromLocal8Bit(buffer);
    // Echo is restored before anything more is printed or returned.
    if (canHide) ::tcsetattr(fileno(in), TCSAFLUSH, &saved);
    if (tty) std::fclose(tty);
    // The user's Enter was not echoed, so the line break is printed here.
    print(err, QStringLiteral("\n"));
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
    return line;
}

// The command line's answers to the program's questions: only the password
// box is ever asked, on the terminal without echo.
class CliDialogs : public Dialogs {
public:
    explicit CliDialogs(std::FILE* err) : m_err(err) {}
    MessageAnswer message(const QString& text, MessageButtons buttons, MessageIcon,
                          const QString&) override {
        print(m_err, QStringLiteral("lectorix-cli: ") + oneLine(text) + u'\n');
        // Yes/No questions get No without waiting for anyone; every other kind gets Ok. The text
        // is printed in either case.
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    QString input(const QString& prompt, const QString&, const QString& defaultAnswer,
                  bool masked) override {
        const QString shown = plainLines(prompt) + QStringLiteral("\n> ");
        // Unmasked prompts return their default answer without reading anything; only masked ones
        // read the terminal.
        return masked ? readHiddenLine(shown, m_err) : defaultAnswer;
    }
    // The file and folder choosers return nothing and no URL is ever opened: the command line
    // takes its PDFs from its positional arguments.
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }

    // A message as one line: its line breaks become spaces.
    static QString oneLine(const QString& text) { return plainLines(text).simplified(); }

private:
    std::FILE* m_err;
};

// More would only queue on the cores and hold more working files at once.
constexpr int kMaxJobs = 256;

// Every option of lectorix-cli, once: its names, value, help and range.
QList<OptionEntry> cliOptions() {
    // Splits help that spans several lines into one list item per line.
    auto text = [](const char* lines) { return QString::fromUtf8(lines).split(u'\n'); };
    // Entries that name a settings key take their minimum and maximum from that key for the help
    // text; --jobs passes 1 and kMaxJobs itself.
    return {
        {{QStringLiteral("all")}, {}, text("convert all PDFs into one Joined.mp3")},
        {{QStringLiteral("each")}, {}, text("convert each PDF into its own MP3")},
        {{QStringLiteral("out")},
         QStringLiteral("DIR"),
         text("save the MP3s in DIR (it must exist); without --out or\n"
              "--beside they go to the window's output folder\n"
              "(at first the Desktop)")},
        {{QStringLiteral("beside")}, {}, text("save each MP3 in the folder of its PDF")},
        {{QStringLiteral("voice")},
         QStringLiteral("INDEX|NAME"),
         text("the voice, by number, name or language code as\n"
              "--list-voices shows them (e.g. 3, \"German\", de)")},
        {{QStringLiteral("rate")},
         QStringLiteral("R"),
         {QStringLiteral("speech rate from %1 (slow) to %2 (fast)")
              .arg(keys::kSpeechRate.minimum)
              .arg(keys::kSpeechRate.maximum)},
         &keys::kSpeechRate},
        {{QStringLiteral("volume")},
         QStringLiteral("V"),
         {QStringLiteral("volume from %1 to %2")
              .arg(keys::kVolumeLevel.minimum)
              .arg(keys::kVolumeLevel.maximum)},
         &keys::kVolumeLevel},
        {{QStringLiteral("pause-period")},
         QStringLiteral("N"),
         {QStringLiteral("extra pause after . ! ? (%1 to %2)")
              .arg(keys::kPeriod.minimum)
              .arg(keys::kPeriod.maximum)},
         &keys::kPeriod},
        {{QStringLiteral("pause-comma")},
         QStringLiteral("N"),
         {QStringLiteral("extra pause after a comma (%1 to %2)")
              .arg(keys::kComma.minimum)
              .arg(keys::kComma.maximum)},
         &keys::kComma},
        {{QStringLiteral("pause-space")},
         QStringLiteral("N"),
         {QStringLiteral("extra pause between words (%1 to %2)")
              .arg(keys::kSpace.minimum)
              .arg(keys::kSpace.maximum)},
         &keys::kSpace},
        {{QStringLiteral("pause-number")},
         QStringLiteral("N"),
         {QStringLiteral("extra pause after each digit (%1 to %2)")
              .arg(keys::kNumber.minimum)
              .arg(keys::kNumber.maximum)},
         &keys::kNumber},
        {{QStringLiteral("ask-password")},
         {},
         text("ask for each PDF's password, owner or user (not\n"
              "echoed; needs qpdf)")},
        {{QStringLiteral("no-cleanup")},
         {},
         text("keep running headers, footers and page numbers in the\n"
              "text this once (the window's \"Clean up page headers,\n"
              "footers and numbers\" otherwise decides)")},
        {{QStringLiteral("no-ocr")},
         {},
         text("leave scanned pages (pages without text) unread this\n"
              "once (the window's \"Read scanned pages with OCR\"\n"
              "otherwise decides); OCR reads them with tesseract in\n"
              "the PDF's language")},
        {{QStringLiteral("voice-per-language")},
         {},
         text("read each PDF with a voice of its own language (the\n"
              "voice the window chose last for it, else the\n"
              "language's own) and its scans with that language's\n"
              "OCR model; the window's \"Read each PDF in its own\n"
              "language\" otherwise decides (on at first)")},
        {{QStringLiteral("no-voice-per-language")},
         {},
         text("read every PDF with the chosen voice this once")},
        {{QStringLiteral("split-chapters")},
         {},
         text("make one MP3 per chapter: each top-level outline entry\n"
              "(each PDF with --all) becomes \"NN - Title.mp3\" in a\n"
              "folder named after the PDF (or Joined); a PDF without\n"
              "an outline still gives one MP3")},
        {{QStringLiteral("no-split-chapters")},
         {},
         text("make one MP3 per PDF (or one Joined.mp3) this once\n"
              "(the window's \"Make one MP3 per chapter\" otherwise\n"
              "decides; off at first)")},
        {{QStringLiteral("no-tags")},
         {},
         text("write plain MP3s, without the ID3 tag (title,\n"
              "artist, album, track, genre \"Speech\", comment)")},
        {{QStringLiteral("print-text")},
         {},
         text("print the text each PDF would be spoken from (after\n"
              "extraction, OCR and clean-up) and speak nothing")},
        {{QStringLiteral("jobs")},
         QStringLiteral("N"),
         {QStringLiteral("speak and encode at most N pieces (and PDFs) at once,"),
          QStringLiteral("from 1 to %1 (default: one per core, %2 here);")
              .arg(kMaxJobs)
              .arg(ParallelJobs()),
          QStringLiteral("--jobs 1 when another tool runs several conversions")},
         nullptr,
         1,
         kMaxJobs},
        {{QStringLiteral("list-voices")}, {}, text("list the voices: number, a tab, description")},
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, text("show this text")},
    };
}

// What the command line asks for; the stored settings fill in the rest.
struct CliChoice {
    bool help = false;
    bool listVoices = false;
    bool printText = false;
    bool outGiven = false;
    // Kept as typed; VoiceIndexFor resolves it only after the voices have been read.
    std::optional<QString> voice;
    // Starts as the stored request and is then overridden, option by option.
    BatchRequest request;
};

// Parses the arguments over the stored settings; the message on failure.
std::optional<QString> parse(const QStringList& args, const SettingsStore& settings,
                             CliChoice& choice) {
    // parse() returns the message for the first bad argument, or nothing.
    CommandLine line(cliOptions());
    if (const auto error = line.parse(args)) return error;
    choice.help = line.isSet(QStringLiteral("help"));
    choice.listVoices = line.isSet(QStringLiteral("list-voices"));
    choice.printText = line.isSet(QStringLiteral("print-text"));
    BatchRequest& r = choice.request;
    // The stored request is taken first, so each option overrides only what the command line
    // gives.
    r = StoredRequest(settings);
    r.sources = line.positional();
    // With neither option the stored choice stays. With both, --all wins, because allPdfs is read
    // from it and eachPdf is its opposite.
    if (line.isSet(QStringLiteral("all")) || line.isSet(QStringLiteral("each"))) {
        r.allPdfs = line.isSet(QStringLiteral("all"));
        r.eachPdf = !r.allPdfs;
    }
    const bool beside = line.isSet(QStringLiteral("beside"));
    choice.outGiven = line.isSet(QStringLiteral("out"));
    if (choice.outGiven && beside)
        return QStringLiteral("--out and --beside cannot be used together.");
    // --out puts its folder into the target as given; makeAbsolute turns it into a full path
    // later.
    if (choice.outGiven) r.target = {true, false, line.value(QStringLiteral("out"))};
    // --beside keeps whatever folder the target already holds, stored or given, and changes only
    // the mode.
    if (beside) r.target = {false, true, r.target.folder};
    if (line.isSet(QStringLiteral("voice"))) choice.voice = line.value(QStringLiteral("voice"));
    QString error;
    // Stops after the first error, so the message names the first bad option in the order rate …
    // jobs; a field changes only when its value is valid.
    auto number = [&](const char* name, int& into) {
        if (!error.isEmpty() || !line.isSet(QString::fromUtf8(name))) return;
        if (const auto v = line.number(QString::fromUtf8(name), &error)) into = *v;
    };
    number("rate", r.voice.rate);
    number("volume", r.voice.volume);
    number("pause-period", r.pauses.period);
    number("pause-comma", r.pauses.comma);
    number("pause-space", r.pauses.space);
    number("pause-number", r.pauses.number);
    number("jobs", r.jobs);
    if (!error.isEmpty()) return error;
    // askPassword and tags come from the command line alone, while --no-cleanup and --no-ocr can
    // only switch off what is stored.
    r.askPassword = line.isSet(QStringLiteral("ask-password"));
    if (line.isSet(QStringLiteral("no-cleanup"))) r.cleanUp = false;
    if (line.isSet(QStringLiteral("no-ocr"))) r.ocr = false;
    r.tags = !line.isSet(QStringLiteral("no-tags"));
    // Each pair joins an option's name to the request member it sets. Giving both the option and
    // its no- form is an error; either one alone overrides the stored value.
    for (const auto& [name, into] :
         {std::pair{QStringLiteral("voice-per-language"), &BatchRequest::voicePerLanguage},
          std::pair{QStringLiteral("split-chapters"), &BatchRequest::splitChapters}}) {
        const QString no = QStringLiteral("no-") + name;
        if (line.isSet(name) && line.isSet(no))
            return QStringLiteral("--%1 and --%2 cannot be used together.").arg(name, no);
        if (line.isSet(name)) r.*into = true;
        if (line.isSet(no)) r.*into = false;
    }
    r.textOnly = choice.printText;
    // An empty file list is accepted only with --help or --list-voices.
    if (!choice.help && !choice.listVoices && r.sources.isEmpty())
        return QStringLiteral("No PDF files given.");
    return std::nullopt;
}

}  // namespace

// Returns the index of the voice that wanted names. Numeric text is taken as an index from -1 to
// size-1 and is never tried as a name, so "3" with three voices gives nothing.
std::optional<int> VoiceIndexFor(const QString& wanted, const QList<VoiceInfo>& voices) {
    bool isNumber = false;
    const int n = wanted.toInt(&isNumber);
    if (isNumber) return n >= -1 && n < voices.size() ? std::optional<int>(n) : std::nullopt;
    const QString w = wanted.trimmed();
    // The ways a voice can be named, most exact first: its whole line in
    // --list-voices, the name before the language, the language, the engine's id.
    auto names = [](const VoiceInfo& v) {
        // For the description "German [de]" the ways are "German [de]", "German", "de", the id,
        // and the part of the id after its last slash (the whole id when it has no slash).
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
    // Each way is tried across all voices before the next way, so an exact full-line match later
    // in the list beats a name match earlier in it. Within one way the first voice wins, and empty
    // candidates never match.
    for (int way = 0; way < 5; ++way)
        for (int i = 0; i < voices.size(); ++i) {
            const QString candidate = names(voices[i]).at(way);
            if (!candidate.isEmpty() && candidate.compare(w, Qt::CaseInsensitive) == 0) return i;
        }
    return std::nullopt;
}

// Draws a 20-cell bar at 5 % per cell. A value of 47.5 becomes 47 %, 9 '#' and 11 spaces, then "
// 47% " (the percentage right-aligned to three places) and the text.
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
    // The option list comes from the same table the parser uses, so the help cannot drift from the
    // accepted options.
    return QStringLiteral(
               "Usage: lectorix-cli [OPTIONS] FILE...\n"
               "       lectorix-cli --list-voices\n"
               "\n"
               "Turns PDF files into spoken MP3 files: one MP3 per PDF, named after it,\n"
               "or with --all one \"Joined.mp3\" for all of them; with --split-chapters\n"
               "a folder of them holds an MP3 per chapter.\n"
               "\n"
               "Options (each defaults to what the Lectorix window last stored):\n") +
           CommandLine(cliOptions()).optionsHelp() +
           QStringLiteral(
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
}

namespace {

// The engine's voices; false (with the reason printed) when it cannot list them.
bool readVoices(VoiceCatalogue& engine, QList<VoiceInfo>& voices, std::FILE* err) {
    // voices() reports failure by throwing AppError; the caller turns a false return into status
    // 2.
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
    // The number printed is the index that --voice accepts.
    for (int i = 0; i < voices.size(); ++i)
        print(out, QString::number(i) + u'\t' + voices[i].description + u'\n');
    // Status 1 if any earlier write to the output streams failed, not only these.
    return g_writeError ? 1 : 0;
}

// Writes the file's bytes as they are.
// A cleaned text's form feeds only mark where pages begin, inside its flow:
// with `flowing` they are left out.
void printFile(std::FILE* out, const QString& path, bool flowing) {
    QFile in(path);
    // A text file that cannot be opened is counted as an output failure, so the exit status
    // becomes 1.
    if (!in.open(QIODevice::ReadOnly)) {
        if (g_writeError == 0) g_writeError = EIO;
        return;
    }
    char buffer[64 * 1024];
    bool endsLine = true;
    for (qint64 got; (got = in.read(buffer, sizeof buffer)) > 0;) {
        // std::remove packs the bytes that are not form feeds to the front and returns the new
        // end; got becomes the count that is left.
        if (flowing) got = std::remove(buffer, buffer + got, '\f') - buffer;
        // Skipping a chunk left empty also keeps buffer[got - 1] inside the bytes actually read.
        if (got == 0) continue;
        if (std::fwrite(buffer, 1, size_t(got), out) != size_t(got) && g_writeError == 0)
            g_writeError = errno ? errno : EIO;
        // Tracks whether the last byte written ended a line; an unremoved form feed counts as a
        // line end.
        endsLine = buffer[got - 1] == '\n' || buffer[got - 1] == '\f';
    }
    // Adds a line break where the text lacks one, so the next PDF's text starts on a line of its
    // own.
    if (!endsLine) std::fputc('\n', out);
    if (std::fflush(out) != 0 && g_writeError == 0) g_writeError = errno ? errno : EIO;
}

// Files and the output folder as full paths, whatever folder the job works in.
void makeAbsolute(BatchRequest& request, bool outGiven) {
    // Only a folder given with --out is made absolute; a stored folder is left as stored.
    for (QString& f : request.sources) f = AbsolutePath(f);
    if (outGiven) request.target.folder = AbsolutePath(request.target.folder);
}

// A failure's reason as the command line says it: its options, not the window's.
QString cliReason(const QString& reason) {
    // Swaps the password reason for the option that solves it; every other reason passes through
    // unchanged.
    if (reason == extraction::kPasswordNeeded)
        return QStringLiteral("password-protected (use --ask-password)");
    return reason;
}

// Prints what the job made and what it could not; the exit status. The job
// has said why one that did not run was refused.
int report(const BatchResult& result, const CliChoice& choice, std::FILE* out, std::FILE* err) {
    // Each MP3's path as its bytes, for the scripts that read them.
    for (const QString& mp3 : result.made) write(out, NativePath(mp3) + '\n');
    // Of the refusals, only a missing output folder is worded here; it hints at --out or --beside
    // only when the folder came from the settings. Every refusal exits with 2.
    if (!result.ran) {
        if (result.refusal == kNoFolderMessage)
            print(err, QStringLiteral("lectorix-cli: the output folder \"%1\" does not exist%2.\n")
                           .arg(choice.request.target.folder,
                                choice.outGiven ? QString()
                                                : QStringLiteral("; name one with --out DIR "
                                                                 "or use --beside")));
        return 2;
    }
    // Tells which PDFs had their MP3 name changed to avoid a clash.
    for (const BatchRename& r : result.renamed)
        print(err, QStringLiteral(
                       "lectorix-cli: %1 was saved as %2, because another PDF has the same name\n")
                       .arg(r.source, r.mp3));
    // With --print-text nothing was spoken, so a failure is reported as missing text rather than a
    // missing MP3.
    const QString failed = choice.printText
                               ? QStringLiteral("lectorix-cli: no text for %1: %2\n")
                               : QStringLiteral("lectorix-cli: no MP3 was made for %1: %2\n");
    for (const BatchFailure& f : result.failures)
        print(err, failed.arg(f.source, cliReason(f.reason)));
    for (const BatchNote& voice : result.voices)
        print(err, QStringLiteral("lectorix-cli: %1: %2\n").arg(voice.source, voice.note));
    for (const QString& note : result.notes)
        print(err, QStringLiteral("lectorix-cli: ") + note + u'\n');
    // A stop by a signal takes precedence over everything else: after SIGINT (2) the status is
    // 130. A write failure comes next, with 1, and only then the failures.
    if (result.stopped && StopSignal() != 0) return 128 + StopSignal();
    if (g_writeError != 0) {
        print(err, QStringLiteral("lectorix-cli: cannot write to standard output: %1\n")
                       .arg(SystemErrorText(g_writeError)));
        return 1;
    }
    return result.failures.isEmpty() ? 0 : 1;
}

// Runs the conversion on the program's event loop until it has finished.
BatchResult runJob(const CliChoice& choice, VoiceCatalogue& engine, std::FILE* out,
                   std::FILE* err) {
    // The dialogs, the bar and the job live on this frame; the bar's destructor clears its line
    // when runJob returns, before report prints anything.
    CliDialogs dialogs(err);
    TerminalBar bar(err);
    ConversionJob job(choice.request, engine, &dialogs);
    QObject::connect(&job, &ConversionJob::progressValue, [&](double v) { bar.setValue(v); });
    QObject::connect(&job, &ConversionJob::progressText, [&](const QString& t) { bar.setText(t); });
    QObject::connect(
        &job, &ConversionJob::errorReport,
        [&](const QString&, const QString&, int, const QString& description) {
            print(err, QStringLiteral("lectorix-cli: ") + CliDialogs::oneLine(description) + u'\n');
        });
    QObject::connect(&job, &ConversionJob::message, [&](const QString& text) {
        // The voice-unavailable message is replaced by a hint that names --voice and
        // --list-voices.
        if (text == VoiceUnavailableMessage()) {
            print(err, QStringLiteral("lectorix-cli: the voice cannot be loaded; choose another "
                                      "with --voice (see --list-voices)\n"));
            return;
        }
        print(err, QStringLiteral("lectorix-cli: ") + CliDialogs::oneLine(text) + u'\n');
    });
    QObject::connect(&job, &ConversionJob::textReady, [&](int, const QString& path) {
        // With clean-up on, the text's form feeds only mark page starts, so they are dropped;
        // without it they are kept.
        printFile(out, path, choice.request.cleanUp);
    });
    BatchResult result;
    // finished may arrive while start() is still running. A quit() before exec() would be lost, so
    // the flag keeps the loop from waiting forever.
    bool ended = false;
    QEventLoop loop;
    QObject::connect(&job, &ConversionJob::finished, [&](const BatchResult& r) {
        result = r;
        ended = true;
        loop.quit();
    });
    job.start();
    if (!ended) loop.exec();
    return result;
}

}  // namespace

// Runs one invocation, steps in order: parse, help, voice listing, voice choice, conversion,
// report.
int RunCli(const QStringList& arguments, VoiceCatalogue& engine, std::FILE* out, std::FILE* err) {
    SettingsStore settings;
    CliChoice choice;
    // A usage error prints the message and a hint and exits 2, before any voice is read or any job
    // runs.
    if (const auto error = parse(arguments, settings, choice)) {
        print(err, QStringLiteral("lectorix-cli: ") + *error +
                       QStringLiteral("\nTry 'lectorix-cli --help'.\n"));
        return 2;
    }
    if (choice.help) {
        // Help goes to standard output; its status depends only on whether writing succeeded.
        print(out, CliUsage());
        return g_writeError ? 1 : 0;
    }

    QList<VoiceInfo> voices;
    // The voices are read only to list them or to resolve --voice; if the engine cannot list them,
    // the status is 2.
    const bool needVoices = choice.listVoices || choice.voice;
    if (needVoices && !readVoices(engine, voices, err)) return 2;
    if (choice.listVoices) return listVoices(voices, out);

    // A problem reading the settings is only a warning; the run goes on with whatever was read.
    if (const QString problem = settings.readProblem(); !problem.isEmpty())
        print(err, QStringLiteral("lectorix-cli: warning: ") + problem + u'\n');
    // The stored voice by its id first: another desktop language reorders the list.
    if (!needVoices && settings.contains(keys::kVoiceId)) {
        try {
            // A failure here is ignored: the stored index is then worked out against an empty
            // list.
            voices = engine.voices();
        } catch (const AppError&) {
        }
    }
    // The stored voice is worked out first, so that --voice, when given, overrides it.
    choice.request.voice.voiceIndex = StoredVoiceIndex(voices, settings);
    if (choice.voice) {
        const auto found = VoiceIndexFor(*choice.voice, voices);
        if (!found) {
            print(err, QStringLiteral("lectorix-cli: no voice \"%1\"; see --list-voices.\n")
                           .arg(*choice.voice));
            return 2;
        }
        choice.request.voice.voiceIndex = *found;
    }
    makeAbsolute(choice.request, choice.outGiven);
    const BatchResult result = runJob(choice, engine, out, err);
    return report(result, choice, out, err);
}

}  // namespace lectorix
