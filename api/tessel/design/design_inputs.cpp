/*
 * Turns a core design's parameter slots into the public names and values that the rules check and
 * the messages print. designReads lists what a table entry can read, while fromSlots collects the
 * values one design will run on; both walk the filter's descriptors in slot order. Inputs without
 * a slot, such as an elliptic StopDb or a Bessel Norm, are appended after those. Both walks cast
 * core parameter ids straight to ParameterNames, so the two enumerations must share their numbers.
 */
#include "api/tessel/design/design_inputs.h"

#include <cmath>

#include "api/tessel/design/design_table.h"
#include "core/filter.h"

namespace Vexa::Tessel {

namespace {

// Indexed by the enumerator's number, so the strings must stay in the enumerators' order. One
// string too few would still compile and leave a null pointer at the end.
constexpr const char* names[parameterNameCount] = {
    "SampleRate", "Frequency", "Q",         "Bandwidth", "BandwidthHz", "Gain",
    "Slope",      "Order",     "RippleDb",  "StopDb",    "Rolloff",     "PoleRho",
    "PoleTheta",  "ZeroRho",   "ZeroTheta", "PoleReal",  "ZeroReal",    "Norm"};

}  // namespace

const char* parameterName(ParameterNames name) { return names[static_cast<std::size_t>(name)]; }

const char* besselNormName(BesselNorm norm) {
    switch (norm) {
        case BesselNorm::Phase:
            return "Phase";
        case BesselNorm::Delay:
            return "Delay";
        default:
            return "Magnitude";
    }
}

// The unit carries its own leading space, so describe appends it directly after the number and a
// unitless value gets no trailing space.
const char* parameterUnit(ParameterNames name) {
    switch (name) {
        case ParameterNames::SampleRate:
        case ParameterNames::Frequency:
        case ParameterNames::BandwidthHz:
            return " Hz";
        case ParameterNames::Gain:
        case ParameterNames::RippleDb:
        case ParameterNames::StopDb:
            return " dB";
        case ParameterNames::Bandwidth:
            return " octaves";
        case ParameterNames::PoleTheta:
        case ParameterNames::ZeroTheta:
            return " radians";
        default:
            return "";
    }
}

bool readsBesselNorm(FamilyType family, FilterType type) {
    return family == FamilyType::Bessel &&
           (type == FilterType::LowPass || type == FilterType::HighPass ||
            type == FilterType::BandPass || type == FilterType::BandStop);
}

std::vector<DesignRead> designReads(const DesignEntry& e) {
    // Answered before a filter is built: the notch runs on the custom two-pole section, whose pole
    // and zero slots setupNotch computes from these values.
    if (e.family == FamilyType::Notch)
        return {{ParameterNames::SampleRate, true, 0},
                {ParameterNames::Frequency, true, 0},
                {ParameterNames::Q, false, 0, true}};
    const auto filter = e.make();
    const bool besselBand = e.family == FamilyType::Bessel && e.type == FilterType::BandPass;
    std::vector<DesignRead> reads;
    for (int i = 0; i < filter->getNumParams(); ++i) {
        const Dsp::ParamInfo info = filter->getParamInfo(i);
        const auto name = static_cast<ParameterNames>(info.getId());
        const bool required =
            besselBand && (name == ParameterNames::Order || name == ParameterNames::Frequency ||
                           name == ParameterNames::BandwidthHz);
        reads.push_back({name, required, info.getDefaultValue()});
    }
    if (e.family == FamilyType::Elliptic) reads.push_back({ParameterNames::StopDb, false, 0, true});
    if (readsBesselNorm(e.family, e.type))
        reads.push_back({ParameterNames::Norm, false, static_cast<double>(BesselNorm::Magnitude)});
    return reads;
}

DesignInputs DesignInputs::fromSlots(FamilyType family, FilterType type, const Dsp::Filter& design,
                                     const Dsp::Params& slots) {
    DesignInputs inputs(family, type);
    for (int i = 0; i < design.getNumParams(); ++i) {
        const Dsp::ParamInfo info = design.getParamInfo(i);
        const auto name = static_cast<ParameterNames>(info.getId());
        // checkParameters receives no filter, so the order limit has to be taken from the
        // descriptor here.
        if (name == ParameterNames::Order)
            inputs.largestOrder = static_cast<int>(info.getMaxValue());
        inputs.add(name, slots[i]);
    }
    return inputs;
}

void DesignInputs::add(ParameterNames name, double v) {
    // The mask bit lets a name enter the order array once, so numRead cannot pass
    // parameterNameCount. SampleRate (0) then Q (2) gives mask 5 and numRead 2; adding Q again
    // only replaces value[2].
    if (!reads(name)) {
        order[static_cast<std::size_t>(numRead++)] = name;
        mask |= 1u << index(name);
    }
    value[index(name)] = v;
}

std::string DesignInputs::describe() const {
    std::string text;
    for (int i = 0; i < numRead; ++i) {
        const ParameterNames n = name(i);
        if (i > 0) text += ", ";
        text += parameterName(n);
        text += ' ';
        if (n == ParameterNames::Norm) {
            text += besselNormName(static_cast<BesselNorm>((*this)[n]));
            continue;
        }
        text += formatNumber((*this)[n]);
        text += parameterUnit(n);
    }
    return text;
}

}  // namespace Vexa::Tessel
