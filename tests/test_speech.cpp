/*
 * Exercises the speech side of the program from end to end. It covers the rate-to-words-per-minute
 * mapping and helper exit codes, the command lines built for the lectorix-speak helper, and the
 * real espeak-ng catalogue and synthesiser. It also covers SaveToWAV driving the helper into WAV
 * files or the default audio device, the helper's own command-line parsing, raw samples and marks
 * on standard output, memory bounds, and filling the voice list from stored settings. Most
 * real-engine tests write a text into a fresh NewFolder folder, run the engine or helper, and then
 * check the WAV header and its length through ReadWavInfo. AudioSetup rewrites the sound
 * environment, and fake dialogs, catalogues and combo boxes record what the code under test did.
 */
#include "core/AppInfo.h"
#include "core/ErrorReport.h"
#include "core/ProcessRunner.h"
#include "core/Settings.h"
#include "speech/EspeakEngine.h"
#include "speech/SaveToWav.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceList.h"
#include "support/FakeDialogs.h"
#include "support/FakeVoiceCatalogue.h"
#include "support/TestEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// The base text: one sentence with a comma and a full stop. Tests repeat it so that expected
// lengths scale with the number of copies.
const QString kSentence = QStringLiteral(
    "the quick brown fox jumps over the lazy dog, and then it runs away into the forest.");

// An absolute path next to the test binary, so the tests run the helper from this build and never
// one found through PATH.
QString Helper() {
    return BinDir() + QStringLiteral("/lectorix-speak");
}

// Writes the text as UTF-8 and returns the full path, which callers pass straight on as the
// helper's text-file argument.
QString WriteText(const QString& folder, const QString& name, const QString& text) {
    const QString path = folder + u'/' + name;
    WriteFile(path, text.toUtf8());
    return path;
}

// Each copy gets its own trailing newline, so Repeated(kSentence, 150) gives 150 lines. A count of
// zero or less gives an empty string.
QString Repeated(const QString& line, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += line + u'\n';
    return text;
}

// Largest sample magnitude of a WAV file written with the plain 44-byte header.
int PeakAmplitude(const QString& wav) {
    const QByteArray b = ReadFile(wav);
    int peak = 0;
    // Starts at byte 44, just past the header, and steps two bytes per 16-bit little-endian
    // sample. The i + 1 bound skips a trailing odd byte. Taking abs on an int lets the sample
    // -32768 count as 32768 without overflowing.
    for (qsizetype i = 44; i + 1 < b.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(b.constData() + i))));
    return peak;
}

// The file is a WAV file whose header gives the real lengths of the file.
void ExpectCompleteSpeechWav(const QString& wav) {
    // ASSERT stops this helper function at once on an invalid header, so the format checks below
    // never read a bad file.
    const WavInfo info = ReadWavInfo(wav);
    ASSERT_TRUE(info.valid) << wav.toStdString();
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_GT(info.dataBytes, 0);
    const QByteArray b = ReadFile(wav);
    // Bytes 4 to 7 hold the RIFF size, which must equal the file size minus the 8 bytes of the tag
    // and the size field. For example, a 44,144-byte file must say 44,136, so a header written
    // before the final length was known fails here.
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 4), quint32(b.size() - 8));
    // The data chunk must cover every byte after the 44-byte header, with nothing appended and
    // nothing cut.
    EXPECT_EQ(info.dataBytes, b.size() - 44);
}

// The default audio output as an ALSA configuration of our own, so the tests
// behave the same with or without a sound card: no sound server, and the
// default device is what `pcmDefinition` says.
class AudioSetup {
public:
    // Members initialise in declaration order, so m_folder exists before configPath writes
    // asound.conf into it. PULSE_SERVER names a socket path that does not exist, so no sound
    // server answers and ALSA's own configuration decides. An empty definition gives ALSA no
    // default device at all.
    explicit AudioSetup(const QByteArray& pcmDefinition)
        : m_folder(NewFolder(QStringLiteral("audio"))),
          m_pulse("PULSE_SERVER", "unix:/nonexistent/lectorix-test"),
          m_alsa("ALSA_CONFIG_PATH", configPath(m_folder, pcmDefinition).toLocal8Bit()) {}

    // A default device that writes what it plays into `path`.
    static QByteArray FileDevice(const QString& path) {
        // The default device is ALSA's file plugin, which copies each played sample as raw bytes
        // into `path`. Its slave is the null device, so nothing is sent to a sound card.
        return "pcm.nul { type null }\n"
               "pcm.!default { type file slave.pcm \"nul\" file \"" +
               path.toLocal8Bit() + "\" format \"raw\" }\n";
    }

private:
    // A static member because it is called from the member-initialiser list to produce the
    // ALSA_CONFIG_PATH value. The config file is written before that variable is set.
    static QString configPath(const QString& folder, const QByteArray& definition) {
        const QString path = folder + QStringLiteral("/asound.conf");
        WriteFile(path, definition);
        return path;
    }

    QString m_folder;
    EnvOverride m_pulse;
    EnvOverride m_alsa;
};

}  // namespace

// --- words per minute and exit codes ---------------------------------------

struct RateCase {
    // The speech rate setting, as passed to EspeakWordsPerMinute.
    int rate;
    // The words per minute expected for that rate, after clamping.
    int wordsPerMinute;
};
// googletest calls this to print a failing parameter readably, for example "5 -> 303".
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.rate << " -> " << c.wordsPerMinute;
}

class WordsPerMinuteTest : public ::testing::TestWithParam<RateCase> {};

// The cases fit 175 × 3^(rate/10), rounded and kept within 80..450. For example, rate 5 gives 175
// × 1.732 ≈ 303, and rate -3 gives 175 × 0.719 ≈ 126.
TEST_P(WordsPerMinuteTest, FollowsThePowerOfThreeWithinTheEnginesRange) {
    EXPECT_EQ(EspeakWordsPerMinute(GetParam().rate), GetParam().wordsPerMinute);
}

INSTANTIATE_TEST_SUITE_P(Rates, WordsPerMinuteTest,
                         ::testing::Values(RateCase{-10, 80},  // 58 clamped
                                           RateCase{-3, 126}, RateCase{0, 175}, RateCase{5, 303},
                                           RateCase{10, 450}));  // 525 clamped

// Only 0 and 3 have statuses of their own. Every other code tried falls back to Failed, including
// negatives and a value above kStartFailureBase.
TEST(SpeakStatusTest, ExitCodesOfTheHelper) {
    EXPECT_EQ(SpeakStatusFromExitCode(0), SpeakStatus::Ok);
    EXPECT_EQ(SpeakStatusFromExitCode(3), SpeakStatus::VoiceUnavailable);
    for (int code : {1, 2, 4, 255, -1, kStartFailureBase + 53})
        EXPECT_EQ(SpeakStatusFromExitCode(code), SpeakStatus::Failed) << code;
}

// --- the helper command ----------------------------------------------------

