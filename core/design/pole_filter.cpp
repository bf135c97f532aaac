/*
 * Refuses filter orders outside their range, given as integers or as raw parameter values, and
 * copies out the digital layout's pairs. Both checks throw through one helper, so callers see the
 * same message.
 */
#include "core/design/pole_filter.h"

#include <stdexcept>
#include <string>

namespace Dsp {

namespace {
[[noreturn]] void refuseOrder(int maxOrder) {
    throw std::invalid_argument("filter order out of range: must be 0 to " +
                                std::to_string(maxOrder));
}
}  // namespace

void checkOrder(int order, int maxOrder) {
    if (order < 0 || order > maxOrder) refuseOrder(maxOrder);
}

int orderFromParam(double value, int maxOrder) {
    // The negated test also refuses NaN, which fails both comparisons, before the cast would be
    // undefined for it. With maxOrder 4, -0.9 becomes 0 and 4.9 becomes 4, while 5.0 throws.
    if (!(value > -1.0 && value < maxOrder + 1.0)) refuseOrder(maxOrder);
    return static_cast<int>(value);
}

std::vector<PoleZeroPair> PoleFilterBase2::getPoleZeros() const {
    std::vector<PoleZeroPair> vpz;
    // Rounds up, so 5 poles give 3 entries, the last holding the single pole.
    const int pairs = (digitalProto.getNumPoles() + 1) / 2;
    vpz.reserve(static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) vpz.push_back(digitalProto[i]);
    return vpz;
}

}  // namespace Dsp
