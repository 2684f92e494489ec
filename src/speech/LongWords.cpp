/*
 * Cuts each word longer than kLongestWord letters into groups of kLetterGroup letters separated by
 * spaces, and leaves all other text untouched. A word is a run of letters and digits together with
 * the combining marks on them. The output is built only from the first long word on, and the rest
 * is copied in slices.
 */
#include "speech/LongWords.h"

#include "speech/CodePoints.h"

namespace lectorix {

namespace {

bool isWordLetter(char32_t c) {
    return QChar::isLetterOrNumber(c);
}
bool isMark(char32_t c) {
    return QChar::isMark(c);
}

}  // namespace

QString SplitLongWords(const QString& text) {
    const QStringView s(text);
    QString out;
    // `out` stays null until the first long word, so text without one is returned as it came.
    qsizetype copied = 0;  // text before this is in `out` (when it is in use)
    qsizetype i = 0;
    while (i < s.size()) {
        if (!isWordLetter(CodePointAt(s, i).value)) {
            i += CodePointAt(s, i).size;
            continue;
        }
        // One word: letters and digits, with the marks that sit on them.
        const qsizetype start = i;
        int letters = 0;
        while (i < s.size()) {
            const CodePoint c = CodePointAt(s, i);
            if (isWordLetter(c.value))
                ++letters;
            else if (!isMark(c.value))
                break;
            i += c.size;
        }
        // A word within the limit stays where it is: `i` is already past it, and it is copied
        // later in one slice.
        if (letters <= kLongestWord) continue;
        if (out.isNull()) out.reserve(text.size() + text.size() / kLetterGroup);
        // Copies the text between the previous long word and this one.
        out += s.mid(copied, start - copied);
        int inGroup = 0;
        for (qsizetype k = start; k < i;) {
            const CodePoint c = CodePointAt(s, k);
            if (isWordLetter(c.value)) {
                // The space goes only before a letter that starts a new group, so marks stay with
                // their letter. With 101 letters, that makes 10 spaces: ten groups of 10 and one
                // group of 1.
                if (inGroup == kLetterGroup) {
                    out += u' ';
                    inGroup = 0;
                }
                ++inGroup;
            }
            out += s.mid(k, c.size);
            k += c.size;
        }
        copied = i;
    }
    if (out.isNull()) return text;
    out += s.mid(copied);
    return out;
}

}  // namespace lectorix