struct VoiceIndexCase {
    int index;
    const char* voiceId;  // "" : no --voice argument
    // How many times the fake catalogue must have been asked for its voices while the command was
    // built.
    int enumerations;
};
void PrintTo(const VoiceIndexCase& c, std::ostream* os) {
    *os << "index " << c.index << " -> \"" << c.voiceId << '"';
}

class SaveToWAVCommandTest : public ::testing::TestWithParam<VoiceIndexCase> {};

// The settings are voice index, volume 55 and rate -4. Arguments come in a fixed order: the
// optional voice, volume, rate, --wav with its target, then "--" before the text path, so a path
// that starts with a dash is never read as an option.
TEST_P(SaveToWAVCommandTest, ResolvesTheListPositionFromAFreshEnumeration) {
    FakeVoiceCatalogue engine(ThreeVoices());
    const VoiceSettings settings{GetParam().index, 55, -4};
    const SpeakCommand c = SaveToWAVCommand(QStringLiteral("/w/output001.txt"),
                                            QStringLiteral("/w/output001.wav"), settings, engine);
    QStringList expected;
    if (*GetParam().voiceId)
        expected << QStringLiteral("--voice") << QString::fromUtf8(GetParam().voiceId);
    expected << QStringLiteral("--volume") << QStringLiteral("55") << QStringLiteral("--rate")
             << QStringLiteral("-4") << QStringLiteral("--wav")
             << QStringLiteral("/w/output001.wav") << QStringLiteral("--")
             << QStringLiteral("/w/output001.txt");
    EXPECT_EQ(c.arguments, expected);
    EXPECT_EQ(c.program, HelperProgram(QStringLiteral("lectorix-speak")));
    // Compares the resolved files, so HelperProgram and Helper() agree even when one of them goes
    // through a link or a relative part.
    EXPECT_EQ(QFileInfo(c.program).canonicalFilePath(), QFileInfo(Helper()).canonicalFilePath());
    // Checks that index -1 never enumerates the voices and that any other index, even one out of
    // range, enumerates exactly once.
    EXPECT_EQ(engine.enumerations, GetParam().enumerations);
}

// Positions 0 to 2 map to the fake's ids "a" to "c". Position 3 (past the three voices) and
// position -2 both fall back to no --voice argument, yet still cost one enumeration.
INSTANTIATE_TEST_SUITE_P(Indexes, SaveToWAVCommandTest,
                         ::testing::Values(VoiceIndexCase{-1, "", 0},  // default, no enumeration
                                           VoiceIndexCase{0, "a", 1}, VoiceIndexCase{1, "b", 1},
                                           VoiceIndexCase{2, "c", 1},
                                           VoiceIndexCase{3, "", 1},  // out of range: default
                                           VoiceIndexCase{-2, "", 1}));

// With no WAV path, the first argument becomes the value of --say. The text starts with a dash but
// is still passed as a phrase, not as a file after "--".
TEST(SaveToWAVCommandTest, AnEmptyWavPathSpeaksThePhraseItself) {
    FakeVoiceCatalogue engine(ThreeVoices());
    const SpeakCommand c =
        SaveToWAVCommand(QStringLiteral("-This is a test"), {}, VoiceSettings{2, 70, -3}, engine);
    EXPECT_EQ(c.arguments, (QStringList{"--voice", "c", "--volume", "70", "--rate", "-3", "--say",
                                        "-This is a test"}));
}

// The failing fake makes command building throw AppError. SaveToWAV is expected to catch this,
// report it, and use the default voice instead.
TEST(SaveToWAVCommandTest, AFailingEnumerationThrows) {
    FakeVoiceCatalogue engine;
    engine.failing = true;
    EXPECT_THROW(SaveToWAVCommand(QStringLiteral("/t.txt"), QStringLiteral("/t.wav"),
                                  VoiceSettings{0, 70, 0}, engine),
                 AppError);
}

// --- the espeak-ng engine --------------------------------------------------

TEST(EspeakEngineTest, EnumeratesTheSameVoicesEveryTime) {
    // Two separate catalogue instances must give the same ids and descriptions in the same order.
    // Settings store a list position, and that position must name the same voice the next time the
    // program runs.
    const auto catalogue = CreateVoiceCatalogue();
    const QList<VoiceInfo> first = catalogue->voices();
    ASSERT_FALSE(first.isEmpty());
    const QList<VoiceInfo> second = CreateVoiceCatalogue()->voices();
    ASSERT_EQ(first.size(), second.size());
    QSet<QString> ids;
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_EQ(first[i].description, second[i].description);
        EXPECT_FALSE(first[i].description.trimmed().isEmpty());
        ids.insert(first[i].id);
    }
    // A duplicate id would collapse in the set, leaving it smaller than the list.
    EXPECT_EQ(ids.size(), first.size()) << "voice ids are not unique";
}

// Voices whose id starts with "flite/" are skipped here. Every other voice must name espeak-ng,
// carry a language, and end its description with " [language]". More than 50 such voices are
// required, so a catalogue that lists only a few fails.
TEST(EspeakEngineTest, EveryVoiceNamesItsEngineAndTheLanguageItsDescriptionShows) {
    int espeak = 0;
    for (const VoiceInfo& v : CreateVoiceCatalogue()->voices()) {
        // flite's voices are described in test_flite.cpp.
        if (v.id.startsWith(QStringLiteral("flite/"))) continue;
        ++espeak;
        EXPECT_EQ(v.engine, QStringLiteral("espeak-ng"));
        EXPECT_FALSE(v.language.isEmpty()) << v.id.toStdString();
        EXPECT_TRUE(v.description.endsWith(QStringLiteral(" [") + v.language + u']'))
            << v.description.toStdString();
    }
    EXPECT_GT(espeak, 50);
}

TEST(EspeakEngineTest, EveryListedVoiceIdLoads) {
    // Each voice renders the word "one" into its own file (v0.wav, v1.wav, …), and each file must
    // be a complete WAV.
    const auto engine = CreateSynthesiser();
    const QList<VoiceInfo> voices = CreateVoiceCatalogue()->voices();
    const QString folder = NewFolder(QStringLiteral("voices"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), QStringLiteral("one"));
    // Every voice of the list is taken (the helper does not list them to tell).
    for (qsizetype i = 0; i < voices.size(); ++i) {
        const QString wav = folder + QStringLiteral("/v%1.wav").arg(i);
        EXPECT_NO_THROW(engine->speakToWav(text, wav, voices[i].id, 100, 0))
            << voices[i].id.toStdString();
        ExpectCompleteSpeechWav(wav);
    }
}

