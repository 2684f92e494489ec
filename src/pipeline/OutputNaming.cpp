#include "pipeline/OutputNaming.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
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
    // exec: cat takes the shell's place, and with it the death signal that
    // ends it with the program.
    QString line = QStringLiteral("exec cat");
    for (int j = 1; j <= chunks; ++j)
        line += u' ' + ShellQuote(ChunkFileIn(dir, j, QStringLiteral(".mp3")));
    return line + QStringLiteral(" > ") + ShellQuote(outputMp3);
}

JoinWork::JoinWork(int chunks, QString outputMp3, QString folder)
    : m_chunks(chunks), m_output(std::move(outputMp3)), m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) m_folder = WorkFolder();
}

JoinWork::~JoinWork() {
    removeWorkingFiles();
}

void JoinWork::removeWorkingFiles() {
    RemoveFile(m_folder + u'/' + workfile::kJoinScript);
    for (int j = 1; j <= m_chunks; ++j)
        RemoveFile(ChunkFileIn(m_folder, j, QStringLiteral(".mp3")));
}

Outcome JoinWork::prepare(Command& command) {
    const QString script = m_folder + u'/' + workfile::kJoinScript;
    m_expected = 0;
    for (int j = 1; j <= m_chunks; ++j)
        m_expected += QFileInfo(ChunkFileIn(m_folder, j, QStringLiteral(".mp3"))).size();
    try {
        WriteTextFile(JoinScriptLine(m_chunks, m_output, m_folder), script);
    } catch (const AppError& e) {
        return Outcome::failed(e.description());
    }
    command = {QStringLiteral("/bin/sh"), {script}};
    return Outcome::done();
}

Outcome JoinWork::check(const ProcessResult& run) {
    removeWorkingFiles();
    if (!run.ok()) return run.outcome(what());
    // A full disk can cut the output short without every shell saying so.
    if (QFileInfo(m_output).size() != m_expected)
        return Outcome::failed(what() + QStringLiteral(" failed: the joined MP3 is incomplete"));
    return Outcome::done();
}

}  // namespace lectorix
