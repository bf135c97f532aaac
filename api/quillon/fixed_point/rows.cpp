/*
 * Checks the six raw coefficients first and divides by a0 last, so a refusal reports the value as
 * the caller gave it.
 */
#include "api/quillon/fixed_point/rows.h"

#include <cmath>
#include <string>

#include "core/number_text.h"
#include "vexa/errors.h"

namespace Vexa::Quillon {

std::array<double, 5> normalisedRow(const Vexa::Tessel::Section& s, std::size_t index) {
    const auto refuse = [index](const std::string& what) {
        throw ArgumentOutOfRangeError("Section " + std::to_string(index) + " coefficient " + what);
    };
    // Same order as row below: index k must name the value it tests.
    static constexpr const char* names[] = {"b0", "b1", "b2", "a0", "a1", "a2"};
    const double row[] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(row[k]))
            refuse(std::string(names[k]) + " = " + Dsp::formatNumber(row[k]) + " is not finite.");
    // Catches -0.0 too; NaN and infinity were refused above.
    if (s.a0 == 0) refuse("a0 = 0: the row cannot be normalised.");
    // With a0 = 2, a1 = -3 becomes -1.5.
    return {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0};
}

}  // namespace Vexa::Quillon