// Every id here must raise VoiceUnavailableError, not just any AppError, so the caller can show
// the voice message. Only exact ids from the list are accepted, not relative paths, doubled
// slashes, trailing spaces or absolute file paths.
TEST(EspeakEngineTest, RefusesVoicesThatAreNotListed) {
    const auto engine = CreateSynthesiser();
    const QString folder = NewFolder(QStringLiteral("refuse"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    // Names that reach a file of the engine's data, or another file, but no
    // voice of its list: variants, MBROLA voices, a folder, paths.
    const QByteArray data = "/usr/lib/x86_64-linux-gnu/espeak-ng-data/lang/gmw/en";
    for (const char* id :
         {"no-such-voice", "../../../etc/passwd", "en+f3", "!v/f3", "mb/mb-de1", "gmw", "gmw/",
          "gmw/../gmw/en", "./gmw/en", "gmw//en", "gmw/en ", "/etc/passwd", data.constData()})
        EXPECT_THROW(engine->speakToWav(text, folder + QStringLiteral("/o.wav"),
                                        QString::fromUtf8(id), 70, 0),
                     VoiceUnavailableError)
            << id;
}

// Volume 25 must peak below half of volume 100, volume 0 must be silent, and the silent file must
// last within 0.2 s of the loud one. Together these show that volume scales the samples without
// changing the timing.
TEST(EspeakEngineTest, VolumePassesThrough) {
    const auto engine = CreateSynthesiser();
    const QString folder = NewFolder(QStringLiteral("volume"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    const QString loud = folder + QStringLiteral("/loud.wav");
    const QString soft = folder + QStringLiteral("/soft.wav");
    const QString mute = folder + QStringLiteral("/mute.wav");
    engine->speakToWav(text, loud, {}, 100, 0);
    engine->speakToWav(text, soft, {}, 25, 0);
    engine->speakToWav(text, mute, {}, 0, 0);
    EXPECT_LT(PeakAmplitude(soft) * 2, PeakAmplitude(loud));
    EXPECT_EQ(PeakAmplitude(mute), 0);
    EXPECT_NEAR(ReadWavInfo(mute).seconds(), ReadWavInfo(loud).seconds(), 0.2);
}

TEST(EspeakEngineTest, SpeaksUtf8TextBeyondAscii) {
    const auto engine = CreateSynthesiser();
    const QString folder = NewFolder(QStringLiteral("utf8"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"),
                                   QStringLiteral("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"));
    const QString wav = folder + QStringLiteral("/o.wav");
    engine->speakToWav(text, wav, {}, 70, 0);
    ExpectCompleteSpeechWav(wav);
}

// Three outcomes are told apart. No exception fails the test, a VoiceUnavailableError fails it,
// and any other AppError passes only if its description names none.txt.
TEST(EspeakEngineTest, AMissingTextFileIsAnError) {
    const auto engine = CreateSynthesiser();
    const QString folder = NewFolder(QStringLiteral("missing"));
    try {
        engine->speakToWav(folder + QStringLiteral("/none.txt"), folder + QStringLiteral("/o.wav"),
                           {}, 70, 0);
        FAIL() << "no error";
    } catch (const VoiceUnavailableError&) {
        FAIL() << "a missing file is not a voice failure";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("none.txt")));
    }
}

TEST(EspeakEngineTest, SpeakingAloudWithoutAnAudioDeviceIsAnError) {
    // An empty ALSA configuration leaves no default device, so speakAloud must throw. The same
    // engine object must then still write a complete file.
    AudioSetup noDevice("");
    const auto engine = CreateSynthesiser();
    EXPECT_THROW(engine->speakAloud(QStringLiteral("This is a test"), {}, 70, 0), AppError);
    // The engine is still usable for files afterwards.
    const QString folder = NewFolder(QStringLiteral("after"));
    const QString wav = folder + QStringLiteral("/o.wav");
    engine->speakToWav(WriteText(folder, QStringLiteral("t.txt"), kSentence), wav, {}, 70, 0);
    ExpectCompleteSpeechWav(wav);
}

// --- SaveToWAV through the helper ------------------------------------------

class SaveToWAVTest : public ::testing::Test {
protected:
    // Writes the text to output001.txt in the fixture folder and renders it into the fixture's wav
    // with the real catalogue. Every call overwrites the same two files.
    SpeakOutcome speak(const QString& text, const VoiceSettings& settings) {
        const QString source = WriteText(folder, QStringLiteral("output001.txt"), text);
        return SaveToWAV(source, wav, settings, *engine, dialogs);
    }
    // Uses the default voice (-1) at volume 70 and returns the length read from the WAV header. A
    // failed render is reported through EXPECT, not stopped.
    double seconds(const QString& text, int rate) {
        const SpeakOutcome o = speak(text, VoiceSettings{-1, 70, rate});
        EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
        return ReadWavInfo(wav).seconds();
    }

    // Declaration order matters here: wav is built from folder, so folder must stay above it.
    QString folder = NewFolder(QStringLiteral("save"));
    QString wav = folder + QStringLiteral("/output001.wav");
    std::shared_ptr<VoiceCatalogue> engine = CreateVoiceCatalogue();
    FakeDialogs dialogs;
};

TEST_F(SaveToWAVTest, WritesA22kMono16BitWav) {
    const SpeakOutcome o = speak(kSentence, VoiceSettings{-1, 70, -3});
    EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
    ExpectCompleteSpeechWav(wav);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SaveToWAVTest, LengthFollowsTheTextThroughManyPieces) {
    // 150 lines are about 12 KB, several pieces for the engine.
    const double one = seconds(kSentence, 0);
    const double many = seconds(Repeated(kSentence, 150), 0);
    ASSERT_GT(one, 1.0);
    EXPECT_GT(many, one * 150 * 0.8);
    EXPECT_LT(many, one * 150 * 1.25);
}

TEST_F(SaveToWAVTest, AHigherRateSpeaksFaster) {
    const QString text = Repeated(kSentence, 5);
    // Rate -10 clamps to 80 wpm and rate 10 to 450 wpm, against 175 at rate 0. The ratios 175/80 ≈
    // 2.19 and 450/175 ≈ 2.57 leave room above the 1.5 and 1.8 bounds.
    const double slow = seconds(text, -10);
    const double normal = seconds(text, 0);
    const double fast = seconds(text, 10);
    EXPECT_GT(slow, normal * 1.5);
    EXPECT_LT(fast, normal / 1.8);
}

TEST_F(SaveToWAVTest, ReplacesAnExistingWav) {
    // 4 << 20 is 4 MiB of 'x'. A smaller result shows the old file was truncated or replaced, not
    // overwritten in place with its old tail left behind.
    WriteFile(wav, QByteArray(4 << 20, 'x'));
    const SpeakOutcome o = speak(kSentence, VoiceSettings{-1, 70, 0});
    EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
    ExpectCompleteSpeechWav(wav);
    EXPECT_LT(QFileInfo(wav).size(), 4 << 20);
}

TEST_F(SaveToWAVTest, SpeaksWithTheVoiceAtTheListPosition) {
    const QList<VoiceInfo> voices = engine->voices();
    ASSERT_GE(voices.size(), 2);
    // The engine is deterministic: the same settings give the same bytes.
    auto render = [&](int index) {
        const SpeakOutcome o = speak(kSentence, VoiceSettings{index, 70, 0});
        EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
        return ReadFile(wav);
    };
    const QByteArray defaultVoice = render(-1);
    const QByteArray lastVoice = render(int(voices.size()) - 1);
    // Checks the header of the file on disk, which at this point is the last voice's render.
    ExpectCompleteSpeechWav(wav);
    EXPECT_EQ(render(int(voices.size()) - 1), lastVoice);
    EXPECT_NE(lastVoice, defaultVoice);
}

TEST_F(SaveToWAVTest, PathsWithSpacesQuotesAndDashes) {
    // The folder name holds an apostrophe, double quotes, $(x) and a trailing dash, and the file
    // names start with a dash. The test passes only if every path reaches the helper as one
    // argument that no shell interprets.
    const QString odd = NewFolder(QStringLiteral("it's a \"folder\" $(x) -"));
    const QString source = WriteText(odd, QStringLiteral("-chunk 1 'a'.txt"), kSentence);
    const QString target = odd + QStringLiteral("/-chunk 1 'a'.wav");
    const SpeakOutcome o = SaveToWAV(source, target, VoiceSettings{-1, 70, 0}, *engine, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
    ExpectCompleteSpeechWav(target);
}

TEST_F(SaveToWAVTest, AVoiceThatCannotLoadShowsTheMessageOncePerCall) {
    // The fake lists one voice whose id the engine does not know, and index 0 selects it. Each
    // call must add exactly one message, so the count is 1 after the first call and 2 after the
    // second.
    FakeVoiceCatalogue unknown({{QStringLiteral("no-such-voice"), QStringLiteral("Gone")}});
    const QString source = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    for (int call = 1; call <= 2; ++call) {
        const SpeakOutcome o = SaveToWAV(source, wav, VoiceSettings{0, 70, 0}, unknown, dialogs);
        EXPECT_EQ(o.status, SpeakStatus::VoiceUnavailable);
        ASSERT_EQ(dialogs.messages.size(), call);
        const FakeDialogs::Message& m = dialogs.messages.last();
        // The "\r\r" pair is part of the expected text and separates the two sentences of the
        // message.
        EXPECT_EQ(m.text, QStringLiteral("Class not registered\r\rPlease try selecting another "
                                         "voice from the dropdown."));
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
        EXPECT_TRUE(m.title.isEmpty());  // the application title
    }
}

// The failed enumeration is reported once through ErrorReportText under kErrorReportTitle. The
// status is still Ok because the default voice speaks the text.
TEST_F(SaveToWAVTest, AFailedEnumerationIsReportedAndTheDefaultVoiceSpeaks) {
    FakeVoiceCatalogue broken;
    broken.failing = true;
    const QString source = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    const SpeakOutcome o = SaveToWAV(source, wav, VoiceSettings{1, 70, 0}, broken, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
    ExpectCompleteSpeechWav(wav);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              ErrorReportText(QStringLiteral("The speech engine cannot start."),
                              QStringLiteral("Speak"), QStringLiteral("SaveToWAV"), 2));
    EXPECT_EQ(dialogs.messages[0].title, kErrorReportTitle);
}

// A missing text file gives Failed, with an error naming the file and no dialog. Only voice and
// enumeration problems reach the dialogs.
TEST_F(SaveToWAVTest, OtherSpeakingFailuresShowNothingAndAreReturned) {
    const SpeakOutcome o = SaveToWAV(folder + QStringLiteral("/absent.txt"), wav,
                                     VoiceSettings{-1, 70, 0}, *engine, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Failed);
    EXPECT_TRUE(o.error.contains(QStringLiteral("absent.txt"))) << o.error.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// --- speaking aloud --------------------------------------------------------

TEST_F(SaveToWAVTest, SpeakingAloudWithoutAnAudioDeviceFails) {
    // An empty WAV path makes SaveToWAV speak aloud. With no device, it must return Failed with
    // "audio" in its error and show no dialog.
    AudioSetup noDevice("");
    const SpeakOutcome o =
        SaveToWAV(QStringLiteral("This is a test"), {}, VoiceSettings{-1, 70, 0}, *engine, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Failed);
    EXPECT_TRUE(o.error.contains(QStringLiteral("audio"))) << o.error.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SaveToWAVTest, SpeakingAloudPlaysThePhraseOnTheDefaultDevice) {
    const QString played = folder + QStringLiteral("/played.raw");
    AudioSetup device(AudioSetup::FileDevice(played));
    const SpeakOutcome o =
        SaveToWAV(QStringLiteral("This is a test"), {}, VoiceSettings{-1, 70, 0}, *engine, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
    // Half a second or more of 16-bit mono sound at 22,050 Hz.
    EXPECT_GT(QFileInfo(played).size(), 22050);
}

TEST_F(SaveToWAVTest, SpeakingAloudHearsEveryPauseCommaAsAFileDoes) {
    // Played bytes of a phrase against the length of its WAV file.
    auto lengths = [&](const QString& phrase) {
        const QString played = NewFolder(QStringLiteral("aloud")) + QStringLiteral("/played.raw");
        {
            AudioSetup device(AudioSetup::FileDevice(played));
            const SpeakOutcome o =
                SaveToWAV(phrase, {}, VoiceSettings{-1, 70, 0}, *engine, dialogs);
            EXPECT_EQ(o.status, SpeakStatus::Ok) << o.error.toStdString();
        }
        return std::pair{double(QFileInfo(played).size()) / (2 * 22050), seconds(phrase, 0)};
    };
    const auto [oneAloud, oneFile] = lengths(QStringLiteral("one, two"));
    const auto [fourAloud, fourFile] = lengths(QStringLiteral("one,,,, two"));
    // Three extra commas must add more than half a second both to the file and to the played
    // sound. The two increases must agree within 0.1 s, so playing aloud keeps the same pauses as
    // writing a file.
    EXPECT_GT(fourFile, oneFile + 0.5);
    EXPECT_GT(fourAloud, oneAloud + 0.5);
    EXPECT_NEAR(fourAloud - oneAloud, fourFile - oneFile, 0.1);
}

// Opening a FIFO for writing blocks while nothing reads it, so the helper must give up and report
// "does not respond" instead of waiting. Rate 10 keeps the speech short.
TEST_F(SaveToWAVTest, SpeakingAloudGivesUpOnADeviceThatNeverOpens) {
    // Opening a FIFO nobody reads blocks, as a busy sound card does.
    const QString fifo = folder + QStringLiteral("/stuck");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    AudioSetup device(AudioSetup::FileDevice(fifo));
    const SpeakOutcome o =
        SaveToWAV(QStringLiteral("Hi"), {}, VoiceSettings{-1, 70, 10}, *engine, dialogs);
    EXPECT_EQ(o.status, SpeakStatus::Failed);
    EXPECT_TRUE(o.error.contains(QStringLiteral("does not respond"))) << o.error.toStdString();
}

// --- the helper's command line ---------------------------------------------

// Arguments separated by "|".
class SpeakUsageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SpeakUsageTest, WrongCommandLinesExitWithTwo) {
    // Empty parts are skipped, so "" gives no arguments at all. Each line must exit with 2 and
    // print "usage" on standard error.
    const QStringList args = QString::fromUtf8(GetParam()).split(u'|', Qt::SkipEmptyParts);
    QByteArray err;
    EXPECT_EQ(RunTool(Helper(), args, nullptr, &err), 2);
    EXPECT_TRUE(err.contains("usage"));
}

// The cases include a missing text, --say without a phrase, --say together with --wav, non-integer
// volume and rate, an unknown --pitch, two texts, a word after --say, --raw combined with other
// outputs or given twice, and --marks with --say.
INSTANTIATE_TEST_SUITE_P(CommandLines, SpeakUsageTest,
                         ::testing::Values("", "--wav|/tmp/o.wav", "--say",
                                           "--say|hi|--wav|/tmp/o.wav|/tmp/t.txt",
                                           "--volume|loud|--say|hi", "--rate|1.5|--say|hi",
                                           "--pitch|3|--say|hi", "--wav|/tmp/o.wav|/tmp/a|/tmp/b",
                                           "--say|hi|extra", "--raw", "--raw|/tmp/a|-",
                                           "--raw|--wav|/tmp/o.wav|/tmp/t.txt", "--raw|--say|hi",
                                           "--raw|--raw|/tmp/t.txt", "--wav|-|--raw|/tmp/t.txt",
                                           "--say|hi|--marks|/tmp/m"));

// The exit codes are 0 for a complete WAV, 3 for an unknown voice and 1 for a target folder that
// does not exist. Each failure must write exactly one line to standard error.
TEST(SpeakHelperTest, ExitCodesAndOneLineMessages) {
    const QString folder = NewFolder(QStringLiteral("helper"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    const QString wav = folder + QStringLiteral("/o.wav");
    QByteArray err;
    EXPECT_EQ(RunTool(Helper(), {"--volume", "80", "--rate", "2", "--wav", wav, "--", text},
                      nullptr, &err),
              0)
        << err.toStdString();
    ExpectCompleteSpeechWav(wav);

    EXPECT_EQ(RunTool(Helper(), {"--voice", "no-such-voice", "--wav", wav, text}, nullptr, &err),
              3);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();

    EXPECT_EQ(RunTool(Helper(), {"--wav", folder + QStringLiteral("/no/such/folder/o.wav"), text},
                      nullptr, &err),
              1);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

// Without a session's runtime folder the sound library makes one in the
// temporary folder; speaking aloud leaves none behind, heard or not.
TEST(SpeakHelperTest, SpeakingAloudLeavesNoFolderOfTheSoundLibrary) {
    // Removes XDG_RUNTIME_DIR and TMPDIR, points TEMP at an empty folder, and gives a fresh HOME.
    // After --say the folder must still be empty. Whether anything was heard is not checked.
    const QString temp = NewFolder(QStringLiteral("temp"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("TMPDIR"));
    env.insert(QStringLiteral("TEMP"), temp);
    env.insert(QStringLiteral("HOME"), NewFolder(QStringLiteral("home")));
    RunProgram(Helper(), {QStringLiteral("--say"), QStringLiteral("Hi")}, env);
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
}

TEST(SpeakHelperTest, NeverWritesThroughALinkPlantedAtTheWavName) {
    const QString folder = NewFolder(QStringLiteral("planted"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), kSentence);
    const QString victim = folder + QStringLiteral("/victim.txt");
    WriteFile(victim, "precious");
    const QString absent = folder + QStringLiteral("/absent.txt");
    for (const QString& target : {victim, absent}) {
        const QString wav = folder + QStringLiteral("/o.wav");
        // Removes the previous pass's o.wav so that QFile::link can create the new link.
        QFile::remove(wav);
        ASSERT_TRUE(QFile::link(target, wav));
        QByteArray err;
        EXPECT_EQ(RunTool(Helper(), {"--wav", wav, text}, nullptr, &err), 0) << err.toStdString();
        EXPECT_FALSE(QFileInfo(wav).isSymLink());
        ExpectCompleteSpeechWav(wav);
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(QFileInfo::exists(absent));
}

TEST(SpeakHelperTest, AFailedWriteExitsWithTheSystemsReason) {
    // A file size limit refuses writes as a full disk does, with its own reason.
    const QString folder = NewFolder(QStringLiteral("full"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), Repeated(kSentence, 20));
    const QString wav = folder + QStringLiteral("/o.wav");
    QProcess p;
    // Runs in the child between fork and exec. It caps file size at 100,000 bytes and ignores
    // SIGXFSZ, so an oversized write fails with EFBIG instead of killing the helper.
    p.setChildProcessModifier([] {
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    p.start(Helper(), {QStringLiteral("--wav"), wav, text});
    ASSERT_TRUE(p.waitForFinished(-1));
    // The sound library may complain of the limit first; the helper's word is the last line.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // section with index -1 keeps only the last line, which is the helper's own message.
    const QString last = err.section(u'\n', -1);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // The expected text carries strerror(EFBIG), so the reason must come from the failing write's
    // errno, not from a fixed string.
    EXPECT_EQ(last, QStringLiteral("lectorix-speak: Cannot write the file %1: %2")
                        .arg(wav, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_FALSE(err.contains(QStringLiteral("Unknown error"))) << err.toStdString();
}

// --- raw samples to standard output ----------------------------------------

namespace {

// Three form feeds start marked sections: two at line starts and one in mid-line. The doubled and
// tripled commas add pauses. Tests expect the marks file to split on '\n' into four pieces, that
// is, three newline-ended lines.
const QString kMarkedText = QStringLiteral(
    "\fthe quick brown fox jumps over the lazy dog,, and then it runs away.\n"
    "\fsecond chapter,,, here. and the third\f one.\n");

// The helper with standard output read whole, and standard input given.
struct HelperRun {
    // Stays -1 when the helper fails to start or does not exit normally.
    int code = -1;
    QByteArray out;
    QString err;
};
// The input is written and then the write channel closed, so a helper reading "-" sees end of
// input. Both waits have no timeout.
HelperRun RunHelper(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(Helper(), args);
    if (!p.waitForStarted(-1)) return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// An empty name gives no --voice argument, so the helper uses its default voice.
QStringList VoiceArgs(const char* voice) {
    return *voice ? QStringList{QStringLiteral("--voice"), QString::fromUtf8(voice)}
                  : QStringList{};
}

// Tells lame that its input is headerless 22.05 kHz, 16-bit signed little-endian mono, the same
// format the WAV header checks expect.
const QString kRawOfLame[] = {
    "-r", "-s", "22.05", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m"};

}  // namespace

class SpeakRawTest : public ::testing::TestWithParam<const char*> {};

// The raw output must equal the WAV's bytes after its 44-byte header, and the marks files must
// match. Feeding the same text through standard input with "-" must give identical samples and
// marks.
TEST_P(SpeakRawTest, TheSamplesAreTheWavsDataWithTheSameMarks) {
    const QString folder = NewFolder(QStringLiteral("raw"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), kMarkedText);
    const QString wav = folder + QStringLiteral("/o.wav");
    const QStringList voice = VoiceArgs(GetParam());
    const QString wavMarks = folder + QStringLiteral("/wav.marks");
    const QString rawMarks = folder + QStringLiteral("/raw.marks");
    const HelperRun file = RunHelper(voice + QStringList{"--wav", wav, "--marks", wavMarks, text});
    ASSERT_EQ(file.code, 0) << file.err.toStdString();
    const HelperRun raw = RunHelper(voice + QStringList{"--raw", "--marks", rawMarks, "--", text});
    ASSERT_EQ(raw.code, 0) << raw.err.toStdString();
    EXPECT_TRUE(raw.err.isEmpty()) << raw.err.toStdString();
    ASSERT_GT(raw.out.size(), 22050);
    EXPECT_EQ(raw.out, ReadFile(wav).mid(44));
    EXPECT_EQ(ReadFile(rawMarks), ReadFile(wavMarks));
    EXPECT_EQ(ReadFile(rawMarks).split('\n').size(), 4);
    // The text may come from standard input: "-".
    const QString stdinMarks = folder + QStringLiteral("/stdin.marks");
    const HelperRun piped =
        RunHelper(voice + QStringList{"--raw", "--marks", stdinMarks, "-"}, kMarkedText.toUtf8());
    ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.out, raw.out);
    EXPECT_EQ(ReadFile(stdinMarks), ReadFile(wavMarks));
}

// The WAV and the piped raw samples are encoded with the same lame settings. Identical MP3 bytes
// show that the raw stream matches the WAV data in both format and content.
TEST_P(SpeakRawTest, LameMakesTheSameMp3OfTheSamplesAsOfTheWav) {
    const QString folder = NewFolder(QStringLiteral("raw lame"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), Repeated(kSentence, 4));
    const QString wav = folder + QStringLiteral("/o.wav");
    const QStringList voice = VoiceArgs(GetParam());
    ASSERT_EQ(RunHelper(voice + QStringList{"--wav", wav, text}).code, 0);
    const QString fromWav = folder + QStringLiteral("/wav.mp3");
    ASSERT_EQ(RunTool(QStringLiteral("lame"), {"--quiet", "-h", wav, fromWav}), 0);

    // The helper's standard output straight into lame's standard input.
    QProcess speak;
    QProcess encode;
    // The pipe must be set before either process starts. The encoder starts first, so its input
    // end is in place when the helper writes.
    speak.setStandardOutputProcess(&encode);
    const QString fromRaw = folder + QStringLiteral("/raw.mp3");
    QStringList lameArgs{QStringLiteral("--quiet"), QStringLiteral("-h")};
    for (const QString& a : kRawOfLame) lameArgs << a;
    encode.start(QStringLiteral("lame"), lameArgs << QStringLiteral("-") << fromRaw);
    speak.start(Helper(), voice + QStringList{"--raw", text});
    ASSERT_TRUE(speak.waitForFinished(-1));
    ASSERT_TRUE(encode.waitForFinished(-1));
    EXPECT_EQ(speak.exitCode(), 0) << speak.readAllStandardError().toStdString();
    EXPECT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();
    const QByteArray mp3 = ReadFile(fromRaw);
    EXPECT_GT(mp3.size(), 10000);
    EXPECT_TRUE(mp3 == ReadFile(fromWav))
        << mp3.size() << " bytes against " << ReadFile(fromWav).size();
}

TEST_P(SpeakRawTest, AReaderThatHasGoneEndsTheHelperWithItsReason) {
    const QString folder = NewFolder(QStringLiteral("raw broken"));
    // Minutes of speech, far more than the reader takes.
    const QString text = WriteText(folder, QStringLiteral("t.txt"), Repeated(kSentence, 300));
    // The three readers stop early in different ways: one reads 1,000 bytes, one exits at once,
    // and one kills itself with SIGKILL. Each time the helper must exit normally with
    // kSpeakExitReaderGone and one message, not be ended by SIGPIPE.
    for (const char* reader : {"head -c 1000 >/dev/null", "exit 0", "kill -9 $$"}) {
        QProcess speak;
        QProcess read;
        speak.setStandardOutputProcess(&read);
        read.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(reader)});
        speak.start(Helper(), VoiceArgs(GetParam()) + QStringList{"--raw", text});
        ASSERT_TRUE(read.waitForFinished(-1));
        // A helper that hung would be ended here and fail the test.
        if (!speak.waitForFinished(300000)) {
            speak.kill();
            speak.waitForFinished(-1);
            FAIL() << "the helper went on after its reader ended: " << reader;
        }
        EXPECT_EQ(speak.exitStatus(), QProcess::NormalExit) << reader;
        EXPECT_EQ(speak.exitCode(), kSpeakExitReaderGone) << reader;
        EXPECT_EQ(QString::fromLocal8Bit(speak.readAllStandardError()).trimmed(),
                  QStringLiteral("lectorix-speak: Cannot write the speech to standard output: "
                                 "the program reading it has ended."))
            << reader;
    }
}

// The same 100,000-byte file limit as above, here on standard output redirected to a file. The
// helper must exit with 1, and its last standard-error line must give the EFBIG reason.
TEST_P(SpeakRawTest, AFullDiskOnStandardOutputIsTold) {
    const QString folder = NewFolder(QStringLiteral("raw full"));
    const QString text = WriteText(folder, QStringLiteral("t.txt"), Repeated(kSentence, 20));
    QProcess p;
    p.setStandardOutputFile(folder + QStringLiteral("/out.raw"));
    p.setChildProcessModifier([] {
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    p.start(Helper(), VoiceArgs(GetParam()) + QStringList{"--raw", text});
    ASSERT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).trimmed().section(u'\n', -1),
              QStringLiteral("lectorix-speak: Cannot write the speech to standard output: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
}

// Runs every raw test with the default espeak-ng voice ("") and with flite/rms. The name generator
// turns these into the readable suffixes "espeak" and "flite".
INSTANTIATE_TEST_SUITE_P(Engines, SpeakRawTest, ::testing::Values("", "flite/rms"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "flite" : "espeak");
                         });

// kStandardStream as both text and output gives --raw and "-" as the text. A marks path adds
// --marks before "--", and a file named "-x.txt" stays safely after "--".
TEST(SpeakCommandForTest, StandardStreamsAsRawOutputAndInput) {
    const VoiceSettings settings{-1, 80, 2};
    EXPECT_EQ(SpeakCommandFor(kStandardStream, kStandardStream, QStringLiteral("flite/rms"),
                              settings, QStringLiteral("/w/output001.marks"))
                  .arguments,
              (QStringList{"--voice", "flite/rms", "--volume", "80", "--rate", "2", "--raw",
                           "--marks", "/w/output001.marks", "--", "-"}));
    EXPECT_EQ(SpeakCommandFor(QStringLiteral("/w/output001.txt"), kStandardStream, {}, settings)
                  .arguments,
              (QStringList{"--volume", "80", "--rate", "2", "--raw", "--", "/w/output001.txt"}));
    EXPECT_EQ(SpeakCommandFor(QStringLiteral("-x.txt"), QStringLiteral("/w/o.wav"), {}, settings)
                  .arguments,
              (QStringList{"--volume", "80", "--rate", "2", "--wav", "/w/o.wav", "--", "-x.txt"}));
}

// --- bounded speech ----------------------------------------------------------

namespace {

// How a program run to its end ended, and the most memory it held.
struct MeasuredRun {
    // -1 when fork or wait fails or the program does not exit normally.
    int code = -1;
    // ru_maxrss, which Linux reports in kilobytes.
    long peakKb = 0;
};

// Runs the program alone (standard output discarded) and takes its peak
// resident memory from wait4: only this child counts.
MeasuredRun RunMeasured(const QString& program, const QStringList& args) {
    // Builds argv before fork, so the child only calls open, dup2, execv and _exit, all of which
    // are async-signal-safe. The byte arrays must outlive the exec, and the list ends with
    // nullptr.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output goes to /dev/null. If execv fails, _exit(127) ends the child without
        // running the parent's exit handlers.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports usage for this one pid, so the peak is never mixed with other children the
    // test runner has waited for.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// `letters` letters a to z, the same on every run.
QString RandomLetters(int letters) {
    // A fixed seed of 11 gives the same letters on every run, so the tenth and the whole texts are
    // repeatable.
    QRandomGenerator random(11);
    QString out;
    for (int i = 0; i < letters; ++i) out += QChar(u'a' + int(random.bounded(26)));
    return out;
}

// `words` words of kSentence with no stop between them.
QString WordsWithoutAStop(int words) {
    // The pool is kSentence with its comma and full stop removed, split on spaces. Seed 13 makes
    // the word order fixed.
    const QStringList pool = QString(kSentence).remove(u',').remove(u'.').split(u' ');
    QRandomGenerator random(13);
    QStringList out;
    for (int i = 0; i < words; ++i) out << pool[random.bounded(int(pool.size()))];
    return out.join(u' ');
}

// 100 × 1024 KB is 100 MiB, in the same kilobyte unit as ru_maxrss.
constexpr long kMostHelperKb = 100 * 1024;

}  // namespace

struct BoundCase {
    const char* name;
    std::function<QString(int)> text;  // of a tenth, or the whole
    const char* voice;
    int rate;
};
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name << " with " << (*c.voice ? c.voice : "espeak-ng") << " at rate " << c.rate;
}

class BoundedSpeechTest : public ::testing::TestWithParam<BoundCase> {};

// A tenth of the text and the whole: the helper stays under 100 MB, and the
// speech grows with the text.
TEST_P(BoundedSpeechTest, TheHelperStaysSmallAndTheSpeechGrowsWithTheText) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the test is skipped, since the measured peak would include the
    // sanitizer's own memory.
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine would be measured";
#endif
    const BoundCase& c = GetParam();
    const QString folder = NewFolder(QStringLiteral("bounded"));
    // seconds[0] holds the tenth and seconds[1] the whole. Their ratio must be 10 ± 2; for
    // example, 6 s and then 55 s gives 9.17, which passes. The tenth must exceed 5 s so the ratio
    // means something.
    double seconds[2] = {};
    for (const int part : {0, 1}) {
        const QString text =
            WriteText(folder, QStringLiteral("t%1.txt").arg(part), c.text(part ? 10 : 1));
        const QString wav = folder + QStringLiteral("/o%1.wav").arg(part);
        const MeasuredRun run = RunMeasured(
            Helper(), VoiceArgs(c.voice) +
                          QStringList{"--rate", QString::number(c.rate), "--wav", wav, text});
        ASSERT_EQ(run.code, 0);
        EXPECT_LT(run.peakKb, kMostHelperKb) << "part " << part;
        seconds[part] = ReadWavInfo(wav).seconds();
    }
    ASSERT_GT(seconds[0], 5);
    EXPECT_NEAR(seconds[1] / seconds[0], 10, 2) << seconds[0] << " s, then " << seconds[1] << " s";
}

// The same 2,000-letter word is used with espeak-ng at rate 0 and with flite at rate 10. The
// stopless words case uses flite only.
INSTANTIATE_TEST_SUITE_P(
    Texts, BoundedSpeechTest,
    ::testing::Values(
        // 2,000 and 20,000 letters in one word.
        BoundCase{"one long word", [](int n) { return RandomLetters(2000 * n); }, "", 0},
        BoundCase{"one long word", [](int n) { return RandomLetters(2000 * n); }, "flite/rms", 10},
        // 250 and 2,500 words with no stop: flite would make utterances of 500 words.
        BoundCase{"words without a stop", [](int n) { return WordsWithoutAStop(250 * n); },
                  "flite/rms", 0}),
    [](const ::testing::TestParamInfo<BoundCase>& info) {
        // Spaces are removed and the engine appended, giving names such as "onelongwordFlite".
        return QString::fromUtf8(info.param.name).remove(u' ').toStdString() +
               (*info.param.voice ? "Flite" : "Espeak");
    });

// --- the voice list --------------------------------------------------------

namespace {

// Behaves as a combo box: the first entry added becomes the current one.
class FakeVoiceList : public VoiceListControl {
public:
    QStringList items;
    QStringList ids;
    // -1 means no entry is selected.
    int current = -1;

    // Clearing also drops the selection, as a combo box does.
    void clear() override {
        items.clear();
        ids.clear();
        current = -1;
    }
    // Only the first item added sets the selection to 0; later items leave it alone.
    void addItem(const QString& text, const QString& voiceId) override {
        items << text;
        ids << voiceId;
        if (current == -1) current = 0;
    }
    int count() const override { return int(items.size()); }
    // An index outside the list clears the selection to -1 instead of keeping the old entry.
    void setCurrentIndex(int index) override {
        current = index >= 0 && index < count() ? index : -1;
    }
    int currentIndex() const override { return current; }
};

}  // namespace

class VoiceListTest : public ::testing::Test {
protected:
    // A fresh settings folder per test, so stored Combo1 and VoiceId values never carry over
    // between tests.
    QString ini = NewFolder(QStringLiteral("settings")) + QStringLiteral("/Brandvik.ini");
    SettingsStore settings{ini};
    FakeDialogs dialogs;
    FakeVoiceList list;
};

struct SavedChoiceCase {
    const char* saved;  // nullptr: nothing stored
    int selected;
};
void PrintTo(const SavedChoiceCase& c, std::ostream* os) {
    *os << "saved " << (c.saved ? c.saved : "nothing") << " -> " << c.selected;
}

class SavedChoiceTest : public VoiceListTest,
                        public ::testing::WithParamInterface<SavedChoiceCase> {};

TEST_P(SavedChoiceTest, RestoresTheSavedPositionWhenItExists) {
    // With nothing stored, the key stays absent and FillVoiceList must fall back to position 0.
    if (GetParam().saved) settings.write(keys::kCombo1, QString::fromUtf8(GetParam().saved));
    // Stale entries that FillVoiceList must clear before it adds the three voices.
    list.items = {QStringLiteral("stale 1"), QStringLiteral("stale 2")};
    FakeVoiceCatalogue engine(ThreeVoices());
    EXPECT_TRUE(FillVoiceList(list, false, engine, settings, dialogs));
    EXPECT_EQ(list.items, (QStringList{"Voice A", "Voice B", "Voice C"}));
    EXPECT_EQ(list.currentIndex(), GetParam().selected);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Saved positions 1 and 2 are kept. Positions 3 and 5 lie past the three voices and negatives are
// not positions, so all of them leave nothing selected.
INSTANTIATE_TEST_SUITE_P(Choices, SavedChoiceTest,
                         ::testing::Values(SavedChoiceCase{"1", 1}, SavedChoiceCase{"2", 2},
                                           SavedChoiceCase{nullptr, 0},  // default 0
                                           SavedChoiceCase{"5", -1}, SavedChoiceCase{"3", -1},
                                           SavedChoiceCase{"-1", -1}, SavedChoiceCase{"-4", -1}));

// A failing engine with quiet off shows exactly one message, with an Ok button and an empty title,
// and returns false.
TEST_F(VoiceListTest, AnEngineThatCannotStartShowsTheNoVoicesMessage) {
    FakeVoiceCatalogue engine;
    engine.failing = true;
    EXPECT_FALSE(FillVoiceList(list, false, engine, settings, dialogs));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("No voices found within the espeak-ng and flite speech engines: on "
                             "Debian they come in the packages espeak-ng-data and libflite1."));
    EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(dialogs.messages[0].title.isEmpty());
}

TEST_F(VoiceListTest, QuietFailureShowsNothing) {
    FakeVoiceCatalogue engine;
    engine.failing = true;
    // Quiet mode suppresses the message but still reports the failure through the return value.
    EXPECT_FALSE(FillVoiceList(list, true, engine, settings, dialogs));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// An empty catalogue still succeeds. The stale entry is cleared and nothing is selected.
TEST_F(VoiceListTest, NoVoicesAtAllIsNoFailure) {
    FakeVoiceCatalogue engine;
    list.items = {QStringLiteral("stale")};
    EXPECT_TRUE(FillVoiceList(list, false, engine, settings, dialogs));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(VoiceListTest, ListsTheRealEnginesVoicesInItsOrder) {
    const auto engine = CreateVoiceCatalogue();
    // Combo1 is written here as an int, yet it must restore position 1 against the real engine's
    // list.
    settings.write(keys::kCombo1, 1);
    EXPECT_TRUE(FillVoiceList(list, false, *engine, settings, dialogs));
    const QList<VoiceInfo> voices = engine->voices();
    ASSERT_EQ(list.count(), voices.size());
    for (qsizetype i = 0; i < voices.size(); ++i) EXPECT_EQ(list.items[i], voices[i].description);
    EXPECT_EQ(list.currentIndex(), 1);
}

TEST_F(VoiceListTest, StoresTheChoiceWithItsVoiceAndConfirmsARefresh) {
    // Stores the position as text and the voice id beside it. A negative position stores "-1" with
    // an empty id and ignores the id it was given.
    StoreVoiceChoice(2, QStringLiteral("c"), settings);
    EXPECT_EQ(settings.read(keys::kCombo1, 0), QStringLiteral("2"));
    EXPECT_EQ(settings.read(keys::kVoiceId, 0), QStringLiteral("c"));
    StoreVoiceChoice(-1, QStringLiteral("ignored"), settings);
    EXPECT_EQ(settings.read(keys::kCombo1, 0), QStringLiteral("-1"));
    EXPECT_EQ(settings.read(keys::kVoiceId, 0), QString());
    EXPECT_EQ(RefreshDoneMessage(),
              QStringLiteral("Done.\r\rList has been refreshed with the latest voices found "
                             "within the espeak-ng and flite speech engines."));
}

TEST_F(VoiceListTest, EachEntryCarriesItsVoiceId) {
    FakeVoiceCatalogue engine(ThreeVoices());
    EXPECT_TRUE(FillVoiceList(list, false, engine, settings, dialogs));
    EXPECT_EQ(list.ids, (QStringList{"a", "b", "c"}));
}

// The stored voice against a voice list in another order.
struct StoredVoiceCase {
    const char* voiceId;  // nullptr: nothing stored (a settings file from before)
    const char* combo1;
    const char* order;  // the ids in the engine's order now
    int selected;
    // The Combo1 value expected after the list is filled. It changes when the stored id is found
    // at a new position.
    const char* combo1After;
};
void PrintTo(const StoredVoiceCase& c, std::ostream* os) {
    *os << "id " << (c.voiceId ? c.voiceId : "none") << ", Combo1 " << c.combo1 << ", order "
        << c.order;
}

class StoredVoiceTest : public VoiceListTest,
                        public ::testing::WithParamInterface<StoredVoiceCase> {};

// Builds the voices from the order string: each letter is an id, with description "Voice " and the
// letter in capitals. StoredVoiceIndex and FillVoiceList must agree, and the found position must
// be written back to Combo1.
TEST_P(StoredVoiceTest, TheVoiceWinsOverItsOldPosition) {
    const StoredVoiceCase& c = GetParam();
    if (c.voiceId) settings.write(keys::kVoiceId, QString::fromUtf8(c.voiceId));
    settings.write(keys::kCombo1, QString::fromUtf8(c.combo1));
    QList<VoiceInfo> voices;
    for (const QChar id : QString::fromUtf8(c.order))
        voices.append({QString(id), QStringLiteral("Voice ") + id.toUpper()});
    FakeVoiceCatalogue engine(voices);

    EXPECT_EQ(StoredVoiceIndex(voices, settings), c.selected);
    EXPECT_TRUE(FillVoiceList(list, false, engine, settings, dialogs));
    EXPECT_EQ(list.currentIndex(), c.selected);
    EXPECT_EQ(settings.read(keys::kCombo1, QStringLiteral("<absent>")),
              QString::fromUtf8(c.combo1After));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// For example, with "b" stored and order "cab", b is at index 2, so Combo1 goes from 1 to 2. An
// unknown id "x", an empty id, or no id at all falls back to the stored Combo1 position.
INSTANTIATE_TEST_SUITE_P(
    Orders, StoredVoiceTest,
    ::testing::Values(StoredVoiceCase{"b", "1", "cab", 2, "2"},  // moved: the index follows
                      StoredVoiceCase{"b", "1", "abc", 1, "1"},  // same place
                      StoredVoiceCase{"a", "7", "bca", 2, "2"},  // stale position beyond the list
                      StoredVoiceCase{"x", "1", "cab", 1, "1"},  // removed voice: the position
                      StoredVoiceCase{"", "2", "cab", 2, "2"},   // no id stored with the choice
                      StoredVoiceCase{nullptr, "0", "cab", 0, "0"}));
