#include "pipeline/DocumentTitle.h"

#include "core/FileOps.h"
#include "core/Paths.h"
#include "pipeline/Extraction.h"

#include <QRegularExpression>

namespace lectorix {

namespace {

// A title names a book; past this it is a sentence or a pasted text.
constexpr qsizetype kLongestTitle = 200;

// What writers put into the Title when the author gave none.
bool isGeneratorDefault(const QString& title) {
    static const QRegularExpression kDefault(
        QStringLiteral(
            "^(?:"
            // Office suites and editors: "Untitled-1", "Untitled document", "Document1".
            "[\\[(]?untitled[\\])]?(?: (?:document|presentation|spreadsheet|drawing|form))?"
            "(?:[ _-]*\\d+)?"
            "|(?:document|dokument|documento)[ _-]*\\d*|(?:doc|book|sheet|presentation)\\d+"
            "|document sans titre|unbenannt[ _-]*\\d*|sin t[ií]tulo[ _-]*\\d*|senza titolo"
            "|(?:microsoft )?powerpoint[ -]pr[eé]sentation|pr[eé]sentation powerpoint"
            "|microsoft (?:word|excel|powerpoint|visio|publisher)(?: document)?"
            // Printing and conversion tools.
            "|enscript output|a2ps output|[(\\[]?(?:no )?title[)\\]]?|notitle|[(\\[]?none[)\\]]?"
            "|[(\\[]?unknown[)\\]]?|[(\\[]?anonymous[)\\]]?|empty|print job"
            ")$"
            // Office's "Microsoft Word - report.docx": the file, not the book.
            "|^microsoft (?:word|excel|powerpoint|visio|publisher|office \\w+) - "),
        QRegularExpression::CaseInsensitiveOption);
    return kDefault.match(title).hasMatch();
}

// "C:\Users\ann\report.doc", "/tmp/x.ps", "file:///...", "report final.docx".
bool isFileName(const QString& title) {
    static const QRegularExpression kPath(
        QStringLiteral("^(?:/|~/|[a-z]:[\\\\/]|\\\\\\\\|file:)|\\\\|"
                       "\\.(?:docx?|odt|ott|rtf|txt|tex|dvi|ps|eps|pdf|html?|xml|md|pptx?|xlsx?"
                       "|ods|odp|indd|qxp|pages|key|numbers|wpd|pub|vsdx?|ai|cdr|svg|mht|epub"
                       "|dot|dotx|wps|sxw|abw)$"),
        QRegularExpression::CaseInsensitiveOption);
    return kPath.match(title).hasMatch();
}

}  // namespace

QString PlainLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.category() != QChar::Other_Control)
            out += c;
        else if (c.isSpace())
            out += u' ';
    }
    return out.simplified();
}

QString DocumentTitle(const QString& pdfTitle, const QString& sourcePath) {
    const QString title = PlainLine(pdfTitle);
    if (!HoldsLetterOrDigit(title) || title.size() > kLongestTitle || isGeneratorDefault(title) ||
        isFileName(title))
        return RemoveExtension(GetFileName(DisplayPath(sourcePath)));
    return title;
}

}  // namespace lectorix
