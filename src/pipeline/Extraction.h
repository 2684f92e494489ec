#pragma once

#include "core/AppError.h"
#include "core/Outcome.h"
#include "pipeline/WorkQueue.h"

#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace lectorix {

enum class ExtractMode { EachPdf, AllPdfs };

namespace extraction {
inline const QString kNoReadableText = QStringLiteral("no readable text (a scanned or empty PDF?)");
inline const QString kWrongPassword = QStringLiteral("wrong password");
inline const QString kPasswordNeeded =
    QStringLiteral("password-protected (use the password option)");
inline const QString kNotAPdf = QStringLiteral("not a PDF file");
inline const QString kNoSpaceLeft = WriteFailureReason(ENOSPC);
}  // namespace extraction

// The work copy and the text pdftotext writes for it, for the mode.
// An empty folder stands for WorkFolder().
QString WorkCopyPath(ExtractMode mode, const QString& folder = {});
QString ExtractedTextPath(ExtractMode mode, const QString& folder = {});
// The decrypted copy of a password-protected work copy; it lives only while
// the PDF's pages are read (pdftotext, OCR, where the lines stand), and goes
// with the document's other working files.
QString DecryptedCopyPath(ExtractMode mode, const QString& folder = {});

QString PasswordPrompt(const QString& source);
inline const QString kPasswordTitle = QStringLiteral("Input Password");
// The main window's password check box: while it is ticked, the password of
// every PDF is asked.
inline const QString kPasswordOptionCaption =
    QStringLiteral("Prompt for password because PDF files are password protected");
// How many times a PDF's password is asked while the answer is wrong.
inline constexpr int kPasswordTries = 3;

// Whether pdftotext refused the PDF for want of its password (the user's,
// which opens it).
bool RefusedForPassword(const ProcessResult& run);

// The arguments given to pdftotext. A password never is one: qpdf reads it
// from a pipe and pdftotext gets a decrypted copy.
QStringList PdftotextArguments(const QString& pdf, const QString& textFile);
// The arguments given to qpdf to decrypt `pdf` into `decrypted`; the password
// goes to its standard input.
QStringList QpdfDecryptArguments(const QString& pdf, const QString& decrypted);

// Whether the text holds a letter or digit of any script.
bool HoldsLetterOrDigit(QStringView text);

// Whether the text file (UTF-8, as pdftotext writes it) holds at least one
// letter or digit of any script. Read in blocks, up to the first one; false
// when the file cannot be read. pdftotext gives a scanned page a lone form
// feed, so this, not the size, tells a text from a scan.
bool HoldsReadableText(const QString& textFile);

// Whether the folder's file system is full. pdftotext, qpdf and pdftoppm say
// nothing when the disk fills up: they leave a file cut short and exit 0. A
// block that cannot be written there tells.
bool NoSpaceLeft(const QString& folder);

// A system error while reading the source, and while writing into the work
// folder, as reasons named by the system's own text.
QString ReadErrorReason(int error);
QString WriteErrorReason(int error);

// The extraction of one PDF, in two steps around the password box: the
// copy (checked to be a PDF), then the text.

// Copies the source to the mode's work copy, whole or not at all, and checks
// that it is a PDF. Stale working files of the mode go first, so a failed
// step never lets an earlier file's text stand in for this one.
Outcome CopyToWorkCopy(const QString& source, ExtractMode mode, const QString& folder);

struct TextRequest {
    ExtractMode mode = ExtractMode::EachPdf;
    QString folder;              // where the work copy is and the text goes
    QString pdftotext;           // the tool's path
    QString qpdf;                // needed only with a password; "" when not installed
    bool passwordAsked = false;  // the user was asked (a refusal is then a wrong password)
    QString password;            // the owner's or the user's; "" for none
    int group = 0;               // the work's group on the queue
};

// Has pdftotext write the work copy's text next to it, through the queue.
// A given password goes to qpdf on its standard input and pdftotext reads the
// decrypted copy, which its caller removes once the pages are read. `done`
// runs once from the event loop; a failure leaves no text file. The text is
// not judged here.
void ReadPdfText(const TextRequest& request, WorkQueue& queue, std::function<void(Outcome)> done);

// Leaves out running headers, footers and page numbers and lets the pages
// flow together (CleanUpPages), in place: the text is replaced whole or left
// as it was.
Outcome CleanUpExtractedText(const QString& textFile);

// Whether the text holds anything to read: done, or failed with `reason`
// (kNoReadableText when empty).
Outcome CheckReadableText(const QString& textFile, const QString& reason = {});

// All-PDFs mode, after the text of "output1.txt" is read and cleaned: appends
// it and CR LF to the combined text and removes the per-file working files. A
// text without a letter or digit is not appended. Fails when there was no
// text file.
Outcome AppendExtractedText(QIODevice& combined, const QString& folder = {});

}  // namespace lectorix
