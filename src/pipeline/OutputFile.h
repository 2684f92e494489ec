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

// A folder of result files written whole or not at all: the files go into a
// hidden temporary folder beside the final name, which takes the final name
// only when it is complete. An existing folder of that name is replaced
// then, as PendingOutput replaces a file, but only one that holds MP3 files
// alone (as one made this way does): a folder with anything else in it, or
// a file of that name, stays as it was and the commit fails with the reason.
// A symbolic link at the final name is replaced, never followed.
class PendingFolder {
public:
    // Creates the temporary folder. Throws AppError with the reason when the
    // folder above cannot take it. Temporary folders of this name left by a
    // killed run (no longer held by anyone) are removed first.
    explicit PendingFolder(const QString& finalPath);
    // Removes the temporary folder unless it was committed.
    ~PendingFolder();
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    const QString& finalPath() const { return m_final; }
    const QString& temporaryPath() const { return m_temp; }
    // Creates an empty file `name` in the temporary folder, with the
    // permissions any new file of the user gets; its path. Throws AppError.
    QString createFile(const QString& name);

    // Puts the temporary folder in place of the final name; failed with the
    // reason it could not be (the temporary folder is then removed).
    Outcome commit();
    void discard();

private:
    void release();

    QString m_final;
    QString m_temp;
    int m_hold = -1;  // the folder, held (flock) while pending
    bool m_open = false;
};

// The file name a batch writes instead of `wanted` when `taken` says that name
// is already used: "doc.mp3" becomes "doc (2).mp3", "doc (3).mp3" and so on.
QString NumberedName(const QString& wanted, const std::function<bool(const QString&)>& taken);

}  // namespace lectorix
