/*
 * Tests the flite speech path from the resampler up to the command-line tools. Helper programs run
 * as child processes with temporary files, and their WAV output is checked for format, length and
 * peak level. The resampler is tested directly by feeding a sine tone to a ResamplingSink whose
 * output lands in a Collect sink. Further tests cover the rate formula, playback through a
 * file-backed ALSA device, the voice list order under several locales, the catalogue's flite
 * entries, and the voice named in an MP3's comment tag.
 */
#include "speech/FliteEngine.h"
#include "speech/Resampler.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceCatalogue.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <vector>

#include <mpegfile.h>
#include <tag.h>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// The four flite voice ids in the order the voice list must show them. The per-voice suite, its
// test names and the catalogue count all rely on this list.
const QStringList kFliteVoices{"flite/rms", "flite/kal16", "flite/slt", "flite/awb"};

const QString kSentence = QStringLiteral(
    "The quick brown fox jumps over the lazy dog, and then it runs away into the forest.");

// Test sink that appends every sample it is given and always returns true, so the producer keeps
// sending. A count of zero or less adds nothing.
class Collect : public SampleSink {
public:
    bool take(const short* s, int count) override {
        if (count > 0) samples.insert(samples.end(), s, s + count);
        return true;
    }
    std::vector<short> samples;
};

// Largest absolute sample. The value is widened to int so that -32768 gives 32768.
int Peak(const std::vector<short>& samples) {
    int peak = 0;
    for (short s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// What one helper run produced: the length of its WAV in seconds and its largest absolute sample.
struct Spoken {
    double seconds = 0;
    int peak = 0;
};

// Speaks `text` through the real helper and reads back the WAV it wrote.
Spoken Speak(const QString& voice, const QString& text, int volume, int rate) {
    // Each call gets a fresh folder, so the runs inside one test cannot read each other's text or
    // WAV.
    const QString folder = NewFolder(QStringLiteral("flite"));
    const QString txt = folder + QStringLiteral("/t.txt");
    const QString wav = folder + QStringLiteral("/t.wav");
    WriteFile(txt, text.toUtf8());
    QByteArray err;
    // A non-zero exit is recorded as a failure but the test does not stop; stderr is printed with
    // it.
    EXPECT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                      {"--voice", voice, "--volume", QString::number(volume), "--rate",
                       QString::number(rate), "--wav", wav, "--", txt},
                      nullptr, &err),
              0)
        << err.toStdString();
    const WavInfo info = ReadWavInfo(wav);
    EXPECT_TRUE(info.valid);
    // Every voice must come out at 22,050 Hz, mono, 16-bit. The seconds and the two-byte peak scan
    // below depend on that format.
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bitsPerSample, 16);
    const QByteArray b = ReadFile(wav);
    // The data chunk must fill everything after a 44-byte header. That is why the scan below can
    // start at byte 44.
    EXPECT_EQ(info.dataBytes, b.size() - 44);
    Spoken s{info.seconds(), 0};
    // The loop steps over little-endian 16-bit samples. The i + 1 bound keeps a trailing odd byte
    // out of the scan.
    for (qsizetype i = 44; i + 1 < b.size(); i += 2)
        s.peak = std::max(s.peak, std::abs(int(qFromLittleEndian<qint16>(b.constData() + i))));
    return s;
}

}  // namespace

// --- resampling ---------------------------------------------------------------

struct ResampleCase {
    int samples;  // at 16,000 Hz
    int chunk;    // handed over this many at a time
};
void PrintTo(const ResampleCase& c, std::ostream* os) {
    *os << c.samples << " in chunks of " << c.chunk;
}

class ResampleTest : public testing::TestWithParam<ResampleCase> {};

