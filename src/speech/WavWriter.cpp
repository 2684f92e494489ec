/*
 * Streams 16-bit little-endian samples into a descriptor: PcmWriter buffers them in 64 KiB blocks,
 * counts every byte taken and keeps the first failure, so that take() refuses from then on.
 * WavWriter creates a private file, writes a zero-length header, and its finish() writes the last
 * block, then the real header at offset 0, then closes. RawWriter moves the real standard output
 * to a new descriptor and points descriptor 1 at standard error; finish() or the destructor puts
 * it back. Calls go take() any number of times, then finish() once.
 */
#include "speech/WavWriter.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "speech/WavHeader.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace lectorix {

namespace {

// Samples are written in blocks of this size.
constexpr qsizetype kWriteBlockBytes = 64 * 1024;

// The RIFF length is 32 bits and holds the data plus the 36 header bytes after its first 8, so the
// data may not exceed 0xFFFFFFFF - 36.
constexpr qint64 kMaxWavDataBytes = 0xFFFFFFFFLL - (kWavHeaderBytes - 8);

// Writes all bytes at the offset, or at the file position when it is -1.
// Returns 0, or the system's error number.
int writeAll(int fd, const char* data, qsizetype size, off_t offset = -1) {
    // Without an offset the bytes go at the file position; pwrite below leaves that position where
    // it was.
    if (offset < 0) return WriteAllBytes(fd, data, size);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write of nothing is taken as a full disk, so the loop cannot spin.
        if (n == 0) return ENOSPC;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

QByteArray header(qint64 dataBytes) {
    // The cast cannot cut the length: WavWriter's limit keeps it within 32 bits.
    return PcmWavHeader(kSpeechSampleRate, 1, 16, quint32(dataBytes));
}

int createWav(const QString& path, int* error) {
    // The speech of a document is the user's alone.
    return CreatePrivateFile(path, error);
}

}  // namespace

// --- PcmWriter ---------------------------------------------------------------

PcmWriter::PcmWriter(int fd, qint64 limit) : m_fd(fd), m_limit(limit) {
    m_block.reserve(kWriteBlockBytes);
}

PcmWriter::~PcmWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool PcmWriter::take(const short* samples, int count) {
    // Once a failure is kept, every later call refuses, so error() stays the first reason.
    if (!m_error.isEmpty()) return false;
    if (count <= 0) return true;
    const qint64 bytes = qint64(count) * 2;
    // The limit is checked before buffering: 100 samples are 200 bytes.
    if (m_dataBytes + bytes > m_limit) {
        m_error = tooLong();
        return false;
    }
    const qsizetype at = m_block.size();
    m_block.resize(at + bytes);
    qToLittleEndian<qint16>(samples, count, m_block.data() + at);
    // The count includes samples still buffered, so the header finish() writes covers them.
    m_dataBytes += bytes;
    if (m_block.size() < kWriteBlockBytes) return true;
    if (const int error = writeBlock()) {
        m_error = cannotWrite(error);
        m_errno = error;
        return false;
    }
    return true;
}

int PcmWriter::writeBlock() {
    const int error = writeAll(m_fd, m_block.constData(), m_block.size());
    // Emptied even on failure, so a failed block is not written twice.
    m_block.clear();
    return error;
}

int PcmWriter::release() {
    // Leaves -1 behind, so the destructor does not close the descriptor again.
    return std::exchange(m_fd, -1);
}

// --- WavWriter ---------------------------------------------------------------

WavWriter::WavWriter(const QString& path)
    : PcmWriter(
          [&] {
              // Opening in a lambda lets the constructor throw before PcmWriter is given a bad
              // descriptor.
              int error = 0;
              const int fd = createWav(path, &error);
              if (fd < 0)
                  throw AppError(QStringLiteral("Cannot write the file %1: %2")
                                     .arg(path, SystemErrorText(error)));
              return fd;
          }(),
          kMaxWavDataBytes),
      m_path(path) {
    // A placeholder, so that the samples start at byte 44.
    const QByteArray empty = header(0);
    if (const int error = writeAll(fd(), empty.constData(), empty.size()))
        throw AppError(cannotWrite(error));
}

void WavWriter::finish() {
    if (!error().isEmpty()) throw AppError(error());
    int error = writeBlock();
    // The header follows the last block, so its lengths include it.
    if (!error) error = writeHeader();
    const int fd = release();
    // A failure to close counts only when nothing failed before it.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) throw AppError(cannotWrite(error));
}

QString WavWriter::cannotWrite(int error) const {
    return QStringLiteral("Cannot write the file %1: %2").arg(m_path, SystemErrorText(error));
}

QString WavWriter::tooLong() const {
    return QStringLiteral("The speech is too long for one WAV file.");
}

// The real lengths, over the header written first.
int WavWriter::writeHeader() {
    const QByteArray h = header(dataBytes());
    return writeAll(fd(), h.constData(), h.size(), 0);
}

// --- RawWriter ---------------------------------------------------------------

RawWriter::RawWriter()
    : PcmWriter(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), std::numeric_limits<qint64>::max()) {
    // F_DUPFD_CLOEXEC keeps the samples' output at descriptor 3 or above, closed across exec; dup2
    // then sends descriptor 1 to standard error.
    if (fd() < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) throw AppError(cannotWrite(errno));
}

RawWriter::~RawWriter() {
    restore();
}

void PcmWriter::throwError() const {
    // m_errno holds the system error of a failed block write; EPIPE means the reader has closed
    // its end.
    if (m_errno == EPIPE) throw ReaderGoneError(m_error);
    throw AppError(m_error);
}

void RawWriter::finish() {
    if (!error().isEmpty()) {
        // Standard output goes back before the error is thrown.
        restore();
        throwError();
    }
    const int error = writeBlock();
    restore();
    if (error == EPIPE) throw ReaderGoneError(cannotWrite(error));
    if (error) throw AppError(cannotWrite(error));
}

QString RawWriter::cannotWrite(int error) const {
    if (error == EPIPE)
        return QStringLiteral(
            "Cannot write the speech to standard output: the program reading it has ended.");
    return QStringLiteral("Cannot write the speech to standard output: %1")
        .arg(WriteFailureReason(error));
}

// Never: a stream has no length to outgrow.
QString RawWriter::tooLong() const {
    return QStringLiteral("The speech is too long.");
}

// What went to standard output meanwhile is flushed to standard error, where
// it was sent, before the samples' reader gets standard output back.
void RawWriter::restore() {
    // finish() and the destructor both call this; the flag lets it run once.
    if (m_restored || fd() < 0) return;
    m_restored = true;
    // Text buffered by stdio is flushed while descriptor 1 still leads to standard error, so none
    // of it reaches the samples' reader.
    std::fflush(stdout);
    ::dup2(fd(), STDOUT_FILENO);
    ::close(release());
}

}  // namespace lectorix
