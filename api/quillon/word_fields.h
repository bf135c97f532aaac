// The signed values the fields of fixed-point words hold, and whether a word holds its value.
#pragma once

#include <cstdint>

#include "vexa/quillon/filter_coefficients.h"

namespace Vexa::Quillon {

// A word format: vk integer bits besides the sign, nk fraction bits, binary point at bit pos;
// the field is vk + nk + 1 bits wide with its lowest bit at pos - nk.
struct WordFormat {
    std::int32_t vk, nk, pos;
};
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

// True when `word`, read in format f, is further than one step 2^-(nk - 1) from `value` (or
// value is not a number): the scaled value left the field's range and its pattern wrapped.
// Within the range a word is at most half a step of its own rounding away (b1 of a section with
// equal b0 and b2 words is rounded to one fraction bit fewer), so this holds for every word the
// export makes from a value it can represent.
bool wordWraps(std::uint64_t word, WordFormat f, double value);

}  // namespace Vexa::Quillon
