#include "pipeline/OutputNaming.h"

#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/WorkFolder.h"

#include <QFileInfo>

namespace lectorix {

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

QString ShellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString JoinScriptLine(int chunks, const QString& outputMp3, const QString& folder) {
    const QString dir = folder.isEmpty() ? WorkFolder() : folder;
    QString line = QStringLiteral("cat");
    for (int j = 1; j <= chunks; ++j)
        line += u' ' + ShellQuote(ChunkFileIn(dir, j, QStringLiteral(".mp3")));
    return line + QStringLiteral(" > ") + ShellQuote(outputMp3);
}

ProcessResult JoinChunkMp3s(int chunks, const QString& outputMp3, const RunOptions& run,
                            const QString& folder) {
    const QString dir = folder.isEmpty() ? WorkFolder() : folder;
    const QString script = dir + u'/' + workfile::kJoinScript;
    qint64 expected = 0;
    for (int j = 1; j <= chunks; ++j)
        expected += QFileInfo(ChunkFileIn(dir, j, QStringLiteral(".mp3"))).size();
    WriteTextFile(JoinScriptLine(chunks, outputMp3, dir), script);
    ProcessResult result = RunProcess(QStringLiteral("/bin/sh"), {script}, run);
    RemoveFile(script);
    for (int j = 1; j <= chunks; ++j) RemoveFile(ChunkFileIn(dir, j, QStringLiteral(".mp3")));
    // A full disk can cut the output short without every shell saying so.
    if (result.ok() && QFileInfo(outputMp3).size() != expected) {
        result.code = 1;
        result.errorTail += QStringLiteral("\nthe joined MP3 is incomplete");
    }
    return result;
}

}  // namespace lectorix
