// What a finished design must be before a handle holds it, and the one way the interface runs
// a design: the parameter rules first, then the core's design, then this guard.
#pragma once

#include <stdexcept>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/parameter_rules.h"
#include "vexa/errors.h"

namespace Dsp {
class Filter;
}

namespace Vexa::Tessel {

// The predicted rounding noise at the output (rounding_noise.h) above which a design is refused:
// output wrong by more than 0.1% of full scale. Below it the design runs, and the handle reports
// its prediction (FilterNet::PredictedRoundingNoiseDb).
inline constexpr double maxRoundingNoiseDb = -60;
// How far a design's response at its own frequencies may miss the level it promises there: a
// tenth of the 0.01 dB the documentation promises, so that the rest of the response, less
// exactly placed than these points, keeps its promises too.
inline constexpr double promiseToleranceDb = 0.001;

// Refuses (Vexa::ArgumentOutOfRangeError naming every input) a design with a non-finite
// coefficient, a non-finite response at DC, at half the sample rate or at one of the design's
// own frequencies (cutoff, centre, band edges), a gain above 1e154 at DC or at half the sample
// rate (its square would overflow), or, except for the custom sections whose poles
// the caller places, a pole on or outside the unit circle, rounding noise in double precision
// above maxRoundingNoiseDb of a full-scale input, or a response at its own frequencies more than
// promiseToleranceDb from the level it promises there (-3.01 dB, -RippleDb, -StopDb, Q, Gain / 2,
// ...). Allocates nothing when it passes, up to maxNoiseSections sections (the largest design).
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
