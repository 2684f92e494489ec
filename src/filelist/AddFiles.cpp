#include "filelist/AddFiles.h"

#include <QFileInfo>

#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/FileRows.h"
#include "core/Paths.h"

namespace lectorix {

namespace {

constexpr QChar kNul = QChar(0);

// The folder as the dialog names it: a root keeps its separator, any other
// folder has none.
QString dialogFolder(const QString& path) {
    QString folder = GetFolderPart(path);
    if (folder.size() > 1 && folder.endsWith(kSeparator)) folder.chop(1);
    return folder;
}

}  // namespace

QString SelectionText(const QStringList& paths) {
    if (paths.isEmpty()) return {};
    if (paths.size() == 1) return paths.first();
    QString text = dialogFolder(paths.first());
    for (const QString& path : paths) text += kNul + GetFileName(path);
    return text;
}

bool AddFilesByDialog(FileRows& rows, Dialogs& dialogs, QString& folder) {
    StepRunner run(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton1_Click"));
    QStringList chosen;
    run.step(1, [&] { chosen = dialogs.openFiles(kAddFilesTitle, kAddFilesFilter, folder); });
    if (!chosen.isEmpty()) folder = QFileInfo(chosen.first()).absolutePath();
    if (SelectionText(chosen).size() > kSelectionLimit) {
        dialogs.message(kTooManyFilesMessage);
        return false;
    }
    // The dialog already gives full paths. Rebuilding them from the first
    // file's folder would misplace files picked from several folders at
    // once, which some desktop dialogs allow (a "Recent" view).
    QStringList paths;
    run.step(2, [&] {
        if (chosen.size() == 1) {
            paths = chosen;
            return;
        }
        for (const QString& path : chosen) paths << FixDoubleBackslashes(path);
    });
    run.step(3, [&] {
        for (const QString& path : paths) rows.append(path);
    });
    return true;
}

}  // namespace lectorix
