/*
 * Checks the lectorix-cli command-line tool from outside: most tests start it as a child process
 * through RunCli or QProcess and judge its exit code, its standard output and error, and the MP3s
 * it leaves behind. A few tests call library functions directly instead: voice lookup, the
 * terminal progress line, text cutting and the window's command-line parser. Settings reach the
 * child only through a settings file in a fresh folder named by XDG_CONFIG_HOME. PATH, HOME, TEMP
 * and the locale variables are changed per run to steer which tools, folders and voice order the
 * child sees. Exit code 0 means all went well, 1 means some inputs failed, and 2 means a usage or
 * setup error.
 */
#include "app/Cli.h"
#include "app/WindowCommandLine.h"
#include "core/Settings.h"
#include "core/WorkFolder.h"
#include "speech/Segmenter.h"
#include "speech/VoiceCatalogue.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace lectorix::test;

namespace {}  // namespace

// Help exits 0, and every malformed command line exits 2, even when a PDF name is also given.
TEST(Cli, HelpAndUsageErrors) {
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--list-voices")));
    // A name too long for the column stands on a line of its own.
    EXPECT_TRUE(help.out.contains(QStringLiteral("\n  --no-voice-per-language\n") +
                                  QString(22, u' ') + QStringLiteral("read every PDF")))
        << help.out.toStdString();
    // The two chapter options contradict each other, so the whole line is refused before any file
    // is looked at.
    const CliRun both = RunCli({QStringLiteral("--split-chapters"),
                                QStringLiteral("--no-split-chapters"), QStringLiteral("a.pdf")});
    EXPECT_EQ(both.code, 2);
    EXPECT_TRUE(both.err.contains(
        QStringLiteral("--split-chapters and --no-split-chapters cannot be used together.")))
        << both.err.toStdString();
    // No arguments at all is a usage error, not a silent success.
    EXPECT_EQ(RunCli({}).code, 2);
    EXPECT_EQ(
        RunCli({QStringLiteral("--rate"), QStringLiteral("11"), QStringLiteral("a.pdf")}).code, 2);
    EXPECT_EQ(RunCli({QStringLiteral("--bogus"), QStringLiteral("a.pdf")}).code, 2);
    // "0" and "257" lie one step outside 1 to 256 on either side, and "two" is not a number; all
    // three get the same message.
    for (const char* jobs : {"0", "257", "two"}) {
        const CliRun r =
            RunCli({QStringLiteral("--jobs"), QString::fromUtf8(jobs), QStringLiteral("a.pdf")});
        EXPECT_EQ(r.code, 2) << jobs;
        EXPECT_TRUE(r.err.contains(QStringLiteral("--jobs takes a whole number from 1 to 256.")))
            << r.err.toStdString();
    }
    // --out and --beside each choose where the MP3 goes, so giving both is refused.
    EXPECT_EQ(RunCli({QStringLiteral("--out"), QStringLiteral("/tmp"), QStringLiteral("--beside"),
                      QStringLiteral("a.pdf")})
                  .code,
              2);
}

// Each voice line starts with its index and a tab; the index is what --voice accepts as a number.
TEST(Cli, ListsVoicesWithIndexAndTab) {
    const CliRun r = RunCli({QStringLiteral("--list-voices")});
    EXPECT_EQ(r.code, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // ASSERT stops the test before lines[1] is read when fewer than two lines came back.
    ASSERT_GT(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\t")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\t")));
}

// PATH points at an empty folder, so no external tool can be found; the error must name the
// package to install rather than only the missing program.
TEST(Cli, MissingToolNamesPackage) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), NewFolder(QStringLiteral("emptypath")));
    const CliRun r = RunCli({QStringLiteral("x.pdf")}, env);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("poppler-utils"))) << r.err.toStdString();
}

// One good PDF and one that is not a PDF: the good one is still converted, and the run reports the
// other.
TEST(Cli, ConvertsPdfToMp3AndReportsFailures) {
    const QString in = NewFolder(QStringLiteral("cli in"));
    const QString out = NewFolder(QStringLiteral("cli out"));
    const QString good = in + QStringLiteral("/Good book.pdf");
    MakePdf(good, {{QStringLiteral("The quick brown fox jumps over the lazy dog."),
                    QStringLiteral("Then it sleeps under the old oak tree.")}});
    const QString bad = in + QStringLiteral("/bad.pdf");
    // Four plain bytes with no PDF structure, so text extraction fails for this file.
    WriteFile(bad, "nope");

    const CliRun r = RunCli(
        {QStringLiteral("--out"), out, QStringLiteral("--rate"), QStringLiteral("0"), good, bad});
    // Exit code 1, not 2: a failed input is not a usage error. Standard output lists only the MP3
    // that was written.
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, out + QStringLiteral("/Good book.mp3\n"));
    EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();

    // The MP3 is decoded to check its format: 22050 Hz, mono.
    const WavInfo decoded = DecodeMp3(out + QStringLiteral("/Good book.mp3"));
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.sampleRate, 22050);
    EXPECT_EQ(decoded.channels, 1);
    // 17 words at about 175 words a minute.
    EXPECT_GT(decoded.seconds(), 3.0);
    // 17 words at 175 a minute is about 5.8 s; the bounds of 3 s and 12 s leave room on both
    // sides.
    EXPECT_LT(decoded.seconds(), 12.0);

    // Run again into the same folder, which already holds Good book.mp3, the good file alone gives
    // exit code 0.
    const CliRun ok = RunCli({QStringLiteral("--out"), out, good});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
}

