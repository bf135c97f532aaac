// One second-order section: its poles and zeros, its coefficients and its Direct Form II
// realization. Coefficient convention of the whole library:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2),
// a section keeps a0 as given and stores the other five divided by a0; the getters return the
// raw values. Feedback coefficients are subtracted in the recursion.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/design/math_constants.h"
#include "core/engine/sample.h"

// For the lambdas of processing kernels: a call that takes the address of the state (as a
// lambda capturing it by reference does when not inlined) keeps the state in memory, and every
// sample then waits on a store.
#define VEXA_ALWAYS_INLINE __attribute__((always_inline))

namespace Dsp {

using complex_t = std::complex<double>;

// (rho cos theta, rho sin theta), for a negative rho as well.
inline complex_t polar(double rho, double theta) {
    return complex_t(rho * std::cos(theta), rho * std::sin(theta));
}

// c + v * c1, part by part (no complex multiplication).
inline complex_t addmul(const complex_t& c, double v, const complex_t& c1) {
    return complex_t(c.real() + v * c1.real(), c.imag() + v * c1.imag());
}

// z^-1 and z^-2 on the unit circle at a normalised frequency, each computed directly.
inline std::pair<complex_t, complex_t> unitDelays(double normalizedFrequency) {
    const double w = doubleTwoPi * normalizedFrequency;
    return {polar(1, -w), polar(1, -2 * w)};
}

struct ComplexPair : std::pair<complex_t, complex_t> {
    ComplexPair() : pair(complex_t(0, 0), complex_t(0, 0)) {}
    explicit ComplexPair(const complex_t& c1) : pair(c1, complex_t(0, 0)) {}
    ComplexPair(const complex_t& c1, const complex_t& c2) : pair(c1, c2) {}
};

// The content of one section: a conjugate (or two-root) pair of poles with its zeros, or a single
// real pole with one zero, in which case both `second` members are zero.
struct PoleZeroPair {
    PoleZeroPair() = default;
    PoleZeroPair(const complex_t& p, const complex_t& z) : poles(p), zeros(z) {}
    PoleZeroPair(const complex_t& p1, const complex_t& z1, const complex_t& p2, const complex_t& z2)
        : poles(p1, p2), zeros(z1, z2) {}

    // Exact comparison with 0: -0 counts as zero, NaN does not.
    bool isSinglePole() const {
        return poles.second == complex_t(0, 0) && zeros.second == complex_t(0, 0);
    }

    ComplexPair poles;
    ComplexPair zeros;
};

// Declared realization forms; only Direct Form II has behaviour.
struct DirectFormI;
struct DirectFormII;
struct TransposedDirectFormI;
struct TransposedDirectFormII;

struct BiquadPoleState;

// The five normalised coefficients the direct forms run on; T is double, or a vector of doubles
// in the vector engine.
template <class T>
struct DirectFormCoefficients {
    T b0, b1, b2, a1, a2;
};

class BiquadBase {
public:
    template <class StateType>
    struct State;

    using Coefficients = DirectFormCoefficients<double>;

    double getA0() const { return a0; }
    double getA1() const { return a1 * a0; }
    double getA2() const { return a2 * a0; }
    double getB0() const { return b0 * a0; }
    double getB1() const { return b1 * a0; }
    double getB2() const { return b2 * a0; }
    Coefficients normalized() const { return {b0, b1, b2, a1, a2}; }

    // normalizedFrequency: frequency / sample rate (0 to 0.5).
    complex_t response(double normalizedFrequency) const;
    // Numerator and denominator at z^-1 = czn1, z^-2 = czn2, each divided by the raw a0.
    std::pair<complex_t, complex_t> responseTerms(const complex_t& czn1,
                                                  const complex_t& czn2) const;
    std::vector<PoleZeroPair> getPoleZeros() const;

    // Raw coefficients; nothing is checked, a0 = 0 stores infinities or NaN.
    void setCoefficients(double a0, double a1, double a2, double b0, double b1, double b2);
    void setOnePole(complex_t pole, complex_t zero);
    void setTwoPole(complex_t pole1, complex_t zero1, complex_t pole2, complex_t zero2);
    void setPoleZeroPair(const PoleZeroPair& pair);
    void setPoleZeroForm(const BiquadPoleState& bps);
    void setIdentity();
    // Multiplies the numerator; the denominator is unchanged.
    void applyScale(double scale);

    template <class StateType, class Sample>
    void process(int numSamples, Sample* dest, StateType& state) const {
        state.process(numSamples, dest, *this);
    }

protected:
    // Zero until a setter runs.
    double a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0, b0 = 0;
};

// A section as poles, zeros and the overall gain b0/a0.
struct BiquadPoleState : PoleZeroPair {
    BiquadPoleState() = default;
    explicit BiquadPoleState(const BiquadBase& s);

    double gain = 0;
};

class Biquad : public BiquadBase {
public:
    template <class StateType>
    using State = BiquadBase::State<StateType>;

