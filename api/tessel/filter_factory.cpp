/*
 * Builds a filter handle from a family, a type and a parameter set. Nested switches pick the
 * design class, readInputs gathers the values, and designChecked tests them, runs the design and
 * tests its result before the handle takes the filter and the set. A combination without a design
 * yields a null pointer, which skips those checks and ends in an empty handle. How parameters
 * reach the filter depends on the family: some Bessel types get corrected frequencies, the notch
 * is built on a two-pole section, and the rest copy what the set holds.
 */
#include "vexa/tessel/filter_factory.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "api/tessel/bessel_correction.h"
#include "api/tessel/blocks.h"
#include "api/tessel/design_guard.h"
#include "core/custom.h"
#include "core/design.h"
#include "core/filter.h"
#include "core/rbj.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using Dsp::ParamID;
using FilterPtr = std::unique_ptr<Dsp::Filter>;

// Fixes one channel and Direct Form II for the whole table and returns the base type, so the code
// below handles the families alike.
template <class Design>
FilterPtr createFilterState() {
    return std::make_unique<Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>>();
}

// This family splits the band pass into BandPass1 and BandPass2; plain BandPass falls to the
// default and gives null.
FilterPtr createRbj(FilterType type) {
    namespace D = Dsp::RBJ::Design;
    switch (type) {
        case FilterType::LowPass:
            return createFilterState<D::LowPass>();
        case FilterType::HighPass:
            return createFilterState<D::HighPass>();
        case FilterType::BandPass1:
            return createFilterState<D::BandPass1>();
        case FilterType::BandPass2:
            return createFilterState<D::BandPass2>();
        case FilterType::BandStop:
            return createFilterState<D::BandStop>();
        case FilterType::LowShelf:
            return createFilterState<D::LowShelf>();
        case FilterType::HighShelf:
            return createFilterState<D::HighShelf>();
        case FilterType::BandShelf:
            return createFilterState<D::BandShelf>();
        case FilterType::AllPass:
            return createFilterState<D::AllPass>();
        default:
            return nullptr;
    }
}

FilterPtr createCustom(FilterType type) {
    switch (type) {
        case FilterType::TwoPole:
            return createFilterState<Dsp::Custom::Design::TwoPole>();
        case FilterType::OnePole:
            return createFilterState<Dsp::Custom::Design::OnePole>();
        default:
            return nullptr;
    }
}

// The pass and stop types every pole-based family offers.
template <template <int> class LowPass, template <int> class HighPass,
          template <int> class BandPass, template <int> class BandStop, int MaxOrder>
FilterPtr createPassStop(FilterType type) {
    switch (type) {
        case FilterType::LowPass:
            return createFilterState<LowPass<MaxOrder>>();
        case FilterType::HighPass:
            return createFilterState<HighPass<MaxOrder>>();
        case FilterType::BandPass:
            return createFilterState<BandPass<MaxOrder>>();
        case FilterType::BandStop:
            return createFilterState<BandStop<MaxOrder>>();
        default:
            return nullptr;
    }
}

// The seven types of a family with every pass, stop and shelf design.
template <template <int> class LowPass, template <int> class HighPass,
          template <int> class BandPass, template <int> class BandStop,
          template <int> class LowShelf, template <int> class HighShelf,
          template <int> class BandShelf, int MaxOrder>
FilterPtr createSevenTypes(FilterType type) {
    // Only the shelves are matched here. Other types go on to createPassStop, whose default
    // returns null for a type neither switch knows.
    switch (type) {
        case FilterType::LowShelf:
            return createFilterState<LowShelf<MaxOrder>>();
        case FilterType::HighShelf:
            return createFilterState<HighShelf<MaxOrder>>();
        case FilterType::BandShelf:
            return createFilterState<BandShelf<MaxOrder>>();
        default:
            return createPassStop<LowPass, HighPass, BandPass, BandStop, MaxOrder>(type);
    }
}

FilterPtr createBessel(FilterType type) {
    namespace Bs = Dsp::Bessel::Design;
    // The low shelf is the one shelf in this family. HighShelf and BandShelf reach createPassStop
    // and come back null.
    if (type == FilterType::LowShelf) return createFilterState<Bs::LowShelf<25>>();
    return createPassStop<Bs::LowPass, Bs::HighPass, Bs::BandPass, Bs::BandStop, 25>(type);
}