// Checks that a book cut into several chunks loses no speech and gains only the expected padding
// where chunks and pieces join.
TEST(Cli, SeveralChunksJoinToTheSumOfTheirLengths) {
    const QString in = NewFolder(QStringLiteral("chunks"));
    QStringList lines;
    for (int i = 1; i <= 110; ++i) lines << QStringLiteral("Line %1.").arg(i);
    QList<QStringList> pages;
    // Steps of 50 over 110 lines (p = 0, 50, 100) give pages of 50, 50 and 10 lines.
    for (int p = 0; p < lines.size(); p += 50) pages << lines.mid(p, 50);
    MakePdf(in + QStringLiteral("/long.pdf"), pages);

    // Rate -10 is the lowest the help allows; the same rate is given to the cutter and the speaker
    // below, so all three see the same timing.
    const CliRun r =
        RunCli({QStringLiteral("--beside"), QStringLiteral("--rate"), QStringLiteral("-10"),
                QStringLiteral("--voice"), QStringLiteral("-1"), in + QStringLiteral("/long.pdf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // --beside writes the MP3 next to the PDF, as long.mp3.
    const WavInfo joined = DecodeMp3(in + QStringLiteral("/long.mp3"));
    ASSERT_TRUE(joined.valid);

    // Nothing of the book stays in the work folder.
    EXPECT_FALSE(QFileInfo::exists(lectorix::ChunkFile(1, QStringLiteral(".txt"))));

    // Cut the same text again and speak it whole: the chunks, and the pieces
    // each chunk is spoken in, join as the whole text sounds.
    const QString text = in + QStringLiteral("/text.txt");
    // Reproduces the extracted text by calling pdftotext directly, outside the tool.
    ASSERT_EQ(RunTool(QStringLiteral("pdftotext"), {in + QStringLiteral("/long.pdf"), text}), 0);
    // Page ends are not spoken (a form feed in a chunk is a silent mark).
    WriteFile(text, ReadFile(text).replace('\f', QByteArray()));
    // Cuts the text as the tool would at rate -10 and returns the number of chunk files, which
    // ChunkPathFor then locates.
    const int chunks = lectorix::CutTextFileFSO(text, {}, -10, nullptr);
    // At least three chunks, so the test covers joins between chunks and not just one piece.
    EXPECT_GE(chunks, 3);
    QByteArray whole;
    for (int j = 1; j <= chunks; ++j) whole += ReadFile(lectorix::ChunkPathFor(text, j));
    const QString wholeText = in + QStringLiteral("/whole.txt");
    WriteFile(wholeText, whole);
    const QString wav = in + QStringLiteral("/whole.wav");
    // Speaks the rejoined chunks in a single call into one WAV, giving the length the text has
    // without any joins.
    ASSERT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                      {QStringLiteral("--rate"), QStringLiteral("-10"), QStringLiteral("--volume"),
                       QStringLiteral("70"), QStringLiteral("--wav"), wav, wholeText}),
              0);
    // Nothing is lost; each piece's MP3 adds at most a frame of silence and
    // the encoder's delay where it joins the next (1,728 samples); a piece
    // holds at least 15 s of speech unless a chunk ends it.
    const double spoken = ReadWavInfo(wav).seconds();
    // One join per 15 s piece plus one per chunk. Example: 60 s of speech in 3 chunks gives 4 + 3
    // = 7 joins, and 7 × 1728 / 22050 is about 0.55 s of allowed padding, plus 0.3 s of tolerance.
    const double joins = spoken / 15 + chunks;
    // Allows only 0.3 s less than the whole text, so dropping even a short word fails the test.
    EXPECT_GT(joined.seconds(), spoken - 0.3);
    EXPECT_LT(joined.seconds(), spoken + joins * 1728.0 / 22050 + 0.3);
}

// Speech goes straight from the helper into the encoder: no WAV is ever
// written, and the working space holds no more than a chunk's pieces.
TEST(Cli, NoWavIsWrittenWhileAConversionRuns) {
    // Six pages of 30 lines each make a conversion long enough to be watched while it runs.
    const QString in = NewFolder(QStringLiteral("no wav"));
    QList<QStringList> pages;
    for (int p = 0; p < 6; ++p) {
        QStringList lines;
        for (int i = 0; i < 30; ++i)
            lines << QStringLiteral("Page %1 line %2 says a few more words.").arg(p).arg(i);
        pages << lines;
    }
    MakePdf(in + QStringLiteral("/book.pdf"), pages);
    // The work folder is computed in this process; the child, started with the same environment,
    // is expected to use the same folder.
    const QString work = lectorix::WorkFolder();
    // Started directly rather than through RunCli, so the test can inspect the work folder while
    // the conversion is still running.
    QProcess cli;
    cli.start(BinDir() + QStringLiteral("/lectorix-cli"),
              {QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--beside"),
               in + QStringLiteral("/book.pdf")});
    ASSERT_TRUE(cli.waitForStarted());
    QStringList wavs;
    int samples = 0;
    qint64 peak = 0;
    // Polls every 20 ms until the child exits. Each poll walks the work folder, records any .wav
    // and adds up the sizes of all files.
    while (!cli.waitForFinished(20)) {
        ++samples;
        qint64 bytes = 0;
        // Hidden files are included, so temporary files with a leading dot also count toward the
        // peak.
        QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            if (f.suffix() == QStringLiteral("wav")) wavs << f.filePath();
            bytes += f.size();
        }
        peak = std::max(peak, bytes);
    }
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // More than five polls shows the folder was seen during the conversion; otherwise an empty WAV
    // list would prove nothing.
    EXPECT_GT(samples, 5);
    EXPECT_TRUE(wavs.isEmpty()) << wavs.join(u' ').toStdString();
    // The tool copies and a chunk's pieces at most.
    EXPECT_LT(peak, 64 * 1024 * 1024);
    EXPECT_TRUE(DecodeMp3(in + QStringLiteral("/book.mp3")).valid);
}