    Biquad() = default;  // coefficients zero until the owner sets them
    explicit Biquad(const BiquadPoleState& bps) { setPoleZeroForm(bps); }
};

// One Direct Form II step; vsa is the anti-denormal offset added to the recursive signal.
// The order of operations is part of the result. T is double, or a vector of doubles whose lanes
// each run this same arithmetic, separate multiplies and adds (the vector engine); the
// coefficients are doubles or vectors of them.
template <class T, class Section>
inline T directFormIIStep(const Section& s, T& delay1, T& delay2, T x, T vsa) {
    const T w = ((x - s.a1 * delay1) - s.a2 * delay2) + vsa;
    const T y = (s.b1 * delay1 + s.b0 * w) + s.b2 * delay2;
    delay2 = delay1;
    delay1 = w;
    return y;
}

// A structure whose coefficients stay the same for every frame: at(c, j), the coefficients for
// the frame numbered j (of a ramp, see core/engine/structures.h), is c.
struct SteadyForm {
    template <class C, class Frame>
    static const C& at(const C& c, Frame) {
        return c;
    }
};

// The Direct Form II as a structure of the engine (see core/engine/structures.h for the others):
// its step coefficients are the normalised section and its two state numbers the history.
struct DirectFormIIForm : SteadyForm {
    template <class T>
    using CoefficientsOf = DirectFormCoefficients<T>;
    using Coefficients = CoefficientsOf<double>;

    // The coefficients in another value type, each member given by get(field), field a
    // function that reads it from a Coefficients.
    template <class T, class Get>
    static CoefficientsOf<T> gather(Get get) {
        return {get([](const Coefficients& c) { return c.b0; }),
                get([](const Coefficients& c) { return c.b1; }),
                get([](const Coefficients& c) { return c.b2; }),
                get([](const Coefficients& c) { return c.a1; }),
                get([](const Coefficients& c) { return c.a2; })};
    }
    // From the form's parameters b0 b1 b2 a1 a2.
    template <class T>
    static CoefficientsOf<T> fromParameters(const std::array<T, 5>& p) {
        return {p[0], p[1], p[2], p[3], p[4]};
    }

    template <class T, class C>
    static T step(const C& c, T& s1, T& s2, T x, T vsa) {
        return directFormIIStep(c, s1, s2, x, vsa);
    }
};

// History of one section: delay1 = w[n-1], delay2 = w[n-2]. The other structures keep their two
// state numbers of a section in the same two members.
struct DirectFormII {
    void reset() { delay1 = delay2 = 0; }

    template <class Sample>
    Sample process1(Sample in, const BiquadBase& s, double vsa) {
        return fromDouble<Sample>(
            directFormIIStep(s.normalized(), delay1, delay2, static_cast<double>(in), vsa));
    }

    double delay1 = 0;
    double delay2 = 0;
};

constexpr double anti_denormal_vsa = 1e-08;  // the offset's size, -160 dB below full scale

// The alternating tiny offset that keeps the recursion away from denormal numbers.
struct DenormalPrevention {
    // Flips the sign and returns the new value: -1e-8, +1e-8, ...
    double ac() { return amount = -amount; }

