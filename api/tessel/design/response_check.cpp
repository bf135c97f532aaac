/*
 * Samples a filter's response to find the largest loss in its pass band and the smallest
 * attenuation in its stop band. The filter type selects one or two frequency spans per band, each
 * span is walked on an even grid, and a running extreme takes in the loss at each point. Comparing
 * the results with the limits is left to MeasuredBands::meets.
 */
#include "api/tessel/design/response_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vexa::Tessel {

namespace {

constexpr int gridIntervals = 2000;

struct Span {
    double lowHz, highHz;
};

// Both ends and gridIntervals - 1 evenly spaced points between.
template <class Visit>
void forEachPoint(const Span& span, Visit visit) {
    // The last point is highHz itself, because lowHz plus a rounded difference could miss the band
    // edge.
    for (int i = 0; i <= gridIntervals; ++i)
        visit(i == gridIntervals ? span.highHz
                                 : span.lowHz + (span.highHz - span.lowHz) *
                                                    (static_cast<double>(i) / gridIntervals));
}

// The larger (pass) or smaller (stop) of two losses; a NaN, once seen, stays and fails the check.
double larger(double worst, double loss) {
    // A NaN loss makes the comparison false and so is returned; isnan then holds it against later
    // finite losses.
    return worst > loss || std::isnan(worst) ? worst : loss;
}
double smaller(double worst, double loss) {
    return worst < loss || std::isnan(worst) ? worst : loss;
}

}  // namespace

MeasuredBands measureBands(const FilterNet& filter, const Requirements& r) {
    const double nyquist = r.sampleRate / 2;
    Span pass[2]{}, stop[2]{};
    int passCount = 1, stopCount = 1;
    switch (r.filterType) {
        case FilterType::LowPass:
            pass[0] = {0, r.passHz[0]};
            stop[0] = {r.stopHz[0], nyquist};
            break;
        case FilterType::HighPass:
            pass[0] = {r.passHz[0], nyquist};
            stop[0] = {0, r.stopHz[0]};
            break;
        case FilterType::BandPass:
            pass[0] = {r.passHz[0], r.passHz[1]};
            stop[0] = {0, r.stopHz[0]};
            stop[1] = {r.stopHz[1], nyquist};
            stopCount = 2;
            break;
        // Any other type is measured as a band stop.
        default:
            pass[0] = {0, r.passHz[0]};
            pass[1] = {r.passHz[1], nyquist};
            stop[0] = {r.stopHz[0], r.stopHz[1]};
            passCount = 2;
            break;
    }
    auto lossDb = [&](double hz) {
        // Attenuation is positive: magnitude 0.1 gives 20 dB, and an exact zero gives +infinity.
        return -20 * std::log10(std::abs(filter.GetFrequencyResponse(hz / r.sampleRate)));
    };
    // These seeds give way to the first loss measured.
    MeasuredBands measured{-std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity()};
    for (int i = 0; i < passCount; ++i)
        forEachPoint(pass[i], [&](double hz) {
            measured.worstPassLossDb = larger(measured.worstPassLossDb, lossDb(hz));
        });
    for (int i = 0; i < stopCount; ++i)
        forEachPoint(stop[i], [&](double hz) {
            measured.worstStopAttenuationDb = smaller(measured.worstStopAttenuationDb, lossDb(hz));
        });
    return measured;
}

}  // namespace Vexa::Tessel