FilterPtr createFromTable(FamilyType family, FilterType type) {
    namespace Bw = Dsp::Butterworth::Design;
    namespace C1 = Dsp::ChebyshevI::Design;
    namespace C2 = Dsp::ChebyshevII::Design;
    namespace El = Dsp::Elliptic::Design;
    namespace Lg = Dsp::Legendre::Design;
    // The number closing a template list is the highest order the design is built for: 25 for
    // Legendre and Bessel, 50 for the others that have one.
    switch (family) {
        case FamilyType::Butterworth:
            return createSevenTypes<Bw::LowPass, Bw::HighPass, Bw::BandPass, Bw::BandStop,
                                    Bw::LowShelf, Bw::HighShelf, Bw::BandShelf, 50>(type);
        case FamilyType::ChebyshevI:
            return createSevenTypes<C1::LowPass, C1::HighPass, C1::BandPass, C1::BandStop,
                                    C1::LowShelf, C1::HighShelf, C1::BandShelf, 50>(type);
        case FamilyType::ChebyshevII:
            return createSevenTypes<C2::LowPass, C2::HighPass, C2::BandPass, C2::BandStop,
                                    C2::LowShelf, C2::HighShelf, C2::BandShelf, 50>(type);
        case FamilyType::Elliptic:
            return createPassStop<El::LowPass, El::HighPass, El::BandPass, El::BandStop, 50>(type);
        case FamilyType::Legendre:
            return createPassStop<Lg::LowPass, Lg::HighPass, Lg::BandPass, Lg::BandStop, 25>(type);
        case FamilyType::Bessel:
            return createBessel(type);
        case FamilyType::RBJ:
            return createRbj(type);
        case FamilyType::Custom:
            return createCustom(type);
        // The type is ignored: whatever the caller passes, the notch is a two-pole section whose
        // poles and zeros setupNotch places.
        case FamilyType::Notch:
            return createFilterState<Dsp::Custom::Design::TwoPole>();
        default:
            return nullptr;
    }
}

void setParam(Dsp::Filter& filter, ParamID id, double value) {
    filter.setParamById(static_cast<int>(id), value);
}

// Copies every parameter the set holds and the design describes, in descriptor order.
void copyDescribedParams(Dsp::Filter& filter, const ParamsNet& params) {
    // A parameter the set does not hold is skipped and keeps the default that CreateFilter wrote
    // beforehand.
    for (int i = 0; i < filter.getNumParams(); ++i) {
        const ParamID id = filter.getParamInfo(i).getId();
        if (params.ContainsDspFilterParameter(id))
            setParam(filter, id, params.GetParameterForDspFilterParameter(id));
    }
}

// Zeros on the unit circle and poles at radius 0.98, both at the angle of Frequency.
void setupNotch(Dsp::Filter& filter, const ParamsNet& params) {
    const double frequency = params.Frequency();
    // Turns the frequency into an angle in radians per sample: 1000 Hz at 48000 Hz gives 2 pi /
    // 48, about 0.1309.
    const double w = (frequency / params.SampleRate()) * 6.283185307179586;
    setParam(filter, ParamID::SampleRate, params.SampleRate());
    setParam(filter, ParamID::Gain, 0.0);
    setParam(filter, ParamID::ZeroRho, 1.0);
    setParam(filter, ParamID::ZeroTheta, w);
    // Poles at the zeros' angle but slightly inside the circle nearly cancel the zeros away from
    // Frequency, which leaves a narrow dip. A radius below 1 keeps the section stable; moving it
    // closer to 1 narrows the dip and lengthens the ringing.
    setParam(filter, ParamID::PoleRho, 0.98);
    setParam(filter, ParamID::PoleTheta, w);
}

// The scale works in opposite directions for the two pass types. With s = 0.5 and a cutoff of 1000
// Hz, the low pass is designed at 2000 Hz and the high pass at 500 Hz. Any other type gets its
// cutoff back unchanged.
double besselFilterCutoffFrequencyCorrection(std::int32_t order, double cutoffFrequency,
                                             FilterType passType) {
    const double s = scalingValueForBesselNormalization(order);
    if (passType == FilterType::LowPass) return cutoffFrequency / s;
    if (passType == FilterType::HighPass) return s * cutoffFrequency;
    return cutoffFrequency;
}

// The geometric centre of the band edges and the bandwidth scaled like a cutoff.
std::pair<double, double> besselFilterFrequencyBandCorrection(std::int32_t order,
                                                              double centralFrequency,
                                                              double bandwidthHz) {
    const double s = scalingValueForBesselNormalization(order);
    const double half = bandwidthHz * 0.5;
    const double lower = centralFrequency - half;
    // A negative lower edge would put a negative product under the square root below and make the
    // centre NaN.
    if (lower < 0)
        throw ArgumentOutOfRangeError("Lower band pass frequency is negative (fc - BW/2 < 0)!");
    // A centre of 1000 Hz with a bandwidth of 600 Hz has edges at 700 and 1300 Hz, so the
    // geometric centre is sqrt(700 * 1300), about 953.9 Hz.
    return {std::sqrt((half + centralFrequency) * lower), bandwidthHz / s};
}

