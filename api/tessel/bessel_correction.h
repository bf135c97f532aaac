// The factor by which the Bessel prototype of an order is 3 dB down, relative to its own
// scaling: the factory moves a Bessel cutoff or band by it so that the -3 dB point lands on the
// requested frequency, and the parameter rules bound the request by it.
#pragma once

#include <cstdint>

namespace Vexa::Tessel {

// Orders 1 to 10 from a table, larger orders from the large-order approximation
// sqrt(ln 2 * (2 * order - 1)); order 0 has no poles to correct (factor 1).
double scalingValueForBesselNormalization(std::int32_t order);

}  // namespace Vexa::Tessel
