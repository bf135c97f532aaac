#include "api/tessel/design/bessel_norm.h"

#include <cmath>

#include "core/design/bessel.h"
#include "core/design/bessel_cutoff.h"
#include "core/design/math_constants.h"

namespace Vexa::Tessel {

double besselNormalFrequency(BesselNorm norm, int order) {
    if (order < 1) return 1;
    switch (norm) {
        case BesselNorm::Magnitude:
            return Dsp::besselHalfPowerFrequency(order);
        case BesselNorm::Phase:
            // The constant term of the reverse Bessel polynomial is the product of the poles'
            // magnitudes: scaled by its 1 / n-th root, their geometric mean is 1 and the phase
            // has the asymptotes of the Butterworth design of the order.
            return std::exp(std::log(Dsp::Bessel::reversebessel(0, order)) / order);
        case BesselNorm::Delay:
            break;
    }
    return 1;
}

BesselBand besselCoreFrequencies(FilterType type, BesselNorm norm, int order, double sampleRate,
                                 double frequencyHz, double bandwidthHz) {
    const double w = besselNormalFrequency(norm, order);
    const double pi = Dsp::doublePi;
    const double hzPerRadian = sampleRate / pi;  // f = fs / pi atan(prewarped)
    auto prewarped = [&](double hz) { return std::tan(pi * hz / sampleRate); };
    switch (type) {
        case FilterType::LowPass:
            return {hzPerRadian * std::atan(prewarped(frequencyHz) / w), 0};
        case FilterType::HighPass:
            return {hzPerRadian * std::atan(prewarped(frequencyHz) * w), 0};
        case FilterType::BandPass:
        case FilterType::BandStop: {
            const double lower = prewarped(frequencyHz - bandwidthHz / 2);
            const double upper = prewarped(frequencyHz + bandwidthHz / 2);
            const double product = lower * upper;
            const double width =
                type == FilterType::BandPass ? (upper - lower) / w : (upper - lower) * w;
            // The edges with that product and width: the roots of x^2 + width x - product.
            const double newUpper = (width + std::sqrt(width * width + 4 * product)) / 2;
            const double newLower = product / newUpper;
            const double lowerHz = hzPerRadian * std::atan(newLower);
            const double upperHz = hzPerRadian * std::atan(newUpper);
            return {(lowerHz + upperHz) / 2, upperHz - lowerHz};
        }
        default:
            return {frequencyHz, bandwidthHz};
    }
}

}  // namespace Vexa::Tessel
