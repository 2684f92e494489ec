// Faults injected into a real lectorix-cli run: fake tools first on PATH, a
// speech helper that dies, signals mid-batch. Each run must name the failure
// with its reason, leave an existing MP3 exactly as it was and leave nothing
// half-made behind.
#include "core/Paths.h"
#include "core/WorkFolder.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace lectorix;
using namespace lectorix::test;

namespace {

const QByteArray kOldMp3 = "an MP3 the user had before";

// Writes a /bin/sh script and sets its mode to read, write and run for the owner only, which is
// all the tests' child processes need, since they run as the same user.
void writeScript(const QString& path, const QString& body) {
    WriteFile(path, "#!/bin/sh\n" + body.toUtf8() + "\n");
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A lectorix-cli of its own, so that a fake speech helper can stand beside it.
QString cliWithSpeechHelper(const QString& helperBody) {
    const QString dir = NewFolder(QStringLiteral("fake bin"));
    QFile::copy(BinDir() + QStringLiteral("/lectorix-cli"), dir + QStringLiteral("/lectorix-cli"));
    writeScript(dir + QStringLiteral("/lectorix-speak"), helperBody);
    // Callers run this path instead of the built CLI with an unchanged environment, so the helper
    // beside it is the only difference.
    return dir + QStringLiteral("/lectorix-cli");
}

// With no tools, the system environment comes back as it is and no folder is made. Otherwise each
// map entry becomes a script, named by its key, in one new folder, and that folder goes before the
// existing PATH so that lookups by name find the fake first.
QProcessEnvironment envWithTools(const QMap<QString, QString>& tools) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (tools.isEmpty()) return env;
    const QString dir = NewFolder(QStringLiteral("fake tools"));
    for (auto it = tools.cbegin(); it != tools.cend(); ++it)
        writeScript(dir + u'/' + it.key(), it.value());
    env.insert(QStringLiteral("PATH"), dir + u':' + env.value(QStringLiteral("PATH")));
    return env;
}

// Polls every 20 ms until the condition holds or ms have passed, then checks once more, so a
// condition that turns true during the last sleep still counts. With ms of 60000 that is up to
// 3000 polls; with 0 it is a single check.
bool waitFor(const std::function<bool()>& condition, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

// Lists every name, hidden and system ones too, without . and ..; a folder that does not exist
// gives an empty list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What a batch may leave in the work folder: the folders and the lock, no document.
QStringList documentFilesLeft() {
    QStringList left;
    // Looks in the work folder and in each folder directly inside it, one level only. A name
    // counts if it starts with output, ends in .wav or is the join script; anything else, such as
    // the lock, may stay.
    const QString work = lectorix::WorkFolder();
    QStringList folders{work};
    for (const QString& e : entries(work))
        if (QFileInfo(work + u'/' + e).isDir()) folders << work + u'/' + e;
    for (const QString& folder : folders)
        for (const QString& e : entries(folder))
            if (e.startsWith(QStringLiteral("output")) || e.endsWith(QStringLiteral(".wav")) ||
                e == QStringLiteral("JoinMP3.sh"))
                left << folder + u'/' + e;
    return left;
}

// Makes a three-page PDF from 110 numbered lines split into pages of 50, so the pages hold 50, 50
// and 10 lines; the second-chunk row and the stop tests rely on this length.
QString longPdf(const QString& folder) {
    QStringList lines;
    for (int i = 1; i <= 110; ++i)
        lines << QStringLiteral("Line %1 of a book that needs several chunks.").arg(i);
    QList<QStringList> pages;
    for (int p = 0; p < lines.size(); p += 50) pages << lines.mid(p, 50);
    const QString pdf = folder + QStringLiteral("/Book.pdf");
    MakePdf(pdf, pages);
    return pdf;
}

// One row of the first fault test: which tool is replaced and by what script, and the text that
// stderr must contain.
struct FaultCase {
    const char* name;
    const char* tool;  // "lame", "pdftotext", "lectorix-speak" or "" for none
    // A /bin/sh body: for lectorix-speak it becomes the helper beside a copied CLI, and for any
    // other tool it is a fake first on PATH.
    const char* script;
    // A substring checked on its own, apart from the shared "no MP3 was made for <pdf>: " prefix.
    const char* reason;
    // With longBook the input is longPdf's three pages instead of the two-sentence book.
    bool longBook = false;
    bool hebrew = false;          // a PDF in Hebrew
    const char* voice = "-1";     // espeak-ng's default voice
    const char* extra = nullptr;  // one more option
};

// lame's output is its last argument.
#define LAME_OUT "for a; do out=$a; done; "

// Each row runs twice, with and without an earlier MP3. The lame rows first write some bytes to
// the output so that a half-made file exists for the CLI to clear. The second-chunk row fails only
// for an output path holding output002 and hands every other call to /usr/bin/lame, so the earlier
// chunks are really encoded.
const FaultCase kFaults[] = {
    {"encoder fails after writing part", "lame",
     LAME_OUT "printf PARTIAL > \"$out\"; echo 'lame: boom on the way' >&2; exit 1",
     "the encoder failed: lame: boom on the way"},
    {"encoder killed", "lame", LAME_OUT "printf PARTIAL > \"$out\"; kill -9 $$",
     "the encoder stopped (signal 9)"},
    {"encoder on a full disk", "lame",
     LAME_OUT
     "printf PART > \"$out\"; echo 'Error writing to output: No space left on device' >&2; "
     "exit 1",
     "no space left on the device"},
    {"encoder writes nothing", "lame", LAME_OUT ": > \"$out\"; exit 0", "the encoder wrote no MP3"},
    {"encoder fails on the second chunk", "lame",
     LAME_OUT "case \"$out\" in *output002*) echo 'lame: chunk trouble' >&2; exit 1;; esac; exec "
              "/usr/bin/lame \"$@\"",
     "the encoder failed: lame: chunk trouble", true},
    {"speech helper dies", "lectorix-speak", "kill -9 $$", "the speech engine stopped (signal 9)"},
    {"speech helper on a full disk", "lectorix-speak",
     "echo 'lectorix-speak: Cannot write the speech: No space left on device' >&2; exit 1",
     "no space left on the device"},
    {"text extractor fails", "pdftotext",
     "echo \"Syntax Error: Couldn't read xref table\" >&2; exit 1", "Couldn't read xref table"},
    // It ends well after a twentieth of a second: speech that skipped its text.
    {"speech helper makes too little audio", "lectorix-speak",
     "cat > /dev/null; head -c 2000 /dev/zero; exit 0", "s of audio for 34 letters of text"},
    // flite's English would skip every letter; the voice is kept this once.
    {"a voice that cannot read the text", "", "", "the voice cannot read this text (Hebrew)", false,
     true, "rms", "--no-voice-per-language"},
};

#undef LAME_OUT

}  // namespace

// For each row the PDF, program and environment are built once, then used for two runs in fresh
// output folders. Each run must exit 1, print nothing on stdout, name the PDF and the reason, and
// leave behind neither a partial MP3 nor document files in the work folder.
TEST(Faults, EveryFailureIsNamedAndNothingIsHalfMade) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const QString in = NewFolder(QStringLiteral("in"));
        // With longBook the PDF is written here; otherwise only its path is chosen, and one of the
        // branches below writes it.
        const QString pdf = c.longBook ? longPdf(in) : in + QStringLiteral("/Book.pdf");
        // The Hebrew text needs the Unicode PDF maker; it matters only as text that the chosen
        // voice cannot read.
        if (c.hebrew)
            MakeUnicodePdf(pdf,
                           {{QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, "
                                               "\u05d6\u05d4\u05d5 \u05de\u05e9\u05e4\u05d8 "
                                               "\u05d1\u05e2\u05d1\u05e8\u05d9\u05ea.")}});
        else if (!c.longBook)
            MakePdf(pdf, {{QStringLiteral("A short book of two sentences."),
                           QStringLiteral("It ends here.")}});
        QString program = BinDir() + QStringLiteral("/lectorix-cli");
        QProcessEnvironment env;
        const QString script = QString::fromUtf8(c.script);
        // The speech helper is found beside the CLI, not on PATH, so that row swaps the program.
        // The other rows keep the built CLI and, when a tool is named, put its fake first on PATH.
        if (QString::fromUtf8(c.tool) == QStringLiteral("lectorix-speak")) {
            program = cliWithSpeechHelper(script);
            env = envWithTools({});
        } else if (*c.tool) {
            env = envWithTools({{QString::fromUtf8(c.tool), script}});
        } else {
            env = envWithTools({});
        }

        // The two runs share the PDF and the environment; only the output folder differs, and
        // whether it held an earlier Book.mp3.
        for (bool hadMp3 : {true, false}) {
            const QString out = NewFolder(QStringLiteral("out"));
            if (hadMp3) WriteFile(out + QStringLiteral("/Book.mp3"), kOldMp3);
            // espeak-ng's default voice: it reaches each step in a fraction of
            // flite's time, so a busy machine does not hold the run up.
            QStringList args{QStringLiteral("--out"),
                             out,
                             QStringLiteral("--voice"),
                             QString::fromUtf8(c.voice),
                             QStringLiteral("--rate"),
                             QStringLiteral("-10"),
                             pdf};
            // Prepended so that the PDF stays the last argument.
            if (c.extra) args.prepend(QString::fromUtf8(c.extra));
            const CliRun r = RunProgram(program, args, env);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(
                r.err.contains(QStringLiteral("no MP3 was made for ") + pdf + QStringLiteral(": ")))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
            // The reason must be the tool's own, never a generic "Unknown error" text.
            EXPECT_FALSE(r.err.contains(QStringLiteral("Unknown error"))) << r.err.toStdString();
            if (hadMp3) {
                // The earlier MP3 must be the only entry and keep its exact bytes, so no partial
                // file or temporary file may stay beside it.
                EXPECT_EQ(entries(out), QStringList{QStringLiteral("Book.mp3")});
                EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), kOldMp3);
            } else {
                EXPECT_EQ(entries(out), QStringList{});
            }
            // Checked after each run, so files left by the first run of a row cannot hide behind
            // the second.
            EXPECT_EQ(documentFilesLeft(), QStringList{});
        }
    }
}

