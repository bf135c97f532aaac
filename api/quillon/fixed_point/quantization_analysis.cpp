// The quantisation report: the words' response, poles, headroom, rounding noise and zero-input
// behaviour against the sections they were made from.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>

#include "api/quillon/fixed_point/rows.h"
#include "api/quillon/word_fields.h"
#include "core/double_double.h"
#include "core/math_constants.h"
#include "vexa/errors.h"
#include "vexa/quillon/quantization.h"

namespace Vexa::Quillon {

namespace {

using Row = std::array<double, 5>;  // b0, b1, b2, a1, a2 with a0 = 1
using Complex = std::complex<double>;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double epsilon = 0x1p-53;  // half the spacing of doubles at 1

// The values the words hold: each field times 2^-nk.
Row wordRow(const FilterCoefficients& c) {
    const WordFormat b = WordFields::bFormat(c), a = WordFields::aFormat(c);
    const auto value = [](std::uint64_t w, WordFormat f) {
        return std::ldexp(static_cast<double>(fieldValue(w, f)), -f.nk);
    };
    return {value(c.UintB0(), b), value(c.UintB1(), b), value(c.UintB2(), b), value(c.UintA1(), a),
            value(c.UintA2(), a)};
}

// The roots of z^2 + a1 z + a2, with the discriminant (a1 / 2)^2 - a2 from an exact square so
// that poles close together (narrow low passes) keep their separation.
std::array<Complex, 2> poles(const Row& r) {
    const double p = r[3] / 2;
    const Dsp::DoubleDouble square = Dsp::Exact::twoProduct(p, p);
    const double d = (square.hi - r[4]) + square.lo;
    if (d < 0) {
        const double im = std::sqrt(-d);
        return {Complex(-p, im), Complex(-p, -im)};
    }
    const double t = -p - std::copysign(std::sqrt(d), p);
    return {Complex(t), Complex(t == 0 ? 0.0 : r[4] / t)};
}

// Jury's conditions, exact for the words (their sums fit in a double).
bool stableSection(const Row& r) { return std::fabs(r[4]) < 1 && std::fabs(r[3]) < 1 + r[4]; }

double largestRadius(std::span<const Row> rows) {
    double radius = 0;
    for (const Row& r : rows)
        for (const Complex& z : poles(r)) radius = std::max(radius, std::abs(z));
    return radius;
}

Complex response(std::span<const Row> rows, double normalizedFrequency) {
    const double w = Dsp::doubleTwoPi * normalizedFrequency;
    const Complex z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    Complex h = 1;
    for (const Row& r : rows) h *= (r[0] + r[1] * z1 + r[2] * z2) / (1.0 + r[3] * z1 + r[4] * z2);
    return h;
}

// sum |h| and sum h^2 of the impulse response from the input to each section's output.
struct ImpulseSums {
    std::vector<double> absolute, squared;
};

// Runs a unit impulse through the chain (all stable) until what remains of every response is
// below double precision's reach of its sums: the state left, grown by at most 1 / (1 - r)^2 for
// the slowest pole of radius r (a double pole), cannot move them. At most 2^22 samples.
ImpulseSums impulseSums(std::span<const Row> chain) {
    const std::size_t n = chain.size();
    ImpulseSums sums{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    std::vector<std::array<double, 2>> state(n, {0.0, 0.0});  // transposed direct form II
    const double slack = 1 / std::pow(1 - largestRadius(chain), 2);
    constexpr std::size_t checkEvery = 256, longest = std::size_t(1) << 22;
    for (std::size_t t = 0; t < longest; ++t) {
        double x = t == 0 ? 1.0 : 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const Row& r = chain[k];
            const double y = r[0] * x + state[k][0];
            state[k][0] = r[1] * x - r[3] * y + state[k][1];
            state[k][1] = r[2] * x - r[4] * y;
            sums.absolute[k] += std::fabs(y);
            sums.squared[k] += y * y;
            x = y;
        }
        if (t % checkEvery != checkEvery - 1) continue;
        double left = 0;
        for (const auto& s : state) left = std::max({left, std::fabs(s[0]), std::fabs(s[1])});
        const double tail = left * slack;
        const bool settled = std::all_of(sums.absolute.begin(), sums.absolute.end(),
                                         [&](double s) { return tail <= epsilon * s; }) &&
                             std::all_of(sums.squared.begin(), sums.squared.end(),
                                         [&](double s) { return tail * tail <= epsilon * s; });
        if (settled) break;
    }
    return sums;
}

double maxMagnitudeErrorDb(std::span<const Row> words, std::span<const Row> rows) {
    constexpr int frequencies = 4096;
    double worst = 0;
    for (int k = 0; k < frequencies; ++k) {
        const double f = 0.5 * k / (frequencies - 1);
        const double ideal = std::abs(response(rows, f));
        if (!(ideal > 1e-5)) continue;  // -100 dB
        const double quantised = std::abs(response(words, f));
        worst = std::max(worst, std::fabs(20 * std::log10(quantised / ideal)));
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

// The cascade itself from random states (each section's input history the previous section's
// output history, amplitudes spread evenly in octaves from one step to full scale) with zero
// input: a state that is all zero stays so, and one reached within the samples has decayed.
bool zeroInputDecays(std::span<const FilterCoefficients> words, const FixedPointFormat& format) {
    constexpr int trials = 16;
    constexpr std::size_t samples = 100000, block = 4096;
    FixedPointCascade cascade(words, format);
    std::mt19937_64 random(0x5eed);
    std::vector<std::int32_t> state(4 * words.size()), zeros(block);
    const std::int64_t full = std::int64_t(1) << (format.sampleBits - 1);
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
        if (std::any_of(left.begin(), left.end(), [](std::int32_t v) { return v != 0; }))
            return false;
    }
    return true;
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
    report.maxMagnitudeErrorDb = maxMagnitudeErrorDb(quantised, rows);
    report.maxPoleShift = maxPoleShift(quantised, rows);
    report.stable = std::all_of(quantised.begin(), quantised.end(), stableSection);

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
        const ImpulseSums peak = impulseSums(std::span(quantised).first(firstUnstable));
        std::copy(peak.absolute.begin(), peak.absolute.end(), report.peakGain.begin());
    }
    // Rounding at section k's output enters its recursion: 1 / A_k, then the sections after it.
    std::vector<Row> chain;
    for (std::size_t k = stableFrom; k < n; ++k) {
        chain.assign(quantised.begin() + static_cast<std::ptrdiff_t>(k), quantised.end());
        chain[0] = {1.0, 0.0, 0.0, chain[0][3], chain[0][4]};
        report.noiseGain[k] = impulseSums(chain).squared.back();
    }
    const double step = std::ldexp(1.0, 1 - format.sampleBits);
    double noise = 0;
    for (double g : report.noiseGain) noise += g * step * step / 12;
    report.outputNoiseDb = 10 * std::log10(noise);
    report.zeroInputDecays = zeroInputDecays(words, format);
    return report;
}

}  // namespace Vexa::Quillon
