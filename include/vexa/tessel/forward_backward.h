// Zero-phase filtering of a whole recorded signal.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstddef>
#include <span>

#include "vexa/export.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

// Filters a whole one-channel signal forward, then backward, through the handle's sections, so
// that the phase cancels and the magnitude response is applied twice. The ends are extended by
// odd reflection (padLength samples at each, 2 x[0] - x[k] before and 2 x[n-1] - x[n-1-k] after)
// and each pass starts from its steady state for the first sample it filters: the conventions of
// scipy.signal.sosfiltfilt with padtype "odd". The default pad length is 3 * (2 * sections + 1),
// less the smaller of the counts of sections with b2 == 0 and with a2 == 0 (as scipy counts
// them). Computed in double without the anti-denormal offset, in a working copy of the extended
// signal (allocated per call); the handle's own state is neither used nor changed.
//
// A signal no longer than the pad length throws Vexa::ArgumentOutOfRangeError; a handle of more
// than one channel, without a filter, or whose sections have no steady state (a pole at z = 1)
// throws Vexa::InvalidOperationError.
VEXA_EXPORT void FilterForwardBackward(const FilterNet& filter, std::span<double> data);
VEXA_EXPORT void FilterForwardBackward(const FilterNet& filter, std::span<double> data,
                                       std::size_t padLength);

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
