/*
 * Loads a digital layout into borrowed biquad stages and evaluates the chain's frequency response,
 * which setLayout itself uses to normalize the gain.
 */
#include "core/engine/cascade.h"

#include <cmath>

namespace Dsp {

void Cascade::setCascadeStorage(const Storage& storage) {
    // The chain counts as empty until setLayout fills the new array.
    numStages = 0;
    maxStages = storage.maxStages;
    stageArray = storage.stageArray;
}

complex_t Cascade::response(double normalizedFrequency) const {
    const auto [czn1, czn2] = unitDelays(normalizedFrequency);
    complex_t numerator(1);
    complex_t denominator(1);
    for (int i = 0; i < numStages; ++i) {
        const auto [ct, cb] = stageArray[i].responseTerms(czn1, czn2);
        numerator *= ct;
        denominator *= cb;
    }
    return numerator / denominator;
}

std::vector<PoleZeroPair> Cascade::getPoleZeros() const {
    std::vector<PoleZeroPair> vpz;
    vpz.reserve(static_cast<std::size_t>(numStages));
    for (int i = 0; i < numStages; ++i) {
        const BiquadPoleState bps(stageArray[i]);
        vpz.push_back(bps);
    }
    return vpz;
}

void Cascade::applyScale(double scale) {
    if (numStages < 1) return;
    // With 3 stages and scale 1/8, each takes 1/2; a negative scale over several stages gives NaN.
    const double s = std::pow(scale, 1. / numStages);
    for (int i = 0; i < numStages; ++i) stageArray[i].applyScale(s);
}

void Cascade::setLayout(const LayoutBase& proto) {
    const int numPoles = proto.getNumPoles();
    // Rounds up, so 3 poles take 2 stages.
    numStages = (numPoles + 1) / 2;
    for (int i = 0; i < numStages; ++i) stageArray[i].setPoleZeroPair(proto[i]);
    // Comes last because response() must measure the new stages, still unscaled; the division
    // turns radians per sample into cycles per sample.
    applyScale(proto.getNormalGain() / std::abs(response(proto.getNormalW() / doubleTwoPi)));
}

}  // namespace Dsp