// Sends SIGTERM, SIGINT or SIGHUP to the CLI while a fake tool sleeps, and expects a normal exit
// with 128 plus the signal number: 15 gives 143, 2 gives 130 and 1 gives 129. The SIGHUP row
// stalls in pdftotext, before any audio exists; the others stall in lame.
TEST(Faults, AStopSignalEndsTheBatchCleanly) {
    const struct {
        int signal;
        int code;
        const char* tool;
    } cases[] = {{SIGTERM, 143, "lame"}, {SIGINT, 130, "lame"}, {SIGHUP, 129, "pdftotext"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const QString in = NewFolder(QStringLiteral("in"));
        const QString pdf = longPdf(in);
        const QString out = NewFolder(QStringLiteral("out"));
        WriteFile(out + QStringLiteral("/Book.mp3"), kOldMp3);
        // The fake tool writes its shell's pid here and then execs sleep, which keeps the pid, so
        // the file names the sleeping child.
        const QString mark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/pid");
        QProcessEnvironment env =
            envWithTools({{QString::fromUtf8(c.tool),
                           QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(mark)}});
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(BinDir() + QStringLiteral("/lectorix-cli"),
                {QStringLiteral("--out"), out, QStringLiteral("--voice"), QStringLiteral("-1"),
                 QStringLiteral("--rate"), QStringLiteral("-10"), pdf});
        // Waits up to a minute. A non-empty file is required rather than mere existence, because
        // the shell's redirect creates the file before echo writes to it.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(mark).size() > 0; }, 60000));
        // kill with a positive pid reaches the CLI alone and not its process group, so the child
        // ends only if the CLI ends it.
        const QByteArray child = ReadFile(mark).trimmed();
        ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        // A normal exit with the 128+n code shows that the CLI handled the signal and exited by
        // itself, rather than being ended by it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();
        // The child is gone (not even left as a zombie of ours).
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(child)));
        // The stop must leave the earlier MP3 untouched and nothing of the document in the work
        // folder.
        EXPECT_EQ(entries(out), QStringList{QStringLiteral("Book.mp3")});
        EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), kOldMp3);
        EXPECT_EQ(documentFilesLeft(), QStringList{});
    }
}