// A 440 Hz tone of amplitude 10,000 is resampled at three gains. Example: 16,000 input samples
// should give 16,000 × 22050/16000 = 22,050 output samples, within 3. At gain 4 the peak would be
// 40,000, so it is expected to be held at 32,767, with a tolerance of 40,000 × 0.02 + 2 = 802.
TEST_P(ResampleTest, KeepsTheDurationAndScalesByTheGain) {
    std::vector<short> tone(size_t(GetParam().samples));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = short(std::lround(10000 * std::sin(2 * M_PI * 440 * double(i) / 16000)));
    for (const double gain : {1.0, 0.5, 4.0}) {
        Collect out;
        ResamplingSink sink(16000, 22050, gain, out);
        for (int at = 0; at < GetParam().samples; at += GetParam().chunk)
            ASSERT_TRUE(
                sink.take(tone.data() + at, std::min(GetParam().chunk, GetParam().samples - at)));
        ASSERT_TRUE(sink.finish());
        const double expected = GetParam().samples * 22050.0 / 16000.0;
        EXPECT_NEAR(double(out.samples.size()), expected, 3) << "gain " << gain;
        // A sine keeps its peak through the filter; beyond 16 bits it is held there.
        EXPECT_NEAR(Peak(out.samples), std::min(10000 * gain, 32767.0), 10000 * gain * 0.02 + 2)
            << "gain " << gain;
    }
}

// The chunk sizes cover one whole second at once, chunks of 37 that do not divide 16,000, three
// seconds in 5,000s, and 160 single samples. The output length must not depend on how the input
// was cut.
INSTANTIATE_TEST_SUITE_P(Lengths, ResampleTest,
                         testing::Values(ResampleCase{16000, 16000}, ResampleCase{16000, 37},
                                         ResampleCase{48000, 5000}, ResampleCase{160, 1}));

TEST(ResampleTest, SilenceCountsAsInputSamples) {
    Collect out;
    ResamplingSink sink(16000, 22050, 1.0, out);
    // 32,000 silent input samples are two seconds at 16 kHz. That should give about 44,100 output
    // samples, all of them zero.
    ASSERT_TRUE(sink.silence(32000));
    ASSERT_TRUE(sink.finish());
    EXPECT_NEAR(double(out.samples.size()), 44100, 3);
    EXPECT_EQ(Peak(out.samples), 0);
}

// --- each voice through the helper ----------------------------------------------

class FliteVoiceTest : public testing::TestWithParam<QString> {};

// Triple text should last between 2.5 and 3.3 times as long. Rate +10 should more than halve the
// length, and rate -10 should nearly double it.
TEST_P(FliteVoiceTest, LengthGrowsWithTheTextAndShrinksWithTheRate) {
    const Spoken one = Speak(GetParam(), kSentence, 100, 0);
    const Spoken three = Speak(GetParam(), kSentence + u' ' + kSentence + u' ' + kSentence, 100, 0);
    const Spoken fast = Speak(GetParam(), kSentence, 100, 10);
    const Spoken slow = Speak(GetParam(), kSentence, 100, -10);
    ASSERT_GT(one.seconds, 2.0);
    EXPECT_GT(three.seconds, one.seconds * 2.5);
    EXPECT_LT(three.seconds, one.seconds * 3.3);
    EXPECT_LT(fast.seconds, one.seconds / 2);
    EXPECT_GT(slow.seconds, one.seconds * 1.8);
}

