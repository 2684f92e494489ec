/*
 * Checks WavWriter, which streams 16-bit samples into a WAV file through repeated take calls and
 * completes it with finish. The results are checked with ReadWavInfo and WavFileIsWhole. Cases
 * cover sample counts fed in one or many takes, a file dropped without finish, a name held by a
 * symlink or an old file, a write stopped by a file size limit, and a folder that does not exist.
 * Errors are compared with a message built from strerror.
 */
#include "core/AppError.h"
#include "speech/WavHeader.h"
#include "speech/WavWriter.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// A ramp that tells every sample apart, negative ones included.
std::vector<short> Samples(int count) {
    std::vector<short> s(size_t(count), 0);
    // The ramp runs from -32768 at i = 0 through 0 at 32768 to 32767 at 65535, and starts again at
    // 65536.
    for (int i = 0; i < count; ++i) s[size_t(i)] = short(i % 65536 - 32768);
    return s;
}

// The full message WavWriter is expected to give, with the system's reason in the local 8-bit
// encoding.
QString CannotWrite(const QString& path, int error) {
    return QStringLiteral("Cannot write the file %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

struct SampleCountCase {
    int samples;
    int calls;  // the samples arrive in this many takes
};
// GoogleTest uses this overload to name a parameter in test output.
void PrintTo(const SampleCountCase& c, std::ostream* os) {
    *os << c.samples << " samples in " << c.calls << " takes";
}

class WavWriterTest : public testing::TestWithParam<SampleCountCase> {};

TEST_P(WavWriterTest, TheFileIsWholeAndHoldsEverySample) {
    const QString wav = NewFolder(QStringLiteral("whole")) + QStringLiteral("/o.wav");
    const std::vector<short> samples = Samples(GetParam().samples);
    {
        WavWriter writer(wav);
        // Integer division sets the take size: 100000 / 997 gives 100, so 1000 takes of 100 are
        // made. With 0 samples the loop never runs, and std::min trims any last partial take.
        const int step = GetParam().samples / GetParam().calls;
        for (int at = 0; at < GetParam().samples; at += step)
            ASSERT_TRUE(writer.take(samples.data() + at, std::min(step, GetParam().samples - at)));
        writer.finish();
        EXPECT_TRUE(writer.error().isEmpty());
    }
    EXPECT_TRUE(WavFileIsWhole(wav));
    const WavInfo info = ReadWavInfo(wav);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bitsPerSample, 16);
    const QByteArray bytes = ReadFile(wav);
    // The file is exactly the header plus two bytes per sample.
    EXPECT_EQ(bytes.size(), kWavHeaderBytes + 2 * GetParam().samples);
    // In the canonical header, bytes 40 to 43 hold the data chunk's byte count, which must match
    // the samples written.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(2 * GetParam().samples));
    for (int i = 0; i < GetParam().samples; ++i)
        ASSERT_EQ(qFromLittleEndian<qint16>(bytes.constData() + kWavHeaderBytes + 2 * i),
                  samples[size_t(i)])
            << i;
}

INSTANTIATE_TEST_SUITE_P(Counts, WavWriterTest,
                         testing::Values(SampleCountCase{0, 1}, SampleCountCase{1, 1},
                                         SampleCountCase{100000, 1},  // one take, several blocks
                                         SampleCountCase{100000, 997}));

// The writer is destroyed without finish, which leaves a file on disk that WavFileIsWhole rejects.
TEST(WavWriter, AFileNeverFinishedIsNotWhole) {
    const QString wav = NewFolder(QStringLiteral("unfinished")) + QStringLiteral("/o.wav");
    const std::vector<short> samples = Samples(50000);
    {
        WavWriter writer(wav);
        ASSERT_TRUE(writer.take(samples.data(), int(samples.size())));
    }
    EXPECT_TRUE(QFileInfo::exists(wav));
    EXPECT_FALSE(WavFileIsWhole(wav));
}

TEST(WavWriter, ReplacesWhatHoldsTheNameAndNeverWritesThroughALink) {
    const QString folder = NewFolder(QStringLiteral("planted"));
    const QString victim = folder + QStringLiteral("/victim.txt");
    WriteFile(victim, "precious");
    const QString absent = folder + QStringLiteral("/absent.txt");
    const QString wav = folder + QStringLiteral("/o.wav");
    const std::vector<short> samples = Samples(10);
    // The name is tried as a link to an existing file and as a dangling link. It is removed first
    // because QFile::link does not replace an existing name.
    for (const QString& target : {victim, absent}) {
        QFile::remove(wav);
        ASSERT_TRUE(QFile::link(target, wav));
        WavWriter writer(wav);
        ASSERT_TRUE(writer.take(samples.data(), int(samples.size())));
        writer.finish();
        EXPECT_FALSE(QFileInfo(wav).isSymLink());
        EXPECT_TRUE(WavFileIsWhole(wav));
    }
    // Both link targets stay as they were: the existing file keeps its text, and the dangling one
    // is never created.
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(QFileInfo::exists(absent));

    // An old file of that name goes too, whatever its size.
    WriteFile(wav, QByteArray(100000, 'x'));
    WavWriter writer(wav);
    writer.finish();
    // Finishing with no samples leaves only the header, so the old 100000 bytes are gone.
    EXPECT_EQ(QFileInfo(wav).size(), kWavHeaderBytes);
}

TEST(WavWriter, AFailedWriteNamesTheFileAndTheSystemsReason) {
    const QString wav = NewFolder(QStringLiteral("full")) + QStringLiteral("/o.wav");
    const std::vector<short> samples = Samples(40000);
    QString refused;
    QString thrown;
    {
        // A file size limit refuses writes as a full disk does, with its own reason.
        const FileSizeLimit limit(100000);
        WavWriter writer(wav);
        int takes = 0;
        while (takes < 10 && writer.take(samples.data(), int(samples.size()))) ++takes;
        EXPECT_LT(takes, 10);
        refused = writer.error();
        try {
            // finish is expected to throw an AppError whose text matches what error() reported.
            writer.finish();
        } catch (const AppError& e) {
            thrown = e.description();
        }
    }
    EXPECT_EQ(refused, CannotWrite(wav, EFBIG));
    EXPECT_EQ(thrown, refused);
    // A write stopped part way must not leave a file that reads as whole.
    EXPECT_FALSE(WavFileIsWhole(wav));
}

TEST(WavWriter, AFileThatCannotBeMadeNamesTheSystemsReason) {
    const QString wav = NewFolder(QStringLiteral("nowhere")) + QStringLiteral("/no/such/o.wav");
    try {
        WavWriter writer(wav);
        // Reached only if the constructor did not throw for a path whose folders are missing.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.description(), CannotWrite(wav, ENOENT));
    }
}
