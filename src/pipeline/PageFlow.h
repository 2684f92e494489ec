#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace lectorix {

class WordSet;

// Writes the kept lines of the pages as one flowing text (UTF-8, one line per
// line). A page break leaves a form feed where the next page's text begins
// (before its first line, or before a word joined across the break) and
// nothing else where a sentence runs on, and a blank line where one ended.
// The last line ends with the form feeds of the pages not yet begun. A line ending in a hyphen is
// joined with the next when the word they make occurs elsewhere in the text (`words`); a soft
// hyphen at a line end always joins.
class PageFlow {
public:
    // Gets the text in blocks; may throw AppError.
    using Sink = std::function<void(const QByteArray&)>;

    PageFlow(const WordSet& words, Sink sink) : m_words(words), m_sink(std::move(sink)) {}

    // The next kept line; a blank one ends a paragraph.
    void line(const QString& line);
    void pageBreak();
    // Writes what is held back.
    void finish();

    int joinedWords() const { return m_joined; }

private:
    bool joinWith(const QString& next);
    void put(QString line);

    const WordSet& m_words;
    Sink m_sink;
    QByteArray m_buffer;
    QString m_held;  // the last line, which the next may continue
    bool m_holding = false;
    bool m_pageBreak = false;
    int m_pagesEnded = 0;  // page ends not yet written
    int m_joined = 0;
};

}  // namespace lectorix
