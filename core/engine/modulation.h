// Per-frame modulation of a state-variable cascade: the frames' step coefficients found ahead of
// the recursion, a block of frames at a time, then run through the engine as a form whose
// coefficients change every frame.
//
// A design made by the prewarped bilinear transform of a frequency-scaled analog prototype has,
// in the state-variable structure, g_i = g_i0 * tan(pi f / fs) / tan(pi f0 / fs) in every section
// with k_i and the mixes unchanged: one tangent per frame, shared by every section and channel.
// The tangent and the step coefficients are templates over double and the vector of doubles
// (every operation written out, no contraction), so that the vector pre-pass gives the scalar
// one's bits.
#pragma once

#include <cstddef>

#include "core/engine/structures.h"

namespace Dsp {

// Frames per pre-pass: the coefficients of this many frames of every section are found, then
// the recursion runs over them.
constexpr std::size_t modulationBlock = 64;

// Coefficients per frame and section: a1, a2, g, m0, m1 and m2 (StateVariableCoefficients).
constexpr std::size_t modulationFields = 6;

// tan(x) for 0 < x < pi / 2: below pi / 4 the rational approximation of the tangent on
// [-pi / 4, pi / 4] (relative error below 2.5e-16), above it 1 / tan(pi / 2 - x), pi / 2 in
// two parts so that the difference is exact. Select(mask, a, b) picks a where the mask holds.
template <class T, class Select>
T tangent(T x, Select select) {
    const T quarter(0.78539816339744830962);
    const auto upper = x > quarter;
    const T z = select(upper, (T(1.5707963267341256) - x) + T(6.07710050650619224932e-11), x);
    const T zz = z * z;
    const T p = (T(-1.30936939181383777646e4) * zz + T(1.15351664838587416140e6)) * zz +
                T(-1.79565251976484877988e7);
    const T q = (((zz + T(1.36812963470692954678e4)) * zz + T(-1.32089234440210967447e6)) * zz +
                 T(2.50083801823357915839e7)) *
                    zz +
                T(-5.38695755929454629881e7);
    const T t = z + z * (zz * p / q);
    return select(upper, T(1.0) / t, t);
}

// tangent() on one value, as the pre-pass computes it.
double prewarpTangent(double x);

// One section of a modulated cascade: its coefficients at frame j of the block are
// frames[j + m * modulationBlock] for the six fields m. Where the pre-pass left the sections'
// rows out (ratio set: the frames' ratios, and roots their square roots, as ModulationBlock, of
// at most modulationLanesBlock frames), a kernel finds them from the designed parameters as the
// pre-pass does (ModulatedForm::scaled).
struct ModulatedSection {
    const double* frames = nullptr;
    const double* ratio = nullptr;
    const double* roots = nullptr;
    FormParameters designed{};
    bool firstOrder = false;
};

inline ModulatedSection normalizedCoefficients(const ModulatedSection& c) { return c; }

// Frames per block of one channel whose sections find their coefficients in the kernel.
constexpr std::size_t modulationLanesBlock = 4 * modulationBlock;

// The designed parameters of the sections in a vector's lanes (firstOrder 1 or 0).
template <class T>
struct ModulatedLanes {
    T g0, damping, m0, m1, m2, firstOrder;
    bool anyFirstOrder = false;
};

// The state-variable step on coefficients read for each frame (Form::at) from the pre-pass.
struct ModulatedForm {
    using Coefficients = ModulatedSection;
    template <class T>
    using CoefficientsOf = ModulatedLanes<T>;

    template <class T, class Get>
    static ModulatedLanes<T> gather(Get get) {
        auto designed = [&](auto m) {
            return get([m](const ModulatedSection& c) { return c.designed[m]; });
        };
        return {
            designed(0), designed(1),
            designed(2), designed(3),
            designed(4), get([](const ModulatedSection& c) { return c.firstOrder ? 1.0 : 0.0; })};
    }
    // The step coefficients of the frames whose ratios (and their roots, where a lane is of
    // first order) are given: the pre-pass's arithmetic, lane by lane.
    template <class T, class Select>
    static StateVariableCoefficients<T> scaled(const ModulatedLanes<T>& c, T ratio, T root,
                                               Select select) {
        const T one(1.0);
        T g = c.g0 * ratio, damping = c.damping, m1 = c.m1;
        if (c.anyFirstOrder) {
            const auto first = c.firstOrder > T(0.0);
            const T gFirst = c.g0 * root;
            g = select(first, gFirst, g);
            damping = select(first, gFirst + one / gFirst, damping);
            m1 = select(first, c.m1 * root, m1);
        }
        const T a1 = one / (one + g * (g + damping));
        return {a1, g * a1, g, c.m0, m1 + g * c.m2, c.m2};
    }

