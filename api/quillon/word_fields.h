// The formats of a coefficient set's words and the signed values their fields hold.
#pragma once

#include <cstdint>

#include "api/quillon/word_fit.h"
#include "vexa/quillon/filter_coefficients.h"

namespace Vexa::Quillon {

inline bool sameFormat(WordFormat x, WordFormat y) {
    return x.vk == y.vk && x.nk == y.nk && x.pos == y.pos;
}

// The formats a coefficient set's words are in (the set keeps them to itself).
struct WordFields {
    static WordFormat bFormat(const FilterCoefficients& c) { return {c.bvk, c.bnk, c.bpos}; }
    static WordFormat aFormat(const FilterCoefficients& c) { return {c.avk, c.ank, c.apos}; }
};

// The field of `word` in format f, sign-extended; the format must lie within the 64-bit word
// (pos >= nk, pos + vk <= 63).
std::int64_t fieldValue(std::uint64_t word, WordFormat f);

}  // namespace Vexa::Quillon