// Runs --list-voices under five locales and checks which voice leads overall and which leads among
// the espeak-ng voices.
TEST(Cli, FirstVoiceSpeaksTheUsersLanguage) {
    // English gets flite's voices first, the best one leading, then
    // espeak-ng's voice for the language; so does a language espeak-ng has no
    // voice for.
    const QString flite = QStringLiteral("- rms, male [flite]");
    // The fields of each case: the LANG value, whether flite's rms voice is the very first line,
    // and the tag the first non-flite line must end with.
    const struct {
        const char* lang;
        bool fliteFirst;
        const char* espeakFirst;
    } cases[] = {{"C.UTF-8", true, "[en-gb]"},
                 {"en_US.UTF-8", true, "[en-us]"},
                 {"de_DE.UTF-8", false, "[de]"},
                 {"fr_CA.UTF-8", false, "[fr-fr]"},
                 {"xx_YY.UTF-8", true, "[en-gb]"}};
    // LC_ALL and LANGUAGE take precedence over LANG when a locale is looked up, so they are
    // removed to let LANG decide.
    for (const auto& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QString::fromUtf8(c.lang));
        const CliRun r = RunCli({QStringLiteral("--list-voices")}, env);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        const QString first = lines.value(0);
        QString espeak;
        // The first line not marked [flite] is treated as espeak-ng's leading voice.
        for (const QString& line : lines)
            if (!line.endsWith(QStringLiteral("[flite]"))) {
                espeak = line;
                break;
            }
        EXPECT_EQ(first.endsWith(flite), c.fliteFirst) << c.lang << ": " << first.toStdString();
        EXPECT_TRUE(espeak.endsWith(QString::fromUtf8(c.espeakFirst)))
            << c.lang << ": " << espeak.toStdString();
    }
}

// One lookup case: the text given and the index expected, where -2 stands for no match because -1
// is itself a valid answer.
struct VoiceNameCase {
    const char* wanted;
    int expected;  // -2: no such voice
};
// Lets gtest print the wanted text when it reports a failing case.
void PrintTo(const VoiceNameCase& c, std::ostream* os) {
    *os << '"' << c.wanted << '"';
}

class VoiceByNameTest : public testing::TestWithParam<VoiceNameCase> {};
// Matches text against a fixed five-voice list, so the results do not depend on the voices
// installed.
TEST_P(VoiceByNameTest, NumberLineNameLanguageOrId) {
    // As espeak-ng lists them: the user's language first, then by language.
    const QList<lectorix::VoiceInfo> voices{
        {QStringLiteral("gmw/en"), QStringLiteral("English (Great Britain) [en-gb]")},
        {QStringLiteral("gmw/af"), QStringLiteral("Afrikaans [af]")},
        {QStringLiteral("gmw/de"), QStringLiteral("German [de]")},
        {QStringLiteral("iro/chr"), QStringLiteral("Cherokee  [chr-US-Qaaa-x-west]")},
        {QStringLiteral("gmw/en-US"), QStringLiteral("English (America) [en-us]")}};
    // An empty result becomes -2, so a case expecting no match can compare against a plain number.
    const auto found = lectorix::VoiceIndexFor(QString::fromUtf8(GetParam().wanted), voices);
    EXPECT_EQ(found.value_or(-2), GetParam().expected);
}
// Worked cases: "2" and "-1" pass through as numbers, while "5" is past the last index and "-2" is
// refused. Descriptions match without regard to case, so "english (america)" gives 4, and "EN-US"
// and "de" match language tags. "gmw/af" matches an id, "Cherokee" matches although its
// description has a double space, and "English" begins two descriptions and gives no match.
INSTANTIATE_TEST_SUITE_P(
    Cli, VoiceByNameTest,
    testing::Values(VoiceNameCase{"2", 2}, VoiceNameCase{"-1", -1}, VoiceNameCase{"5", -2},
                    VoiceNameCase{"-2", -2}, VoiceNameCase{"English (Great Britain) [en-gb]", 0},
                    VoiceNameCase{"english (america)", 4}, VoiceNameCase{"German", 2},
                    VoiceNameCase{"de", 2}, VoiceNameCase{"EN-US", 4}, VoiceNameCase{"Cherokee", 3},
                    VoiceNameCase{"gmw/af", 1}, VoiceNameCase{"en", 0},
                    VoiceNameCase{"English", -2}, VoiceNameCase{"Klingon", -2}));

