// Rows of sections as the fixed-point code reads them: checked and normalised to a0 = 1.
#pragma once

#include <array>
#include <cstddef>

#include "vexa/tessel/sections.h"

namespace Vexa::Quillon {

// b0, b1, b2, a1, a2 of section `index` divided by its a0. A non-finite value or a0 == 0 throws
// Vexa::ArgumentOutOfRangeError naming the section and the coefficient.
std::array<double, 5> normalisedRow(const Vexa::Tessel::Section& section, std::size_t index);

}  // namespace Vexa::Quillon
