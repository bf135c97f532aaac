// Designing from requirements: the lowest order of a family that meets pass- and stop-band limits.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <array>
#include <memory>

#include "vexa/export.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/params_net.h"

namespace Vexa::Tessel {

// What a filter must achieve. Low and high passes use passHz[0] and stopHz[0]; band passes and
// band stops use both edges of each (passHz[0] < passHz[1], stopHz[0] < stopHz[1]).
struct Requirements {
    FilterType filterType;
    double sampleRate;             // Hz
    std::array<double, 2> passHz;  // pass-band edges, Hz, inside (0, sampleRate / 2)
    std::array<double, 2> stopHz;  // stop-band edges, Hz, inside (0, sampleRate / 2)
    double passDb;                 // most loss allowed in the pass band, dB > 0
    double stopDb;                 // least attenuation required in the stop band, dB > passDb
};

// The parameter set of the lowest-order design of the family that meets the requirements
// (SampleRate, Order, Frequency, BandwidthHz, RippleDb, StopDb, Rolloff as the family reads
// them), ready for CreateFilter with the same family and requirements.filterType. Families:
// Butterworth, ChebyshevI, ChebyshevII, Elliptic (order from the closed-form order equations
// with bilinear pre-warping), Bessel and Legendre (by search over the order). Types: LowPass,
// HighPass, BandPass, BandStop.
//
// The returned design's response, measured, has a loss of at most passDb over the pass band and
// an attenuation of at least stopDb over the stop band (to within 1e-6 dB, the designs' numerical
// accuracy). Ripple families ripple by exactly passDb (Chebyshev I, elliptic) and stopDb
// (Chebyshev II, elliptic: its Rolloff is the transition width that gives stopDb at the order
// found); the room the order leaves is split evenly between the two band edges. A band stop's
// band is centred (pre-warped, geometrically) on its stop edges. Where the order equation's order
// would need an elliptic transition wider than Rolloff allows (4), or its measured design misses
// the requirements, the next order is taken.
//
// Contradictory requirements (edges in the wrong order or outside (0, sampleRate / 2),
// stopDb <= passDb, passDb <= 0), another family or type, and requirements that need more than
// the family's largest order throw Vexa::ArgumentOutOfRangeError with a message that says why
// (and the order needed, where the family's order equation gives it).
VEXA_EXPORT std::shared_ptr<ParamsNet> DesignFor(FamilyType familyType,
                                                 const Requirements& requirements);

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