// TerminalBarLine takes a percent, a message and a column count, and builds one progress line.
TEST(Cli, TerminalLineNeverReachesTheLastColumn) {
    const QString text = QStringLiteral(
        "Processing file 1 of 2.. please wait patiently.. Please do not click on anything..1");
    // A bar of 20 cells at 50% holds 10 hash marks and 10 spaces, followed by the percent
    // right-aligned in four places and a space.
    const QString full = QStringLiteral("[##########          ]  50% ") + text;
    for (int columns : {80, 40})
        EXPECT_EQ(lectorix::TerminalBarLine(50, text, columns), full.left(columns - 1)) << columns;
    // At 200 columns the whole line fits and comes back uncut.
    EXPECT_EQ(lectorix::TerminalBarLine(50, text, 200), full);
    // 250 is held to 100: the bar is full and " 100%" takes the width that "  50%" had.
    EXPECT_TRUE(
        lectorix::TerminalBarLine(250, text, 200).endsWith(QStringLiteral("] 100% ") + text));
}

// The window stored English (Great Britain) where it stood first, under an
// English desktop; under a German one German stands first, and only the
// stored voice id still names the chosen voice.
TEST(Cli, AStoredVoiceWinsOverAStalePositionUnderAnotherLanguage) {
    // Looks up, in this process, the id of the voice tagged [en-gb]; the loop keeps the last one
    // found.
    QString english;
    for (const lectorix::VoiceInfo& v : lectorix::CreateVoiceCatalogue()->voices())
        if (v.description.endsWith(QStringLiteral("[en-gb]"))) english = v.id;
    ASSERT_FALSE(english.isEmpty());
    const QString pdf = NewFolder(QStringLiteral("voice id in")) + QStringLiteral("/talk.pdf");
    MakePdf(pdf, {{QStringLiteral("Good morning, the train leaves at nine.")}});

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // Confirms the starting point: under German, index 0 now names German.
    ASSERT_TRUE(
        RunCli({QStringLiteral("--list-voices")}, env).out.startsWith(QStringLiteral("0\tGerman")));

    // The MP3 of one run: with the stored settings given, or none stored.
    auto mp3 = [&](const QString& name, const QByteArray& ini, const QStringList& extra) {
        const QString config = NewFolder(name + QStringLiteral(" config"));
        WriteFile(config + QStringLiteral("/Brandvik.ini"), "[Lectorix]\n" + ini);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        const QString out = NewFolder(name + QStringLiteral(" out"));
        const CliRun r =
            RunCli(QStringList{QStringLiteral("--out"), out} + extra + QStringList{pdf}, env);
        EXPECT_EQ(r.code, 0) << name.toStdString() << ": " << r.err.toStdString();
        return ReadFile(out + QStringLiteral("/talk.mp3"));
    };
    // Position 0 together with the en-gb id, compared below with an explicit --voice of that id;
    // equal bytes mean the id decided the voice.
    const QByteArray stored =
        mp3(QStringLiteral("stored"), "Combo1=0\nVoiceId=" + english.toUtf8() + '\n', {});
    const QByteArray chosen =
        mp3(QStringLiteral("chosen"), "", {QStringLiteral("--voice"), english});
    const QByteArray german =
        mp3(QStringLiteral("german"), "", {QStringLiteral("--voice"), QStringLiteral("de")});
    // Position 0 with no id at all.
    const QByteArray positionOnly = mp3(QStringLiteral("position only"), "Combo1=0\n", {});
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored, chosen);
    // German must sound different from English, or the equality checks above would prove nothing.
    EXPECT_NE(stored, german);
    // Without the id the position is all there is: it now names German.
    EXPECT_EQ(positionOnly, german);
}

