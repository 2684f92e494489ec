#pragma once

#include "core/AppError.h"

#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace lectorix {

class Dialogs;
class ProgressBar;

enum class ExtractMode { EachPdf, AllPdfs };

// How an extraction step went. A failure carries a short reason that the end
// message shows after the file's name.
struct ExtractOutcome {
    bool ok = false;
    QString reason;
};

struct ExtractRequest {
    QString source;  // full path of the PDF
    ExtractMode mode = ExtractMode::EachPdf;
    bool askPassword = false;  // ask for the PDF's password first
    Dialogs* dialogs = nullptr;
    ProgressBar* bar = nullptr;
    int listCount = 0;   // files in the batch, for the bar's creeping
    QString workFolder;  // where the working files go; empty: WorkFolder()
    // Leave out running headers, footers and page numbers and let the pages
    // flow together (CleanUpPages); off, the text is pdftotext's own.
    bool cleanUp = false;
    // Reads the pages of pdftotext's text that hold no letter or digit some
    // other way (OCR), given the PDF it came from and the text; runs before
    // the clean-up. An outcome that is ok may carry the reason to give if
    // the text still holds nothing readable. Unset: such pages stay empty.
    std::function<ExtractOutcome(const QString& pdf, const QString& textFile)> readScans;
};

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
// pdftotext reads it.
QString DecryptedCopyPath(ExtractMode mode, const QString& folder = {});

QString PasswordPrompt(const QString& source);
inline const QString kPasswordTitle = QStringLiteral("Input Password");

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

// Copies the source to the mode's work copy and has the pdftotext copy in the
// work folder write its text next to it. With `askPassword` the password box
// comes first; a given password (the owner's or the user's) goes to qpdf on
// its standard input, and pdftotext reads the decrypted copy, which is removed
// right after. Stale working files are removed first, so a failed step never
// lets an earlier file's text stand in for this one; a failed step leaves no
// text file. The text must hold a letter or digit.
ExtractOutcome ExtractPdfText(const ExtractRequest& request);

// All-PDFs mode, after ExtractPdfText: appends the text of "output1.txt" and
// CR LF to the combined text and removes the per-file working files. A text
// without a letter or digit is not appended. Fails when there was no text file.
ExtractOutcome AppendExtractedText(QIODevice& combined, const QString& folder = {});

}  // namespace lectorix
