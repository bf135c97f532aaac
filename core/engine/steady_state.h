// The resting state of a cascade under a constant input: what a Direct Form II history holds
// after the input has been held long enough for every transient to die out.
#pragma once

#include "core/engine/biquad.h"
#include "core/engine/engine.h"
#include "core/engine/structures.h"

namespace Dsp {

// False when the cascade has no steady state for a constant input: a section with a pole at
// z = 1 (1 + a1 + a2 == 0) that the sections before it pass DC to. A section fed no DC rests at
// zero. True also where the steady state of a value overflows double precision (a gain at DC
// beyond it): setSteadyState tells.
bool hasSteadyState(SectionCoefficients sections);

// Writes each section's state in Form's structure for the constant input `value` held forever
// (Direct Form II: w = u / (1 + a1 + a2) in both delays, u the section's input, value times the
// DC gain of the sections before it). Returns false, having written nothing, when a state would
// not be finite (no steady state, or a value so large that it overflows).
template <class Form = DirectFormIIForm>
bool setSteadyState(SectionCoefficients sections, DirectFormII* history, double value);

}  // namespace Dsp
