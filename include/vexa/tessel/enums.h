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

// Names of realization forms; every filter the factory builds runs in Direct Form II.
enum class StateType : std::int32_t {
    DirectFormI = 0,
    DirectFormII,
    TransposedDirectFormI,
    TransposedDirectFormII
};

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
