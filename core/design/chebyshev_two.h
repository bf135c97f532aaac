// Chebyshev II (inverse Chebyshev): flat pass band and an equiripple stop band attenuated by
// stopBandDb, which begins at the design frequency. The shelf is the Chebyshev I shelf with
// stopBandDb in place of the ripple.
#pragma once

#include "core/design/chebyshev_one.h"
#include "core/design/layout.h"
#include "core/design/pole_filter.h"

namespace Dsp::ChebyshevII {

// Stop band from 1 rad/s; finite zeros on the imaginary axis; unity gain at DC.
class AnalogLowPass : public LayoutBase {
public:
    AnalogLowPass();
    void design(int numPoles, double stopBandDb);

private:
    int cachedNumPoles;
    double cachedStopBandDb = 0;
};

// design(numPoles, gainDb, stopBandDb): the same construction as the Chebyshev I shelf.
using AnalogLowShelf = ChebyshevI::AnalogLowShelf;

// setup(order, sampleRate, frequencies..., [gainDb], stopBandDb); Hz and dB.
using LowPassBase = PoleSetup<AnalogLowPass, LowPassMapping>;
using HighPassBase = PoleSetup<AnalogLowPass, HighPassMapping>;
using BandPassBase = PoleSetup<AnalogLowPass, BandPassMapping>;
using BandStopBase = PoleSetup<AnalogLowPass, BandStopMapping>;
using LowShelfBase = PoleSetup<AnalogLowShelf, LowPassMapping>;
using HighShelfBase = PoleSetup<AnalogLowShelf, HighPassMapping>;
using BandShelfBase = PoleSetup<AnalogLowShelf, BandShelfMapping>;

template <int MaxOrder>
struct LowPass : PoleFilter<LowPassBase, MaxOrder> {};
template <int MaxOrder>
struct HighPass : PoleFilter<HighPassBase, MaxOrder> {};
template <int MaxOrder>
struct BandPass : PoleFilter<BandPassBase, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct BandStop : PoleFilter<BandStopBase, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct LowShelf : PoleFilter<LowShelfBase, MaxOrder> {};
template <int MaxOrder>
struct HighShelf : PoleFilter<HighShelfBase, MaxOrder> {};
template <int MaxOrder>
struct BandShelf : PoleFilter<BandShelfBase, MaxOrder, MaxOrder * 2> {};

}  // namespace Dsp::ChebyshevII
