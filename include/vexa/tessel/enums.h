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
    ZeroReal,
    Norm  // a BesselNorm: what Frequency means in a Bessel pass or stop design
};

// Where a Bessel low pass, high pass, band pass or band stop puts Frequency (or the band edges
// Frequency -+ BandwidthHz / 2), as scipy's bessel(norm=) names them:
//  Magnitude  "mag", the default: the -3.01 dB (half-power) points.
//  Phase      "phase": the poles' geometric mean magnitude at Frequency, so that the phase has
//             the asymptotes of the Butterworth design of the same order (near half its total
//             shift, -Order pi / 4, at Frequency; exactly that at orders 1 and 2).
//  Delay      "delay": the prototype's natural scaling, a group delay of 1 / (2 pi Frequency)
//             seconds at DC in the analog prototype.
enum class BesselNorm : std::int32_t { Magnitude = 0, Phase, Delay };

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

// How Redesign(params, rampFrames, shape) moves between the two designs: Linear in the
// structure's own parameters, or Exponential, the frequency moving evenly in octaves.
enum class RampShape { Linear, Exponential };

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