    template <class Frame>
    static StateVariableCoefficients<double> at(const ModulatedSection& c, Frame j) {
        const double* f = c.frames + static_cast<std::size_t>(j);
        constexpr std::size_t b = modulationBlock;
        return {f[0], f[b], f[2 * b], f[3 * b], f[4 * b], f[5 * b]};
    }
    template <class T, class C>
    static T step(const C& c, T& s1, T& s2, T x, T vsa) {
        return StateVariableForm::step(c, s1, s2, x, vsa);
    }
};

// The pre-pass of one block of frames: count <= modulationBlock frames, padded by the caller to
// modulationBlock with values in range.
// - With angle (the frames' pi f / fs): ratio[i] = tan(angle[i]) / tan0.
// - With designed (per section g0 k m0 m1 m2): each section's g is its designed g times the
//   ratio, k and the mixes its own. A first-order section keeps the pole at z = 0 that makes
//   it a section of two: its other pole moves with the ratio, so that g = g0 sqrt(ratio),
//   k = g + 1 / g and m1 = m1_0 sqrt(ratio) (m0 and m2 stay). Without: parameters holds per section
//   five rows (g, k, m0, m1, m2) of modulationBlock frames, modulationFields rows apart (it may
//   be coefficients itself: each frame is read before it is written).
// Either way each section's step coefficients go to its six rows in coefficients
// (modulationFields * modulationBlock values a section).
struct ModulationBlock {
    const double* angle;
    double tan0;
    double* ratio;
    const FormParameters* designed;
    const bool* firstOrder;  // per section: a first-order section (see below)
    const double* parameters;
    double* coefficients;
    std::size_t sections;
    std::size_t count;
    // False: the ratios and, for designed sections of first order, their roots alone, for a
    // kernel that finds each frame's coefficients itself.
    bool sectionRows = true;
    // The ratios' room: their roots follow it. Above modulationBlock without section rows only.
    std::size_t rows = modulationBlock;
};

// On the vector unit of the running instruction set where there is one, else the scalar
// reference; both give the same bits.
void modulationPrepass(const ModulationBlock& block);
// Whether one channel of this many designed sections, over a block of this many frames, runs
// with its sections side by side in a vector kernel that finds each frame's coefficients
// itself: then the pre-pass leaves the sections' rows out and the sections point at the ratios.
bool modulatedSectionsInLanes(int sections, std::size_t frames);
void modulationPrepassScalar(const ModulationBlock& block);

// The pre-pass on T's worth of frames at a time; Ops gives load(const double*), store(double*,
// T), sqrt(T) and select(mask, a, b). ratio holds 2 * modulationBlock values (the ratio, then
// its square root).
template <class T, std::size_t Width, class Ops>
void modulationPrepassWith(const ModulationBlock& b, Ops ops) {
    constexpr std::size_t rows = modulationBlock;
    const std::size_t count = (b.count + Width - 1) / Width * Width;
    const T one(1.0);
    if (b.angle)
        for (std::size_t i = 0; i < count; i += Width)
            ops.store(b.ratio + i, tangent(ops.load(b.angle + i), ops.select) / T(b.tan0));
    bool anyFirstOrder = false;
    for (std::size_t k = 0; b.designed && k < b.sections; ++k)
        anyFirstOrder = anyFirstOrder || b.firstOrder[k];
    if (anyFirstOrder)
        for (std::size_t i = 0; i < count; i += Width)
            ops.store(b.ratio + b.rows + i, ops.sqrt(ops.load(b.ratio + i)));
    for (std::size_t k = 0; b.sectionRows && k < b.sections; ++k) {
        double* out = b.coefficients + k * modulationFields * rows;
        const double* in = b.designed ? nullptr : b.parameters + k * modulationFields * rows;
        for (std::size_t i = 0; i < count; i += Width) {
            T g, damping, m0, m1, m2;
            if (b.designed && b.firstOrder[k]) {
                const FormParameters& d = b.designed[k];
                const T root = ops.load(b.ratio + b.rows + i);
                g = T(d[0]) * root;
                damping = g + one / g;
                m0 = T(d[2]);
                m1 = T(d[3]) * root;
                m2 = T(d[4]);
            } else if (b.designed) {
                const FormParameters& d = b.designed[k];
                g = T(d[0]) * ops.load(b.ratio + i);
                damping = T(d[1]);
                m0 = T(d[2]);
                m1 = T(d[3]);
                m2 = T(d[4]);
            } else {
                g = ops.load(in + i);
                damping = ops.load(in + rows + i);
                m0 = ops.load(in + 2 * rows + i);
                m1 = ops.load(in + 3 * rows + i);
                m2 = ops.load(in + 4 * rows + i);
            }
            // As StateVariableForm::fromParameters.
            const T a1 = one / (one + g * (g + damping));
            ops.store(out + i, a1);
            ops.store(out + rows + i, g * a1);
            ops.store(out + 2 * rows + i, g);
            ops.store(out + 3 * rows + i, m0);
            ops.store(out + 4 * rows + i, m1 + g * m2);
            ops.store(out + 5 * rows + i, m2);
        }
    }
}

}  // namespace Dsp