// Values the window's controls could never produce must still let a conversion finish.
TEST(Cli, StoredValuesTheWindowWouldRefuseDoNotStopIt) {
    // Hand-edited settings: a mode that is no Boolean, a rate beyond the slider.
    const QString config = NewFolder(QStringLiteral("odd config"));
    WriteFile(config + QStringLiteral("/Brandvik.ini"),
              "[Lectorix]\nOption1=maybe\nSpeech%20Rate=-50\nVolume%20Level=abc\nCombo1=99\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const QString in = NewFolder(QStringLiteral("odd in"));
    MakePdf(in + QStringLiteral("/three.pdf"),
            {{QStringLiteral("One line."), QStringLiteral("Two lines."),
              QStringLiteral("Three lines.")}});
    // Removed beforehand so a chunk file left by another test cannot decide the final check.
    QFile::remove(lectorix::ChunkFile(2, QStringLiteral(".txt")));

    const CliRun r = RunCli({QStringLiteral("--beside"), in + QStringLiteral("/three.pdf")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, in + QStringLiteral("/three.mp3\n"));
    // Held to rate -10, as the window's slider would: all three lines in one chunk.
    EXPECT_FALSE(QFileInfo::exists(lectorix::ChunkFile(2, QStringLiteral(".txt"))));
}

// A stored output folder that no longer exists stops the run with exit code 2, and the message
// names the folder and the --out option.
TEST(Cli, AMissingStoredOutputFolderIsNamedWithTheWayOut) {
    // The window's output folder, since removed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = NewFolder(QStringLiteral("gone folder config"));
    // A path inside a fresh folder that is never created.
    const QString gone =
        NewFolder(QStringLiteral("audio since removed")) + QStringLiteral("/gone/");
    // Written through SettingsStore so the key and its encoding match what the tool reads.
    lectorix::SettingsStore(config + QStringLiteral("/Brandvik.ini"))
        .write(lectorix::keys::kOutputFolder, gone);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const QString pdf = NewFolder(QStringLiteral("first run")) + QStringLiteral("/a.pdf");
    MakePdf(pdf, {{QStringLiteral("Hello.")}});
    const CliRun r = RunCli({pdf}, env);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Folder does not exist. Please select another folder.")));
    EXPECT_TRUE(r.err.contains(gone) && r.err.contains(QStringLiteral("--out DIR")))
        << r.err.toStdString();
    // Nothing is printed on standard output, since no MP3 was written.
    EXPECT_TRUE(r.out.isEmpty());
}

// With fresh settings and a HOME that has no Desktop folder, the MP3 goes straight into HOME.
TEST(Cli, AFirstRunWithoutADesktopFolderSavesIntoTheHomeFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = NewFolder(QStringLiteral("home without desktop"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), NewFolder(QStringLiteral("first run config")));
    const QString pdf = NewFolder(QStringLiteral("first run")) + QStringLiteral("/a.pdf");
    MakePdf(pdf, {{QStringLiteral("Hello.")}});
    const CliRun r = RunCli({pdf}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, home + QStringLiteral("/a.mp3\n"));
}

// Each bounded option must show its range in the help and refuse the first value outside it.
TEST(Cli, OptionRangesAreTheSlidersRanges) {
    const QString help = RunCli({QStringLiteral("--help")}).out;
    struct RangeCase {
        const char* option;
        const char* tooBig;
        const char* helpLine;
        const char* refusal;
    };
    // tooBig is one step past the upper limit, except for --pause-space, which tests one step
    // below the lower limit of 0.
    const RangeCase cases[] = {
        {"--rate", "11", "  --rate R            speech rate from -10 (slow) to 10 (fast)\n",
         "--rate takes a whole number from -10 to 10."},
        {"--volume", "101", "  --volume V          volume from 0 to 100\n",
         "--volume takes a whole number from 0 to 100."},
        {"--pause-period", "4", "  --pause-period N    extra pause after . ! ? (0 to 3)\n",
         "--pause-period takes a whole number from 0 to 3."},
        {"--pause-comma", "4", "  --pause-comma N     extra pause after a comma (0 to 3)\n",
         "--pause-comma takes a whole number from 0 to 3."},
        {"--pause-space", "-1", "  --pause-space N     extra pause between words (0 to 3)\n",
         "--pause-space takes a whole number from 0 to 3."},
        {"--pause-number", "4", "  --pause-number N    extra pause after each digit (0 to 3)\n",
         "--pause-number takes a whole number from 0 to 3."},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_TRUE(help.contains(QString::fromUtf8(c.helpLine))) << help.toStdString();
        const CliRun r = RunCli(
            {QString::fromUtf8(c.option), QString::fromUtf8(c.tooBig), QStringLiteral("a.pdf")});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.refusal))) << r.err.toStdString();
    }
    EXPECT_FALSE(help.contains(u'%')) << help.toStdString();
}

namespace {

// Three pages with a running header, a footer with the page number, and a
// sentence that crosses the first page break.
QString reportPdf(const QString& folder) {
    const QString pdf = folder + QStringLiteral("/report.pdf");
    MakePdf(
        pdf,
        {{QStringLiteral("Annual Report 2024"),
          QStringLiteral("The harbour opened in spring and the"), QStringLiteral("Page 1 of 3")},
         {QStringLiteral("Annual Report 2024"),
          QStringLiteral("boats came back before the summer."), QStringLiteral("Page 2 of 3")},
         {QStringLiteral("Annual Report 2024"), QStringLiteral("Fish prices rose by a third."),
          QStringLiteral("Page 3 of 3")}});
    return pdf;
}

}  // namespace

