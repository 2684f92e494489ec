#pragma once

#include <QString>

namespace lectorix {

// The text as one line for a title or a tag: control characters (NUL among
// them) gone, line breaks and tabs read as spaces, white space simplified.
QString PlainLine(const QString& text);

// The title a PDF is known by: its own Title (as PlainLine gives it), unless
// that says nothing of the book: empty, without a letter or digit, a
// generator's default ("Untitled", "Enscript Output", "Microsoft Word -
// report.docx", "Document1", ...), a file's path or name, or far longer than a
// title. Then it is the name of `sourcePath` without its extension (bytes
// that are not UTF-8 as U+FFFD).
QString DocumentTitle(const QString& pdfTitle, const QString& sourcePath);

}  // namespace lectorix
