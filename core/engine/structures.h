// The structures a section can run in besides the Direct Form II (core/engine/biquad.h), each as a
// form of the engine: its step coefficients, its step over the section's two state numbers (kept in
// a DirectFormII's delay1 and delay2, so that every structure's state has the same shape), and its
// own five parameters, the values a ramp moves linearly from one design to the next.
//
// Every step follows the order of operations written in it (part of the result) with separate
// multiplies and adds; T is double, or a vector of doubles in the vector engine.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "core/design/double_double.h"
#include "core/engine/biquad.h"

namespace Dsp {

// A form's own parameters of one section: b0 b1 b2 a1 a2 for the direct forms, g k m0 m1 m2 for
// the state-variable form.
using FormParameters = std::array<double, 5>;

// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y. The offset joins the input. The
// coefficients and parameters are the Direct Form II's; only the step differs.
struct TransposedDirectFormIIForm : DirectFormIIForm {
    template <class T, class C>
    static T step(const C& c, T& s1, T& s2, T x, T vsa) {
        const T in = x + vsa;
        const T y = c.b0 * in + s1;
        s1 = (c.b1 * in - c.a1 * y) + s2;
        s2 = c.b2 * in - c.a2 * y;
        return y;
    }
};

// The trapezoidal-integrator state-variable filter: two integrators of gain g = tan(pi f / fs)
// with damping k, their memories s1 (band pass) and s2 (low pass) the state, and the output a
// mix of the input v0 and the band- and low-pass signals v1 and v2:
//   H(s) = m0 + (m1 s + m2) / (s^2 + k s + 1),  s = (1 / g) (1 - z^-1) / (1 + z^-1).
// The step coefficients follow from g, k and the mixes alone, so a ramp may move those every
// sample: a1 = 1 / (1 + g (g + k)), a2 = g a1, g, and the output mixes with the
// low-pass signal v2 = s2 + g v1 folded in (y = m0 v0 + (m1 + g m2) v1 + m2 s2), which keeps v2
// off the recursion. The offset joins the input.
template <class T>
struct StateVariableCoefficients {
    T a1, a2, g, m0, m1, m2;
};

inline StateVariableCoefficients<double> normalizedCoefficients(
    const StateVariableCoefficients<double>& c) {
    return c;
}

struct StateVariableForm : SteadyForm {
    template <class T>
    using CoefficientsOf = StateVariableCoefficients<T>;
    using Coefficients = CoefficientsOf<double>;

    template <class T, class Get>
    static CoefficientsOf<T> gather(Get get) {
        return {get([](const Coefficients& c) { return c.a1; }),
                get([](const Coefficients& c) { return c.a2; }),
                get([](const Coefficients& c) { return c.g; }),
                get([](const Coefficients& c) { return c.m0; }),
                get([](const Coefficients& c) { return c.m1; }),
                get([](const Coefficients& c) { return c.m2; })};
    }
    // From g k m0 m1 m2.
    template <class T>
    static CoefficientsOf<T> fromParameters(const std::array<T, 5>& p) {
        const T one(1.0), g = p[0], k = p[1];
        const T a1 = one / (one + g * (g + k));
        return {a1, g * a1, g, p[2], p[3] + g * p[4], p[4]};
    }

    template <class T, class C>
    static T step(const C& c, T& s1, T& s2, T x, T vsa) {
        const T v0 = x + vsa;
        const T v1 = c.a1 * s1 + c.a2 * (v0 - s2);  // the band-pass signal
        const T y = (c.m0 * v0 + c.m1 * v1) + c.m2 * s2;
        const T twice = v1 + v1;
        s1 = twice - s1;
        s2 = s2 + c.g * twice;
        return y;
    }
};

// A section on its way from one design to another: frame j of the ramp runs on the form's
// coefficients of the parameters from + step * j.
template <class T>
struct RampCoefficients {
    std::array<T, 5> from, step;
};

inline RampCoefficients<double> normalizedCoefficients(const RampCoefficients<double>& c) {
    return c;
}

// A structure during a ramp: its step on coefficients found for every frame. The kernels give
// each step the number of the frame it works on (at()); steady forms ignore it.
template <class Form>
struct RampingForm {
    template <class T>
    using CoefficientsOf = RampCoefficients<T>;
    using Coefficients = CoefficientsOf<double>;

