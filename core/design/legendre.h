// Legendre (optimum monotonic, "optimum-L"): an all-pole low pass whose squared magnitude is
// 1 / (1 + L(w^2)), with L built from Legendre polynomials so that the pass band falls
// monotonically and |H(j1)|^2 = 1/2 (-3.0103 dB at 1 rad/s).
#pragma once

#include "core/design/double_double.h"
#include "core/design/layout.h"
#include "core/design/pole_filter.h"
#include "core/design/root_finder.h"

namespace Dsp::Legendre {

// Computes L's coefficients with exact recurrences in double-double arithmetic (they are
// integers of up to 51 bits at order 25, which double arithmetic would round on the way).
class PolynomialFinderBase {
public:
    // L(x) of order n into coef(), ascending powers, with what each coefficient has beyond
    // its double in coefLow().
    void solve(int n);
    double* coef() { return resultCoeffs; }
    double* coefLow() { return resultLow; }
    int getCapacity() const { return capacity; }
    // The Legendre polynomial P_n, ascending coefficients p[0..n].
    void legendre(double* p, int n);

protected:
    PolynomialFinderBase(int capacity_, double* result, double* low, DoubleDouble* weights_,
                         DoubleDouble* legendre_, DoubleDouble* sum, DoubleDouble* integrand,
                         DoubleDouble* older, DoubleDouble* previous)
        : capacity(capacity_),
          resultCoeffs(result),
          resultLow(low),
          weights(weights_),
          legendreCoeffs(legendre_),
          sumCoeffs(sum),
          integrandCoeffs(integrand),
          olderCoeffs(older),
          previousCoeffs(previous) {}

private:
    // P_n into legendreCoeffs.
    void legendreExact(int n);

    int capacity;
    double* resultCoeffs;
    double* resultLow;
    DoubleDouble* weights;
    DoubleDouble* legendreCoeffs;
    DoubleDouble* sumCoeffs;
    DoubleDouble* integrandCoeffs;
    DoubleDouble* olderCoeffs;
    DoubleDouble* previousCoeffs;
};

template <int N>
class PolynomialFinder : public PolynomialFinderBase {
public:
    PolynomialFinder()
        : PolynomialFinderBase(N, result, low, weights, legendre, sum, integrand, older, previous) {
    }
    PolynomialFinder(const PolynomialFinder&) = delete;
    PolynomialFinder& operator=(const PolynomialFinder&) = delete;

private:
    double result[2 * N + 1] = {};
    double low[2 * N + 1] = {};
    DoubleDouble weights[N + 1] = {};
    DoubleDouble legendre[2 * N + 1] = {};
    DoubleDouble sum[2 * N + 1] = {};
    DoubleDouble integrand[2 * N + 4] = {};
    DoubleDouble older[N + 1] = {};
    DoubleDouble previous[N + 1] = {};
};

struct WorkspaceBase {
    WorkspaceBase(PolynomialFinderBase* polyBase, RootFinderBase* rootsBase)
        : polyFinder(polyBase), rootFinder(rootsBase) {}
    PolynomialFinderBase* const polyFinder;
    RootFinderBase* const rootFinder;
};

// Scratch for one design of up to N poles; the characteristic polynomial has degree 2N.
template <int N>
struct Workspace : WorkspaceBase {
    Workspace() : WorkspaceBase(&poly, &roots) {}

private:
    PolynomialFinder<N> poly;
    RootFinder<2 * N> roots;
};

// The left-half-plane roots of 1 + L(-s^2); unity gain at DC. A failed root search leaves no
// cached order behind.
class AnalogLowPass : public LayoutBase {
public:
    AnalogLowPass();
    void design(int numPoles, WorkspaceBase& w);

private:
    int cachedNumPoles;
};

// setup(order, sampleRate, frequencies..., workspace); Hz.
using LowPassBase = PoleSetup<AnalogLowPass, LowPassMapping>;
using HighPassBase = PoleSetup<AnalogLowPass, HighPassMapping>;
using BandPassBase = PoleSetup<AnalogLowPass, BandPassMapping>;
using BandStopBase = PoleSetup<AnalogLowPass, BandStopMapping>;

// The filter classes' setup takes the same arguments without the workspace.
template <int MaxOrder>
struct LowPass : WorkspacePoleFilter<LowPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct HighPass : WorkspacePoleFilter<HighPassBase, Workspace, MaxOrder> {};
template <int MaxOrder>
struct BandPass : WorkspacePoleFilter<BandPassBase, Workspace, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct BandStop : WorkspacePoleFilter<BandStopBase, Workspace, MaxOrder, MaxOrder * 2> {};

}  // namespace Dsp::Legendre
