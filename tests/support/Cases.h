#pragma once

#include <ostream>

namespace lectorix::test {

// A table row of one text in and one text out.
struct StringCase {
    const char* input;
    const char* expected;
};

inline void PrintTo(const StringCase& c, std::ostream* os) {
    *os << '"' << c.input << "\" -> \"" << c.expected << '"';
}

}  // namespace lectorix::test
