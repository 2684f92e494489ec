// Faults injected into a real lectorix-cli run: fake tools first on PATH, a
// speech helper that dies, signals mid-batch. Each run must name the failure
// with its reason, leave an existing MP3 exactly as it was and leave nothing
// half-made behind.
#include "core/WorkFolder.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>

#include <signal.h>

using namespace lectorix::test;

namespace {

const QByteArray kOldMp3 = "an MP3 the user had before";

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
    return dir + QStringLiteral("/lectorix-cli");
}

QProcessEnvironment envWithTools(const QMap<QString, QString>& tools) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (tools.isEmpty()) return env;
    const QString dir = NewFolder(QStringLiteral("fake tools"));
    for (auto it = tools.cbegin(); it != tools.cend(); ++it)
        writeScript(dir + u'/' + it.key(), it.value());
    env.insert(QStringLiteral("PATH"), dir + u':' + env.value(QStringLiteral("PATH")));
    return env;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What a batch may leave in the work folder: the folders and the lock, no document.
QStringList documentFilesLeft() {
    QStringList left;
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

struct FaultCase {
    const char* name;
    const char* tool;  // "lame", "pdftotext", "lectorix-speak" or "" for none
    const char* script;
    const char* reason;
    bool longBook = false;
    bool hebrew = false;          // a PDF in Hebrew
    const char* voice = "-1";     // espeak-ng's default voice
    const char* extra = nullptr;  // one more option
};

// lame's output is its last argument.
#define LAME_OUT "for a; do out=$a; done; "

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

TEST(Faults, EveryFailureIsNamedAndNothingIsHalfMade) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const QString in = NewFolder(QStringLiteral("in"));
        const QString pdf = c.longBook ? longPdf(in) : in + QStringLiteral("/Book.pdf");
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
        if (QString::fromUtf8(c.tool) == QStringLiteral("lectorix-speak")) {
            program = cliWithSpeechHelper(script);
            env = envWithTools({});
        } else if (*c.tool) {
            env = envWithTools({{QString::fromUtf8(c.tool), script}});
        } else {
            env = envWithTools({});
        }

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
            if (c.extra) args.prepend(QString::fromUtf8(c.extra));
            const CliRun r = RunProgram(program, args, env);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(
                r.err.contains(QStringLiteral("no MP3 was made for ") + pdf + QStringLiteral(": ")))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("Unknown error"))) << r.err.toStdString();
            if (hadMp3) {
                EXPECT_EQ(entries(out), QStringList{QStringLiteral("Book.mp3")});
                EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), kOldMp3);
            } else {
                EXPECT_EQ(entries(out), QStringList{});
            }
            EXPECT_EQ(documentFilesLeft(), QStringList{});
        }
    }
}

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
        const QString mark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/pid");
        QProcessEnvironment env =
            envWithTools({{QString::fromUtf8(c.tool),
                           QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(mark)}});
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(BinDir() + QStringLiteral("/lectorix-cli"),
                {QStringLiteral("--out"), out, QStringLiteral("--voice"), QStringLiteral("-1"),
                 QStringLiteral("--rate"), QStringLiteral("-10"), pdf});
        ASSERT_TRUE(waitFor([&] { return QFileInfo(mark).size() > 0; }, 60000));
        const QByteArray child = ReadFile(mark).trimmed();
        ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();
        // The child is gone (not even left as a zombie of ours).
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(child)));
        EXPECT_EQ(entries(out), QStringList{QStringLiteral("Book.mp3")});
        EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), kOldMp3);
        EXPECT_EQ(documentFilesLeft(), QStringList{});
    }
}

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
    EXPECT_LT(DecodeMp3(out + QStringLiteral("/doc.mp3")).seconds(),
              DecodeMp3(out + QStringLiteral("/doc (2).mp3")).seconds());
}

TEST(Faults, ASymlinkAtTheOutputNameIsReplacedNotWrittenThrough) {
    const QString in = NewFolder(QStringLiteral("in"));
    const QString pdf = in + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words to speak.")}});
    const QString out = NewFolder(QStringLiteral("out"));
    const QString precious =
        NewFolder(QStringLiteral("elsewhere")) + QStringLiteral("/precious.txt");
    WriteFile(precious, "keep me");
    ASSERT_TRUE(QFile::link(precious, out + QStringLiteral("/Book.mp3")));
    const CliRun r =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"), {QStringLiteral("--out"), out, pdf},
                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(precious), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/Book.mp3")).isSymLink());
    EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/Book.mp3")).valid);
}

TEST(Faults, SetUpFailuresAreSaidOnce) {
    const QString in = NewFolder(QStringLiteral("in"));
    QStringList pdfs;
    for (const char* name : {"a.pdf", "b.pdf"}) {
        pdfs << in + u'/' + QString::fromUtf8(name);
        MakePdf(pdfs.last(), {{QStringLiteral("Words.")}});
    }
    // A lectorix-cli without its speech helper beside it, nor installed.
    const QString lonely = NewFolder(QStringLiteral("lonely"));
    QFile::copy(BinDir() + QStringLiteral("/lectorix-cli"),
                lonely + QStringLiteral("/lectorix-cli"));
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
    const QByteArray fromStore = ReadFile(out + QStringLiteral("/Book.mp3"));
    const CliRun bounded =
        RunProgram(BinDir() + QStringLiteral("/lectorix-cli"),
                   {QStringLiteral("--out"), out, QStringLiteral("--pause-period"),
                    QStringLiteral("3"), QStringLiteral("--pause-comma"), QStringLiteral("0"), pdf},
                   env);
    ASSERT_EQ(bounded.code, 0) << bounded.err.toStdString();
    EXPECT_TRUE(fromStore == ReadFile(out + QStringLiteral("/Book.mp3")));
}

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
