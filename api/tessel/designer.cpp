#include "api/tessel/designer.h"

#include <cmath>

#include "api/tessel/design_guard.h"
#include "api/tessel/design_inputs.h"
#include "api/tessel/order_equations.h"
#include "core/layout.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using Dsp::ParamID;

// Slot of the parameter in the filter's list, or -1.
int slotOf(const Dsp::Filter& filter, ParamID id) {
    for (int i = filter.getNumParams() - 1; i >= 0; --i)
        if (filter.getParamInfo(i).getId() == id) return i;
    return -1;
}

void put(Dsp::Params& p, const Dsp::Filter& filter, ParamID id, double value) {
    const int slot = slotOf(filter, id);
    if (slot >= 0) p[slot] = value;
}

// The design's defaults, overwritten by every parameter the set holds and the design describes.
Dsp::Params described(const Dsp::Filter& filter, const ParamsNet& params) {
    Dsp::Params p = filter.getDefaultParams();
    for (int i = 0; i < filter.getNumParams(); ++i) {
        const ParamID id = filter.getParamInfo(i).getId();
        if (params.ContainsDspFilterParameter(id))
            p[i] = params.GetParameterForDspFilterParameter(id);
    }
    return p;
}

// Zeros on the unit circle and poles at radius 0.98, both at the angle of Frequency.
void setupNotch(Dsp::Params& p, const Dsp::Filter& filter, const ParamsNet& params) {
    const double frequency = params.Frequency();
    const double w = (frequency / params.SampleRate()) * Dsp::doubleTwoPi;
    put(p, filter, ParamID::SampleRate, params.SampleRate());
    put(p, filter, ParamID::Gain, 0.0);
    put(p, filter, ParamID::ZeroRho, 1.0);
    put(p, filter, ParamID::ZeroTheta, w);
    put(p, filter, ParamID::PoleRho, 0.98);
    put(p, filter, ParamID::PoleTheta, w);
}

// The values the design will read: the set's over the defaults. The notch reads Frequency and
// SampleRate from the set itself. The Bessel designs read Order (and the band) from it as they
// always have: those reads raise their "not set" errors here, before any check.
DesignInputs readInputs(FamilyType family, FilterType type, const Dsp::Filter& filter,
                        const ParamsNet& params, const Dsp::Params& slots) {
    if (family == FamilyType::Notch) {
        DesignInputs inputs(family, type);
        const double frequency = params.Frequency();
        inputs.add(ParameterNames::SampleRate, params.SampleRate());
        inputs.add(ParameterNames::Frequency, frequency);
        return inputs;
    }
    if (family == FamilyType::Elliptic && params.ContainsParameter(ParameterNames::StopDb)) {
        if (params.ContainsParameter(ParameterNames::Rolloff))
            throw ArgumentOutOfRangeError(
                "StopDb " + formatNumber(params.StopDb()) + " dB and Rolloff " +
                formatNumber(params.Rolloff()) +
                " are both set: an elliptic design takes its stop band from one of them (StopDb "
                "fixes the attenuation, Rolloff the transition width); remove the other.");
        DesignInputs inputs = DesignInputs::fromSlots(family, type, filter, slots);
        inputs.add(ParameterNames::StopDb, params.StopDb());
        return inputs;
    }
    if (family == FamilyType::Bessel) {
        if ((type == FilterType::LowPass || type == FilterType::HighPass) &&
            params.ContainsParameter(ParameterNames::Frequency))
            params.Order();
        if (type == FilterType::BandPass) {
            params.Order();
            params.Frequency();
            params.BandwidthHz();
        }
    }
    return DesignInputs::fromSlots(family, type, filter, slots);
}

// The values the design runs on: the notch built from its two values, an elliptic design given
// StopDb at the Rolloff that attenuates its stop band by exactly StopDb (an order below 2 has no
// stop-band zeros and reads neither), every other design's the described ones.
Dsp::Params designValues(const Dsp::Filter& filter, FamilyType family, const ParamsNet& params,
                         const Dsp::Params& slots) {
    if (family == FamilyType::Notch) {
        Dsp::Params p = filter.getDefaultParams();
        setupNotch(p, filter, params);
        return p;
    }
    Dsp::Params p = slots;
    if (family == FamilyType::Elliptic && params.ContainsParameter(ParameterNames::StopDb)) {
        const int order = static_cast<int>(slots[slotOf(filter, ParamID::Order)]);
        if (order >= 2)
            put(p, filter, ParamID::Rolloff,
                ellipticRolloff(order, slots[slotOf(filter, ParamID::RippleDb)], params.StopDb()));
    }
    return p;
}

}  // namespace

Dsp::Params mergeParams(const Dsp::Filter& filter, FamilyType family, const ParamsNet& params) {
    return designValues(filter, family, params, described(filter, params));
}

void designFilter(Dsp::Filter& filter, FamilyType family, FilterType type,
                  const ParamsNet& params) {
    const Dsp::Params slots = described(filter, params);
    const DesignInputs inputs = readInputs(family, type, filter, params, slots);
    designChecked(inputs, filter,
                  [&] { filter.setParams(designValues(filter, family, params, slots)); });
}

}  // namespace Vexa::Tessel
