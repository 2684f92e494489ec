/*
 * Builds the paths of the program's MP3 outputs, the names of per-chapter MP3 files, and the shell
 * job that joins chunk MP3s. Naming helpers are pure string work on the chosen SaveTarget.
 * JoinWork runs in two steps: prepare() sums the bytes the output should end with and writes a
 * one-line script for /bin/sh. check() then removes the script and the parts, and accepts the run
 * only when the output's size matches that sum.
 */
#include "pipeline/OutputNaming.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/WorkFolder.h"
#include "pipeline/DocumentTitle.h"
#include "pipeline/Extraction.h"

#include <QFileInfo>

namespace lectorix {

// toFolder is tested first, so it wins when both options are set; with neither, the provisional
// path in the source's short-path folder is kept.
QString OutputMp3ForSource(const QString& source, const SaveTarget& target) {
    const QString base = RemoveExtension(GetFileName(source));
    const QString provisional =
        GetShortPath(GetFolderPart(source)) + kSeparator + base + QStringLiteral(".mp3");
    QString out = provisional;
    if (target.toFolder)
        out = target.folder + kSeparator + GetFileName(provisional);
    else if (target.besideSource)
        out = GetFolderPart(source) + kSeparator + GetFileName(provisional);
    return FixDoubleBackslashes(out);
}

QString JoinedMp3Path(const QString& lastSource, const SaveTarget& target) {
    // With neither option chosen the joined file goes beside the last PDF,
    // as each PDF's own MP3 would.
    const QString folder = target.toFolder ? target.folder : GetFolderPart(lastSource);
    return FixDoubleBackslashes(folder + kSeparator + kJoinedMp3Name);
}

QString ChapterFolderFor(const QString& outputMp3) {
    // The test ignores case, so "Book.MP3" also gives "Book"; any other name is used as it stands.
    return outputMp3.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive) ? outputMp3.chopped(4)
                                                                           : outputMp3;
}

QString ChapterFileName(int number, int count, const QString& title) {
    QString name;
    // Separators become "-", ":" becomes " -" and '"' becomes "'", so "A: B/C" reads "A - B-C";
    // the other refused characters are dropped.
    for (const QChar c : PlainLine(title)) {
        switch (c.unicode()) {
            case u'/':
            case u'\\':
            case u'|':
                name += u'-';
                break;
            case u':':
                name += QStringLiteral(" -");
                break;
            case u'"':
                name += u'\'';
                break;
            case u'*':
            case u'?':
            case u'<':
            case u'>':
                break;
            default:
                name += c;
        }
    }
    name = name.simplified();
    // A title reduced to punctuation or spaces, or left empty, falls back to the chapter's number.
    if (!HoldsLetterOrDigit(name)) name = QStringLiteral("Chapter %1").arg(number);
    // With count 150 and number 7 this gives three digits, "007 - "; taking number into the max
    // keeps it whole if it exceeds count.
    const int digits = std::max(2, int(QString::number(std::max(count, number)).size()));
    const QString prefix = QStringLiteral("%1 - ").arg(number, digits, 10, QChar(u'0'));
    const QString suffix = QStringLiteral(".mp3");
    // For "07 - " (5 bytes) and ".mp3" (4 bytes), the title gets 120 - 9 = 111 bytes.
    const qsizetype room = kChapterFileNameBytes - prefix.toUtf8().size() - suffix.toUtf8().size();
    if (name.toUtf8().size() > room) {
        qsizetype bytes = 0;
        qsizetype keep = 0;
        // The loop counts UTF-8 bytes one character at a time and stops before the one that would
        // pass room, so no multibyte letter is split.
        for (qsizetype i = 0; i < name.size();) {
            // A letter outside the first plane is two halves, kept or cut together.
            const qsizetype units = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
            const qsizetype size = name.mid(i, units).toUtf8().size();
            if (bytes + size > room) break;
            bytes += size;
            i += units;
            keep = i;
        }
        // trimmed() drops a space left at the end by the cut.
        name = name.left(keep).trimmed();
    }
    return prefix + name + suffix;
}

QString ShellQuote(const QString& text) {
    QString quoted = text;
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString JoinScriptLine(int chunks, const QString& outputMp3, const QString& folder) {
    const QString dir = folder.isEmpty() ? WorkFolder() : folder;
    QStringList parts;
    // Chunks are numbered from 1, so chunks of 0 gives a line with no inputs, which truncates the
    // output.
    for (int j = 1; j <= chunks; ++j) parts << ChunkFileIn(dir, j, QStringLiteral(".mp3"));
    return JoinScriptLine(parts, outputMp3, false);
}

QString JoinScriptLine(const QStringList& parts, const QString& outputMp3, bool append) {
    // exec: cat takes the shell's place, and with it the death signal that
    // ends it with the program.
    QString line = QStringLiteral("exec cat");
    for (const QString& part : parts) line += u' ' + ShellQuote(part);
    return line + (append ? QStringLiteral(" >> ") : QStringLiteral(" > ")) + ShellQuote(outputMp3);
}

JoinWork::JoinWork(int chunks, QString outputMp3, QString folder)
    : m_output(std::move(outputMp3)), m_folder(std::move(folder)) {
    // An empty folder means the work folder, for the script as for the chunk paths.
    if (m_folder.isEmpty()) m_folder = WorkFolder();
    for (int j = 1; j <= chunks; ++j) m_parts << ChunkFileIn(m_folder, j, QStringLiteral(".mp3"));
}

JoinWork::JoinWork(QStringList parts, QString outputMp3, QString folder)
    : m_parts(std::move(parts)),
      m_append(true),
      m_output(std::move(outputMp3)),
      m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) m_folder = WorkFolder();
}

void JoinWork::removeWorkingFiles() {
    RemoveFile(m_folder + u'/' + workfile::kJoinScript);
    for (const QString& part : std::as_const(m_parts)) RemoveFile(part);
}

Outcome JoinWork::prepare(Command& command) {
    const QString script = m_folder + u'/' + workfile::kJoinScript;
    // In append mode the output's current size counts toward the expected total, never below zero.
    m_expected = m_append ? std::max<qint64>(0, QFileInfo(m_output).size()) : 0;
    for (const QString& part : std::as_const(m_parts)) m_expected += QFileInfo(part).size();
    try {
        // A failure to write the script is turned into a failed outcome instead of an exception.
        WriteTextFile(JoinScriptLine(m_parts, m_output, m_append), script);
    } catch (const AppError& e) {
        return Outcome::failed(e.description());
    }
    command = {QStringLiteral("/bin/sh"), {script}};
    return Outcome::done();
}

Outcome JoinWork::check(const ProcessResult& run) {
    // The working files go before any test, so they are removed on success and on failure alike.
    removeWorkingFiles();
    if (!run.ok()) return run.outcome(what());
    // A full disk can cut the output short without every shell saying so.
    if (QFileInfo(m_output).size() != m_expected)
        return Outcome::failed(what() + QStringLiteral(" failed: the joined MP3 is incomplete"));
    return Outcome::done();
}

}  // namespace lectorix