    template <class T, class Get>
    static CoefficientsOf<T> gather(Get get) {
        CoefficientsOf<T> c;
        [&]<std::size_t... M>(std::index_sequence<M...>) {
            ((c.from[M] = get([](const Coefficients& s) { return s.from[M]; }),
              c.step[M] = get([](const Coefficients& s) { return s.step[M]; })),
             ...);
        }
        (std::make_index_sequence<5>());
        return c;
    }
    template <class T, class Frame>
    static auto at(const CoefficientsOf<T>& c, Frame j) {
        using Value = decltype(c.from[0] + c.step[0] * j);
        std::array<Value, 5> p;
        for (std::size_t m = 0; m < 5; ++m) p[m] = c.from[m] + c.step[m] * j;
        return Form::fromParameters(p);
    }
    template <class T, class C>
    static T step(const C& c, T& s1, T& s2, T x, T vsa) {
        return Form::step(c, s1, s2, x, vsa);
    }
};

// Each form's parameters of a normalised section, and its step coefficients from them.
inline FormParameters directFormParameters(const BiquadBase::Coefficients& c) {
    return {c.b0, c.b1, c.b2, c.a1, c.a2};
}
inline BiquadBase::Coefficients directFormCoefficients(const FormParameters& p) {
    return DirectFormIIForm::fromParameters(p);
}
inline StateVariableCoefficients<double> stateVariableCoefficients(const FormParameters& p) {
    return StateVariableForm::fromParameters(p);
}

// The exact state-variable parameters (g, k, m0, m1, m2) of a section, through the inverse
// bilinear transform: every section with both poles strictly inside the unit circle (complex
// pairs, two real poles, first-order sections) has them; any other (a pole on or outside the
// circle, a coefficient not finite) has none.
std::optional<FormParameters> stateVariableParameters(const BiquadBase::Coefficients& section);
// The section a state-variable filter runs, normalised (the map back).
BiquadBase::Coefficients stateVariableSection(const FormParameters& parameters);

// A section's state carried from one structure to another. Every structure runs the section's
// two poles, so the output a state gives without input follows from its first two outputs
// (y[n] = -a1 y[n-1] - a2 y[n-2] after them): a state of To with the same two continues the
// signal as the state (s1, s2) of From does. None where To's states cannot give those two (a
// zero that cancels a pole, the second number of a first-order section) or would not be finite.
// The two outputs and the state are found in double-double: near z = 1 the continuation
// magnifies an error in them by the poles' closeness, and the state's own rounding is then all
// that differs.
using FreeResponse = std::array<DoubleDouble, 2>;

template <class Form, class C>
FreeResponse freeResponse(const C& c, double s1, double s2) {
    DoubleDouble t1 = s1, t2 = s2;
    const DoubleDouble zero;
    const DoubleDouble y0 = Form::step(c, t1, t2, zero, zero);
    return {y0, Form::step(c, t1, t2, zero, zero)};
}

// The state whose free response is y, from the free responses u and v of the states (1, 0) and
// (0, 1); `scale` is the size of the terms y was summed from, the measure of its rounding.
std::optional<std::array<double, 2>> stateWithFreeResponse(const FreeResponse& u,
                                                           const FreeResponse& v,
                                                           const FreeResponse& y, double scale);

template <class From, class To>
std::optional<std::array<double, 2>> convertedState(const typename From::Coefficients& from,
                                                    const typename To::Coefficients& to, double s1,
                                                    double s2) {
    const FreeResponse first = freeResponse<From>(from, s1, 0.0),
                       second = freeResponse<From>(from, 0.0, s2);
    const double scale = std::hypot(first[0].value(), first[1].value()) +
                         std::hypot(second[0].value(), second[1].value());
    return stateWithFreeResponse(freeResponse<To>(to, 1.0, 0.0), freeResponse<To>(to, 0.0, 1.0),
                                 freeResponse<From>(from, s1, s2), scale);
}

}  // namespace Dsp
