// Sections whose poles and zeros the caller places directly in the z-plane.
#pragma once

#include "core/engine/biquad.h"
#include "core/filter.h"

namespace Dsp::Custom {

// H(z) = scale (1 - zero z^-1) / (1 - pole z^-1); scale is a linear factor.
struct OnePole : Biquad {
    void setup(double scale, double pole, double zero);
};

// A conjugate pole pair and zero pair in polar form (distances, angles in radians).
struct TwoPole : Biquad {
    void setup(double scale, double poleRho, double poleTheta, double zeroRho, double zeroTheta);
};

namespace Design {

inline constexpr char onePoleName[] = "Custom One-Pole";
inline constexpr char twoPoleName[] = "Custom Two-Pole";

// The gain slot is in dB and becomes the linear factor 10^(gain / 20). The sample rate slot is
// listed but unused: positions are given in the z-plane.
struct OnePole : ParamSlots<1, &ParamInfo::defaultGainParam, &ParamInfo::defaultPoleRealParam,
                            &ParamInfo::defaultZeroRealParam>,
                 Custom::OnePole,
                 Description<Kind::Other, onePoleName> {
    void setParams(const Params& params);
};

struct TwoPole : ParamSlots<1, &ParamInfo::defaultGainParam, &ParamInfo::defaultPoleRhoParam,
                            &ParamInfo::defaultPoleThetaParam, &ParamInfo::defaultZeroRhoParam,
                            &ParamInfo::defaultZeroThetaParam>,
                 Custom::TwoPole,
                 Description<Kind::Other, twoPoleName> {
    void setParams(const Params& params);
};

}  // namespace Design
}  // namespace Dsp::Custom