TEST_P(FliteVoiceTest, VolumeScalesThePeakAndFullVolumeNeverClips) {
    const Spoken full = Speak(GetParam(), kSentence, 100, 0);
    const Spoken half = Speak(GetParam(), kSentence, 50, 0);
    // Volume 0 must still produce the full length of audio, only silent.
    const Spoken mute = Speak(GetParam(), kSentence, 0, 0);
    // Every voice is brought to about the same peak.
    EXPECT_GT(full.peak, 16000);
    EXPECT_LT(full.peak, 32000);
    // Half volume should halve the peak, within 2% of the full-volume peak.
    EXPECT_NEAR(half.peak * 2, full.peak, full.peak * 0.02);
    EXPECT_EQ(mute.peak, 0);
    EXPECT_NEAR(mute.seconds, full.seconds, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Voices, FliteVoiceTest, testing::ValuesIn(kFliteVoices),
                         [](const testing::TestParamInfo<QString>& info) {
                             // Test names use the part after the slash, for example "rms" from
                             // "flite/rms".
                             return info.param.section(u'/', 1).toStdString();
                         });

TEST(FliteRateTest, FollowsEspeakNgsWordsPerMinute) {
    // The stretch is the reciprocal of the speed: 175 x 3^(rate/10) words a
    // minute, within 80 to 450, as espeak-ng speaks.
    EXPECT_DOUBLE_EQ(FliteStretch(0.9, 0), 0.9);
    // Worked: 175 × 3^(-0.3) ≈ 125.9, and the test expects 126, so the words per minute are whole
    // numbers. At rate -10, 175/3 ≈ 58 is raised to the 80 floor, giving a stretch of 175/80. At
    // rate +10, 525 is cut to the 450 ceiling.
    EXPECT_NEAR(FliteStretch(1.0, -3), 175.0 / 126, 1e-9);
    EXPECT_NEAR(FliteStretch(1.0, -10), 175.0 / 80, 1e-9);
    EXPECT_NEAR(FliteStretch(1.0, 10), 175.0 / 450, 1e-9);
}

// "Test Speed" speaks a phrase aloud with the chosen voice: the helper plays
// it on the default device, here one that writes what it plays into a file.
TEST(FliteAloudTest, PlaysWhatAFileWouldHold) {
    const QString folder = NewFolder(QStringLiteral("aloud"));
    const QString played = folder + QStringLiteral("/played.raw");
    const QString config = folder + QStringLiteral("/asound.conf");
    // The ALSA default device is redirected to a "file" plugin over a null device, so everything
    // the helper plays is written raw to played.raw.
    WriteFile(config,
              "pcm.nul { type null }\n"
              "pcm.!default { type file slave.pcm \"nul\" file \"" +
                  played.toLocal8Bit() + "\" format \"raw\" }\n");
    QByteArray err;
    {
        // Both overrides live only inside this block, so the Speak call below runs in the normal
        // environment.
        const EnvOverride alsa("ALSA_CONFIG_PATH", config.toLocal8Bit());
        // PULSE_SERVER names a socket path that does not exist. Playback can then only go to the
        // ALSA default set up above.
        const EnvOverride pulse("PULSE_SERVER", "unix:/nonexistent/lectorix-test");
        ASSERT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                          {"--voice", "flite/rms", "--say", "one,,,, two"}, nullptr, &err),
                  0)
            << err.toStdString();
    }
    // The raw stream is 16-bit mono at 22,050 Hz, which is 2 × 22,050 bytes per second.
    const double seconds = double(QFileInfo(played).size()) / (2 * 22050);
    // The played length must match a WAV of the same phrase at volume 70, within 0.05 s. The
    // volume test shows that volume does not change the length.
    EXPECT_NEAR(seconds,
                Speak(QStringLiteral("flite/rms"), QStringLiteral("one,,,, two"), 70, 0).seconds,
                0.05);
}

// --- the voice list -------------------------------------------------------------

namespace {

// The voice list as lectorix-cli prints it under the given desktop language.
QStringList ListedVoices(const QByteArray& lang) {
    // LC_ALL is set as well as LANG, because LC_ALL takes precedence over LANG when both are
    // present.
    const EnvOverride language("LANG", lang);
    const EnvOverride all("LC_ALL", lang);
    QByteArray out;
    EXPECT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-cli"), {"--list-voices"}, &out), 0);
    QStringList lines;
    // Each listed line is tab-separated; only the second field, the description, is kept.
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        lines << line.section(u'\t', 1);
    return lines;
}

}  // namespace

struct OrderCase {
    const char* lang;
    const char* first;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.lang;
}

class VoiceOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(VoiceOrderTest, FliteLeadsTheEnglishVoicesAndTheBestEnglishVoiceLeadsForEnglish) {
    const QStringList voices = ListedVoices(GetParam().lang);
    ASSERT_GT(voices.size(), 10);
    EXPECT_EQ(voices.first(), QString::fromUtf8(GetParam().first));
    const QStringList flite{
        "English (America) - rms, male [flite]", "English (America) - kal16, male [flite]",
        "English (America) - slt, female [flite]", "English (Scotland) - awb, male [flite]"};
    // flite's voices, in their own order, open the English voices, which all
    // stand together.
    const qsizetype at = voices.indexOf(flite.first());
    ASSERT_GE(at, 0);
    EXPECT_EQ(voices.mid(at, flite.size()), flite);
    // value() returns an empty string when at is 0, so the check also passes when flite's voices
    // open the whole list.
    EXPECT_FALSE(voices.value(at - 1).startsWith(QStringLiteral("English ")));
    qsizetype end = at;
    while (end < voices.size() && voices[end].startsWith(QStringLiteral("English "))) ++end;
    // The run of "English " entries starting at the first flite voice must hold every English
    // voice in the list. That proves they all stand together.
    EXPECT_EQ(end - at, voices.filter(QRegularExpression(QStringLiteral("^English "))).size());
    // At least one English voice that is not a flite voice must follow the four flite voices.
    EXPECT_GT(end - at, flite.size());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, VoiceOrderTest,
    testing::Values(OrderCase{"en_US.UTF-8", "English (America) - rms, male [flite]"},
                    OrderCase{"en_GB.UTF-8", "English (America) - rms, male [flite]"},
                    OrderCase{"de_DE.UTF-8", "German [de]"},
                    OrderCase{"fr_FR.UTF-8", "French (France) [fr-fr]"}));

TEST(FliteCatalogueTest, VoicesNameTheirEngineAndLanguageAndIdsStayApart) {
    int flite = 0;
    for (const VoiceInfo& v : CreateVoiceCatalogue()->voices()) {
        // Voices of other engines must never use the "flite/" prefix, so an id alone tells which
        // engine speaks it.
        if (v.engine != QStringLiteral("flite")) {
            EXPECT_FALSE(v.id.startsWith(QStringLiteral("flite/"))) << v.id.toStdString();
            continue;
        }
        ++flite;
        EXPECT_TRUE(kFliteVoices.contains(v.id)) << v.id.toStdString();
        EXPECT_EQ(v.language, QStringLiteral("en-us"));
        // Each flite description must contain the short name after the slash, for example "rms".
        EXPECT_TRUE(v.description.contains(v.id.section(u'/', 1))) << v.description.toStdString();
    }
    // There must be exactly as many flite voices as kFliteVoices lists, no more and no fewer.
    EXPECT_EQ(flite, kFliteVoices.size());
}

// --- the command line ---------------------------------------------------------------

TEST(FliteCliTest, VoiceByItsShortNameSpeaksTheBook) {
    const QString folder = NewFolder(QStringLiteral("cli flite"));
    const QString pdf = folder + QStringLiteral("/book.pdf");
    MakePdf(pdf, {{QStringLiteral("The river ran past the old mill."),
                   QStringLiteral("Then the autumn came.")}});
    QByteArray err;
    // The short name "rms" alone must select flite/rms. The MP3's comment tag below confirms which
    // voice was used.
    ASSERT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-cli"),
                      {"--voice", "rms", "--out", folder, pdf}, nullptr, &err),
              0)
        << err.toStdString();
    const QString mp3 = folder + QStringLiteral("/book.mp3");
    EXPECT_GT(DecodeMp3(mp3).seconds(), 2.0);
    // The false argument asks TagLib not to read audio properties, because only the tag is needed.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(QString::fromStdString(file.tag()->comment().to8Bit(true))
                    .contains(QStringLiteral("the voice flite/rms ")));
}
