// The quantisation report: the words' response, poles, headroom, rounding noise and zero-input
// behaviour against the sections they were made from.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "api/quillon/fixed_point/impulse_sums.h"
#include "api/quillon/fixed_point/rows.h"
#include "api/quillon/word_fields.h"
#include "core/design/math_constants.h"
#include "vexa/errors.h"
#include "vexa/quillon/quantization.h"

namespace Vexa::Quillon {

namespace {

using Complex = std::complex<double>;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The values the words hold: each field times 2^-nk.
Row wordRow(const FilterCoefficients& c) {
    const WordFormat b = WordFields::bFormat(c), a = WordFields::aFormat(c);
    const auto value = [](std::uint64_t w, WordFormat f) {
        return std::ldexp(static_cast<double>(fieldValue(w, f)), -f.nk);
    };
    return {value(c.UintB0(), b), value(c.UintB1(), b), value(c.UintB2(), b), value(c.UintA1(), a),
            value(c.UintA2(), a)};
}

// Jury's conditions, exact for the words (their sums fit in a double).
bool stableSection(const Row& r) { return std::fabs(r[4]) < 1 && std::fabs(r[3]) < 1 + r[4]; }

Complex response(std::span<const Row> rows, double normalizedFrequency) {
    const double w = Dsp::doubleTwoPi * normalizedFrequency;
    const Complex z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    Complex h = 1;
    for (const Row& r : rows) h *= (r[0] + r[1] * z1 + r[2] * z2) / (1.0 + r[3] * z1 + r[4] * z2);
    return h;
}

struct MagnitudeErrors {
    double all, passBand, stopBand;
};

// |H| of the words against the sections' on the grid, everywhere above -100 dB, and in the pass
// and stop bands of the sections' response (within 3.01 dB of its peak; more than 20 dB below).
MagnitudeErrors magnitudeErrors(std::span<const Row> words, std::span<const Row> rows) {
    constexpr int frequencies = 4096;
    constexpr double floor = 1e-5;  // -100 dB
    std::vector<double> ideal(frequencies);
    for (int k = 0; k < frequencies; ++k)
        ideal[k] = std::abs(response(rows, 0.5 * k / (frequencies - 1)));
    const double peak = *std::max_element(ideal.begin(), ideal.end());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MagnitudeErrors worst{0, nan, nan};
    const auto raise = [](double& to, double error) {
        to = std::isnan(to) ? error : std::max(to, error);
    };
    for (int k = 0; k < frequencies; ++k) {
        if (!(ideal[k] > floor)) continue;
        const double quantised = std::abs(response(words, 0.5 * k / (frequencies - 1)));
        const double error = std::fabs(20 * std::log10(quantised / ideal[k]));
        worst.all = std::max(worst.all, error);
        if (ideal[k] >= peak / std::numbers::sqrt2) raise(worst.passBand, error);
        if (ideal[k] < peak * 0.1) raise(worst.stopBand, error);
    }
    return worst;
}

double maxPoleShift(std::span<const Row> words, std::span<const Row> rows) {
    double worst = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto p = poles(rows[k]), q = poles(words[k]);
        const double straight = std::max(std::abs(p[0] - q[0]), std::abs(p[1] - q[1]));
        const double crossed = std::max(std::abs(p[0] - q[1]), std::abs(p[1] - q[0]));
        worst = std::max(worst, std::min(straight, crossed));
    }
    return worst;
}

struct LimitCycle {
    bool found = false;
    double peakLsb = std::numeric_limits<double>::quiet_NaN();
    double rmsDb = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::int32_t> startState;
};

// The cascade itself from random states (each section's input history the previous section's
// output history, amplitudes spread evenly in octaves from one step to full scale) with zero
// input: a state that is all zero stays so, and one reached within the samples has decayed.
// A state still alive is a limit cycle: its output is measured over the samples that follow,
// and the largest one found is kept with the state that started it.
LimitCycle largestLimitCycle(std::span<const FilterCoefficients> words,
                             const FixedPointFormat& format) {
    constexpr int trials = 16;
    constexpr std::size_t samples = 100000, measured = 65536, block = 4096;
    FixedPointCascade cascade(words, format);
    std::mt19937_64 random(0x5eed);
    std::vector<std::int32_t> state(4 * words.size()), zeros(block);
    const std::int64_t full = std::int64_t(1) << (format.sampleBits - 1);
    LimitCycle largest;
    for (int trial = 0; trial < trials; ++trial) {
        const std::int64_t amplitude =
            std::int64_t(1) << std::uniform_int_distribution<int>(0, format.sampleBits - 1)(random);
        std::uniform_int_distribution<std::int64_t> value(std::max(-amplitude, -full),
                                                          std::min(amplitude, full - 1));
        std::int32_t past[2] = {static_cast<std::int32_t>(value(random)),
                                static_cast<std::int32_t>(value(random))};
        for (std::size_t k = 0; k < words.size(); ++k) {
            state[4 * k] = past[0];
            state[4 * k + 1] = past[1];
            past[0] = state[4 * k + 2] = static_cast<std::int32_t>(value(random));
            past[1] = state[4 * k + 3] = static_cast<std::int32_t>(value(random));
        }
        cascade.SetState(state, 0);
        for (std::size_t done = 0; done < samples; done += block) {
            std::fill(zeros.begin(), zeros.end(), 0);
            cascade.Process(std::span(zeros).first(std::min(block, samples - done)));
        }
        const std::vector<std::int32_t> left = cascade.GetState();
        if (std::all_of(left.begin(), left.end(), [](std::int32_t v) { return v == 0; })) continue;
        double peak = 0, energy = 0;
        for (std::size_t done = 0; done < measured; done += block) {
            std::fill(zeros.begin(), zeros.end(), 0);
            cascade.Process(zeros);
            for (std::int32_t y : zeros) {
                const double v = y;
                peak = std::max(peak, std::fabs(v));
                energy += v * v;
            }
        }
        if (largest.found && !(peak > largest.peakLsb)) continue;
        largest = {true, peak,
                   20 * std::log10(std::sqrt(energy / measured) / static_cast<double>(full)),
                   state};
    }
    return largest;
}

}  // namespace

