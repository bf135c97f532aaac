// Rows of sections as the fixed-point code reads them: checked and normalised to a0 = 1.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>

#include "vexa/tessel/sections.h"

namespace Vexa::Quillon {

// b0, b1, b2, a1, a2 of section `index` divided by its a0. A non-finite value or a0 == 0 throws
// Vexa::ArgumentOutOfRangeError naming the section and the coefficient.
std::array<double, 5> normalisedRow(const Vexa::Tessel::Section& section, std::size_t index);

using Row = std::array<double, 5>;  // b0, b1, b2, a1, a2 with a0 = 1

// The roots of z^2 + a1 z + a2; a complex pair with the positive imaginary part first.
std::array<std::complex<double>, 2> poles(const Row& r);

// The largest |pole| of the rows.
double largestRadius(std::span<const Row> rows);

}  // namespace Vexa::Quillon