// --print-text writes the text that would be spoken to standard output and creates no files.
TEST(Cli, PrintTextShowsTheCleanedTextAndSpeaksNothing) {
    const QString in = NewFolder(QStringLiteral("print"));
    const QString pdf = reportPdf(in);
    const CliRun cleaned = RunCli({QStringLiteral("--print-text"), pdf});
    ASSERT_EQ(cleaned.code, 0) << cleaned.err.toStdString();
    EXPECT_FALSE(cleaned.out.contains(QStringLiteral("Annual Report")))
        << cleaned.out.toStdString();
    EXPECT_FALSE(cleaned.out.contains(QStringLiteral("Page"))) << cleaned.out.toStdString();
    // The sentence cut by the page break comes out as two adjacent lines, with the footer and
    // header that stood between them removed.
    EXPECT_TRUE(cleaned.out.contains(
        QStringLiteral("The harbour opened in spring and the\nboats came back")))
        << cleaned.out.toStdString();
    for (const char* word : {"harbour", "summer.", "Fish", "third."})
        EXPECT_TRUE(cleaned.out.contains(QString::fromUtf8(word))) << word;
    // Only the PDF remains in the folder: no MP3 and no text file was left beside it.
    EXPECT_EQ(QDir(in).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});

    // Off for one run, the text is pdftotext's own.
    const CliRun raw =
        RunCli({QStringLiteral("--print-text"), QStringLiteral("--no-cleanup"), pdf});
    ASSERT_EQ(raw.code, 0) << raw.err.toStdString();
    QByteArray expected;
    // With "-" as its output, pdftotext writes to standard output; the uncleaned run must match it
    // byte for byte.
    ASSERT_EQ(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &expected), 0);
    EXPECT_EQ(raw.out.toUtf8(), expected);

    // A PDF without text is named with its reason; the others still print.
    const QString blank = in + QStringLiteral("/blank.pdf");
    // A PDF with no text in it.
    MakeEmptyPdf(blank);
    const CliRun mixed = RunCli({QStringLiteral("--print-text"), blank, pdf});
    // Exit code 1 for the blank file, while standard output matches the single-file run, so the
    // blank file adds nothing to it.
    EXPECT_EQ(mixed.code, 1);
    EXPECT_TRUE(mixed.err.contains(blank + QStringLiteral(": no readable text")))
        << mixed.err.toStdString();
    EXPECT_EQ(mixed.out, cleaned.out);
}