    double amount = anti_denormal_vsa;
};

inline BiquadBase::Coefficients normalizedCoefficients(const BiquadBase& s) {
    return s.normalized();
}
inline BiquadBase::Coefficients normalizedCoefficients(const BiquadBase::Coefficients& c) {
    return c;
}

// body(k) for k = hi down to lo. With a constant stage count (std::integral_constant) every k is
// a constant, so that arrays indexed by it can live in registers with any compiler.
template <class Count, class Body>
VEXA_ALWAYS_INLINE inline void forEachStageDown(Count numStages, int hi, int lo, Body&& body) {
    if constexpr (std::is_integral_v<Count>) {
        (void)numStages;
        for (int k = hi; k >= lo; --k) body(k);
    } else {
        [&]<int... K>(std::integer_sequence<int, K...>) VEXA_ALWAYS_INLINE {
            constexpr int top = Count::value - 1;
            ((top - K <= hi && top - K >= lo ? body(std::integral_constant<int, top - K>())
                                             : void()),
             ...);
        }
        (std::make_integer_sequence<int, Count::value>());
    }
}

// Runs a block in place through a chain of Direct Form II sections; the offset goes to the first
// section only (WithOffset false: its sign alternates as usual, but nothing is added).
// Coefficients, history and offset stay in locals for the whole block. For two or more sections the
// loop is software-pipelined: at step t section k works on sample t - k, so the sections of one
// step do not wait on each other, while each section still sees the same inputs in the same order
// (the output equals the plain sample-by-sample chain bit for bit). Count is an int or a
// std::integral_constant; a constant unrolls the chain completely. Form is the structure whose
// step each section takes (DirectFormIIForm, or one of core/engine/structures.h), Stage its
// coefficients (or a BiquadBase for the Direct Form II).
template <int Capacity, bool WithOffset = true, class Form = DirectFormIIForm, class Count,
          class Stage, class Sample>
void runDirectFormII(Count numStages, const Stage* stages, DirectFormII* states,
                     DenormalPrevention& offset, Sample* dest, int numSamples,
                     double firstFrame = 0) {
    const int n = numStages;
    typename Form::Coefficients c[Capacity]{};
    double d1[Capacity]{}, d2[Capacity]{};
    for (int k = 0; k < n; ++k) {
        c[k] = normalizedCoefficients(stages[k]);
        d1[k] = states[k].delay1;
        d2[k] = states[k].delay2;
    }
    double v = offset.amount;
    auto added = [](double offsetValue) { return WithOffset ? offsetValue : 0.0; };

    if (n == 1) {
        for (int i = 0; i < numSamples; ++i) {
            v = -v;
            dest[i] = fromDouble<Sample>(Form::step(Form::at(c[0], firstFrame + i), d1[0], d2[0],
                                                    static_cast<double>(dest[i]), added(v)));
        }
    } else if constexpr (Capacity > 1) {
        const int last = n - 1;
        double pipe[Capacity]{};  // pipe[k]: output of section k awaiting section k + 1
        // The coefficients of section k at step t, which works on sample t - k.
        auto at = [&](auto k, int t) VEXA_ALWAYS_INLINE -> decltype(auto) {
            return Form::at(c[k], firstFrame + (t - k));
        };
        auto section = [&](auto k, int t) VEXA_ALWAYS_INLINE {
            if (k == last) {
                dest[t - last] = fromDouble<Sample>(
                    Form::step(at(k, t), d1[k], d2[k], pipe[k > 0 ? k - 1 : 0], 0.0));
            } else if (k == 0) {
                v = -v;
                pipe[0] =
                    Form::step(at(0, t), d1[0], d2[0], static_cast<double>(dest[t]), added(v));
            } else {
                pipe[k] = Form::step(at(k, t), d1[k], d2[k], pipe[k > 0 ? k - 1 : 0], 0.0);
            }
        };
        // Filling and draining steps, where only the sections holding a sample work.
        auto partialStep = [&](int t) VEXA_ALWAYS_INLINE {
            forEachStageDown(numStages, std::min(last, t), std::max(0, t - numSamples + 1),
                             [&](auto k) VEXA_ALWAYS_INLINE { section(k, t); });
        };
        int t = 0;
        for (; t < last; ++t) partialStep(t);
        for (; t < numSamples; ++t) {
            dest[t - last] = fromDouble<Sample>(
                Form::step(at(last, t), d1[last], d2[last], pipe[last - 1], 0.0));
            forEachStageDown(numStages, last - 1, 1, [&](auto k) VEXA_ALWAYS_INLINE {
                pipe[k] = Form::step(at(k, t), d1[k], d2[k], pipe[k > 0 ? k - 1 : 0], 0.0);
            });
            v = -v;
            pipe[0] = Form::step(at(0, t), d1[0], d2[0], static_cast<double>(dest[t]), added(v));
        }
        for (const int end = numSamples + last; t < end; ++t) partialStep(t);
    }

    offset.amount = v;
    for (int k = 0; k < n; ++k) {
        states[k].delay1 = d1[k];
        states[k].delay2 = d2[k];
    }
}

// A chain of 1 to Capacity sections, its length dispatched once: chains of up to 8 sections run
// fully unrolled with their state in registers, longer ones through the same pipelined loop
// with the state in local arrays of Capacity.
template <int Capacity, bool WithOffset = true, class Form = DirectFormIIForm, class Stage,
          class Sample>
void runDirectFormIIChain(int numStages, const Stage* stages, DirectFormII* states,
                          DenormalPrevention& offset, Sample* dest, int numSamples,
                          double firstFrame = 0) {
    constexpr int maxUnrolled = Capacity < 8 ? Capacity : 8;
    const bool unrolled = [&]<int... I>(std::integer_sequence<int, I...>) {
        return ((numStages == I + 1 && (runDirectFormII<I + 1, WithOffset, Form>(
                                            std::integral_constant<int, I + 1>(), stages, states,
                                            offset, dest, numSamples, firstFrame),
                                        true)) ||
                ...);
    }
    (std::make_integer_sequence<int, maxUnrolled>());
    if constexpr (Capacity > maxUnrolled)
        if (!unrolled)
            runDirectFormII<Capacity, WithOffset, Form>(numStages, stages, states, offset, dest,
                                                        numSamples, firstFrame);
}

// Processing state of one section: history and offset. reset() clears the history only; the
// offset keeps alternating from its last sign.
template <class StateType>
struct BiquadBase::State : StateType, DenormalPrevention {
    void reset() { StateType::reset(); }

    template <class Sample>
    Sample process(Sample in, const BiquadBase& b) {
        return this->process1(in, b, ac());
    }

    template <class Sample>
    void process(int numSamples, Sample* dest, const BiquadBase& b) {
        runDirectFormII<1>(std::integral_constant<int, 1>(), &b, static_cast<StateType*>(this),
                           static_cast<DenormalPrevention&>(*this), dest, numSamples);
    }
};

}  // namespace Dsp
