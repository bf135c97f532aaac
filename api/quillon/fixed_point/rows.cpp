#include "api/quillon/fixed_point/rows.h"

#include <charconv>
#include <cmath>

#include "vexa/errors.h"

namespace Vexa::Quillon {

std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void refuseSection(std::size_t index, const std::string& what) {
    throw ArgumentOutOfRangeError("Section " + std::to_string(index) + " " + what);
}

std::array<double, 5> normalisedRow(const Vexa::Tessel::Section& s, std::size_t index) {
    static constexpr const char* names[] = {"b0", "b1", "b2", "a0", "a1", "a2"};
    const double row[] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(row[k]))
            refuseSection(index, std::string("coefficient ") + names[k] + " = " +
                                     numberText(row[k]) + " is not finite.");
    if (s.a0 == 0) refuseSection(index, "coefficient a0 = 0: the row cannot be normalised.");
    return {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0};
}

}  // namespace Vexa::Quillon
