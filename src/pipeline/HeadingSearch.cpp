/*
 * Finds where a heading title or a given line stands in the text of one page, working on a
 * case-folded copy of the page in which every run of non-word characters becomes one space. The
 * constructor builds that copy, a map from each folded unit back to its page offset, and a sorted
 * list of line breaks. find matches whole words in the folded copy and maps each match back to the
 * page. It then checks what stands before the match on its line, the line above, and what follows
 * on its last line. headings and lineStart both call find: the first allows a numbering before the
 * title, the second needs the words to open their line.
 */
#include "pipeline/HeadingSearch.h"

#include "pipeline/CleanupLines.h"
#include "pipeline/DocumentTitle.h"

#include <algorithm>

namespace lectorix {

namespace {

// A numbering is short; a line start further back than this is no heading's.
constexpr qsizetype kLongestPrefix = 200;
// "Appendix", "Abschnitt", "Chapitre": the word before a heading's number.
constexpr qsizetype kLongestPrefixWord = 20;
// More lines than this beginning with one title are a list, not headings.
constexpr qsizetype kMostPlaces = 64;

// Letters, digits and combining marks count as word characters, so a letter written with a
// separate accent mark stays inside its word.
bool isWordChar(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isLineSpace(QChar c) {
    return c.isSpace() && c != u'\n';
}

// The folded form of `text`, with the offset in `text` of each character.
QString fold(QStringView text, QList<qsizetype>* origin) {
    QString out;
    out.reserve(text.size());
    // Example: "2. Grant" folds to "2 grant" with origin 0,1,3,4,5,6,7. The dot at 1 becomes the
    // space, and the blank at 2 adds nothing.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const qsizetype at = i;
        // A surrogate pair is folded as one code point, and every unit it yields gets the offset
        // of the high surrogate.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!isWordChar(c)) {
            // Non-word characters before the first word add nothing. A run of them later gives one
            // space, whose origin is the first character of the run.
            if (!out.isEmpty() && !out.endsWith(u' ')) {
                out += u' ';
                if (origin) origin->append(at);
            }
            continue;
        }
        const char32_t folded = QChar::toCaseFolded(c);
        // The extra append here, together with the one below, gives every output unit exactly one
        // origin entry, so origin stays as long as out.
        if (QChar::requiresSurrogates(folded)) {
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
            if (origin) origin->append(at);
        } else {
            out += QChar(char16_t(folded));
        }
        if (origin) origin->append(at);
    }
    // A trailing run would leave a final space, so it goes with its origin entry: the folded text
    // never begins or ends with a space.
    if (out.endsWith(u' ')) {
        out.chop(1);
        if (origin) origin->removeLast();
    }
    return out;
}

bool holdsWordChar(QStringView text) {
    for (QChar c : text)
        if (isWordChar(c.unicode())) return true;
    return false;
}

// Digits with single dots between them: "2.1" passes, while "2.", ".2" and "2..1" fail. Both ends
// are digits, so a dot is never first or last, and s[i - 1] and s[i + 1] stay in range.
bool isDottedNumber(QStringView s) {
    if (s.isEmpty() || !s.front().isDigit() || !s.back().isDigit()) return false;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isDigit() && !(s[i] == u'.' && s[i + 1].isDigit() && s[i - 1].isDigit()))
            return false;
    return true;
}

// The title without the numbering it begins with ("2. Grant" gives "Grant"),
// or "" when it begins with none.
QString withoutNumbering(const QString& title) {
    QString found;
    // Each space within the first kLongestPrefix characters is tried as the end of a numbering,
    // and a later match overwrites an earlier one. So "Chapter 3 Grant" gives "Grant", taken after
    // the prefix "Chapter 3".
    for (qsizetype i = title.indexOf(u' '); i > 0 && i <= kLongestPrefix;
         i = title.indexOf(u' ', i + 1)) {
        const QString rest = title.mid(i + 1);
        if (IsNumberingPrefix(QStringView(title).left(i)) && holdsWordChar(rest)) found = rest;
    }
    return found;
}

}  // namespace

bool IsNumberingPrefix(QStringView text) {
    static const QString kClosers = QStringLiteral(".:)]-\u2013\u2014");
    QStringView s = text.trimmed();
    bool punctuated = false;
    bool closed = false;
    // Trailing closers and spaces are peeled off. Any closer marks the text as punctuated, and a
    // ")" or "]" marks it as closed, which an opening bracket needs below.
    while (!s.isEmpty() && (kClosers.contains(s.back()) || s.back().isSpace())) {
        punctuated = punctuated || !s.back().isSpace();
        closed = closed || s.back() == u')' || s.back() == u']';
        s.chop(1);
    }
    // Example: "(b)" loses ")" (punctuated and closed), then "(", which leaves "b". That is a lone
    // letter, and it passes because it was punctuated.
    if (s.startsWith(u'(') || s.startsWith(u'[')) {
        if (!closed) return false;
        s = s.mid(1);
    }
    bool named = false;
    if (s.startsWith(u'\u00A7')) {
        while (s.startsWith(u'\u00A7')) s = s.mid(1);
        s = s.trimmed();
        named = true;
    } else if (const qsizetype space = s.indexOf(u' '); space > 0) {
        QStringView word = s.left(space);
        if (word.endsWith(u'.')) word.chop(1);
        if (word.isEmpty() || word.size() > kLongestPrefixWord) return false;
        for (QChar c : word)
            if (!c.isLetter()) return false;
        s = s.mid(space + 1).trimmed();
        named = true;
    }
    if (isDottedNumber(s) || RomanValue(s) > 0) return true;
    // A lone letter needs a name before it or a closer after it to pass here.
    return s.size() == 1 && s[0].isLetter() && (named || punctuated);
}

