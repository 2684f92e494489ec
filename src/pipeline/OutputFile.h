#pragma once

#include "core/Outcome.h"

#include <QString>
#include <functional>

namespace lectorix {

// A result file written whole or not at all: the content goes into a hidden
// temporary file beside the final name, which replaces the final name only
// when it is complete. Until then an existing file of that name stays exactly
// as it was; a symbolic link at the final name is replaced, never written through.
// The temporary name is ".<name>.part-XXXXXX" with the name cut short, so any
// final name the file system takes works, and with the bytes that are not
// UTF-8 as "_"; for a folder whose name is not UTF-8, the temporary path goes
// through a link to the folder in this process's own folder (ToolFolder()):
// Qt's file classes and other programs can always be given temporaryPath().
class PendingOutput {
public:
    // Creates the temporary file (exclusively). Throws AppError with the
    // reason when the folder cannot take it. Temporary files of this name
    // left by a killed run (no longer held by anyone) are removed first.
    explicit PendingOutput(const QString& finalPath);
    // Removes the temporary file unless it was committed.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const QString& finalPath() const { return m_final; }
    // Where the writer writes: a path any program can be given.
    const QString& temporaryPath() const { return m_temp; }

    // Puts the temporary file in place of the final name; failed with the
    // reason it could not be (the temporary file is then removed).
    Outcome commit();
    void discard();

private:
    void release();

    QString m_final;
    QString m_temp;   // for the writers
    QString m_real;   // the file itself, for the rename
    QString m_link;   // the link to a folder named with bytes that are not UTF-8
    int m_hold = -1;  // held (flock) while pending, so that others can tell it from a leftover
    bool m_open = false;
};

// The file name a batch writes instead of `wanted` when `taken` says that name
// is already used: "doc.mp3" becomes "doc (2).mp3", "doc (3).mp3" and so on.
QString NumberedName(const QString& wanted, const std::function<bool(const QString&)>& taken);

}  // namespace lectorix
