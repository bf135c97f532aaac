// Maps an analog prototype (s-plane) into a digital layout (z-plane). Each transform is a
// temporary whose constructor does the whole mapping. Frequencies are normalised (Hz divided by
// the sample rate); band edges inside are in radians per sample. The digital layout needs the
// analog pole count (low and high pass) or twice it (band transforms).
#pragma once

#include "core/design/layout.h"

namespace Dsp {

// Bilinear transform prewarped at the cutoff fc.
class LowPassTransform {
public:
    LowPassTransform(double fc, LayoutBase& digital, const LayoutBase& analog);

private:
    complex_t transform(complex_t c) const;
    double f;
};

class HighPassTransform {
public:
    HighPassTransform(double fc, LayoutBase& digital, const LayoutBase& analog);

private:
    complex_t transform(complex_t c) const;
    double f;
};

// fc: centre, fw: width of the band. Each analog root becomes two digital roots.
class BandPassTransform {
public:
    BandPassTransform(double fc, double fw, LayoutBase& digital, const LayoutBase& analog);

private:
    ComplexPair transform(complex_t c) const;
    double upperEdge, lowerEdge, a, b, aSquared, bSquared, ab, twoAb;
};

class BandStopTransform {
public:
    BandStopTransform(double fc, double fw, LayoutBase& digital, const LayoutBase& analog);

private:
    ComplexPair transform(complex_t c) const;
    double upperEdge, lowerEdge, a, b, aSquared, bSquared;
};

}  // namespace Dsp