QString FoldedForSearch(const QString& text) {
    return fold(NormalizeTypography(PlainLine(text)), nullptr);
}

// m_breaks is filled in increasing order, which the binary search in lineBegin depends on.
HeadingSearch::HeadingSearch(const QString& page) : m_page(page) {
    m_folded = fold(m_page, &m_origin);
    for (qsizetype i = m_page.indexOf(u'\n'); i >= 0; i = m_page.indexOf(u'\n', i + 1))
        m_breaks.append(i);
}

qsizetype HeadingSearch::lineBegin(qsizetype pos) const {
    // The first break at or after pos ends the line of pos, so that line begins just past the
    // break before it. With breaks at 5 and 12, pos 8 gives 6, and pos 12 (the break itself) also
    // gives 6.
    const auto next = std::lower_bound(m_breaks.cbegin(), m_breaks.cend(), pos);
    return next == m_breaks.cbegin() ? 0 : *(next - 1) + 1;
}

qsizetype HeadingSearch::firstOfLine(qsizetype pos) const {
    qsizetype start = lineBegin(pos);
    if (pos - start > kLongestPrefix) return -1;
    while (start < pos && isLineSpace(m_page[start])) ++start;
    return start;
}

QList<HeadingSearch::Place> HeadingSearch::find(const QString& wanted, bool lineOnly) const {
    QList<Place> places;
    if (wanted.isEmpty()) return places;
    // Matches are taken in page order, and the search stops once kMostPlaces places are kept; a
    // match rejected below does not count toward the limit.
    for (qsizetype at = m_folded.indexOf(wanted); at >= 0 && places.size() < kMostPlaces;
         at = m_folded.indexOf(wanted, at + 1)) {
        const qsizetype end = at + wanted.size();
        // Only whole words match: the folded text needs a space or its end on each side, so
        // "grant" is not found inside "granted".
        if ((at > 0 && m_folded[at - 1] != u' ') ||
            (end < m_folded.size() && m_folded[end] != u' '))
            continue;
        const qsizetype begin = m_origin[at];
        qsizetype first = firstOfLine(begin);
        if (first < 0) continue;
        // Text stands before the match on its line. A line-only search rejects it, and a heading
        // search keeps it only when that text is a numbering prefix.
        if (first < begin) {
            if (lineOnly || !IsNumberingPrefix(QStringView(m_page).mid(first, begin - first)))
                continue;
        } else if (const qsizetype lineBreak = lineBegin(first) - 1; !lineOnly && lineBreak > 0) {
            // "Chapter 3" on a line of its own above the title.
            const qsizetype above = firstOfLine(lineBreak);
            // Calling firstOfLine at a break reaches the line above, because lineBegin of a break
            // gives the line that break ends. A numbering standing alone there moves the place up
            // to it.
            if (above >= 0 && above < lineBreak &&
                IsNumberingPrefix(QStringView(m_page).mid(above, lineBreak - above)))
                first = above;
        }
        // A match may span lines, so wholeLine checks from just past its last matched character to
        // the end of that character's line: it is true when no word character follows.
        qsizetype lineEnd = m_page.indexOf(u'\n', m_origin[end - 1]);
        if (lineEnd < 0) lineEnd = m_page.size();
        const qsizetype after = m_origin[end - 1] + 1;
        places.append({first, !holdsWordChar(QStringView(m_page).mid(after, lineEnd - after))});
    }
    return places;
}

QList<HeadingSearch::Place> HeadingSearch::headings(const QString& title) const {
    // The title is searched as given and, when it opens with a numbering, once more without it. A
    // place found both ways is kept once, and the merged list is sorted by offset.
    const QString clean = NormalizeTypography(PlainLine(title));
    QList<Place> places = find(fold(clean, nullptr), false);
    const QString bare = withoutNumbering(clean);
    if (bare.isEmpty()) return places;
    for (const Place& p : find(fold(bare, nullptr), false)) {
        const auto same = [&p](const Place& q) { return q.at == p.at; };
        if (std::none_of(places.cbegin(), places.cend(), same)) places.append(p);
    }
    std::sort(places.begin(), places.end(),
              [](const Place& a, const Place& b) { return a.at < b.at; });
    return places;
}

qsizetype HeadingSearch::lineStart(const QString& words, int occurrence) const {
    QString line = NormalizeTypography(PlainLine(words));
    // The clean-up joins a word cut at the line's end with its rest.
    bool cut = false;
    // Example: "the quick brown fox-" is searched as "the quick brown". A line without a space
    // before its last word keeps that word.
    if (line.endsWith(u'-') || line.endsWith(u'\u00AD') || line.endsWith(u'\u2010')) {
        const qsizetype space = line.lastIndexOf(u' ');
        if (space > 0) {
            line.truncate(space);
            cut = true;
        }
    }
    QList<Place> places = find(fold(line, nullptr), true);
    // An uncut line must stand alone on its lines; a cut one may be followed by its joined rest.
    if (!cut) places.removeIf([](const Place& p) { return !p.wholeLine; });
    if (places.isEmpty() || occurrence < 0) return -1;
    // An occurrence past the last place is clamped: asking for occurrence 4 when there are 2
    // places gives the place at index 1.
    return places[std::min<qsizetype>(occurrence, places.size() - 1)].at;
}

}  // namespace lectorix
