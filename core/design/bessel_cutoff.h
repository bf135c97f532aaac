// Where a Bessel prototype is 3 dB down, so that a design can place that point on the requested
// frequency instead of the prototype's own scaling.
#pragma once

#include <cmath>
#include <cstddef>

namespace Dsp {

namespace besselCutoffDetail {

// Orders 1 to N from the table, higher orders from the large-order approximation
// sqrt(ln 2 (2n - 1)); order 0 (and below) has no poles to correct: 1.
template <std::size_t N>
double byOrder(const double (&table)[N], int order) {
    if (order < 1) return 1.0;
    if (order > static_cast<int>(N)) return std::sqrt(std::log(2.0) * (2.0 * order - 1));
    return table[order - 1];
}

}  // namespace besselCutoffDetail

// The half-power frequency (rad/s) of the Bessel prototype of the order, relative to its own
// scaling, to 15 digits (the coefficient export's words follow them): divide a low pass cutoff
// by it, multiply a high pass cutoff. Orders 1 to 10.
inline double besselCutoffScale(int order) {
    static constexpr double table[] = {1.0,
                                       1.36165412871613,
                                       1.75567236868121,
                                       2.11391767490422,
                                       2.42741070215263,
                                       2.70339506120292,
                                       2.95172214703872,
                                       3.17961723751065,
                                       3.39169313891166,
                                       3.59098059456916};
    return besselCutoffDetail::byOrder(table, order);
}

// The same frequency to double precision (50-digit values rounded), orders 1 to 25: where
// |H(jw)|^2 = 1/2 exactly, for the factory's designs.
inline double besselHalfPowerFrequency(int order) {
    static constexpr double table[] = {1.0,
                                       1.3616541287161306,
                                       1.7556723686812108,
                                       2.1139176749042159,
                                       2.4274107021526281,
                                       2.7033950612029218,
                                       2.9517221470387227,
                                       3.1796172375106515,
                                       3.39169313891166,
                                       3.5909805945691637,
                                       3.7796074164396201,
                                       3.9591508211442856,
                                       4.130825499383536,
                                       4.2955934095336374,
                                       4.4542330216243773,
                                       4.6073854654726478,
                                       4.7555865489611477,
                                       4.8992896772844885,
                                       5.0388826814882073,
                                       5.1747004417427078,
                                       5.3070345313609177,
                                       5.436140703250036,
                                       5.5622447837878779,
                                       5.6855473712959634,
                                       5.8062276237754187};
    return besselCutoffDetail::byOrder(table, order);
}

}  // namespace Dsp
