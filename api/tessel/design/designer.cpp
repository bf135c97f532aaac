#include "api/tessel/design/designer.h"

#include <algorithm>
#include <cmath>

#include "api/tessel/design/bessel_norm.h"
#include "api/tessel/design/design_guard.h"
#include "api/tessel/design/design_inputs.h"
#include "api/tessel/requirements/order_equations.h"
#include "core/design/layout.h"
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

// Zeros on the unit circle at the angle w0 of Frequency. Without Q, poles at radius 0.98 at the
// same angle. With Q, the second-order notch whose -3.01 dB points lie Frequency / Q apart (in
// the digital frequency) with 0 dB at DC and half the sample rate: with t = tan(w0 / (2 Q)) and
// g = 1 / (1 + t), b = g (1, -2 cos w0, 1) and a = (1, -2 g cos w0, 2 g - 1), its poles a
// complex pair while t < sin w0 (the parameter rules keep it there).
void setupNotch(Dsp::Params& p, const Dsp::Filter& filter, const ParamsNet& params) {
    const double frequency = params.Frequency();
    const double w = (frequency / params.SampleRate()) * Dsp::doubleTwoPi;
    put(p, filter, ParamID::SampleRate, params.SampleRate());
    put(p, filter, ParamID::ZeroRho, 1.0);
    put(p, filter, ParamID::ZeroTheta, w);
    if (!params.ContainsParameter(ParameterNames::Q)) {
        put(p, filter, ParamID::Gain, 0.0);
        put(p, filter, ParamID::PoleRho, 0.98);
        put(p, filter, ParamID::PoleTheta, w);
        return;
    }
    const double g = 1 / (1 + std::tan(w / (2 * params.Q())));
    const double radius = std::sqrt(2 * g - 1);
    put(p, filter, ParamID::Gain, 20 * std::log10(g));
    put(p, filter, ParamID::PoleRho, radius);
    // Within rounding of the rules' limit the cosine may round past 1: a double pole there.
    put(p, filter, ParamID::PoleTheta, std::acos(std::clamp(g * std::cos(w) / radius, -1.0, 1.0)));
}

// The normalisation a Bessel pass or stop design reads: the set's, or the default.
BesselNorm besselNorm(const ParamsNet& params) {
    return params.ContainsParameter(ParameterNames::Norm) ? params.Norm() : BesselNorm::Magnitude;
}

// The core's prototype keeps its natural scaling: the frequencies it is given put the caller's
// Frequency (and band edges) where the normalisation asks.
void setBesselFrequencies(Dsp::Params& p, const Dsp::Filter& filter, FilterType type,
                          const ParamsNet& params, const Dsp::Params& slots) {
    auto slot = [&](ParamID id) {
        const int i = slotOf(filter, id);
        return i >= 0 ? slots[i] : 0.0;
    };
    const BesselBand core = besselCoreFrequencies(
        type, besselNorm(params), static_cast<int>(slot(ParamID::Order)), slot(ParamID::SampleRate),
        slot(ParamID::Frequency), slot(ParamID::BandwidthHz));
    put(p, filter, ParamID::Frequency, core.frequencyHz);
    if (core.bandwidthHz > 0) put(p, filter, ParamID::BandwidthHz, core.bandwidthHz);
}

// The values the design will read: the set's over the defaults. The notch reads Frequency and
// SampleRate from the set itself, and Q when the set holds it; the Bessel pass and stop designs
// also read Norm. The Bessel designs read Order (and the band) from it as they always have: those
// reads raise their "not set" errors here, before any check.
DesignInputs readInputs(FamilyType family, FilterType type, const Dsp::Filter& filter,
                        const ParamsNet& params, const Dsp::Params& slots) {
    if (family == FamilyType::Notch) {
        DesignInputs inputs(family, type);
        const double frequency = params.Frequency();
        inputs.add(ParameterNames::SampleRate, params.SampleRate());
        inputs.add(ParameterNames::Frequency, frequency);
        if (params.ContainsParameter(ParameterNames::Q)) inputs.add(ParameterNames::Q, params.Q());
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
    DesignInputs inputs = DesignInputs::fromSlots(family, type, filter, slots);
    if (readsBesselNorm(family, type))
        inputs.add(ParameterNames::Norm, static_cast<double>(besselNorm(params)));
    return inputs;
}

// The values the design runs on: the notch built from its values, an elliptic design given
// StopDb at the Rolloff that attenuates its stop band by exactly StopDb (an order below 2 has no
// stop-band zeros and reads neither), a Bessel pass or stop design at the frequencies its
// normalisation needs, every other design's the described ones.
Dsp::Params designValues(const Dsp::Filter& filter, FamilyType family, FilterType type,
                         const ParamsNet& params, const Dsp::Params& slots) {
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
    if (readsBesselNorm(family, type)) setBesselFrequencies(p, filter, type, params, slots);
    return p;
}

}  // namespace

Dsp::Params mergeParams(const Dsp::Filter& filter, FamilyType family, FilterType type,
                        const ParamsNet& params) {
    return designValues(filter, family, type, params, described(filter, params));
}

void designFilter(Dsp::Filter& filter, FamilyType family, FilterType type,
                  const ParamsNet& params) {
    const Dsp::Params slots = described(filter, params);
    const DesignInputs inputs = readInputs(family, type, filter, params, slots);
    designChecked(inputs, filter,
                  [&] { filter.setParams(designValues(filter, family, type, params, slots)); });
}

}  // namespace Vexa::Tessel
