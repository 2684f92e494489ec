#pragma once

#include <QString>

#include <optional>

namespace lectorix {

// Line-level rules of the page clean-up. Every function is pure.

// Typographic forms as the words they stand for: ligatures, full- and
// half-width forms, presentation forms and mathematical letters by their
// compatibility (NFKC) form, every kind of space as a plain space, soft
// hyphens removed (one that ends the line stays: it marks a broken word),
// the rest composed (NFC). Superscripts, fractions, "…" and the like keep
// their form: NFKC would change how they are read. Dot leaders go too.
QString NormalizeTypography(const QString& line);

// A table of contents' dot leaders ("Introduction ........ 5") become one
// space; an ellipsis ("Wait...") stays.
QString RemoveDotLeaders(const QString& line);

// The line as running headers and footers are compared: digits and roman
// numerals masked ("#"), letters case-folded, white space dropped. "Page 3 of
// 136" and "Page 4 of 136" have the same key.
QString MaskedLineKey(const QString& line);

struct PageNumber {
    enum class Kind { Arabic, Roman };
    Kind kind = Kind::Arabic;
    int value = 0;
    bool operator==(const PageNumber&) const = default;
};

// A line that is nothing but a number, arabic or roman, perhaps between
// dashes or brackets ("17", "- 3 -", "[iv]", "XII"); nullopt otherwise.
std::optional<PageNumber> ParsePageNumber(const QString& line);

// The value of a well-formed roman numeral in one case ("xiv", "MCM"); 0 for
// anything else ("mix" is 1009, "did" is no numeral).
int RomanValue(QStringView word);

}  // namespace lectorix
