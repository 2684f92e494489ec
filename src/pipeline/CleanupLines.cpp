/*
 * Cleans one line of page text at a time. NormalizeTypography folds a chosen set of non-ASCII
 * characters: space-like ones become a space, invisible ones and soft hyphens are dropped, and the
 * listed compatibility forms take their NFKC form. It then composes the rest to NFC and passes the
 * line to RemoveDotLeaders, which cuts long runs of dot characters. MaskedLineKey and
 * ParsePageNumber reduce a line to a comparison key or a page number, and both rely on RomanValue,
 * which accepts only the canonical spelling of a numeral. No function keeps state between calls.
 */
#include "pipeline/CleanupLines.h"

namespace lectorix {

namespace {

// True when every UTF-16 unit is below 0x80; an empty string counts as ASCII, which lets callers
// skip normalization altogether.
bool isAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// The code points NormalizeTypography turns into one plain space, tested on whole code points
// rather than UTF-16 units.
bool isSpaceLike(char32_t c) {
    return c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code points NormalizeTypography drops without putting anything in their place.
bool isInvisible(char32_t c) {
    return c == 0x200B || c == 0x2060 || c == 0xFEFF;
}

// Compatibility forms whose NFKC form reads the same: ligatures, presentation
// forms, full- and half-width forms, mathematical letters, the long s and the
// two-letter letters, the dot leaders' own characters.
bool hasSafeCompatibilityForm(char32_t c) {
    return (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x1D400 && c <= 0x1D7FF) || c == 0x0132 ||
           c == 0x0133 || c == 0x013F || c == 0x0140 || c == 0x0149 || c == 0x017F ||
           (c >= 0x01C4 && c <= 0x01CC) || (c >= 0x01F1 && c <= 0x01F3) || c == 0x2024 ||
           c == 0x2025;
}

// How many dots a leader character counts for; 0 for any other character.
int dotUnits(QChar c) {
    // Units add up across a run, so three periods and one ellipsis character weigh the same toward
    // the leader thresholds.
    switch (c.unicode()) {
        case u'.':
        case 0x00B7:  // middle dot
        case 0x2024:  // one dot leader
        case 0x2027:  // hyphenation point
        case 0x22C5:  // dot operator
            return 1;
        case 0x2025:  // two dot leader
            return 2;
        case 0x2026:  // ellipsis
            return 3;
        default:
            return 0;
    }
}

bool isSpace(QChar c) {
    // Only space and tab separate words here; other white space has already become a plain space
    // in NormalizeTypography.
    return c == u' ' || c == u'\t';
}

// Whether the rest of the line from `from` is, apart from spaces, one number.
bool onlyNumberFollows(const QString& line, qsizetype from) {
    // Skips leading spaces, takes one space-free word, then skips trailing spaces; a second word
    // stops `i` short of the end and fails. " 12 " gives "12" and true, " xiv" is roman 14 and
    // true, and an empty rest is false.
    qsizetype i = from;
    while (i < line.size() && isSpace(line[i])) ++i;
    const qsizetype start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    const QStringView word = QStringView(line).mid(start, i - start);
    while (i < line.size() && isSpace(line[i])) ++i;
    if (word.isEmpty() || i != line.size()) return false;
    bool digits = true;
    for (QChar c : word) digits = digits && c.isDigit();
    return digits || RomanValue(word) > 0;
}

// Dot units a run needs: four are enough when only a page number follows, six remove the run
// wherever it stands. "Wait..." has three and stays, while "Intro .... 5" has four before a number
// and goes.
constexpr int kLeaderBeforeNumber = 4;
constexpr int kLeaderAlone = 6;

bool isDecoration(QChar c) {
    // Characters stripped from both ends of a candidate page-number line; the trailing space in
    // the literal is one of them.
    static const QString kDecorations =
        QStringLiteral("-\u2010\u2012\u2013\u2014\u2015()[]{}|\u00B7\u2022*~_<> ");
    return kDecorations.contains(c);
}

}  // namespace

QString RemoveDotLeaders(const QString& line) {
    // `copied` marks how much of the input has been moved into `out`; if no run is ever removed,
    // the line itself is returned without building a copy.
    QString out;
    qsizetype i = 0;
    qsizetype copied = 0;
    while (i < line.size()) {
        if (dotUnits(line[i]) == 0) {
            ++i;
            continue;
        }
        // A run of dots, single spaces allowed between them.
        const qsizetype start = i;
        int units = 0;
        qsizetype end = i;
        while (i < line.size()) {
            if (const int u = dotUnits(line[i])) {
                units += u;
                end = ++i;
            } else if (isSpace(line[i]) && i + 1 < line.size() && dotUnits(line[i + 1])) {
                ++i;
            } else {
                break;
            }
        }
        if (units >= kLeaderAlone ||
            (units >= kLeaderBeforeNumber && onlyNumberFollows(line, end))) {
            // Spaces on both sides go with the run, but the backward scan never reaches text
            // already copied.
            qsizetype before = start;
            while (before > copied && isSpace(line[before - 1])) --before;
            qsizetype after = end;
            while (after < line.size() && isSpace(line[after])) ++after;
            out += QStringView(line).mid(copied, before - copied);
            // One space joins the two sides only when text lies on both, so "Intro ..... 5"
            // becomes "Intro 5", while a leader at the start or end of the line leaves nothing
            // behind.
            if (before > 0 && after < line.size()) out += u' ';
            copied = after;
            // Scanning resumes past the spaces. When a run is too short, `i` is already past it
            // and the run stays in the copy.
            i = after;
        }
    }
    // Any removal moves `copied` past at least one dot, so zero here means the line is unchanged.
    if (copied == 0) return line;
    out += QStringView(line).mid(copied);
    return out;
}

QString NormalizeTypography(const QString& line) {
    // A pure ASCII line has nothing to fold, so it goes straight to leader removal.
    if (isAscii(line)) return RemoveDotLeaders(line);
    // `last` is the end of the line without trailing spaces and tabs, so a soft hyphen just before
    // them still counts as ending the line.
    qsizetype last = line.size();
    while (last > 0 && isSpace(line[last - 1])) --last;
    // Most lines need nothing but NFC: runs between the characters that change
    // are copied whole, and nothing is copied when none does.
    QString out;
    qsizetype copied = 0;
    // Appends the untouched stretch before `at`, then the replacement, and moves `copied` past the
    // `width` units replaced; space is reserved once, on the first replacement.
    auto replace = [&](qsizetype at, qsizetype width, QStringView by) {
        if (copied == 0) out.reserve(line.size());
        out += QStringView(line).mid(copied, at - copied);
        out += by;
        copied = at + width;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line[i].unicode();
        // Nothing below U+00A0 is folded, so ASCII and the C1 range pass through untouched.
        if (c < 0xA0) continue;
        qsizetype width = 1;
        // A valid surrogate pair is judged as one code point (the mathematical letters lie above
        // U+FFFF); an unpaired surrogate is judged as a lone unit.
        if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
            width = 2;
        }
        if (isSpaceLike(c)) {
            replace(i, width, u" ");
        } else if (c == 0x00AD) {
            // A soft hyphen is removed unless it is the last character before any trailing spaces.
            if (i + 1 != last) replace(i, width, {});
        } else if (hasSafeCompatibilityForm(c)) {
            // Only this one character is NFKC-normalized, so the rest of the line keeps its own
            // form.
            replace(i, width,
                    QStringView(line).mid(i, width).toString().normalized(
                        QString::NormalizationForm_KC));
        } else if (isInvisible(c)) {
            replace(i, width, {});
        }
        // Steps over the low half of a pair that was handled as one code point.
        i += width - 1;
    }
    if (copied > 0) out += QStringView(line).mid(copied);
    const QString& text = copied > 0 ? out : line;
    // NFC runs after the folding and only when non-ASCII remains; folding U+FB01 to "fi", for
    // instance, can leave a line that is plain ASCII.
    return RemoveDotLeaders(isAscii(text) ? text : text.normalized(QString::NormalizationForm_C));
}

QString MaskedLineKey(const QString& line) {
    // "Page 3 of 136" gives "page#of#": words are case-folded, each digit run becomes one '#', and
    // spaces vanish.
    QString key;
    key.reserve(line.size());
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
        } else if (c.isDigit()) {
            while (i < line.size() && line[i].isDigit()) ++i;
            key += u'#';
        } else if (c.isLetter()) {
            const qsizetype start = i;
            while (i < line.size() && (line[i].isLetter() || line[i].isMark())) ++i;
            const QStringView word = QStringView(line).mid(start, i - start);
            if (RomanValue(word) > 0)
                key += u'#';
            else
                key += word.toString().toCaseFolded();
        } else {
            // Any other character, such as punctuation, is kept as it is, one UTF-16 unit at a
            // time.
            key += c;
            ++i;
        }
    }
    return key;
}

