// Bessel: the roots of the reverse Bessel polynomial in its natural scaling (unit group delay
// at DC; the -3 dB point is not moved), and a shelf whose zeros are the roots of the same
// polynomial with its constant term scaled by the gain.
#pragma once

#include "core/design/layout.h"
#include "core/design/pole_filter.h"
#include "core/design/root_finder.h"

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

private:
    int cachedNumPoles;
};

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
using LowPassBase = PoleSetup<AnalogLowPass, LowPassMapping>;
using HighPassBase = PoleSetup<AnalogLowPass, HighPassMapping>;
using BandPassBase = PoleSetup<AnalogLowPass, BandPassMapping>;
using BandStopBase = PoleSetup<AnalogLowPass, BandStopMapping>;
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

}  // namespace Dsp::Bessel
