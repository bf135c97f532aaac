// Chebyshev I: equiripple pass band (rippleDb) with poles on an ellipse, and a shelf with its
// ripple in the shelf region (also the Chebyshev II shelf).
#pragma once

#include "core/design/layout.h"
#include "core/design/pole_filter.h"

namespace Dsp::ChebyshevI {

// Pass-band edge at 1 rad/s. An even order is normalised to 10^(-rippleDb/20) at DC so that its
// pass-band maxima reach 1; an odd order to 1.
class AnalogLowPass : public LayoutBase {
public:
    AnalogLowPass();
    void design(int numPoles, double rippleDb);

private:
    int cachedNumPoles;
    double cachedRippleDb = 0;
};

// gainDb (dB) at DC, unity at Nyquist after the transform. A ripple deeper than the shelf is
// limited to the shelf's depth. A gain of 0 dB, or one too shallow for the construction (see
// isFlat), is flat: every zero sits on its pole.
class AnalogLowShelf : public LayoutBase {
public:
    AnalogLowShelf();
    void design(int numPoles, double gainDb, double rippleDb);

private:
    static bool isFlat(double gainDb, double rippleDb);
    void designFlat(int numPoles);

    int cachedNumPoles;
    double cachedRippleDb = 0;
    double cachedGainDb = 0;
};

// setup(order, sampleRate, frequencies..., [gainDb], rippleDb); Hz and dB.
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

}  // namespace Dsp::ChebyshevI
