// Parameter sets by name: the snake-case names of ParameterNames and one setter for all of them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "vexa/errors.h"
#include "vexa/tessel.h"

namespace VexaPython {

// In enumerator order.
inline constexpr const char* parameterNames[] = {
    "sample_rate", "frequency", "q",          "bandwidth", "bandwidth_hz", "gain",
    "slope",       "order",     "ripple_db",  "stop_db",   "rolloff",      "pole_rho",
    "pole_theta",  "zero_rho",  "zero_theta", "pole_real", "zero_real",    "norm"};
// Taken from the list itself, so the search in findParameter follows when a name is added.
inline constexpr std::size_t parameterCount = std::size(parameterNames);

// The Bessel normalisations by scipy's names, in the order of BesselNorm's enumerators.
inline constexpr const char* normNames[] = {"mag", "phase", "delay"};

// The enumerator is used directly as an index, without a check, so norm must be one of the three
// that normNames lists.
inline const char* normName(Vexa::Tessel::BesselNorm norm) {
    return normNames[static_cast<std::size_t>(norm)];
}

// The inverse of normName: the match is exact and case-sensitive, and the index found is the
// enumerator's value, so "phase" at index 1 gives BesselNorm 1.
inline Vexa::Tessel::BesselNorm normFromName(const std::string& name) {
    for (std::size_t i = 0; i < std::size(normNames); ++i)
        if (name == normNames[i]) return static_cast<Vexa::Tessel::BesselNorm>(i);
    // Thrown as the library's own range error, which the translator in module.cpp turns into a
    // Python ValueError.
    throw Vexa::ArgumentOutOfRangeError("norm '" + name +
                                        "' is not a Bessel normalisation: mag, phase or delay.");
}

// The position in parameterNames is cast to the enumerator, so "q" at index 2 gives ParameterNames
// 2. A name inserted out of order would silently shift those after it to the wrong parameter.
inline std::optional<Vexa::Tessel::ParameterNames> findParameter(const std::string& name) {
    for (std::size_t i = 0; i < parameterCount; ++i)
        if (name == parameterNames[i]) return static_cast<Vexa::Tessel::ParameterNames>(i);
    // An unknown name is reported as an empty result, not an exception, which leaves the response
    // to the caller.
    return std::nullopt;
}

// Orders arrive as numbers; only whole numbers in the 32-bit range are orders.
inline std::int32_t wholeOrder(double value) {
    // The range is tested before the cast, because converting a double that does not fit an int32
    // is undefined. NaN fails the comparisons and infinities fail the range, so both reach the
    // error below. 4.0 passes as 4, while 2.5 differs from its floor of 2 and is refused.
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max() && value == std::floor(value))
        return static_cast<std::int32_t>(value);
    std::ostringstream message;
    message << "Order " << value << " is not a whole number in the 32-bit range.";
    throw Vexa::ArgumentOutOfRangeError(message.str());
}

// Gives callers that hold a name and a number one way into the typed setters. Values pass through
// as they are, except Order and Norm, which are checked and converted here first.
inline void setParameter(Vexa::Tessel::ParamsNet& params, Vexa::Tessel::ParameterNames name,
                         double value) {
    using P = Vexa::Tessel::ParameterNames;
    // There is no default case, so compilers that check enum switches can warn when a new
    // enumerator has no setter here.
    switch (name) {
        case P::SampleRate:
            return params.SampleRate(value);
        case P::Frequency:
            return params.Frequency(value);
        case P::Q:
            return params.Q(value);
        case P::Bandwidth:
            return params.Bandwidth(value);
        case P::BandwidthHz:
            return params.BandwidthHz(value);
        case P::Gain:
            return params.Gain(value);
        case P::Slope:
            return params.Slope(value);
        case P::Order:
            return params.Order(wholeOrder(value));
        case P::RippleDb:
            return params.RippleDb(value);
        case P::StopDb:
            return params.StopDb(value);
        case P::Rolloff:
            return params.Rolloff(value);
        case P::PoleRho:
            return params.PoleRho(value);
        case P::PoleTheta:
            return params.PoleTheta(value);
        case P::ZeroRho:
            return params.ZeroRho(value);
        case P::ZeroTheta:
            return params.ZeroTheta(value);
        case P::PoleReal:
            return params.PoleReal(value);
        case P::ZeroReal:
            return params.ZeroReal(value);
        case P::Norm:  // a stored set's number; names go through normFromName
            // Written as a negated list of the accepted values so that NaN, which equals nothing,
            // is refused too, before the cast to int could meet it.
            if (!(value == 0 || value == 1 || value == 2))
                throw Vexa::ArgumentOutOfRangeError("Invalid Norm!");
            // A stored 2.0 becomes the integer 2 and then the enumerator that normNames calls
            // "delay".
            return params.Norm(static_cast<Vexa::Tessel::BesselNorm>(static_cast<int>(value)));
    }
}

}  // namespace VexaPython
