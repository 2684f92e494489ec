#include "speech/Segmenter.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "speech/SampleSink.h"

#include <QFile>
#include <QTextStream>

#include <array>
#include <optional>

#include <unistd.h>
#include <cerrno>

namespace lectorix {

namespace {

constexpr std::array<bool, 128> keptAscii() {
    std::array<bool, 128> keep{};
    for (int c = '0'; c <= '9'; ++c) keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) keep[c] = true;
    for (char c : {' ', '.', ',', '?', '!', ';'}) keep[static_cast<unsigned char>(c)] = true;
    keep[kSpeechMark] = true;
    return keep;
}
constexpr auto kKept = keptAscii();

// Replaces every occurrence of `c` by `commas` commas and `c` (before), or
// `c` and the commas (after), in one pass that never rescans its own output.
void insertCommas(QString& s, QChar c, int commas, bool before) {
    if (commas <= 0 || !s.contains(c)) return;
    const QString run(commas, u',');
    s.replace(c, before ? run + c : c + run);
}

// Writes one chunk file through a buffer of its own, so that a failed write
// (a full disk) is seen with the system's reason rather than lost in a
// buffer that is flushed later.
class ChunkWriter {
public:
    explicit ChunkWriter(const QString& path) : m_path(path), m_fd(create(path)) {
        m_buffer.reserve(kBufferBytes);
    }
    ~ChunkWriter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void writeLine(const QString& line) {
        m_buffer += line.toUtf8();
        m_buffer += '\n';
        if (m_buffer.size() >= kBufferBytes) flush();
    }
    // Writes what is buffered and closes the file; throws on failure.
    void finish() {
        flush();
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) fail(errno);
    }

private:
    static constexpr qsizetype kBufferBytes = 64 * 1024;

    // Whatever had the name (an earlier text's chunk, a planted link) goes first.
    static int create(const QString& path) {
        ::unlink(NativePath(path).constData());
        return CreateExclusive(path, 0600);
    }

    void flush() {
        const char* data = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(n < 0 ? errno : ENOSPC);
            data += n;
            left -= n;
        }
        m_buffer.clear();
    }
    [[noreturn]] void fail(int error) { throw AppError(WriteFailureReason(error)); }

    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
};

}  // namespace

ChunkLimits ChunkLimitsForRate(int rate) {
    if (rate >= 0) return {1300, 500 * 1024};
    return {1300 + 125 * rate, (500 + 45 * rate) * 1024};
}

QString CleanTextForSpeech(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u < 128 && !kKept[u]) ch = u' ';
    }
    return out;
}

QString PrepareLineForSpeech(const QString& line, const PauseCounts& pauses) {
    QString s = line;
    s.remove(QStringLiteral("&#xa0;"));
    s = CleanTextForSpeech(s.toLower());
    if (pauses.period > 0) {
        insertCommas(s, u'.', pauses.period, true);
        insertCommas(s, u'!', pauses.period, true);
        insertCommas(s, u'?', pauses.period, true);
    }
    insertCommas(s, u',', pauses.comma, true);
    insertCommas(s, u' ', pauses.space, true);
    if (pauses.number > 0)
        for (char16_t d = u'0'; d <= u'9'; ++d) insertCommas(s, QChar(d), pauses.number, false);
    return s;
}

QString ChunkPathFor(const QString& path, int number) {
    return RemoveExtension(path) + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) +
           QStringLiteral(".txt");
}

int CutTextFileFSO(const QString& path, const PauseCounts& pauses, int rate, Dialogs* dialogs,
                   QString* failure) {
    auto report = [&](const QString& why, int line) {
        if (failure)
            *failure = why;
        else if (dialogs)
            ErrorReport(*dialogs, why, QStringLiteral("Speak"), QStringLiteral("CutTextFileFSO"),
                        line);
    };
    const ChunkLimits limits = ChunkLimitsForRate(rate);

    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Cannot read %1: %2").arg(path, input.errorString()), 2);
        return 0;
    }
    QTextStream in(&input);
    in.setEncoding(QStringConverter::Utf8);

    int k = 1;
    int j = 1;
    qint64 characters = 0;
    std::optional<ChunkWriter> chunk;
    // A chunk that cannot be written whole would drop words from the book:
    // the first failure ends the cut, and no chunk stays.
    try {
        chunk.emplace(ChunkPathFor(path, k));
        QString raw;
        while (in.readLineInto(&raw)) {
            const QString line = PrepareLineForSpeech(raw, pauses);
            chunk->writeLine(line);
            characters += line.size();
            ++j;
            if (j >= limits.lines || characters >= limits.characters) {
                chunk->finish();
                ++k;
                chunk.emplace(ChunkPathFor(path, k));
                j = 1;
                characters = 0;
            }
        }
        chunk->finish();
    } catch (const AppError& e) {
        chunk.reset();
        for (int n = 1; n <= k; ++n) ::unlink(NativePath(ChunkPathFor(path, n)).constData());
        report(e.description(), 3);
        input.close();
        RemoveFile(path);
        return 0;
    }
    chunk.reset();
    input.close();
    RemoveFile(path);
    return k;
}

}  // namespace lectorix
