#include "speech/WavWriter.h"

#include "core/AppError.h"
#include "speech/WavHeader.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace lectorix {

namespace {

// Samples are written to the file in blocks of this size.
constexpr qsizetype kWriteBlockBytes = 64 * 1024;

constexpr qint64 kMaxWavDataBytes = 0xFFFFFFFFLL - (kWavHeaderBytes - 8);

// Writes all bytes at the offset, or at the file position when it is -1.
// Returns 0, or the system's error number.
int writeAll(int fd, const char* data, qsizetype size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t n =
            offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
        if (offset >= 0) offset += n;
    }
    return 0;
}

QByteArray header(qint64 dataBytes) {
    return PcmWavHeader(kSpeechSampleRate, 1, 16, quint32(dataBytes));
}

}  // namespace

WavWriter::WavWriter(const QString& path) : m_path(path) {
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) throw AppError(cannotWrite(errno));
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) throw AppError(cannotWrite(errno));
    const QByteArray empty = header(0);
    if (const int error = writeAll(m_fd, empty.constData(), empty.size())) {
        ::close(m_fd);
        throw AppError(cannotWrite(error));
    }
    m_block.reserve(kWriteBlockBytes);
}

WavWriter::~WavWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool WavWriter::take(const short* samples, int count) {
    const qint64 bytes = qint64(count) * 2;
    if (m_dataBytes + bytes > kMaxWavDataBytes) {
        m_error = QStringLiteral("The speech is too long for one WAV file.");
        return false;
    }
    const qsizetype at = m_block.size();
    m_block.resize(at + bytes);
    qToLittleEndian<qint16>(samples, count, m_block.data() + at);
    m_dataBytes += bytes;
    if (m_block.size() < kWriteBlockBytes) return true;
    if (const int error = writeBlock()) {
        m_error = cannotWrite(error);
        return false;
    }
    return true;
}

void WavWriter::finish() {
    if (!m_error.isEmpty()) throw AppError(m_error);
    int error = writeBlock();
    if (!error) error = writeHeader();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) throw AppError(cannotWrite(error));
}

QString WavWriter::cannotWrite(int error) const {
    return QStringLiteral("Cannot write the file %1: %2").arg(m_path, SystemErrorText(error));
}

int WavWriter::writeBlock() {
    const int error = writeAll(m_fd, m_block.constData(), m_block.size());
    m_block.clear();
    return error;
}

// The real lengths, over the header written first.
int WavWriter::writeHeader() {
    const QByteArray h = header(m_dataBytes);
    return writeAll(m_fd, h.constData(), h.size(), 0);
}

}  // namespace lectorix
