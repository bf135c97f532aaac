// Bessel: the roots of the reverse Bessel polynomial in its natural scaling (unit group delay
// at DC; the -3 dB point is not moved), the same roots scaled to put the half-power point at
// 1 rad/s, and a shelf whose zeros are the roots of the same polynomial with its constant term
// scaled by the gain.
#pragma once

#include "core/layout.h"
#include "core/pole_filter.h"
#include "core/root_finder.h"

namespace Dsp::Bessel {

// n! as a double, multiplied from n downwards.
double fact(int n);
// The coefficient of x^k in the reverse Bessel polynomial of degree n.
double reversebessel(int k, int n);

// Root-finding scratch for one design, created on the stack by the filter's setup.
struct WorkspaceBase {
    explicit WorkspaceBase(RootFinderBase* rootsBase) : rootFinder(rootsBase) {}
    RootFinderBase* const rootFinder;
};

template <int N>
struct Workspace : WorkspaceBase {
    Workspace() : WorkspaceBase(&roots) {}

private:
    RootFinder<N> roots;
};

// Unity gain at DC. A failed root search throws "laguerre failed" and leaves no cached order
// behind, so the next design starts afresh.
class AnalogLowPass : public LayoutBase {
public:
    AnalogLowPass();
    void design(int numPoles, WorkspaceBase& w);

protected:
    // The poles divided by their half-power frequency when halfPowerAtOne.
    void design(int numPoles, WorkspaceBase& w, bool halfPowerAtOne);

private:
    int cachedNumPoles;
};

// The low pass magnitude-normalised: |H(j)|^2 = 1/2 exactly (to the roots' rounding), so that
// the transforms, which map 1 rad/s onto the cutoff or the band edges in the prewarped domain,
// put the -3.01 dB points of the digital response on them at every order and frequency.
class AnalogHalfPowerLowPass : public AnalogLowPass {
public:
    void design(int numPoles, WorkspaceBase& w) { AnalogLowPass::design(numPoles, w, true); }
};

// The angular frequency (rad/s) at which the all-pole low pass with these poles (unity gain at
// DC; conjugates implied for complex ones) is 3.01 dB down, by Newton's method on the logarithm
// of its squared magnitude, which rises monotonically with the frequency for Bessel poles.
double halfPowerFrequency(const LayoutBase& allPole);

// gainDb (dB) at DC, unity at high frequencies; normalised at Nyquist after the transform.
// An even-order cut has two distinct real zeros: they form one pair as they are.
class AnalogLowShelf : public LayoutBase {
public:
    AnalogLowShelf();
    void design(int numPoles, double gainDb, WorkspaceBase& w);

private:
    int cachedNumPoles;
    double cachedGainDb = 0;
};

// setup(order, sampleRate, frequencies..., [gainDb], workspace); frequencies in Hz.
// The natural-scaling setups (the coefficient export applies its own cutoff correction), and the
// half-power ones the factory designs with: Frequency (or the band edges) at -3.01 dB.
using LowPassBase = PoleSetup<AnalogLowPass, LowPassMapping>;
using HighPassBase = PoleSetup<AnalogLowPass, HighPassMapping>;
using BandPassBase = PoleSetup<AnalogLowPass, BandPassMapping>;
using BandStopBase = PoleSetup<AnalogLowPass, BandStopMapping>;
using HalfPowerLowPassBase = PoleSetup<AnalogHalfPowerLowPass, LowPassMapping>;
using HalfPowerHighPassBase = PoleSetup<AnalogHalfPowerLowPass, HighPassMapping>;
using HalfPowerBandPassBase = PoleSetup<AnalogHalfPowerLowPass, BandPassMapping>;
using HalfPowerBandStopBase = PoleSetup<AnalogHalfPowerLowPass, BandStopMapping>;
using LowShelfBase = PoleSetup<AnalogLowShelf, LowPassMapping>;

// The filter classes' setup takes the same arguments without the workspace.
template <int MaxOrder>
struct LowPass : WorkspacePoleFilter<LowPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct HighPass : WorkspacePoleFilter<HighPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct BandPass : WorkspacePoleFilter<BandPassBase, Workspace, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct BandStop : WorkspacePoleFilter<BandStopBase, Workspace, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct LowShelf : WorkspacePoleFilter<LowShelfBase, Workspace, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct HalfPowerLowPass : WorkspacePoleFilter<HalfPowerLowPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct HalfPowerHighPass : WorkspacePoleFilter<HalfPowerHighPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct HalfPowerBandPass
    : WorkspacePoleFilter<HalfPowerBandPassBase, Workspace, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct HalfPowerBandStop
    : WorkspacePoleFilter<HalfPowerBandStopBase, Workspace, MaxOrder, MaxOrder * 2> {};

}  // namespace Dsp::Bessel