// The PDF is named report.mp3 and its MP3 is asked for beside it, so the MP3 would take the
// input's own path. The run must refuse with exit 1 and leave the input's bytes unchanged.
TEST(Faults, AnMp3NeverReplacesAnInputFile) {
    const QString in = NewFolder(QStringLiteral("in"));
    const QString pdf = in + QStringLiteral("/report.mp3");
    MakePdf(pdf, {{QStringLiteral("A PDF that carries the wrong ending.")}});
    const QByteArray before = ReadFile(pdf);
    const CliRun r =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"), {QStringLiteral("--beside"), pdf},
                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(pdf + QStringLiteral(": its MP3 would replace the file itself")))
        << r.err.toStdString();
    EXPECT_EQ(ReadFile(pdf), before);
}

// Two inputs share a file name but sit in different folders, with one output folder. The second
// must become "doc (2).mp3", with the rename reported on stderr, while stdout lists both paths in
// input order.
TEST(Faults, SameNamedPdfsBothKeepTheirAudio) {
    const QString a = NewFolder(QStringLiteral("a")) + QStringLiteral("/doc.pdf");
    const QString b = NewFolder(QStringLiteral("b")) + QStringLiteral("/doc.pdf");
    MakePdf(a, {{QStringLiteral("The first document.")}});
    MakePdf(b, {{QStringLiteral("The second document, somewhat longer than the first one.")}});
    const QString out = NewFolder(QStringLiteral("out"));
    const CliRun r =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"), {QStringLiteral("--out"), out, a, b},
                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, out + QStringLiteral("/doc.mp3\n") + out + QStringLiteral("/doc (2).mp3\n"));
    EXPECT_TRUE(
        r.err.contains(b + QStringLiteral(" was saved as ") + out + QStringLiteral("/doc (2).mp3")))
        << r.err.toStdString();
    // The second document has more text, so its audio must be longer; this shows that each file
    // holds its own document's speech.
    EXPECT_LT(DecodeMp3(out + QStringLiteral("/doc.mp3")).seconds(),
              DecodeMp3(out + QStringLiteral("/doc (2).mp3")).seconds());
}

// A symlink at the output name points at a file elsewhere. The run must succeed, leave the
// target's bytes alone and put a real MP3 where the link was.
TEST(Faults, ASymlinkAtTheOutputNameIsReplacedNotWrittenThrough) {
    const QString in = NewFolder(QStringLiteral("in"));
    const QString pdf = in + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words to speak.")}});
    const QString out = NewFolder(QStringLiteral("out"));
    const QString precious =
        NewFolder(QStringLiteral("elsewhere")) + QStringLiteral("/precious.txt");
    WriteFile(precious, "keep me");
    // Asserted because every check below would prove nothing if the link had not been made.
    ASSERT_TRUE(QFile::link(precious, out + QStringLiteral("/Book.mp3")));
    const CliRun r =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"), {QStringLiteral("--out"), out, pdf},
                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(precious), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/Book.mp3")).isSymLink());
    EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/Book.mp3")).valid);
}

// Three setups fail before any PDF is processed: a missing speech helper, an empty voice data
// folder, and a TEMP that names a regular file. With two PDFs given, each must still exit 2 with
// one prefixed line, no per-PDF message and no output file.
TEST(Faults, SetUpFailuresAreSaidOnce) {
    const QString in = NewFolder(QStringLiteral("in"));
    QStringList pdfs;
    for (const char* name : {"a.pdf", "b.pdf"}) {
        pdfs << in + u'/' + QString::fromUtf8(name);
        MakePdf(pdfs.last(), {{QStringLiteral("Words.")}});
    }
    // A lectorix-cli without its speech helper beside it, nor installed.
    const QString lonely = NewFolder(QStringLiteral("lonely"));
    // The copy sits alone in a new folder, so the helper that is otherwise found beside the CLI is
    // absent.
    QFile::copy(BinDir() + QStringLiteral("/lectorix-cli"),
                lonely + QStringLiteral("/lectorix-cli"));
    // TEMP will point at this regular file, so no work folder can be created below it.
    const QString notAFolder = NewFolder(QStringLiteral("temp file")) + QStringLiteral("/file");
    WriteFile(notAFolder, "a file where the work folder's parent should be");

    const struct {
        const char* name;
        QString program;
        QMap<QString, QString> env;
        const char* said;
    } cases[] = {
        {"no speech helper", lonely + QStringLiteral("/lectorix-cli"), {}, "speech helper"},
        {"no voice data",
         BinDir() + QStringLiteral("/lectorix-cli"),
         {{QStringLiteral("ESPEAK_DATA_PATH"), NewFolder(QStringLiteral("no voices"))}},
         "espeak-ng-data"},
        {"no work folder",
         BinDir() + QStringLiteral("/lectorix-cli"),
         {{QStringLiteral("TEMP"), notAFolder}},
         "work folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The case's entries override the inherited ones; the map is empty for the helper case.
        for (auto it = c.env.cbegin(); it != c.env.cend(); ++it) env.insert(it.key(), it.value());
        const QString out = NewFolder(QStringLiteral("out"));
        const CliRun r =
            RunProgram(c.program, QStringList{QStringLiteral("--out"), out} + pdfs, env);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        // Said once, as a command-line tool says it: never the window's error report.
        EXPECT_EQ(r.err.count(QStringLiteral("lectorix-cli: ")), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Application Error"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Please email"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("no MP3 was made"))) << r.err.toStdString();
        EXPECT_EQ(entries(out), QStringList{});
    }
}

