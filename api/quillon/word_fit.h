// The export's word fields and the check that a section's coefficients fit them: a value outside
// a field's range would wrap to a word of the opposite sign, which hardware then runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexa::Quillon {

// vk integer bits besides the sign, nk fraction bits, binary point at bit pos.
struct WordFormat {
    std::int32_t vk, nk, pos;
};
// An 18-bit B field in bits 14..31 with the point at bit 30; a 35-bit A field in bits 0..34 with
// the point at bit 33. Both hold -2 up to (not including) 2.
inline constexpr WordFormat bWordFormat{1, 16, 30};
inline constexpr WordFormat aWordFormat{1, 33, 33};

// The value times 2^nk rounded as the word conversion rounds it (halves away from zero, by
// adding 0.5 in double and truncating); NaN gives 0, values beyond the 64-bit range saturate.
std::int64_t fixedPointInteger(std::int32_t nk, double value);

// Throws Vexa::ArgumentOutOfRangeError naming the section (from 0) and the coefficient when a
// coefficient is not finite or its rounded word leaves its field (FilterCoefficients(b0, b1, b2,
// a1, a2) would wrap it), b1 judged in the format the conversion gives it. Words that fit are
// exactly those FilterCoefficients makes; this only refuses.
void checkSectionWords(std::size_t section, double b0, double b1, double b2, double a1, double a2);

}  // namespace Vexa::Quillon
