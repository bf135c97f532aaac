// Any sections as the export's words: normalised, quantised as FilterCoefficients does, and
// refused where a word could not hold its value.
#include <cmath>
#include <string>

#include "api/quillon/fixed_point/rows.h"
#include "api/quillon/word_fields.h"
#include "vexa/quillon/fixed_point.h"

namespace Vexa::Quillon {

std::vector<FilterCoefficients> ToFixedPoint(std::span<const Vexa::Tessel::Section> sections) {
    static constexpr const char* names[] = {"b0", "b1", "b2", "a1", "a2"};
    std::vector<FilterCoefficients> words;
    words.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::array<double, 5> v = normalisedRow(sections[i], i);
        const FilterCoefficients c(v[0], v[1], v[2], v[3], v[4]);
        const std::uint64_t word[] = {c.UintB0(), c.UintB1(), c.UintB2(), c.UintA1(), c.UintA2()};
        for (int k = 0; k < 5; ++k) {
            const WordFormat f = k < 3 ? WordFields::bFormat(c) : WordFields::aFormat(c);
            if (!wordWraps(word[k], f, v[k])) continue;
            const std::string what = std::string("coefficient ") + names[k] + " = " +
                                     numberText(v[k]) +
                                     (sections[i].a0 == 1 ? "" : " (divided by a0)");
            if (!std::isfinite(v[k])) refuseSection(i, what + " is not finite.");
            refuseSection(i, what + " is outside the fixed-point range " +
                                 numberText(-std::ldexp(1.0, f.vk)) + " to below " +
                                 numberText(std::ldexp(1.0, f.vk)) + ": its word would wrap.");
        }
        words.push_back(c);
    }
    return words;
}

}  // namespace Vexa::Quillon