// A readable PDF sits between a one-page and a twelve-page scan, and the run is made once with
// --each and once with --all. Both scans must be named with the no-text reason and the exit must
// be 1. The good PDF must still give one MP3, good.mp3 or Joined.mp3, and that MP3 must be all the
// output folder holds.
TEST(Faults, ScannedPdfsAreNamedAndLeftOut) {
    const QString in = NewFolder(QStringLiteral("in"));
    const QString good = in + QStringLiteral("/good.pdf");
    MakePdf(good, {{QStringLiteral("Some words that can be read.")}});
    const QString scan1 = in + QStringLiteral("/scan one.pdf");
    const QString scan12 = in + QStringLiteral("/scan twelve.pdf");
    MakeScannedPdf(scan1, 1);
    MakeScannedPdf(scan12, 12);
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        const QString out = NewFolder(QStringLiteral("out"));
        const CliRun r = RunProgram(BinDir() + QStringLiteral("/lectorix-cli"),
                                    {all ? QStringLiteral("--all") : QStringLiteral("--each"),
                                     QStringLiteral("--out"), out, scan1, good, scan12},
                                    QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        for (const QString& scan : {scan1, scan12})
            EXPECT_TRUE(
                r.err.contains(QStringLiteral("no MP3 was made for ") + scan +
                               QStringLiteral(": no readable text (a scanned or empty PDF?)")))
                << r.err.toStdString();
        const QString made =
            out + (all ? QStringLiteral("/Joined.mp3") : QStringLiteral("/good.mp3"));
        EXPECT_EQ(r.out, made + u'\n');
        EXPECT_EQ(entries(out), QStringList{QFileInfo(made).fileName()});
    }
}

// Stores out-of-range pause counts in a settings file under a fresh XDG_CONFIG_HOME and makes an
// MP3 from them. It then makes the MP3 again with --pause-period 3 and --pause-comma 0 and expects
// identical bytes, so the stored 20000000 and -5 must act as 3 and 0.
TEST(Faults, StoredPauseCountsAreHeldToTheirRange) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = NewFolder(QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    WriteFile(config + QStringLiteral("/Brandvik.ini"), "[Lectorix]\nPeriod=20000000\nComma=-5\n");
    const QString pdf = NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("One sentence. Another, with a comma.")}});
    const QString out = NewFolder(QStringLiteral("out"));
    const CliRun stored = RunProgram(BinDir() + QStringLiteral("/lectorix-cli"),
                                     {QStringLiteral("--out"), out, pdf}, env);
    ASSERT_EQ(stored.code, 0) << stored.err.toStdString();
    // Read into memory before the second run, which writes to the same Book.mp3 path.
    const QByteArray fromStore = ReadFile(out + QStringLiteral("/Book.mp3"));
    const CliRun bounded =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"),
                   {QStringLiteral("--out"), out, QStringLiteral("--pause-period"),
                    QStringLiteral("3"), QStringLiteral("--pause-comma"), QStringLiteral("0"), pdf},
                   env);
    ASSERT_EQ(bounded.code, 0) << bounded.err.toStdString();
    // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print both files' bytes on
    // failure.
    EXPECT_TRUE(fromStore == ReadFile(out + QStringLiteral("/Book.mp3")));
}

// Standard output goes to /dev/full, where every write fails for lack of space, so the MP3 path
// the CLI prints cannot be written. The run must then end with a non-zero code and say so on
// stderr.
TEST(Faults, AWriteErrorOnStandardOutputIsAFailure) {
    const QString pdf = NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words.")}});
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(BinDir() + QStringLiteral("/lectorix-cli"),
            {QStringLiteral("--out"), NewFolder(QStringLiteral("out")), pdf});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("cannot write to standard output"));
}

// The run must still make its MP3 and exit 0, with a warning that gives the settings file's
// location.
TEST(Faults, AnUnreadableSettingsFileIsNamed) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = NewFolder(QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // A folder where the file should be cannot be read, even by root.
    QDir().mkpath(config + QStringLiteral("/Brandvik.ini"));
    const QString pdf = NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words.")}});
    const CliRun r =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"),
                   {QStringLiteral("--out"), NewFolder(QStringLiteral("out")), pdf}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: The settings file ") + config))
        << r.err.toStdString();
}

// ---------------------------------------------------------------------------
// The fault table: each case a fixture or a fake tool first on PATH, run
// through the real lectorix-cli; each tells its exit status and reason, and
// leaves nothing of a document in TEMP and in the output folder either the
// earlier MP3 as it was or a whole new one.

