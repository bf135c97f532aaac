// Butterworth: maximally flat low pass and a shelf with poles and zeros on two circles.
#pragma once

#include "core/design/layout.h"
#include "core/design/pole_filter.h"

namespace Dsp::Butterworth {

// Poles on the unit circle in the left half plane, zeros at infinity; unity gain at DC.
class AnalogLowPass : public LayoutBase {
public:
    AnalogLowPass();
    void design(int numPoles);

private:
    int cachedNumPoles;
};

// gainDb at DC, unity at infinity; normalised at Nyquist (pi) after the transform.
class AnalogLowShelf : public LayoutBase {
public:
    AnalogLowShelf();
    void design(int numPoles, double gainDb);

private:
    int cachedNumPoles;
    double cachedGainDb = 0;
};

// setup(order, sampleRate, cutoffFrequency) for low and high pass, (order, sampleRate,
// centerFrequency, widthFrequency) for the bands, with gainDb last for the shelves; Hz and dB.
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

}  // namespace Dsp::Butterworth
