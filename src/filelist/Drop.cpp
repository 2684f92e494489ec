/*
 * Turns a drop into list rows: each dropped folder is walked with AppendFilesOfTree and the
 * pattern "*.*", which matches every name, and any other path is appended unchecked.
 */
#include "filelist/Drop.h"

#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/FileRows.h"
#include "core/Paths.h"
#include "filelist/AddFolder.h"

namespace lectorix {

void DropPaths(FileRows& rows, const QStringList& paths, Dialogs& dialogs) {
    StepRunner run(dialogs, QStringLiteral("Form1"), QStringLiteral("ListView1_OLEDragDrop"));
    for (const QString& path : paths) {
        run.step(1, [&] {
            const int attributes = FileAttributes(path);
            // Attributes that cannot be read (-1) have every bit set, so -1 is ruled out before
            // the directory bit is tested; such a path is listed as a file.
            if (PathExists(path) && attributes != -1 && (attributes & kAttrDirectory))
                AppendFilesOfTree(rows, path, QStringLiteral("*.*"), &dialogs);
            else
                rows.append(path);
        });
    }
}

}  // namespace lectorix
