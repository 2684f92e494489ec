#pragma once

#include <QString>

namespace lectorix {

// The private per-user folder for working files: $TEMP, else $TMPDIR, else
// /tmp, plus "lectorix-<uid>", mode 0700. Read afresh at every call; while a
// batch of this process works in a private folder (WorkFolderClaim), that
// folder. Throws AppError when it cannot be made, is a symbolic link or
// belongs to another user.
QString WorkFolder();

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
// conversions never share a working file. That folder goes with the hold.
class WorkFolderClaim {
public:
    // Throws AppError when neither can be had.
    WorkFolderClaim();
    ~WorkFolderClaim();
    WorkFolderClaim(const WorkFolderClaim&) = delete;
    WorkFolderClaim& operator=(const WorkFolderClaim&) = delete;

    // The private folder, or "" when the batch holds the work folder itself.
    const QString& privateFolder() const { return m_private; }

private:
    int m_lock = -1;
    QString m_private;
};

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
}  // namespace workfile

}  // namespace lectorix
