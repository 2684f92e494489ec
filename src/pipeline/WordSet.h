#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

namespace lectorix {

// The words of a document in a fixed 1 MiB, however long the book: a Bloom
// filter over the case-folded words. A word that was added is always found;
// one that was not is wrongly found about once in 200,000 lookups in a book
// of 100,000 different words, once in 50 at a million.
class WordSet {
public:
    WordSet() : m_bits(kBits / 64, 0) {}

    void add(QStringView word) {
        const Probe p(word);
        for (int i = 0; i < kProbes; ++i) {
            const std::uint64_t bit = p.bit(i);
            m_bits[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
    bool contains(QStringView word) const {
        const Probe p(word);
        for (int i = 0; i < kProbes; ++i) {
            const std::uint64_t bit = p.bit(i);
            if (!(m_bits[bit / 64] & (std::uint64_t(1) << (bit % 64)))) return false;
        }
        return true;
    }

private:
    static constexpr std::uint64_t kBits = std::uint64_t(1) << 23;
    static constexpr int kProbes = 4;

    // Two hashes of the folded word (FNV-1a, then mixed), combined for each probe.
    struct Probe {
        explicit Probe(QStringView word) {
            std::uint64_t h = 14695981039346656037ull;
            for (QChar c : word) {
                h ^= c.toCaseFolded().unicode();
                h *= 1099511628211ull;
            }
            h1 = h;
            h ^= h >> 33;
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 33;
            h2 = h | 1;
        }
        std::uint64_t bit(int i) const { return (h1 + std::uint64_t(i) * h2) % kBits; }
        std::uint64_t h1;
        std::uint64_t h2;
    };

    std::vector<std::uint64_t> m_bits;
};

}  // namespace lectorix
