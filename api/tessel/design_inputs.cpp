/*
 * Holds the parameter values a design reads, in reading order, and turns them into text. fromSlots
 * walks a filter's parameter list and passes the values to add, which keeps the order list, the
 * mask and the value array in step. describe later walks that order to join names, numbers and
 * units into one line.
 */
#include "api/tessel/design_inputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/filter.h"

namespace Vexa::Tessel {

namespace {

// Indexed by the numeric value of ParameterNames, so the entries must stay in the enum's order.
constexpr const char* names[parameterNameCount] = {
    "SampleRate", "Frequency", "Q",         "Bandwidth", "BandwidthHz", "Gain",
    "Slope",      "Order",     "RippleDb",  "StopDb",    "Rolloff",     "PoleRho",
    "PoleTheta",  "ZeroRho",   "ZeroTheta", "PoleReal",  "ZeroReal"};

}  // namespace

const char* parameterName(ParameterNames name) { return names[static_cast<std::size_t>(name)]; }

// Units carry their own leading space, so a parameter without one, such as Q, leaves no trailing
// blank in describe.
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

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
std::string formatNumber(double value) {
    // Tested first so that a NaN with its sign bit set also reads "nan".
    if (std::isnan(value)) return "nan";
    // The shortest text that reads back as the same double takes at most 24 characters, so the
    // conversion cannot run out of room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
#else
// For standard libraries without floating-point to_chars (the WebAssembly build's): the same
// text, found as to_chars defines it: the fewest significant digits that read back as the value,
// written fixed or in scientific notation, whichever is shorter (fixed on a tie).
std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char scientific[40];
    int digits = 1;
    // Stops untested at 17 digits, which are enough to read back any finite double.
    for (; digits < 17; ++digits) {
        std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    // Fits the 309 integer digits of the largest double and the 324 decimals of the smallest.
    char fixed[400];
    // For 0.00025 there are 2 digits and the exponent is -4, hence 2 - 1 + 4 = 5 decimals.
    // "0.00025" and "2.5e-04" are both 7 long, so the fixed form wins.
    std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, digits - 1 - exponent), value);
    const std::string a = fixed, b = scientific;
    return a.size() <= b.size() ? a : b;
}
#endif

DesignInputs DesignInputs::fromSlots(FamilyType family, FilterType type, const Dsp::Filter& design,
                                     const Dsp::Params& slots) {
    DesignInputs inputs(family, type);
    for (int i = 0; i < design.getNumParams(); ++i) {
        const Dsp::ParamInfo info = design.getParamInfo(i);
        // The cast holds only while both enums give a parameter the same number.
        const auto name = static_cast<ParameterNames>(info.getId());
        if (name == ParameterNames::Order)
            inputs.largestOrder = static_cast<int>(info.getMaxValue());
        inputs.add(name, slots[i]);
    }
    return inputs;
}

void DesignInputs::add(ParameterNames name, double v) {
    // A name added twice keeps its first place in the order and takes the newer value.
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
        text += formatNumber((*this)[n]);
        text += parameterUnit(n);
    }
    return text;
}

}  // namespace Vexa::Tessel
