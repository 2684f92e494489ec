#pragma once

#include <QChar>
#include <QStringView>

namespace lectorix {

// One character of a UTF-16 text: a lone surrogate stands for itself.
struct CodePoint {
    char32_t value;
    qsizetype size;  // in UTF-16 units, 1 or 2
};

inline CodePoint CodePointAt(QStringView s, qsizetype i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(s[i], s[i + 1]), 2};
    return {s[i].unicode(), 1};
}

}  // namespace lectorix