// The descriptor walk with the cutoff moved so that the -3 dB point lands on Frequency.
void copyBesselCutoff(Dsp::Filter& filter, FilterType type, const ParamsNet& params) {
    for (int i = 0; i < filter.getNumParams(); ++i) {
        const ParamID id = filter.getParamInfo(i).getId();
        if (!params.ContainsDspFilterParameter(id)) continue;
        if (id == ParamID::Frequency) {
            // Order is read from the set, not from the filter's default, so a set with Frequency
            // must hold Order too. readInputs has already made the same read, which raises that
            // error before the design starts.
            const std::int32_t order = params.Order();
            setParam(filter, id,
                     besselFilterCutoffFrequencyCorrection(order, params.Frequency(), type));
        } else {
            setParam(filter, id, params.GetParameterForDspFilterParameter(id));
        }
    }
}

// The plain copy has to come first, because it writes the raw Frequency and BandwidthHz that the
// two calls at the end replace. The correction takes its values from the set, so it is applied
// once and not to an already corrected number.
void copyBesselBand(Dsp::Filter& filter, const ParamsNet& params) {
    copyDescribedParams(filter, params);
    const std::int32_t order = params.Order();
    const double centre = params.Frequency();
    const auto [frequency, bandwidth] =
        besselFilterFrequencyBandCorrection(order, centre, params.BandwidthHz());
    setParam(filter, ParamID::Frequency, frequency);
    setParam(filter, ParamID::BandwidthHz, bandwidth);
}

// Bessel band stops and low shelves take the last branch, so their frequencies go to the design as
// the caller gave them.
void copyParams(Dsp::Filter& filter, FamilyType family, FilterType type, const ParamsNet& params) {
    if (family == FamilyType::Bessel &&
        (type == FilterType::LowPass || type == FilterType::HighPass))
        copyBesselCutoff(filter, type, params);
    else if (family == FamilyType::Bessel && type == FilterType::BandPass)
        copyBesselBand(filter, params);
    else if (family == FamilyType::Notch)
        setupNotch(filter, params);
    else
        copyDescribedParams(filter, params);
}

// The values the design will read: the set's over the defaults, uncorrected. The notch reads
// Frequency and SampleRate from the set itself, and the Bessel corrections read Order (and the
// band) from it: those reads raise their "not set" errors here, in the spec's order.
DesignInputs readInputs(FamilyType family, FilterType type, const Dsp::Filter& filter,
                        const ParamsNet& params) {
    if (family == FamilyType::Notch) {
        DesignInputs inputs(family, type);
        // Read ahead of SampleRate so that, when both are missing, the error is about Frequency,
        // although SampleRate is listed first in the inputs.
        const double frequency = params.Frequency();
        inputs.add(ParameterNames::SampleRate, params.SampleRate());
        inputs.add(ParameterNames::Frequency, frequency);
        return inputs;
    }
    // The results are dropped; the calls are made for the errors they raise. The conditions mirror
    // copyParams: a low or high pass needs Order only when Frequency is set, while a band pass
    // needs the three values in any case. A change to the reads there has to be repeated here.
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
    // Slots are indexed by position in the filter's parameter list, not by parameter id, which is
    // how fromSlots reads them back.
    Dsp::Params slots = filter.getDefaultParams();
    for (int i = 0; i < filter.getNumParams(); ++i) {
        const ParamID id = filter.getParamInfo(i).getId();
        if (params.ContainsDspFilterParameter(id))
            slots[i] = params.GetParameterForDspFilterParameter(id);
    }
    return DesignInputs::fromSlots(family, type, filter, slots);
}

}  // namespace

FilterNet FilterFactoryNet::CreateFilter(FamilyType familyType, FilterType filterType,
                                         std::shared_ptr<ParamsNet> filterParams) {
    // Checked before the table lookup, so a null set is refused even for a combination that has no
    // design.
    if (!filterParams) throw std::invalid_argument("CreateFilter: filterParams must not be null");
    FilterPtr filter = createFromTable(familyType, filterType);
    if (filter) {
        // Gathered outside designChecked, so a "not set" error comes before the parameter rules
        // and does not pass through its catch clauses.
        const DesignInputs inputs = readInputs(familyType, filterType, *filter, *filterParams);
        designChecked(inputs, *filter, [&] {
            // The defaults go in first because copyParams may leave parameters untouched that the
            // set does not hold.
            filter->setParams(filter->getDefaultParams());
            copyParams(*filter, familyType, filterType, *filterParams);
        });
    }
    // If a check throws, this line is not reached and the filter is destroyed with its pointer, so
    // no handle is made from a refused design. The set is shared with the caller, not copied.
    return FilterNet(std::move(filter), std::move(filterParams));
}

// Runs a fixed low pass over the caller's array in place, without a parameter set or the design
// checks. The filter lives outside the lambda and is captured by reference, so its state carries
// over from one block to the next. An empty array raises IndexOutOfRangeError in forEachBlock.
void FilterFactoryNet::CreateFilterAndTestFilter(std::span<double> data) {
    Dsp::SimpleFilter<Dsp::RBJ::LowPass, 1, Dsp::DirectFormII> f;
    f.setup(4000.0, 30.0, 1.25);
    forEachBlock(data, [&f](int count, double** channel) { f.process(count, channel); });
}

}  // namespace Vexa::Tessel
