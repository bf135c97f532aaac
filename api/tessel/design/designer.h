// The one way a parameter set becomes a design, shared by the factory and by redesign.
#pragma once

#include "core/design/params.h"
#include "core/filter.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/params_net.h"

namespace Vexa::Tessel {

// The slot values the filter's design takes from a set: the design's defaults, overwritten by
// every parameter the set holds and the design describes; a notch is built from the set's
// Frequency, SampleRate and Q; a Bessel pass or stop design gets the frequencies that put the
// set's where its Norm asks. Throws the set's own errors for a value it must read and does not
// hold.
Dsp::Params mergeParams(const Dsp::Filter& filter, FamilyType family, FilterType type,
                        const ParamsNet& params);

// Designs the filter once from the merged values, between the parameter rules and the guard of
// the result (design_guard.h): a set the rules refuse, a design the core refuses or cannot
// finish, or a result the guard refuses throws Vexa::ArgumentOutOfRangeError. The filter keeps
// its previous design unless the guard refused the new one.
void designFilter(Dsp::Filter& filter, FamilyType family, FilterType type, const ParamsNet& params);

}  // namespace Vexa::Tessel
