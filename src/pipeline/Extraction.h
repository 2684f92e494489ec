#pragma once

#include <QString>

class QIODevice;

namespace lectorix {

class Dialogs;
class ProgressBar;

enum class ExtractMode { EachPdf, AllPdfs };

struct ExtractRequest {
    QString source;          // full path of the PDF
    ExtractMode mode = ExtractMode::EachPdf;
    bool askPassword = false;  // ask for an owner password first
    Dialogs* dialogs = nullptr;
    ProgressBar* bar = nullptr;
    int listCount = 0;       // files in the batch, for the bar's creeping
    QString workFolder;      // where the working files go; empty: WorkFolder()
};

// How an extraction went: the text is there, or why not.
struct ExtractOutcome {
    bool ok = false;
    QString reason;
};

// The work copy and the text pdftotext writes for it, for the mode.
// An empty folder stands for WorkFolder().
QString WorkCopyPath(ExtractMode mode, const QString& folder = {});
QString ExtractedTextPath(ExtractMode mode, const QString& folder = {});

QString PasswordPrompt(const QString& source);
inline const QString kPasswordTitle = QStringLiteral("Input Password");

// The arguments given to pdftotext; the password is its own argument.
QStringList PdftotextArguments(const QString& workCopy, const QString& password);

// Copies the source to the mode's work copy and has the pdftotext copy in the
// work folder write its text next to it; waits up to a second for the text
// file. Stale working files are removed first, so a failed copy never lets an
// earlier file's text stand in for this one. Returns whether the text exists.
ExtractOutcome ExtractPdfText(const ExtractRequest& request);

// All-PDFs mode, after ExtractPdfText: appends the text of "output1.txt" and
// CR LF to the combined text (nothing for an empty text) and removes the
// per-file working files. Returns false when there was no text file.
ExtractOutcome AppendExtractedText(QIODevice& combined, const QString& folder = {});

}  // namespace lectorix
