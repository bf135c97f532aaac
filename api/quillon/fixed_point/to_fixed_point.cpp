// Any sections as the export's words: normalised, quantised as FilterCoefficients does, and
// refused where a word could not hold its value.
#include "api/quillon/fixed_point/rows.h"
#include "api/quillon/word_fit.h"
#include "vexa/quillon/fixed_point.h"

namespace Vexa::Quillon {

std::vector<FilterCoefficients> ToFixedPoint(std::span<const Vexa::Tessel::Section> sections) {
    std::vector<FilterCoefficients> words;
    words.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::array<double, 5> v = normalisedRow(sections[i], i);
        checkSectionWords(i, v[0], v[1], v[2], v[3], v[4]);
        words.emplace_back(v[0], v[1], v[2], v[3], v[4]);
    }
    return words;
}

}  // namespace Vexa::Quillon
