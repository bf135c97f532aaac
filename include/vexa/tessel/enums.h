// The enumerations of the filter factory interface.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstdint>

namespace Vexa::Tessel {

// The parameters of a set (ParamsNet), each read by the designs that describe it.
enum class ParameterNames : std::int32_t {
    SampleRate = 0,  // Hz
    Frequency,       // cutoff or centre frequency, Hz
    Q,
    Bandwidth,    // octaves
    BandwidthHz,  // Hz
    Gain,         // dB
    Slope,
    Order,     // whole number
    RippleDb,  // dB
    StopDb,    // dB
    Rolloff,   // transition width
    PoleRho,
    PoleTheta,  // radians
    ZeroRho,
    ZeroTheta,  // radians
    PoleReal,
    ZeroReal
};

// The design families of the factory (docs/designs.md lists what each offers).
enum class FamilyType : std::int32_t {
    RBJ = 0,
    Bessel,
    Butterworth,
    ChebyshevI,
    ChebyshevII,
    Elliptic,
    Legendre,
    Custom,
    Notch
};

// The filter types; a family offers some of them.
enum class FilterType : std::int32_t {
    LowPass = 0,
    HighPass,
    BandPass,   // pole-based families
    BandPass1,  // RBJ, peak gain = bandwidth
    BandPass2,  // RBJ, peak gain 1
    BandStop,
    LowShelf,
    HighShelf,
    BandShelf,
    AllPass,
    TwoPole,  // custom
    OnePole   // custom
};

// Names of realization forms, kept for callers that store them; nothing in the library takes
// one. How a handle runs its sections is its Structure (below): Direct Form II by default, the
// transposed form or the state-variable form on request.
enum class StateType : std::int32_t {
    DirectFormI = 0,
    DirectFormII,
    TransposedDirectFormI,
    TransposedDirectFormII
};

// How a handle runs its sections.
//  DirectFormII            the default; the bits of Release 0.2.
//  TransposedDirectFormII  the same sections, the transposed form's rounding (other bits, same
//                          response within rounding); the usual choice for float pipelines.
//  StateVariable           each section as a trapezoidal-integrator state-variable filter
//                          (g, k and three output mixes, found exactly from the section), whose
//                          parameters may change every sample without a transient: the form for
//                          swept and modulated filters: the state stays bounded under any
//                          redesigns and ramps (docs/structures.md proves it), where fast
//                          redesigns can drive the two direct forms unstable (NonFiniteChannels
//                          counts the channels). A section with a pole on or outside the unit
//                          circle has no such form.
enum class Structure { DirectFormII, TransposedDirectFormII, StateVariable };

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
