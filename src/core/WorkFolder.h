#pragma once

#include <QString>

namespace lectorix {

// The private per-user folder for working files: $TEMP, else $TMPDIR, else
// /tmp, plus "lectorix-<uid>", mode 0700. Read afresh at every call; while a
// batch of this process works in a private folder (WorkFolderClaim), that
// folder. Throws AppError when it cannot be made, is a symbolic link or
// belongs to another user. A folder that others can write to is closed and
// emptied first: nothing in it can be trusted.
QString WorkFolder();

// The message for a work folder that held another user's entries or was open
// to others, and could not be emptied.
QString UntrustedWorkFolderMessage(const QString& folder, const QString& reason);

// This process's own folder for its tool copies, "tools-XXXXXX" inside the
// shared work folder. It is held (flock) while the process lives, so another
// process never removes it, and a later one removes it once its owner is
// gone. Made on first use, when the work folder is checked: entries of another
// user, or a subfolder others can write to, get the folder emptied. Throws
// AppError when it cannot be made or the work folder cannot be trusted.
QString ToolFolder();
// Removes the file from this process's tool folder (RemoveFile), then the
// folder itself once nothing is left in it. Makes no folder.
void RemoveFromToolFolder(const QString& name);

// WorkFolder() + "/" + name.
QString WorkFile(const QString& name);

// A numbered working file: "output" + number formatted "000" + extension.
QString ChunkFileName(int number, const QString& extension);
QString ChunkFile(int number, const QString& extension);
// The same, in another folder.
QString ChunkFileIn(const QString& folder, int number, const QString& extension);

// A batch's hold on the work folder for its whole run. The first batch takes
// the work folder itself; a batch started while another process holds it
// (a second lectorix-cli, or the window and the command line at once) works
// in a private folder inside it instead, which WorkFolder() then names, so two
// conversions never share a working file. That folder goes with the hold, as
// do the working files and job folders of a batch that held the work folder
// itself. Taking the hold removes what ended runs left (RemoveLeftoversOfEndedRuns).
class WorkFolderClaim {
public:
    // Checks the work folder as ToolFolder() does. Throws AppError when
    // neither can be had, or the work folder cannot be trusted.
    WorkFolderClaim();
    ~WorkFolderClaim();
    WorkFolderClaim(const WorkFolderClaim&) = delete;
    WorkFolderClaim& operator=(const WorkFolderClaim&) = delete;

    // The private folder, or "" when the batch holds the work folder itself.
    const QString& privateFolder() const { return m_private; }

private:
    int m_lock = -1;
    QString m_shared;
    QString m_private;
};

// Removes what runs of this user that ended without tidying up (killed)
// left in the work folder: the working files and job folders of a batch
// that held the work folder itself, when no batch holds it now, and the run
// and tool folders that nobody holds any more. What live runs hold stays.
// Both programs call it at start-up. Does nothing where there is no work
// folder, or one that cannot be trusted; never throws.
void RemoveLeftoversOfEndedRuns();

// Whether a file of that name in a work folder holds a document or is made
// from one: the copies, texts, page images, chunk files and outputs of a
// conversion ("output..."), the join script, the space probe, the OCR models'
// listing.
bool IsWorkingFileName(const QString& name);
// Removes the working files (IsWorkingFileName) of the folder, never
// following a link; folders and the tool copies stay.
void ClearWorkingFiles(const QString& folder);

// The folder where one of several conversions running at once keeps its
// working files, under the same names: the work folder itself for slot 0,
// a private subfolder "job<slot>" for the others.
QString JobFolder(int slot);

namespace workfile {
inline const QString kPdftotext = QStringLiteral("pdftotext");
inline const QString kLame = QStringLiteral("lame");
inline const QString kOutputPdf = QStringLiteral("output.pdf");
inline const QString kOutputTxt = QStringLiteral("output.txt");
inline const QString kOutput1Pdf = QStringLiteral("output1.pdf");
inline const QString kOutput1Txt = QStringLiteral("output1.txt");
inline const QString kJoinScript = QStringLiteral("JoinMP3.sh");
inline const QString kBatchLock = QStringLiteral("batch.lock");
inline const QString kSpaceProbe = QStringLiteral("space.probe");
inline const QString kOcrModels = QStringLiteral("ocr-models.txt");
}  // namespace workfile

}  // namespace lectorix