// Measures the speech by its length: headers and footers are spoken only when cleanup is off.
TEST(Cli, TheStoredCleanUpChoiceAndNoCleanupDecideWhatIsSpoken) {
    const QString in = NewFolder(QStringLiteral("spoken"));
    const QString pdf = reportPdf(in);
    const QString config = NewFolder(QStringLiteral("config"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // Each call converts the report into a new output folder with the given extra options and
    // returns the MP3's length in seconds.
    auto seconds = [&](const QStringList& extra) {
        const QString out = NewFolder(QStringLiteral("out"));
        const CliRun r =
            RunCli(QStringList{QStringLiteral("--out"), out} + extra + QStringList{pdf}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return DecodeMp3(out + QStringLiteral("/report.mp3")).seconds();
    };
    const double cleaned = seconds({});
    const double raw = seconds({QStringLiteral("--no-cleanup")});
    // Three headers and three footers take more than a second to say.
    EXPECT_GT(raw, cleaned + 1.0);
    // A stored Cleanup=False makes a run without options sound like --no-cleanup, to within 10 ms.
    WriteFile(config + QStringLiteral("/Brandvik.ini"), "[Lectorix]\nCleanup=False\n");
    EXPECT_NEAR(seconds({}), raw, 0.01);
    // --print-text follows the stored choice too, so the header stays in the printed text.
    const CliRun printed = RunCli({QStringLiteral("--print-text"), pdf}, env);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("Annual Report 2024")));
}

namespace {

// The tag fields the tests check; present is set only for an ID3v2 tag of major version 4.
struct ReadTags {
    bool present = false;
    QString title, artist, album, genre, comment;
    unsigned track = 0;
};

ReadTags readTags(const QString& mp3) {
    ReadTags t;
    // The second argument turns off reading of audio properties; only the tag is needed.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // Without an ID3v2 tag, every field keeps its default and present stays false.
    if (!file.hasID3v2Tag()) return t;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    // to8Bit(true) yields UTF-8, which QString::fromStdString decodes.
    auto text = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
    t.present = tag.header()->majorVersion() == 4;
    t.title = text(tag.title());
    t.artist = text(tag.artist());
    t.album = text(tag.album());
    t.genre = text(tag.genre());
    t.comment = text(tag.comment());
    t.track = tag.track();
    return t;
}

}  // namespace

// Each MP3 gets an ID3v2.4 tag built from its input and the speech settings, unless --no-tags is
// given.
TEST(Cli, EveryMp3IsTaggedUnlessNoTagsIsGiven) {
    const QString in = NewFolder(QStringLiteral("tagged"));
    const QString first = in + QStringLiteral("/The First Book.pdf");
    const QString second = in + QStringLiteral("/second.pdf");
    MakePdf(first, {{QStringLiteral("Words of the first book.")}});
    MakePdf(second, {{QStringLiteral("Words of the second book.")}});

    const QString each = NewFolder(QStringLiteral("each"));
    ASSERT_EQ(RunCli({QStringLiteral("--out"), each, QStringLiteral("--rate"), QStringLiteral("2"),
                      QStringLiteral("--volume"), QStringLiteral("80"), first, second})
                  .code,
              0);
    const ReadTags one = readTags(each + QStringLiteral("/The First Book.mp3"));
    EXPECT_TRUE(one.present);
    // The title is the PDF's name without its extension, and the track is the file's place on the
    // command line, here 1.
    EXPECT_EQ(one.title, QStringLiteral("The First Book"));
    EXPECT_EQ(one.track, 1u);
    EXPECT_EQ(one.genre, QStringLiteral("Speech"));
    // The comment records the rate and volume given on the command line.
    EXPECT_TRUE(one.comment.contains(QStringLiteral("rate 2"))) << one.comment.toStdString();
    EXPECT_TRUE(one.comment.contains(QStringLiteral("volume 80"))) << one.comment.toStdString();
    EXPECT_TRUE(one.album.isEmpty());
    EXPECT_EQ(readTags(each + QStringLiteral("/second.mp3")).track, 2u);
    EXPECT_TRUE(DecodeMp3(each + QStringLiteral("/second.mp3")).valid);

    const QString joined = NewFolder(QStringLiteral("joined"));
    // --all writes a single Joined.mp3, titled "Joined", with the first PDF's name as album and no
    // track number (0).
    ASSERT_EQ(
        RunCli({QStringLiteral("--all"), QStringLiteral("--out"), joined, first, second}).code, 0);
    const ReadTags all = readTags(joined + QStringLiteral("/Joined.mp3"));
    EXPECT_EQ(all.title, QStringLiteral("Joined"));
    EXPECT_EQ(all.album, QStringLiteral("The First Book"));
    EXPECT_EQ(all.track, 0u);

    const QString plain = NewFolder(QStringLiteral("plain"));
    ASSERT_EQ(RunCli({QStringLiteral("--no-tags"), QStringLiteral("--out"), plain,
                      QStringLiteral("--rate"), QStringLiteral("2"), QStringLiteral("--volume"),
                      QStringLiteral("80"), second})
                  .code,
              0);
    // false here means there is no ID3v2.4 tag; an absent tag and one of another version read the
    // same.
    EXPECT_FALSE(readTags(plain + QStringLiteral("/second.mp3")).present);
    // The same audio, tag or no tag.
    QByteArray tagged, untagged;
    // The decoded samples are compared, so the tag must leave the audio itself unchanged.
    DecodeMp3(each + QStringLiteral("/second.mp3"), &tagged);
    DecodeMp3(plain + QStringLiteral("/second.mp3"), &untagged);
    EXPECT_TRUE(tagged == untagged);
}

// With --jobs 1 only the first job folder is used; with 3 a second job folder job1 appears, and
// the work folder is empty afterwards except for the batch lock.
TEST(Cli, JobsSetsHowManyPdfsAreWorkedOnAtOnce) {
    const QString in = NewFolder(QStringLiteral("jobs in"));
    QStringList pdfs;
    for (const char* name : {"one", "two", "three"}) {
        pdfs << in + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf");
        MakePdf(pdfs.last(), {{QStringLiteral("Words of the %1 book, for a while.").arg(name)}});
    }
    // A second PDF at once works in a second job folder beside the first,
    // which goes with the batch: the text extractor tells where it reads.
    const QString fake = NewFolder(QStringLiteral("recording tools"));
    const QString readIn = NewFolder(QStringLiteral("read in")) + QStringLiteral("/log");
    // A script named pdftotext, placed first on PATH, logs the folder of its second argument (the
    // text file it writes) and then runs the real pdftotext with the same arguments.
    WriteScript(fake + QStringLiteral("/pdftotext"),
                "dirname \"$2\" >> " + ShellQuoted(readIn) + "\nexec " +
                    ShellQuoted(QStandardPaths::findExecutable(QStringLiteral("pdftotext"))) +
                    " \"$@\"\n");
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString temp = NewFolder(QStringLiteral("jobs temp"));
        // TEMP points at a fresh folder, so the work folder is TEMP/lectorix-<uid> and holds
        // nothing from earlier runs.
        env.insert(QStringLiteral("TEMP"), temp);
        env.insert(QStringLiteral("PATH"), fake + u':' + env.value(QStringLiteral("PATH")));
        QFile::remove(readIn);
        const QString out = NewFolder(QStringLiteral("jobs out"));
        const CliRun r = RunCli(QStringList{QStringLiteral("--jobs"), QString::number(jobs),
                                            QStringLiteral("--out"), out} +
                                    pdfs,
                                env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Three lines, one per MP3 written.
        EXPECT_EQ(r.out.count(u'\n'), 3);
        const QString work = temp + QStringLiteral("/lectorix-%1").arg(::getuid());
        const QString second = work + QStringLiteral("/job1");
        // The job1 folder appears in the log only when more than one job runs.
        EXPECT_EQ(ReadFile(readIn).split('\n').contains(QFile::encodeName(second)), jobs > 1)
            << ReadFile(readIn).constData();
        // After the run only batch.lock is left; job folders and their contents are gone.
        EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("batch.lock")});
    }
}

