#pragma once

#include "core/AppError.h"
#include "speech/SampleSink.h"

#include <QByteArray>
#include <QString>

namespace lectorix {

// The program reading the samples from standard output has ended: the speech
// can go nowhere (the encoder it feeds is gone).
class ReaderGoneError : public AppError {
public:
    using AppError::AppError;
};

// Streams samples as 16-bit little-endian PCM into a file descriptor a block
// at a time: what it holds never exceeds one block.
class PcmWriter : public SampleSink {
public:
    ~PcmWriter() override;
    PcmWriter(const PcmWriter&) = delete;
    PcmWriter& operator=(const PcmWriter&) = delete;

    // Returns false once the output cannot take more; error() tells why.
    bool take(const short* samples, int count) override;

    // Why take() refused, or "".
    const QString& error() const { return m_error; }
    // Throws what take() refused for: ReaderGoneError when the reader of the
    // samples has ended, else AppError.
    [[noreturn]] void throwError() const;

protected:
    // `limit`: the most sample bytes the output can hold.
    PcmWriter(int fd, qint64 limit);

    // Writes what is buffered. 0, or the system's error number.
    int writeBlock();
    qint64 dataBytes() const { return m_dataBytes; }
    int fd() const { return m_fd; }
    // Gives up the descriptor without closing it.
    int release();
    // The failure `error` (a system error number) in words.
    virtual QString cannotWrite(int error) const = 0;
    // The failure when the output is full.
    virtual QString tooLong() const = 0;

private:
    int m_fd = -1;
    qint64 m_limit;
    QByteArray m_block;
    qint64 m_dataBytes = 0;
    QString m_error;
    int m_errno = 0;
};

// Streams samples into a 22,050 Hz 16-bit mono PCM WAV file. The header is
// written first with no data and again with the real lengths by finish(), so
// a file that was never finished fails WavFileIsWhole.
class WavWriter final : public PcmWriter {
public:
    // Creates the file anew: whatever holds the name, a planted symbolic link
    // included, goes first, so nothing is ever written through a link. Throws
    // AppError with the system's reason.
    explicit WavWriter(const QString& path);

    // Writes what is left and the real lengths, and closes the file. Throws
    // AppError with the first failure.
    void finish();

private:
    QString cannotWrite(int error) const override;
    QString tooLong() const override;
    int writeHeader();

    QString m_path;
};

// Streams the samples to standard output as they come, exactly the data a
// WavWriter would write after its header, for an encoder reading a pipe.
// While it lives, whatever else the process writes to standard output goes
// to standard error instead, so that nothing but samples reaches the reader.
// A reader that has gone (a broken pipe) refuses further samples at once:
// the process must ignore SIGPIPE to be told so rather than killed.
class RawWriter final : public PcmWriter {
public:
    // Throws AppError when standard output cannot be taken over.
    RawWriter();
    ~RawWriter() override;

    // Writes what is left and gives standard output back. Throws AppError
    // with the first failure.
    void finish();

private:
    QString cannotWrite(int error) const override;
    QString tooLong() const override;
    void restore();

    bool m_restored = false;
};

}  // namespace lectorix
