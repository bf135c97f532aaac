// What quantising a filter to fixed-point words does to it, judged before the hardware is built.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexa/export.h"
#include "vexa/quillon/filter_coefficients.h"
#include "vexa/quillon/fixed_point.h"
#include "vexa/tessel/sections.h"

namespace Vexa::Quillon {

// The words' coefficients are their field values times 2^-nk; "the sections" are the rows the
// words were made from, normalised to a0 = 1.
struct QuantizationReport {
    // |H of the words| against |H of the sections|, in dB, on 4096 frequencies from 0 to fs/2
    // where |H of the sections| > -100 dB.
    double maxMagnitudeErrorDb;
    // The same split by the sections' own response, with P its largest |H| on those frequencies:
    // the pass band where |H of the sections| >= P / sqrt(2) (within 3.01 dB of the peak), the
    // stop band where it is more than 20 dB below P (and above -100 dB). The frequencies between
    // count in maxMagnitudeErrorDb only. stopBandErrorDb is NaN when the sections have no stop
    // band there, passBandErrorDb only when they are nowhere above -100 dB.
    double passBandErrorDb;
    double stopBandErrorDb;
    // Largest distance from a pole of the sections to the words'.
    double maxPoleShift;
    // Every pole of the words strictly inside the unit circle.
    bool stable;
    // Per section: the largest radius of the words' poles (1 or more: unstable).
    std::vector<double> poleRadii;
    // Per section: sum |h| of the impulse response from the input to that section's output
    // (1 = full scale in, full scale out).
    std::vector<double> peakGain;
    // Per section: sum h^2 from that section's rounding to the output.
    std::vector<double> noiseGain;
    // Rounding noise power at the output, dB relative to full scale (1), each section's rounding
    // taken as white noise of variance q^2 / 12, q = 2^-(sampleBits - 1).
    double outputNoiseDb;
    // FixedPointCascade from random states with zero input reaches all-zero output within
    // 100000 samples: no limit cycle found.
    bool zeroInputDecays;
    // The largest limit cycle found (by peak), measured at the cascade's output over the 65536
    // samples after the 100000 of the search: its peak |y| in steps of the sample (LSB) and its RMS
    // in dB relative to full scale (2^(sampleBits - 1) steps; -inf when the output is silent while
    // a state holds). NaN when no limit cycle was found.
    double limitCyclePeakLsb;
    double limitCycleRmsDb;
    // The cascade state that starts it (FixedPointCascade::SetState's layout, overflow count 0,
    // then zero input); empty when no limit cycle was found.
    std::vector<std::int32_t> limitCycleStartState;
};

// words.size() must equal sections.size(), the sections must have a0 != 0 and finite values and
// the words must make a FixedPointCascade in `format`, else Vexa::ArgumentOutOfRangeError.
// Impulse responses of the words (peakGain, noiseGain) are summed until what is left of them
// cannot change the sums in double precision; through an unstable section they are infinite.
// Poles so close to the unit circle that this takes more than 2^22 samples (within about 1e-5
// of it) have the rest of each sum from the state reached, so analysis time stays bounded: in
// closed form where one slow pole or pair is left in a response (within 1e-6 relative), sum h^2
// from the state's energy otherwise (exact within rounding), and sum |h| otherwise run on to 2^24
// samples and completed by a bound (Cauchy-Schwarz against the slowest pole's decay: never below
// the true sum, within 9 % for a double pole) or, where smaller, by the decay of the last samples.
// The frequencies are k / 4095 * fs / 2, k = 0 to 4095; the poles of a section are matched to
// the words' poles of the same section; the limit-cycle search runs the cascade from 16 random
// states (fixed seed, amplitudes from one step to full scale), so the report is reproducible.
VEXA_EXPORT QuantizationReport AnalyzeQuantization(std::span<const FilterCoefficients> words,
                                                   std::span<const Vexa::Tessel::Section> sections,
                                                   FixedPointFormat format = {});

}  // namespace Vexa::Quillon