namespace {

// Names as bytes, for the names that are not UTF-8.
QList<QByteArray> nativeTree(const QByteArray& root, const QByteArray& below = {}) {
    // Returns each entry below root as a path relative to root, sorted bytewise. Example: root /t
    // holding folder a with file x gives a and a/x. A folder that cannot be opened yields nothing.
    QList<QByteArray> found;
    DIR* dir = ::opendir((root + below).constData());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") continue;
        // below starts with a slash, which mid(1) drops: below /a and name x give a/x.
        const QByteArray relative = below.isEmpty() ? name : below.mid(1) + '/' + name;
        found << relative;
        struct stat st {};
        // lstat, not stat, so a symlink to a folder is listed but not followed.
        if (::lstat((root + '/' + relative).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            found << nativeTree(root, '/' + relative);
    }
    ::closedir(dir);
    // The sort at the top call fixes the order whatever order readdir used, so the result can be
    // compared with an expected list.
    std::sort(found.begin(), found.end());
    return found;
}

// Reads the whole file in 64 KiB pieces. A file that cannot be opened reads as empty, and a read
// error ends the loop with what was read so far.
QByteArray readNative(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY);
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    if (fd >= 0) ::close(fd);
    return bytes;
}

// Creates or truncates the file with mode 0644 and writes everything in one call. The ASSERT
// returns only from this function, so callers carry on after a failed open.
void writeNative(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

struct NativeRun {
    // Stays -1 when the spawn failed or the program did not exit normally, for example when a
    // signal ended it.
    int code = -1;
    QByteArray out;
    QString err;
};

// Runs the program with its arguments as bytes (QProcess would pass only
// UTF-8), the environment changed by `env`; with `stopMark`, sends SIGTERM
// once that file exists.
NativeRun runNative(const QString& program, const QList<QByteArray>& args,
                    const QMap<QByteArray, QByteArray>& env, const QString& stopMark = {}) {
    // stdout and stderr go to files in a new folder and are read after the exit, so no pipe can
    // fill up and stall the program.
    const QString logs = NewFolder(QStringLiteral("run logs"));
    const QByteArray outFile = NativePath(logs + QStringLiteral("/out"));
    const QByteArray errFile = NativePath(logs + QStringLiteral("/err"));
    QList<QByteArray> argv{NativePath(program)};
    argv << args;
    std::vector<char*> argp;
    for (QByteArray& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    QList<QByteArray> envs;
    // Copies each inherited entry unless env overrides its name, the text before the first '='.
    // The overrides are appended afterwards, so each key appears once.
    for (char** e = environ; *e; ++e) {
        const QByteArray pair(*e);
        if (!env.contains(pair.left(pair.indexOf('=')))) envs << pair;
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it) envs << it.key() + '=' + it.value();
    std::vector<char*> envp;
    for (QByteArray& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // With stdin on /dev/null, a tool that reads input gets end of file at once.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // The log files are new in a fresh folder, so opening them without O_TRUNC still holds only
    // this run's output.
    posix_spawn_file_actions_addopen(&files, 1, outFile.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&files, 2, errFile.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    NativeRun run;
    // argp[0] is a full path, so posix_spawn runs it without searching PATH.
    const int spawned = ::posix_spawn(&pid, argp[0], &files, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return run;
    // With a stop mark, waits up to two minutes for it and then sends SIGTERM. If the mark never
    // appears, the test fails but still waits for the program to end.
    if (!stopMark.isEmpty()) {
        if (waitFor([&] { return QFileInfo::exists(stopMark); }, 120000)) {
            ::kill(pid, SIGTERM);
        } else {
            ADD_FAILURE() << "the run never reached the stop mark";
        }
    }
    // waitpid blocks until the program ends and reaps it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.out = readNative(outFile);
    // stderr is decoded for the string checks; stdout stays as bytes because it carries paths that
    // may not be UTF-8.
    run.err = QString::fromUtf8(readNative(errFile));
    return run;
}

// The MP3's length in seconds, read through a plain name of its own.
double secondsOf(const QByteArray& mp3) {
    // DecodeMp3 takes a QString path, so a hard link under a plain name reaches the same file. If
    // the link cannot be made, the result is -1, below any expected length.
    const QString plain = NewFolder(QStringLiteral("decode")) + QStringLiteral("/made.mp3");
    if (::link(mp3.constData(), NativePath(plain).constData()) != 0) return -1;
    return DecodeMp3(plain).seconds();
}

// A shell script's body that runs the real tool.
QString runReal(const char* tool) {
    // findExecutable searches the test process's PATH, which never holds a fake tools folder, so
    // the script execs the installed tool and not itself; every argument passes through.
    return QStringLiteral("exec ") +
           QString::fromUtf8(ShellQuoted(QStandardPaths::findExecutable(QString::fromUtf8(tool)))) +
           QStringLiteral(" \"$@\"");
}

// What a case sets up for its run.
struct Scene {
    // The PDFs go last on the command line, in this order; the message check names the last one.
    QStringList pdfs;
    QStringList options;              // beyond --out and the voice
    QMap<QString, QString> tools;     // fake tools first on PATH: name, script body
    QByteArray temp;                  // TEMP; empty: a new folder
    QByteArray out;                   // the output folder; empty: a new folder
    QByteArray mp3Name = "Book.mp3";  // the MP3 it makes or leaves
    QString stopMark;                 // stop with SIGTERM once this file exists
    QString neverMade;                // a file no tool may have made (a mark)
    // Each SmallDisk lives as long as the Scene that holds it, that is, until the row's checks are
    // done.
    std::vector<std::shared_ptr<SmallDisk>> disks;
};

// One row of TheFaultTable: a setup that fills a Scene, then what the run must show.
struct FaultRow {
    const char* name;
    // Sets the scene; a reason to skip the case, or "".
    std::function<QString(Scene&)> setUp;
    // The expected exit status, for example 143 for the row stopped by SIGTERM.
    int code;
    const char* reason;     // what stderr says of the PDF after "no MP3 was made for <pdf>: "
    double seconds;         // > 0: a new MP3 of at least this length; 0: the earlier MP3 stays
    double maxSeconds = 0;  // > 0: and at most this long
};

// Writes the pages, one string list per page, to Book.pdf in a new input folder.
QString bookPdf(const QList<QStringList>& pages) {
    const QString pdf = NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf");
    MakePdf(pdf, pages);
    return pdf;
}

QString shortBook() {
    return bookPdf(
        {{QStringLiteral("A short book of two sentences."), QStringLiteral("It ends here.")}});
}

// A fake pdftotext that writes this text instead of the PDF's.
QString textOf(const QString& text) {
    // The text is kept in a file and copied by cat, so quotes or a 20,000-letter word need no
    // escaping in the script. The script takes its third argument as the output file.
    const QString file = NewFolder(QStringLiteral("text")) + QStringLiteral("/text.txt");
    WriteFile(file, text.toUtf8());
    return QStringLiteral("cat %1 > \"$3\"").arg(QString::fromUtf8(ShellQuoted(file)));
}

// A tesseract that lists its models but does `reading` instead of reading a page.
QString tesseractThat(const QString& reading) {
    // When the first argument is --list-langs, the real tesseract answers and, through exec, ends
    // the script; any other call runs the given commands instead.
    return QStringLiteral("case \"$1\" in --list-langs) %1;; esac\n%2")
        .arg(runReal("tesseract"), reading);
}

// Rows with seconds above 0 expect a new MP3; the others expect the earlier MP3 that TheFaultTable
// writes to stay as it was.
const FaultRow kFaultTable[] = {
    {"a full disk while the tags are written",
     [](Scene& s) {
         // One chapter a page: 400 chapters make a tag of some 20 KB.
         QList<QStringList> pages;
         for (int p = 1; p <= 400; ++p)
             pages << QStringList{QStringLiteral("Page text %1.").arg(p)};
         s.pdfs = {bookPdf(pages)};
         // A fast rate keeps the audio short, and the run below uses the same rate to measure it.
         s.options = {QStringLiteral("--rate"), QStringLiteral("10")};
         // The audio alone, as the encoder leaves it before the tags.
         const QString plain = NewFolder(QStringLiteral("plain"));
         // Makes the same book without tags in a folder of its own; the file's size is what the
         // encoder alone writes.
         const CliRun r = RunCli({QStringLiteral("--out"), plain, QStringLiteral("--voice"),
                                  QStringLiteral("-1"), QStringLiteral("--rate"),
                                  QStringLiteral("10"), QStringLiteral("--no-tags"), s.pdfs[0]});
         const qint64 audio = QFileInfo(plain + QStringLiteral("/Book.mp3")).size();
         // Without that size the disk cannot be sized, so the row is skipped rather than failed.
         if (r.code != 0 || audio <= 0) return QStringLiteral("the audio alone was not made");
         // Room for the earlier MP3 and the audio, and 8 KB more: not for the tag.
         const qint64 pages4k = (audio + 4095) / 4096 + 1 + 2;
         s.disks.push_back(
             std::make_shared<SmallDisk>("size=" + QByteArray::number(pages4k * 4) + "k"));
         if (!s.disks.back()->ok()) return QStringLiteral("mounting a file system needs root");
         // With the output folder on the small disk, the tag write meets a full device.
         s.out = NativePath(s.disks.back()->folder());
         return QString();
     },
     1, "no space left on the device", 0},
    {"two pages that begin with \"Chapter N\"",
     [](Scene& s) {
         // Two pages whose first lines are chapter headings; the run must succeed with at least 5
         // seconds of audio.
         s.pdfs = {bookPdf({{QStringLiteral("Chapter 1"),
                             QStringLiteral("This is the text of page number 1 of the test.")},
                            {QStringLiteral("Chapter 2"),
                             QStringLiteral("This is the text of page number 2 of the test.")}})};
         return QString();
     },
     0, nullptr, 5},
    {"two pages that begin with \"Chapter N\", all PDFs into one",
     [](Scene& s) {
         s.pdfs = {bookPdf({{QStringLiteral("Chapter 1"),
                             QStringLiteral("This is the text of page number 1 of the test.")},
                            {QStringLiteral("Chapter 2"),
                             QStringLiteral("This is the text of page number 2 of the test.")}})};
         // The same book through --all, where the MP3 is named Joined.mp3.
         s.options = {QStringLiteral("--all")};
         s.mp3Name = "Joined.mp3";
         return QString();
     },
     0, nullptr, 5},
    {"a page too large to render",
     [](Scene& s) {
         s.pdfs = {NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf")};
         // A one-page image PDF whose page is too large to render; pdftoppm's own message must
         // reach stderr.
         MakeImagePdf(s.pdfs[0], 1, 0x80, 14400, 14400);
         return QString();
     },
     1, "rendering page 1 (pdftoppm) failed: Bogus memory allocation size", 0},
    {"a killed tesseract",
     [](Scene& s) {
         s.pdfs = {NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf")};
         // Three pages of image only, so the text must come from tesseract, whose fake kills
         // itself whenever it is asked to read.
         MakeImagePdf(s.pdfs[0], 3, 0x80);
         s.tools = {{QStringLiteral("tesseract"), tesseractThat(QStringLiteral("kill -9 $$"))}};
         return QString();
     },
     1, "(tesseract) stopped (signal 9)", 0},
    {"blank pages are rendered, not read",
     [](Scene& s) {
         s.pdfs = {NewFolder(QStringLiteral("in")) + QStringLiteral("/Book.pdf")};
         MakeImagePdf(s.pdfs[0], 3, 0xFF);
         // The fake touches this mark before any real reading, and the table checks afterwards
         // that the mark does not exist, so tesseract must not be asked to read these pages.
         s.neverMade = NewFolder(QStringLiteral("mark")) + QStringLiteral("/read");
         s.tools = {{QStringLiteral("tesseract"),
                     tesseractThat(QStringLiteral("touch %1\n%2")
                                       .arg(QString::fromUtf8(ShellQuoted(s.neverMade)),
                                            runReal("tesseract")))}};
         return QString();
     },
     1, "no readable text (a scanned or empty PDF?)", 0},
    {"a word of 20,000 letters",
     [](Scene& s) {
         QString word;
         // Letter i is 'a' plus (7i + i/26) mod 26: i = 0, 1 and 2 give a, h and o, and i = 26
         // gives b. Seven and 26 share no factor, so each run of 26 letters uses all 26, and
         // neighbours always differ.
         for (int i = 0; i < 20000; ++i) word += QChar(u'a' + (i * 7 + i / 26) % 26);
         s.pdfs = {shortBook()};
         // pdftotext is faked to hand over this text in place of the PDF's own; the form feed ends
         // the page.
         s.tools = {
             {QStringLiteral("pdftotext"), textOf(QStringLiteral("A long word follows. ") + word +
                                                  QStringLiteral(". Here it ends.\f"))}};
         s.options = {QStringLiteral("--rate"), QStringLiteral("10")};
         return QString();
     },
     // Spoken letter group by letter group: some minutes, growing with the word.
     0, nullptr, 300, 2000},
    {"a stop while all PDFs are read",
     [](Scene& s) {
         s.pdfs = {shortBook(), shortBook()};
         s.mp3Name = "Joined.mp3";
         s.options = {QStringLiteral("--all")};
         // runNative sends SIGTERM once this mark exists, that is, once the second pdftotext call
         // is about to sleep.
         s.stopMark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/second");
         // The first PDF's text is read; the second waits until the stop.
         const QString first = NewFolder(QStringLiteral("mark")) + QStringLiteral("/first");
         // The first call finds no first mark, makes it and runs the real pdftotext; any later
         // call makes the stop mark and sleeps.
         s.tools = {{QStringLiteral("pdftotext"),
                     QStringLiteral("if [ -e %1 ]; then touch %2; exec sleep 60; fi\ntouch %1\n%3")
                         .arg(QString::fromUtf8(ShellQuoted(first)),
                              QString::fromUtf8(ShellQuoted(s.stopMark)), runReal("pdftotext"))}};
         return QString();
     },
     143, "stopped", 0},
    {"names that are not UTF-8",
     [](Scene& s) {
         // The input folder and file names carry bytes that are not valid UTF-8, so they are made
         // with mkdir and writeNative on native paths.
         const QByteArray in = NativePath(NewFolder(QStringLiteral("in"))) + "/r\xe9sum\xe9";
         ::mkdir(in.constData(), 0700);
         const QString pdf = PathFromNative(in + "/caf\xe9.pdf");
         MakePdf(NewFolder(QStringLiteral("plain")) + QStringLiteral("/x.pdf"), {});
         const QString made = NewFolder(QStringLiteral("made")) + QStringLiteral("/made.pdf");
         MakePdf(made, {{QStringLiteral("A book with an old name.")}});
         // The PDF is made under a plain name and its bytes are copied to the non-UTF-8 name.
         writeNative(NativePath(pdf), ReadFile(made));
         s.pdfs = {pdf};
         // The output folder's name is not valid UTF-8 either, and the MP3 must keep the input's
         // stem byte for byte.
         s.out = NativePath(NewFolder(QStringLiteral("out"))) + "/\xe9t\xe9";
         ::mkdir(s.out.constData(), 0700);
         s.mp3Name = "caf\xe9.mp3";
         return QString();
     },
     0, nullptr, 1},
    {"a name of 249 bytes",
     [](Scene& s) {
         // 245 n's and .pdf make a 249-byte name; the MP3 name, 245 n's and .mp3, is also 249
         // bytes.
         const QString pdf =
             NewFolder(QStringLiteral("in")) + u'/' + QString(245, u'n') + QStringLiteral(".pdf");
         MakePdf(pdf, {{QStringLiteral("A book with a long name.")}});
         s.pdfs = {pdf};
         s.mp3Name = QByteArray(245, 'n') + ".mp3";
         return QString();
     },
     0, nullptr, 1},
    {"TEMP on a file system mounted noexec",
     [](Scene& s) {
         // TEMP sits on a 64 MB file system mounted noexec, so no file in the work folder can be
         // run from there; the run must still make its MP3. Without root the row is skipped.
         s.disks.push_back(std::make_shared<SmallDisk>("size=64m,noexec"));
         if (!s.disks.back()->ok()) return QStringLiteral("mounting a file system needs root");
         s.temp = NativePath(s.disks.back()->folder());
         s.pdfs = {shortBook()};
         return QString();
     },
     0, nullptr, 1},
    {"garbage from the encoder without tags",
     [](Scene& s) {
         s.pdfs = {shortBook()};
         s.options = {QStringLiteral("--no-tags")};
         // The fake encoder writes plain text to its third argument and exits 0; with --no-tags
         // the CLI must still find that no MP3 was made.
         s.tools = {{QStringLiteral("lame"),
                     QStringLiteral("printf 'not an MP3 at all' > \"$3\"; exit 0")}};
         return QString();
     },
     1, "the encoder wrote no MP3", 0},
};

}  // namespace

// For each row: sets the scene, places the earlier MP3 at the output name, and runs the CLI with
// byte arguments under its own TEMP. It then checks the code, the message, the output folder,
// stdout and TEMP.
TEST(Faults, TheFaultTable) {
    for (const FaultRow& row : kFaultTable) {
        SCOPED_TRACE(row.name);
        Scene s;
        // A non-empty string from setUp means the row cannot run here, so it is reported and the
        // next row starts.
        if (const QString skip = row.setUp(s); !skip.isEmpty()) {
            std::printf("[ skipped  ] %s: %s\n", row.name, qPrintable(skip));
            continue;
        }
        if (s.temp.isEmpty()) s.temp = NativePath(NewFolder(QStringLiteral("temp")));
        if (s.out.isEmpty()) s.out = NativePath(NewFolder(QStringLiteral("out")));
        // The earlier MP3 is written before every run, also for rows that expect a new one, so
        // those rows show the file was replaced whole.
        const QByteArray mp3 = s.out + '/' + s.mp3Name;
        writeNative(mp3, kOldMp3);
        // Each run has its own TEMP, so the check of its contents below sees only this run's work
        // folder.
        QMap<QByteArray, QByteArray> env{{"TEMP", s.temp}};
        if (!s.tools.isEmpty()) {
            const QString dir = NewFolder(QStringLiteral("fake tools"));
            for (auto it = s.tools.cbegin(); it != s.tools.cend(); ++it)
                writeScript(dir + u'/' + it.key(), it.value());
            // qgetenv gives the test's own PATH as bytes, and the fake folder goes in front of it.
            env.insert("PATH", NativePath(dir) + ':' + qgetenv("PATH"));
        }
        // --out and --voice -1 come first, then the row's options and last the PDFs.
        QList<QByteArray> args{"--out", s.out, "--voice", "-1"};
        for (const QString& o : s.options) args << NativePath(o);
        for (const QString& pdf : s.pdfs) args << NativePath(pdf);
        const NativeRun r =
            runNative(BinDir() + QStringLiteral("/lectorix-cli"), args, env, s.stopMark);

        EXPECT_EQ(r.code, row.code) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Application Error"))) << r.err.toStdString();
        if (row.reason) {
            // The message must name the last PDF, in DisplayPath's form.
            EXPECT_TRUE(r.err.contains(QStringLiteral("no MP3 was made for ") +
                                       DisplayPath(s.pdfs.last()) + QStringLiteral(": ")))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.reason))) << r.err.toStdString();
        }
        // The output folder holds the earlier MP3 as it was, or a whole new one.
        EXPECT_EQ(nativeTree(s.out), QList<QByteArray>{s.mp3Name});
        // On success stdout holds the MP3's path and a newline, and the file must last at least
        // row.seconds, and at most maxSeconds when that is set.
        if (row.seconds > 0) {
            EXPECT_EQ(r.out, mp3 + '\n');
            const double seconds = secondsOf(mp3);
            EXPECT_GE(seconds, row.seconds);
            if (row.maxSeconds > 0) {
                EXPECT_LE(seconds, row.maxSeconds);
            }
        } else {
            // With no new MP3, the earlier bytes stay and stdout is empty.
            EXPECT_EQ(readNative(mp3), kOldMp3);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        }
        // TEMP holds nothing of the document: the work folder and its lock.
        const QByteArray work = "lectorix-" + QByteArray::number(::getuid());
        EXPECT_EQ(nativeTree(s.temp), (QList<QByteArray>{work, work + "/batch.lock"}));
        // Only the blank-pages row sets this mark.
        if (!s.neverMade.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(s.neverMade));
        }
    }
}

// A run killed outright (SIGKILL) ends its children and leaves its working
// files, all private, to the next start of either program, which removes them.
TEST(Faults, AKilledRunLeavesNothingAfterTheNextStart) {
    // Each case gives the tool that stalls, the options, how many copies of the long PDF to pass
    // and which program starts next.
    const struct {
        const char* name;
        const char* stalls;  // the tool that waits for the kill
        QStringList options;
        int pdfs;
        const char* next;  // the program started next
    } cases[] = {
        {"encoding two PDFs at once, then the command line",
         "lame",
         {QStringLiteral("--jobs"), QStringLiteral("2")},
         2,
         "lectorix-cli"},
        // Slow speech cuts the book into several chunks.
        {"joining, then the window",
         "cat",
         {QStringLiteral("--rate"), QStringLiteral("-10")},
         1,
         "lectorix"},
        {"reading all PDFs, then the command line",
         "pdftotext",
         {QStringLiteral("--all")},
         2,
         "lectorix-cli"},
    };
    // For each case the CLI is started and waited on until its tool stalls, and the work files are
    // checked to be private. The CLI is then killed with SIGKILL and its stalled tool checked
    // gone. Last, the next program starts and the killed run's leftovers must vanish.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString temp = NewFolder(QStringLiteral("temp"));
        const QString mark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/pid");
        const QString in = NewFolder(QStringLiteral("in"));
        QStringList pdfs;
        for (int i = 1; i <= c.pdfs; ++i) {
            pdfs << in + QStringLiteral("/%1.pdf").arg(i);
            // Each input is a copy of a fresh long PDF, named 1.pdf, 2.pdf and so on.
            QFile::copy(longPdf(NewFolder(QStringLiteral("book"))), pdfs.last());
        }
        // For pdftotext, the first PDF is read and the second waits.
        QString stall =
            QStringLiteral("echo $$ > %1; exec sleep 60").arg(QString::fromUtf8(ShellQuoted(mark)));
        // For pdftotext the stall applies only to calls whose second argument ends in output1.pdf.
        // The first such call makes mark.first and runs the real tool, and the second stalls;
        // other calls run the real tool at once.
        if (QString::fromUtf8(c.stalls) == QStringLiteral("pdftotext"))
            stall = QStringLiteral(
                        "case \"$2\" in *output1.pdf) [ -e %1.first ] && { %2; }; touch %1.first;; "
                        "esac\n%3")
                        .arg(QString::fromUtf8(ShellQuoted(mark)), stall, runReal("pdftotext"));
        QProcessEnvironment env = envWithTools({{QString::fromUtf8(c.stalls), stall}});
        // A private TEMP per case, so the work folder belongs to this run alone.
        env.insert(QStringLiteral("TEMP"), temp);
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(BinDir() + QStringLiteral("/lectorix-cli"),
                  QStringList{QStringLiteral("--out"), NewFolder(QStringLiteral("out")),
                              QStringLiteral("--voice"), QStringLiteral("-1")} +
                      c.options + pdfs);
        // Allows two minutes to reach the stall and prints the run's stderr if it never comes.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(mark).size() > 0; }, 120000))
            << run.readAllStandardError().toStdString();
        const QString child = QString::fromLatin1(ReadFile(mark).trimmed());
        // What a document leaves is private to the user.
        const QString work = temp + QStringLiteral("/lectorix-%1").arg(::getuid());
        QStringList left;
        QDirIterator it(work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            // No permission bit for group or others may be set on any entry, folder or file.
            EXPECT_EQ(st.st_mode & 0077, 0u) << path.toStdString();
            if (QFileInfo(path).fileName().startsWith(QStringLiteral("output"))) left << path;
        }
        // At least one output file must exist, so the kill comes while document files are present.
        EXPECT_FALSE(left.isEmpty());
        ::kill(pid_t(run.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the CLI has no chance to clean up; whatever it leaves is
        // for the next program.
        ASSERT_TRUE(run.waitForFinished(30000));
        // The tool that waited went with it (cat too: the join script execs it).
        EXPECT_TRUE(
            waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + child); }, 10000))
            << c.stalls;

        // What the killed run left; the next program may make a tools folder
        // of its own, which it holds while it runs.
        const auto listed = [&] {
            return QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
        };
        // The lock is left out because the next program uses it too; the rest must not be empty,
        // or the cleanup check would prove nothing.
        QStringList leftovers = listed();
        leftovers.removeAll(QStringLiteral("batch.lock"));
        EXPECT_FALSE(leftovers.isEmpty());
        QProcess next;
        QProcessEnvironment nextEnv = QProcessEnvironment::systemEnvironment();
        nextEnv.insert(QStringLiteral("TEMP"), temp);
        // The offscreen platform lets the window program start without a display.
        nextEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        next.setProcessEnvironment(nextEnv);
        // The CLI starts with --list-voices and the window with no arguments; either one must
        // remove the leftovers.
        next.start(BinDir() + u'/' + QString::fromUtf8(c.next),
                   QString::fromUtf8(c.next) == QStringLiteral("lectorix-cli")
                       ? QStringList{QStringLiteral("--list-voices")}
                       : QStringList{});
        // Clean means the lock is present again and none of the killed run's names remain; a
        // folder the next program makes for itself does not count against it.
        const auto clean = [&] {
            const QStringList now = listed();
            return now.contains(QStringLiteral("batch.lock")) &&
                   std::none_of(leftovers.cbegin(), leftovers.cend(),
                                [&](const QString& name) { return now.contains(name); });
        };
        EXPECT_TRUE(waitFor(clean, 30000)) << "left: " << leftovers.join(u' ').toStdString()
                                           << "; now: " << listed().join(u' ').toStdString();
        // Whichever program is still running is stopped with SIGTERM before the wait.
        if (next.state() != QProcess::NotRunning) ::kill(pid_t(next.processId()), SIGTERM);
        EXPECT_TRUE(next.waitForFinished(30000));
    }
}
