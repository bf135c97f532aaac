#include "api/tessel/designer.h"

#include <cmath>

#include "api/tessel/design_guard.h"
#include "api/tessel/design_inputs.h"
#include "core/bessel_cutoff.h"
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

// The cutoff moved so that the -3 dB point lands on Frequency.
void correctBesselCutoff(Dsp::Params& p, const Dsp::Filter& filter, FilterType type,
                         const ParamsNet& params) {
    if (!params.ContainsParameter(ParameterNames::Frequency)) return;
    const double s = Dsp::besselCutoffScale(params.Order());
    const double frequency = params.Frequency();
    put(p, filter, ParamID::Frequency, type == FilterType::LowPass ? frequency / s : s * frequency);
}

// The geometric centre of the band edges and the bandwidth scaled like a cutoff.
void correctBesselBand(Dsp::Params& p, const Dsp::Filter& filter, const ParamsNet& params) {
    const double s = Dsp::besselCutoffScale(params.Order());
    const double centre = params.Frequency();
    const double bandwidthHz = params.BandwidthHz();
    const double half = bandwidthHz * 0.5;
    const double lower = centre - half;
    if (lower < 0)
        throw ArgumentOutOfRangeError("Lower band pass frequency is negative (fc - BW/2 < 0)!");
    put(p, filter, ParamID::Frequency, std::sqrt((half + centre) * lower));
    put(p, filter, ParamID::BandwidthHz, bandwidthHz / s);
}

// The values the design will read: the set's over the defaults, uncorrected. The notch reads
// Frequency and SampleRate from the set itself, and the Bessel corrections read Order (and the
// band) from it: those reads raise their "not set" errors here, before any check.
DesignInputs readInputs(FamilyType family, FilterType type, const Dsp::Filter& filter,
                        const ParamsNet& params, const Dsp::Params& slots) {
    if (family == FamilyType::Notch) {
        DesignInputs inputs(family, type);
        const double frequency = params.Frequency();
        inputs.add(ParameterNames::SampleRate, params.SampleRate());
        inputs.add(ParameterNames::Frequency, frequency);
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

// The values the design runs on, from the described ones: the notch built from its two values,
// the Bessel cutoff or band moved.
Dsp::Params designValues(const Dsp::Filter& filter, FamilyType family, FilterType type,
                         const ParamsNet& params, const Dsp::Params& slots) {
    if (family == FamilyType::Notch) {
        Dsp::Params p = filter.getDefaultParams();
        setupNotch(p, filter, params);
        return p;
    }
    Dsp::Params p = slots;
    if (family == FamilyType::Bessel) {
        if (type == FilterType::LowPass || type == FilterType::HighPass)
            correctBesselCutoff(p, filter, type, params);
        else if (type == FilterType::BandPass)
            correctBesselBand(p, filter, params);
    }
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