// What GNU parallel does with a folder of PDFs: several lectorix-cli at once,
// each on its own files, all writing into one output folder.
TEST(Cli, FourRunsAtOnceThroughGnuParallelMakeWhatOneAtATimeMakes) {
    // The test is skipped, not failed, when GNU parallel is not on PATH.
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    if (parallel.isEmpty()) GTEST_SKIP() << "GNU parallel is not installed";
    const QString in = NewFolder(QStringLiteral("parallel in"));
    const QStringList texts{
        QStringLiteral("The ferry left the harbour at dawn, full of sheep and post."),
        QStringLiteral("Bees visit the clover first, then the thyme on the wall."),
        QStringLiteral("Seven lanterns hung along the pier; 3 of them were lit."),
        QStringLiteral("A letter arrived on Tuesday, three weeks late, but dry.")};
    QStringList pdfs;
    for (int i = 0; i < texts.size(); ++i) {
        pdfs << in + QStringLiteral("/book %1.pdf").arg(i + 1);
        // Each PDF holds its own sentence and then the next one's; (i + 1) % 4 wraps book 4 back
        // to the first sentence.
        MakePdf(pdfs.last(), {{texts[i], texts[(i + 1) % texts.size()]}});
    }

    // The reference run: one PDF at a time, each into the same folder.
    const QString serial = NewFolder(QStringLiteral("one at a time"));
    for (const QString& pdf : pdfs)
        ASSERT_EQ(RunCli({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--out"),
                          serial, pdf})
                      .code,
                  0);

    const QString together = NewFolder(QStringLiteral("four at once"));
    QByteArray printed, errors;
    // -q: GNU parallel runs the command through a shell, and the folders' names hold spaces.
    const int code = RunTool(
        parallel,
        QStringList{QStringLiteral("--will-cite"), QStringLiteral("-q"), QStringLiteral("-j4"),
                    BinDir() + QStringLiteral("/lectorix-cli"), QStringLiteral("--jobs"),
                    QStringLiteral("1"), QStringLiteral("--out"), together, QStringLiteral(":::")} +
            pdfs,
        &printed, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    // Four lines on standard output, one per MP3.
    EXPECT_EQ(printed.count('\n'), 4) << printed.toStdString();

    // Only the finished MP3s: no hidden part of one is left behind.
    QStringList expected;
    for (int i = 1; i <= 4; ++i) expected << QStringLiteral("book %1.mp3").arg(i);
    // QDir::Name sorts the entries, so the listing matches the names in order and any hidden
    // leftover would show up.
    EXPECT_EQ(QDir(together).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name),
              expected);
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        QByteArray alone, atOnce;
        const WavInfo a = DecodeMp3(serial + u'/' + name, &alone);
        const WavInfo b = DecodeMp3(together + u'/' + name, &atOnce);
        ASSERT_TRUE(a.valid && b.valid);
        EXPECT_GT(b.seconds(), 3.0);
        // Decoded audio must be identical whether the runs went one at a time or four at once.
        EXPECT_TRUE(alone == atOnce);
    }
}

// One parse case: the arguments, the expected help and version flags, the expected files, and
// whether an error message is expected.
struct WindowLineCase {
    QStringList args;
    bool help;
    bool version;
    QStringList files;  // relative ones as given; the test makes them absolute
    bool error;
};

TEST(Cli, TheWindowTakesFilesHelpAndVersion) {
    const QString here = QDir::currentPath();
    // Relative names are made absolute against the current folder. "--" ends the options, so
    // "--help" after it is a file name. An unknown option sets an error, yet the file after it is
    // still collected.
    const WindowLineCase cases[] = {
        {{}, false, false, {}, false},
        {{QStringLiteral("/books/a.pdf"), QStringLiteral("b c.pdf")},
         false,
         false,
         {QStringLiteral("/books/a.pdf"), here + QStringLiteral("/b c.pdf")},
         false},
        {{QStringLiteral("--help")}, true, false, {}, false},
        {{QStringLiteral("-h")}, true, false, {}, false},
        {{QStringLiteral("--version")}, false, true, {}, false},
        {{QStringLiteral("--"), QStringLiteral("--help")},
         false,
         false,
         {here + QStringLiteral("/--help")},
         false},
        {{QStringLiteral("--bogus"), QStringLiteral("/a.pdf")},
         false,
         false,
         {QStringLiteral("/a.pdf")},
         true},
    };
    for (const WindowLineCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const lectorix::WindowCommandLine line = lectorix::ParseWindowCommandLine(c.args);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(!line.error.isEmpty(), c.error);
    }
}
