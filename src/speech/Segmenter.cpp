#include "speech/Segmenter.h"

#include "pipeline/AppError.h"
#include "pipeline/ErrorReport.h"
#include "pipeline/PathUtils.h"

#include <QFile>
#include <QTextStream>

#include <array>
#include <optional>

namespace lectorix {

namespace {

constexpr std::array<bool, 128> keptAscii() {
    std::array<bool, 128> keep{};
    for (int c = '0'; c <= '9'; ++c)
        keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        keep[c] = true;
    for (char c : {' ', '.', ',', '?', '!', ';'})
        keep[static_cast<unsigned char>(c)] = true;
    return keep;
}
constexpr auto kKept = keptAscii();

// Replaces every occurrence of `c` by `commas` commas and `c` (before), or
// `c` and the commas (after), in one pass that never rescans its own output.
void insertCommas(QString& s, QChar c, int commas, bool before) {
    if (commas <= 0 || !s.contains(c))
        return;
    const QString run(commas, u',');
    s.replace(c, before ? run + c : c + run);
}

class ChunkWriter {
public:
    explicit ChunkWriter(const QString& path) : m_path(path) { CreateWorkingFile(m_file, path); }
    void writeLine(const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (m_file.write(bytes) != bytes.size())
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(m_path, m_file.errorString()));
    }

private:
    QString m_path;
    QFile m_file;
};

}  // namespace

ChunkLimits ChunkLimitsForRate(int rate) {
    if (rate >= 0)
        return {1300, 500 * 1024};
    return {1300 + 125 * rate, (500 + 45 * rate) * 1024};
}

QString CleanTextForSpeech(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u < 128 && !kKept[u])
            ch = u' ';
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
        for (char16_t d = u'0'; d <= u'9'; ++d)
            insertCommas(s, QChar(d), pauses.number, false);
    return s;
}

QString ChunkPathFor(const QString& path, int number) {
    return RemoveExtension(path) + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) +
           QStringLiteral(".txt");
}

int CutTextFileFSO(const QString& path, const PauseCounts& pauses, int rate, Dialogs* dialogs) {
    auto report = [&](const QString& why, int line) {
        if (dialogs)
            ErrorReport(*dialogs, why, QStringLiteral("Speak"), QStringLiteral("CutTextFileFSO"), line);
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
    try {
        chunk.emplace(ChunkPathFor(path, k));
    } catch (const AppError& e) {
        report(e.description(), 2);
    }

    QString raw;
    while (in.readLineInto(&raw)) {
        const QString line = PrepareLineForSpeech(raw, pauses);
        try {
            if (chunk)
                chunk->writeLine(line);
        } catch (const AppError& e) {
            report(e.description(), 3);
        }
        characters += line.size();
        ++j;
        if (j >= limits.lines || characters >= limits.characters) {
            ++k;
            chunk.reset();
            try {
                chunk.emplace(ChunkPathFor(path, k));
            } catch (const AppError& e) {
                report(e.description(), 3);
            }
            j = 1;
            characters = 0;
        }
    }
    chunk.reset();
    input.close();
    RemoveFile(path);
    return k;
}

}  // namespace lectorix
