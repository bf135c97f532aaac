// The closed-form order equations of the Butterworth, Chebyshev and elliptic families: how steep a
// prototype of a given order is, and which order a required steepness needs. Frequencies are
// those of the analog prototype (bilinear pre-warping already applied), in units of the frequency
// the family's Frequency parameter puts at 1 rad/s.
#pragma once

namespace Vexa::Tessel {

// The two loss limits, each as 10^(dB / 10) - 1 (the squared ripple factor of that loss).
struct LossLimits {
    LossLimits(double passDb, double stopDb);
    double pass;
    double stop;
};

// A prototype loses at most passDb from 0 up to `pass` and attenuates at least stopDb from `stop`
// on; stop / pass is the narrowest transition ratio it can serve.
struct PrototypeEdges {
    double pass;
    double stop;
};

// The Butterworth prototype is 3 dB down at 1; Chebyshev I ripples by passDb up to 1; Chebyshev II
// ripples at stopDb from 1 on (its stop edge).
PrototypeEdges butterworthEdges(int order, const LossLimits& limits);
PrototypeEdges chebyshevOneEdges(int order, const LossLimits& limits);
PrototypeEdges chebyshevTwoEdges(int order, const LossLimits& limits);

// The real-valued order a transition ratio (stop edge / pass edge, > 1) needs; its ceiling is the
// lowest whole order. The two Chebyshev families share one equation.
double butterworthOrder(double ratio, const LossLimits& limits);
double chebyshevOrder(double ratio, const LossLimits& limits);
double ellipticOrder(double ratio, const LossLimits& limits);

// The elliptic prototype of `order` with ripple passDb up to 1 reaches stopDb exactly from its
// selectivity xi on (the degree equation solved for xi). Returned as xi - 1, which keeps its
// precision for transitions close to 1.
double ellipticSelectivityExcess(int order, const LossLimits& limits);

// The stop-band attenuation (dB) of the elliptic prototype of `order` with ripple passDb and
// selectivity xi = 1 + selectivityExcess: the degree equation solved for the discrimination.
double ellipticStopDb(int order, double passDb, double selectivityExcess);

// The elliptic design's Rolloff for a selectivity excess xi - 1 (xi = 5 e^(Rolloff - 1) + 1),
// and back.
double ellipticRolloffFor(double selectivityExcess);
double ellipticSelectivityExcessOf(double rolloff);

// The Rolloff at which the elliptic design of `order` with ripple passDb attenuates its stop
// band by exactly stopDb.
inline double ellipticRolloff(int order, double passDb, double stopDb) {
    return ellipticRolloffFor(ellipticSelectivityExcess(order, LossLimits(passDb, stopDb)));
}

}  // namespace Vexa::Tessel
