// Requirements of any pass or stop type seen through the bilinear transform as one low pass: the
// pass and stop edges become pre-warped low-pass frequencies, and a low-pass cutoff comes back as
// the band the design's transform is given.
#pragma once

#include "vexa/tessel/design_for.h"

namespace Vexa::Tessel {

// Where the design's transform puts its prototype's 1 rad/s: the cutoff (low and high pass,
// bandwidthHz 0) or the arithmetic centre and the width of the band between the two edges
// (band pass and band stop), in Hz.
struct TransformBand {
    double frequencyHz;
    double bandwidthHz;
};

class LowPassEquivalent {
public:
    // For well-ordered requirements (see DesignFor). A band stop's band is placed to serve both
    // stop edges equally: its edges' geometric centre is that of the stop edges, as wide as the
    // pass edges allow.
    explicit LowPassEquivalent(const Requirements& requirements);

    // The pre-warped frequencies the prototype must pass and stop, in units of the equivalent
    // low pass's reference cutoff.
    double passEdge() const { return pass; }
    double stopEdge() const { return stop; }

    // The band that puts the prototype's 1 rad/s at the equivalent low-pass cutoff `cutoff`.
    TransformBand bandFor(double cutoff) const;

private:
    FilterType type;
    double sampleRate;
    double centreSquared = 0;  // band types: pre-warped centre^2 and width of the reference band
    double width = 0;
    double pass = 0;
    double stop = 0;
};

}  // namespace Vexa::Tessel
