#include "core/engine/steady_state.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace Dsp {

namespace {

// 1 + a1 + a2 within the rounding of its own terms is a pole at z = 1: the coefficients cannot
// tell it from one, and dividing by the rounding error gives no meaningful state.
bool poleAtOne(const BiquadBase::Coefficients& c) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    return std::abs(1 + c.a1 + c.a2) <= 4 * eps * (1 + std::abs(c.a1) + std::abs(c.a2));
}

// Calls rest(k, u, w) with the input u and the resting w of every section for the input
// `value`, in order; stops and returns false at the first w that is not finite.
template <class Rest>
bool forEachRestingState(SectionCoefficients sections, double value, Rest rest) {
    double u = value;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const BiquadBase::Coefficients& c = sections[k];
        if (u != 0 && poleAtOne(c)) return false;
        const double w = u == 0 ? 0.0 : u / (1 + c.a1 + c.a2);
        if (!std::isfinite(w)) return false;
        rest(k, u, w);
        u = (c.b0 + c.b1 + c.b2) * w;
    }
    return true;
}

}  // namespace

bool hasSteadyState(SectionCoefficients sections) {
    // Whether DC reaches a section follows from the gains at DC alone, which may overflow in
    // their product: only whether each is zero is carried.
    for (const BiquadBase::Coefficients& c : sections) {
        if (poleAtOne(c)) return false;
        if (c.b0 + c.b1 + c.b2 == 0) return true;
    }
    return true;
}

template <class Form>
bool setSteadyState(SectionCoefficients sections, DirectFormII* history, double value) {
    if (!forEachRestingState(sections, value, [](std::size_t, double, double) {})) return false;
    forEachRestingState(sections, value, [&](std::size_t k, double u, double w) {
        const BiquadBase::Coefficients& c = sections[k];
        if constexpr (std::is_same_v<Form, DirectFormIIForm>) {
            history[k].delay1 = w;
            history[k].delay2 = w;
        } else if constexpr (std::is_same_v<Form, TransposedDirectFormIIForm>) {
            const double y = (c.b0 + c.b1 + c.b2) * w;
            history[k].delay1 = y - c.b0 * u;
            history[k].delay2 = c.b2 * u - c.a2 * y;
        } else {  // the band-pass integrator rests at zero, the low-pass one at the input
            history[k].delay1 = 0;
            history[k].delay2 = u;
        }
    });
    return true;
}

template bool setSteadyState<DirectFormIIForm>(SectionCoefficients, DirectFormII*, double);
template bool setSteadyState<TransposedDirectFormIIForm>(SectionCoefficients, DirectFormII*,
                                                         double);
template bool setSteadyState<StateVariableForm>(SectionCoefficients, DirectFormII*, double);

}  // namespace Dsp
