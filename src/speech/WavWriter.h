#pragma once

#include "speech/SampleSink.h"

#include <QByteArray>
#include <QString>

namespace lectorix {

// Streams samples into a 22,050 Hz 16-bit mono PCM WAV file. The header is
// written first with no data and again with the real lengths by finish(), so
// a file that was never finished fails WavFileIsWhole.
class WavWriter : public SampleSink {
public:
    // Creates the file anew: whatever holds the name, a planted symbolic link
    // included, goes first, so nothing is ever written through a link. Throws
    // AppError with the system's reason.
    explicit WavWriter(const QString& path);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Returns false once the file cannot take more; error() tells why.
    bool take(const short* samples, int count) override;

    // Writes what is left and the real lengths, and closes the file. Throws
    // AppError with the first failure.
    void finish();

    // Why take() refused, or "".
    const QString& error() const { return m_error; }

private:
    QString cannotWrite(int error) const;
    int writeBlock();
    int writeHeader();

    QString m_path;
    int m_fd = -1;
    QByteArray m_block;
    qint64 m_dataBytes = 0;
    QString m_error;
};

}  // namespace lectorix
