// What a finished design must be before a handle holds it, and the one way the interface runs
// a design: the parameter rules first, then the core's design, then this guard.
#pragma once

#include <stdexcept>

#include "api/tessel/design_inputs.h"
#include "api/tessel/parameter_rules.h"
#include "vexa/errors.h"

namespace Dsp {
class Filter;
}

namespace Vexa::Tessel {

// The predicted rounding noise at the output (rounding_noise.h) above which a design is refused.
inline constexpr double maxRoundingNoiseDb = -120;

// Refuses (Vexa::ArgumentOutOfRangeError naming every input) a design with a non-finite
// coefficient, a non-finite response at DC, at half the sample rate or at one of the design's
// own frequencies (cutoff, centre, band edges), or, except for the custom sections whose poles
// the caller places, a pole on or outside the unit circle or rounding noise in double precision
// above maxRoundingNoiseDb of a full-scale input. Allocates nothing when it passes.
void checkDesign(const DesignInputs& inputs, const Dsp::Filter& design);

// A failure inside the core's design (a root search or a series that does not converge).
[[noreturn]] void refuseFailedDesign(const DesignInputs& inputs, const Dsp::Filter& design,
                                     const char* reason);

// Checks the inputs, runs `design` (the core call that designs `filter` from them) and checks
// its result. The interface's own errors pass unchanged; a core logic error becomes
// Vexa::ArgumentOutOfRangeError.
template <class Design>
void designChecked(const DesignInputs& inputs, const Dsp::Filter& filter, Design&& design) {
    checkParameters(inputs);
    try {
        design();
    } catch (const std::out_of_range&) {
        throw;
    } catch (const InvalidOperationError&) {
        throw;
    } catch (const std::logic_error& failure) {
        refuseFailedDesign(inputs, filter, failure.what());
    }
    checkDesign(inputs, filter);
}

}  // namespace Vexa::Tessel
