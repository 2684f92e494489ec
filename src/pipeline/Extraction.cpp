#include "pipeline/Extraction.h"

#include "pipeline/AppError.h"
#include "pipeline/Dialogs.h"
#include "pipeline/PathUtils.h"
#include "pipeline/ProcessRunner.h"
#include "pipeline/ProgressBar.h"
#include "pipeline/Tools.h"
#include "pipeline/WorkFolder.h"

#include <QFile>

namespace lectorix {

namespace {
QString inFolder(const QString& folder, const QString& name) {
    return (folder.isEmpty() ? WorkFolder() : folder) + u'/' + name;
}
}  // namespace

QString WorkCopyPath(ExtractMode mode, const QString& folder) {
    return inFolder(folder, mode == ExtractMode::EachPdf ? workfile::kOutputPdf : workfile::kOutput1Pdf);
}

QString ExtractedTextPath(ExtractMode mode, const QString& folder) {
    return inFolder(folder, mode == ExtractMode::EachPdf ? workfile::kOutputTxt : workfile::kOutput1Txt);
}

QString PasswordPrompt(const QString& source) {
    return QStringLiteral("Enter password for file (") + source + QStringLiteral("): ") +
           QStringLiteral("\r\n") +
           QStringLiteral("Note: Leave this box blank if file is not password protected");
}

QStringList PdftotextArguments(const QString& workCopy, const QString& password) {
    QStringList args;
    if (!password.isEmpty())
        args << QStringLiteral("-opw") << password;
    args << workCopy;
    return args;
}

ExtractOutcome ExtractPdfText(const ExtractRequest& request) {
    const QString workCopy = WorkCopyPath(request.mode, request.workFolder);
    const QString textFile = ExtractedTextPath(request.mode, request.workFolder);
    RemoveFile(workCopy);
    RemoveFile(textFile);

    CopyFileChecked(request.source, workCopy);
    Pause(0.1);

    QString password;
    if (request.askPassword && request.dialogs)
        password = request.dialogs->input(PasswordPrompt(request.source), kPasswordTitle, QString(),
                                          true);

    // Written afresh right before it runs: a copy is never trusted for long.
    if (!InstalledToolPath(Tool::Pdftotext).isEmpty())
        PrepareTool(Tool::Pdftotext);

    RunOptions run;
    run.bar = request.bar;
    if (request.bar) {
        run.prefix = request.bar->text();
        run.startValue = int(request.bar->value());
    }
    run.count = request.listCount;
    RunAndWait(WorkToolPath(Tool::Pdftotext), PdftotextArguments(workCopy, password), run);

    Pause(0.01);
    for (int pauses = 1; pauses < 100 && !PathExists(textFile); ++pauses)
        Pause(0.01);
    if (PathExists(textFile))
        return {true, {}};
    return {false, QStringLiteral("no text could be extracted")};
}

ExtractOutcome AppendExtractedText(QIODevice& combined, const QString& folder) {
    const QString textFile = ExtractedTextPath(ExtractMode::AllPdfs, folder);
    if (!PathExists(textFile))
        return {false, QStringLiteral("no text could be extracted")};
    {
        QFile in(textFile);
        if (!in.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(textFile, in.errorString()));
        // Copied in blocks so that a whole book is never held in memory.
        bool any = false;
        char buffer[64 * 1024];
        for (;;) {
            const qint64 got = in.read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            any = true;
            if (combined.write(buffer, got) != got)
                throw AppError(QStringLiteral("Cannot write the combined text: %1")
                                   .arg(combined.errorString()));
        }
        if (any && combined.write("\r\n", 2) != 2)
            throw AppError(QStringLiteral("Cannot write the combined text: %1")
                               .arg(combined.errorString()));
    }
    if (PathExists(textFile)) {
        RemoveFile(WorkCopyPath(ExtractMode::AllPdfs, folder));
        RemoveFile(textFile);
    }
    return {true, {}};
}

}  // namespace lectorix