QuantizationReport AnalyzeQuantization(std::span<const FilterCoefficients> words,
                                       std::span<const Vexa::Tessel::Section> sections,
                                       FixedPointFormat format) {
    if (words.size() != sections.size())
        throw ArgumentOutOfRangeError("There are " + std::to_string(words.size()) +
                                      " sets of words for " + std::to_string(sections.size()) +
                                      " sections: each section needs its words");
    const FixedPointCascade validFormats(words, format);  // the formats' errors, before any work
    std::vector<Row> rows, quantised;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        rows.push_back(normalisedRow(sections[k], k));
        quantised.push_back(wordRow(words[k]));
    }

    QuantizationReport report;
    const MagnitudeErrors errors = magnitudeErrors(quantised, rows);
    report.maxMagnitudeErrorDb = errors.all;
    report.passBandErrorDb = errors.passBand;
    report.stopBandErrorDb = errors.stopBand;
    report.maxPoleShift = maxPoleShift(quantised, rows);
    report.stable = std::all_of(quantised.begin(), quantised.end(), stableSection);
    for (const Row& r : quantised) report.poleRadii.push_back(largestRadius(std::span(&r, 1)));

    // Responses through an unstable section grow without bound.
    const std::size_t n = quantised.size();
    std::size_t firstUnstable = n, stableFrom = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (!stableSection(quantised[k])) {
            firstUnstable = std::min(firstUnstable, k);
            stableFrom = k + 1;
        }
    report.peakGain.assign(n, infinity);
    report.noiseGain.assign(n, infinity);
    if (firstUnstable > 0) {
        const std::vector<double> peak = absoluteSums(std::span(quantised).first(firstUnstable));
        std::copy(peak.begin(), peak.end(), report.peakGain.begin());
    }
    // Rounding at section k's output enters its recursion: 1 / A_k, then the sections after it.
    std::vector<Row> chain;
    for (std::size_t k = stableFrom; k < n; ++k) {
        chain.assign(quantised.begin() + static_cast<std::ptrdiff_t>(k), quantised.end());
        chain[0] = {1.0, 0.0, 0.0, chain[0][3], chain[0][4]};
        report.noiseGain[k] = squaredSum(chain);
    }
    const double step = std::ldexp(1.0, 1 - format.sampleBits);
    double noise = 0;
    for (double g : report.noiseGain) noise += g * step * step / 12;
    report.outputNoiseDb = 10 * std::log10(noise);
    LimitCycle cycle = largestLimitCycle(words, format);
    report.zeroInputDecays = !cycle.found;
    report.limitCyclePeakLsb = cycle.peakLsb;
    report.limitCycleRmsDb = cycle.rmsDb;
    report.limitCycleStartState = std::move(cycle.startState);
    return report;
}

}  // namespace Vexa::Quillon
