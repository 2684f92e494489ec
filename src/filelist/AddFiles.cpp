#include "filelist/AddFiles.h"

#include "filelist/FileRows.h"
#include "pipeline/Dialogs.h"
#include "pipeline/ErrorReport.h"
#include "pipeline/PathUtils.h"

namespace lectorix {

namespace {

constexpr QChar kNul = QChar(0);

// The folder as the dialog names it: a root keeps its separator, any other
// folder has none.
QString dialogFolder(const QString& path) {
    QString folder = GetFolderPart(path);
    if (folder.size() > 1 && folder.endsWith(kSeparator))
        folder.chop(1);
    return folder;
}

}  // namespace

QString SelectionText(const QStringList& paths) {
    if (paths.isEmpty())
        return {};
    if (paths.size() == 1)
        return paths.first();
    QString text = dialogFolder(paths.first());
    for (const QString& path : paths)
        text += kNul + GetFileName(path);
    return text;
}

QStringList SelectedPaths(const QString& selection) {
    if (selection.isEmpty())
        return {};
    const QStringList parts = selection.split(kNul);
    if (parts.size() == 1)
        return parts;
    const QString& folder = parts.first();
    // A root folder already ends with the separator; a second one would read
    // as the start of a network path and survive the clean-up.
    const QString prefix = folder.endsWith(kSeparator) ? folder : folder + kSeparator;
    QStringList paths;
    for (qsizetype i = 1; i < parts.size(); ++i)
        paths << FixDoubleBackslashes(prefix + parts[i]);
    return paths;
}

bool AddFilesByDialog(FileRows& rows, Dialogs& dialogs) {
    StepRunner run(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton1_Click"));
    QString selection;
    run.step(
        1, [&] { selection = SelectionText(dialogs.openFiles(kAddFilesTitle, kAddFilesFilter)); });
    if (selection.size() > kSelectionLimit) {
        dialogs.message(kTooManyFilesMessage);
        return false;
    }
    QStringList paths;
    run.step(2, [&] { paths = SelectedPaths(selection); });
    run.step(3, [&] {
        for (const QString& path : paths)
            rows.append(path);
    });
    return true;
}

}  // namespace lectorix
