// The frequencies a Bessel low pass, high pass, band pass or band stop hands the core, whose
// prototype keeps its natural scaling, so that the caller's Frequency (or band edges) lands where
// the normalisation asks: the core may be given other frequencies, never another prototype.
#pragma once

#include "vexa/tessel/enums.h"

namespace Vexa::Tessel {

// The natural prototype's angular frequency (rad/s) that the normalisation places on Frequency:
// its half-power frequency (Magnitude), the geometric mean of its poles' magnitudes, (2n)! /
// (2^n n!) to the power 1 / n (Phase), or 1 (Delay). Order 0: 1.
double besselNormalFrequency(BesselNorm norm, int order);

struct BesselBand {
    double frequencyHz;
    double bandwidthHz;  // 0 for the low and high pass
};

// What the core's setup takes for the caller's Frequency (and BandwidthHz for the band types):
// the bilinear transform maps the prototype's w onto tan(pi f / fs) / tan(pi fc / fs) (low pass;
// the reciprocal for the high pass), and the band transforms the prototype's w onto the band whose
// prewarped edges have the same product and a width scaled by 1 / w (band pass) or w (band stop).
BesselBand besselCoreFrequencies(FilterType type, BesselNorm norm, int order, double sampleRate,
                                 double frequencyHz, double bandwidthHz);

}  // namespace Vexa::Tessel