std::optional<PageNumber> ParsePageNumber(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (isDecoration(line[start]) || line[start].isSpace())) ++start;
    while (end > start && (isDecoration(line[end - 1]) || line[end - 1].isSpace())) --end;
    const QStringView core = QStringView(line).mid(start, end - start);
    if (core.isEmpty()) return std::nullopt;
    // At most five ASCII digits, so toInt cannot overflow. Longer digit strings fall through to
    // RomanValue, which gives 0, so the result is nullopt.
    bool digits = core.size() <= 5;
    for (QChar c : core) digits = digits && c >= u'0' && c <= u'9';
    if (digits) return PageNumber{PageNumber::Kind::Arabic, core.toInt()};
    if (const int value = RomanValue(core)) return PageNumber{PageNumber::Kind::Roman, value};
    return std::nullopt;
}

int RomanValue(QStringView word) {
    static const QString kLower = QStringLiteral("ivxlcdm");
    static const QString kUpper = QStringLiteral("IVXLCDM");
    static constexpr int kValues[] = {1, 5, 10, 50, 100, 500, 1000};
    // Fifteen letters is the longest canonical numeral below 4000 ("mmmdccclxxxviii", 3888).
    if (word.isEmpty() || word.size() > 15) return 0;
    // The case is taken from the first letter; a letter of the other case is not found in the
    // table, so "Xiv" gives 0.
    const QString& letters = word[0].isLower() ? kLower : kUpper;
    int value = 0;
    int previous = 0;
    // Reads right to left: a letter smaller than the largest seen so far is subtracted, any other
    // is added. "xiv" gives +5, −1, +10 = 14, and "did" gives 500 − 1 + 500 = 999.
    for (qsizetype i = word.size() - 1; i >= 0; --i) {
        const qsizetype k = letters.indexOf(word[i]);
        if (k < 0) return 0;
        const int v = kValues[k];
        value += v < previous ? -v : v;
        previous = std::max(previous, v);
    }
    // The tables below spell only 1 to 3999.
    if (value <= 0 || value >= 4000) return 0;
    // Only the one canonical spelling of the value is a numeral ("iiii" is not).
    static const char* const kThousands[] = {"", "m", "mm", "mmm"};
    static const char* const kHundreds[] = {"",  "c",  "cc",  "ccc",  "cd",
                                            "d", "dc", "dcc", "dccc", "cm"};
    static const char* const kTens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
    static const char* const kOnes[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
    const QString canonical =
        QLatin1String(kThousands[value / 1000]) + QLatin1String(kHundreds[value / 100 % 10]) +
        QLatin1String(kTens[value / 10 % 10]) + QLatin1String(kOnes[value % 10]);
    // The canonical spelling is rebuilt from the value and compared, so "did" (999, spelled
    // "cmxcix") and "iiii" are rejected. The comparison ignores case because the tables are
    // lowercase and the case of the word was already checked to be uniform.
    return canonical.compare(word, Qt::CaseInsensitive) == 0 ? value : 0;
}

}  // namespace lectorix
