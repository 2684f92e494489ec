#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace lectorix {

// Whether the text is a heading's numbering and nothing else: "2", "2.",
// "2.1", "III.", "A.", "(b)", "Chapter 3", "Part IV:", "Appendix B", "§ 4".
// A lone letter needs its dot or bracket ("A Journey" is a title).
bool IsNumberingPrefix(QStringView text);

// Where headings and lines stand in the text of one page. Letters and digits
// are compared case-folded; every run of anything else (spaces, line breaks,
// punctuation) counts as one space, so a title matches across a line break
// and whatever its quotes or dashes.
class HeadingSearch {
public:
    explicit HeadingSearch(const QString& page);

    struct Place {
        qsizetype at = -1;       // the line's first character that is not a space
        bool wholeLine = false;  // nothing but the heading stands on its lines
        bool operator==(const Place&) const = default;
    };

    // The places where `title` begins a line, alone or after a numbering
    // prefix, in the order of the page (the first 64 of each spelling). A title that carries its
    // own numbering ("2. Grant of License") is also found under another one or none ("Grant of
    // License"). Empty when it stands nowhere so.
    QList<Place> headings(const QString& title) const;

    // Where the `occurrence`-th (0-based) line holding just `words` begins,
    // the last such line when there are fewer; -1 when there is none. A line
    // cut by a hyphen is found by the words before its last one, as the
    // clean-up may have joined it with the next.
    qsizetype lineStart(const QString& words, int occurrence) const;

private:
    QList<Place> find(const QString& folded, bool lineOnly) const;
    // Where the line holding `pos` begins.
    qsizetype lineBegin(qsizetype pos) const;
    // Its first character that is not a space; -1 when it begins too far
    // before `pos` for a numbering to stand between.
    qsizetype firstOfLine(qsizetype pos) const;

    QString m_page;
    QString m_folded;
    QList<qsizetype> m_origin;  // the page's offset of each folded character
    QList<qsizetype> m_breaks;  // where the page's lines end
};

// A text folded as HeadingSearch compares it.
QString FoldedForSearch(const QString& text);

}  // namespace lectorix
