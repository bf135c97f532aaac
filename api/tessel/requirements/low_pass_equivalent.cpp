#include "api/tessel/requirements/low_pass_equivalent.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexa::Tessel {

using std::numbers::pi;

// A band of pre-warped centre c (c^2 = t1 t2) and width B = t2 - t1 maps a pre-warped frequency t
// to the low-pass frequency |t^2 - c^2| / (t B) (band pass) or t B / |c^2 - t^2| (band stop),
// with its edges at 1.
LowPassEquivalent::LowPassEquivalent(const Requirements& r)
    : type(r.filterType), sampleRate(r.sampleRate) {
    auto warp = [&](double hz) { return std::tan(pi * hz / sampleRate); };
    switch (type) {
        case FilterType::LowPass:
            pass = warp(r.passHz[0]);
            stop = warp(r.stopHz[0]);
            break;
        case FilterType::HighPass:  // the high pass maps t to 1 / t
            pass = 1 / warp(r.passHz[0]);
            stop = 1 / warp(r.stopHz[0]);
            break;
        case FilterType::BandPass: {
            // The pass edges are the band's edges; widening the band only narrows the transition.
            const double p0 = warp(r.passHz[0]), p1 = warp(r.passHz[1]);
            centreSquared = p0 * p1;
            width = p1 - p0;
            auto map = [&](double t) { return std::abs(t * t - centreSquared) / (t * width); };
            pass = 1;
            stop = std::min(map(warp(r.stopHz[0])), map(warp(r.stopHz[1])));
            break;
        }
        default: {
            // Band stop: the band's edges may lie anywhere between the pass and the stop edges.
            // Both stop edges map to the same frequency when the band's centre^2 is s0 s1, and
            // that frequency grows with the width: the band is made as wide as the pass edges
            // allow at that centre.
            const double p0 = warp(r.passHz[0]), p1 = warp(r.passHz[1]);
            const double s0 = warp(r.stopHz[0]), s1 = warp(r.stopHz[1]);
            centreSquared = s0 * s1;
            const double upper = std::min(p1, centreSquared / p0);
            width = upper - centreSquared / upper;
            pass = 1;
            stop = width / (s1 - s0);
            break;
        }
    }
}

TransformBand LowPassEquivalent::bandFor(double cutoff) const {
    auto unwarp = [&](double t) { return std::atan(t) * sampleRate / pi; };
    switch (type) {
        case FilterType::LowPass:
            return {unwarp(cutoff), 0};
        case FilterType::HighPass:
            return {unwarp(1 / cutoff), 0};
        default: {
            // Band pass: the prototype's frequencies scale by 1 / cutoff as the width scales by
            // cutoff; band stop: as the width scales by 1 / cutoff.
            const double b = type == FilterType::BandPass ? width * cutoff : width / cutoff;
            const double lower = 2 * centreSquared / (std::sqrt(b * b + 4 * centreSquared) + b);
            const double lowerHz = unwarp(lower), upperHz = unwarp(lower + b);
            return {(lowerHz + upperHz) * 0.5, upperHz - lowerHz};
        }
    }
}

}  // namespace Vexa::Tessel
