// The quantisation report: the words' response, poles, headroom, rounding noise and zero-input
// behaviour against the sections they were made from.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>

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

// A unit impulse through the chain (all stable), one sample at a time in transposed direct form
// II: the outputs of every section at each step.
class ImpulseRun {
public:
    explicit ImpulseRun(std::span<const Row> chain)
        : chain(chain), state(chain.size(), {0.0, 0.0}), outputs(chain.size()) {}

    const std::vector<double>& step() {
        double x = first ? 1.0 : 0.0;
        first = false;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const Row& r = chain[k];
            const double y = r[0] * x + state[k][0];
            state[k][0] = r[1] * x - r[3] * y + state[k][1];
            state[k][1] = r[2] * x - r[4] * y;
            outputs[k] = y;
            x = y;
        }
        return outputs;
    }
    double largestState() const {
        double left = 0;
        for (const auto& s : state) left = std::max({left, std::fabs(s[0]), std::fabs(s[1])});
        return left;
    }

private:
    std::span<const Row> chain;
    std::vector<std::array<double, 2>> state;
    std::vector<double> outputs;
    bool first = true;
};

// sum over t >= 0 of r^t |cos(theta t - phi)|, from the Fourier series of |cos|:
// 2/pi + 4/pi sum_k (-1)^(k+1) cos(2kx) / (4k^2 - 1), each term's geometric sum in closed form.
// The terms left out add at most 1 / (pi K (1 - r)): within 1 / (2K) of the whole.
double dampedAbsCosineSum(double r, double oneMinusR, double theta, double phi) {
    constexpr int terms = 1 << 20;
    double sum = 0;
    for (int k = terms; k >= 1; --k) {  // smallest terms first
        const double psi = std::fmod(2.0 * k * theta, Dsp::doubleTwoPi);
        const double half = std::sin(psi / 2);
        const Complex denominator(oneMinusR + 2 * r * half * half, -r * std::sin(psi));
        const double term = (std::polar(1.0, -2.0 * k * phi) / denominator).real();
        sum += (k % 2 == 1 ? term : -term) / (4.0 * k * k - 1);
    }
    return (2 / Dsp::doublePi) / oneMinusR + (4 / Dsp::doublePi) * sum;
}

// The poles of a section whose part of the response is still above double precision's reach
// after `samples` samples.
std::vector<Complex> slowPoles(const Row& r, std::size_t samples) {
    std::vector<Complex> slow;
    const auto p = poles(r);
    for (std::size_t i = 0; i < 2; ++i) {
        if (i == 1 && p[1].imag() != 0) break;  // the conjugate, taken with its pair
        if (static_cast<double>(samples) * -std::log(std::abs(p[i])) < 60 * std::log(2.0))
            slow.push_back(p[i]);
    }
    return slow;
}

// The rest of the sums of an output, y[t] for t >= 0 from y0 and y1, where the one slow pole
// left is real (y = y0 p^t) or a pair r e^(+-j theta), 0 < theta < pi
// (y = r^t (A cos(theta t) + B sin(theta t))).
std::array<double, 2> slowTail(const Row& section, Complex pole, double y0, double y1) {
    if (pole.imag() == 0) {
        const double rho = std::fabs(pole.real());
        return {std::fabs(y0) / (1 - rho), y0 * y0 / ((1 - rho) * (1 + rho))};
    }
    const double a2 = section[4], r = std::sqrt(a2), oneMinusR = (1 - a2) / (1 + r);
    const double theta = std::arg(pole);
    const double a = y0, b = (y1 / r - a * std::cos(theta)) / std::sin(theta);
    const double absolute =
        std::hypot(a, b) * dampedAbsCosineSum(r, oneMinusR, theta, std::atan2(b, a));
    // y^2 = r^2t ((A^2 + B^2) / 2 + (A^2 - B^2) / 2 cos(2 theta t) + A B sin(2 theta t)).
    const double s = std::sin(theta);
    const Complex inverse = 1.0 / Complex((1 - a2) + 2 * a2 * s * s, -a2 * std::sin(2 * theta));
    const double squared = (a * a + b * b) / 2 / (1 - a2) + (a * a - b * b) / 2 * inverse.real() +
                           a * b * inverse.imag();
    return {absolute, squared};
}

// Runs a unit impulse through the chain (all stable) until what remains of every response is
// below double precision's reach of its sums: the state left, grown by at most 1 / (1 - r)^2 for
// the slowest pole of radius r (a double pole), cannot move them. Responses that outlast 2^22
// samples are finished in closed form where one slow pole or pair is left in them, else run on
// to 2^24 samples and extrapolated by the decay of their last 2^20.
ImpulseSums impulseSums(std::span<const Row> chain) {
    const std::size_t n = chain.size();
    ImpulseSums sums{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    ImpulseRun run(chain);
    const double slack = 1 / std::pow(1 - largestRadius(chain), 2);
    constexpr std::size_t checkEvery = 256, longest = std::size_t(1) << 22;
    const auto add = [&](const std::vector<double>& y, ImpulseSums& to) {
        for (std::size_t k = 0; k < n; ++k) {
            to.absolute[k] += std::fabs(y[k]);
            to.squared[k] += y[k] * y[k];
        }
    };
    std::size_t t = 0;
    for (; t < longest; ++t) {
        add(run.step(), sums);
        if (t % checkEvery != checkEvery - 1) continue;
        const double tail = run.largestState() * slack;
        const bool settled = std::all_of(sums.absolute.begin(), sums.absolute.end(),
                                         [&](double s) { return tail <= epsilon * s; }) &&
                             std::all_of(sums.squared.begin(), sums.squared.end(),
                                         [&](double s) { return tail * tail <= epsilon * s; });
        if (settled) return sums;
    }

    // Which slow poles each output still carries: those of its own and earlier sections.
    std::vector<std::size_t> generic;
    {
        ImpulseRun next = run;
        const std::vector<double> y0 = next.step(), y1 = next.step();
        std::vector<std::pair<std::size_t, Complex>> slow;  // section, pole
        for (std::size_t k = 0; k < n; ++k) {
            for (const Complex& p : slowPoles(chain[k], t)) slow.emplace_back(k, p);
            if (slow.size() > 1) {
                generic.push_back(k);
            } else if (slow.size() == 1) {
                const auto [absolute, squared] =
                    slowTail(chain[slow[0].first], slow[0].second, y0[k], y1[k]);
                sums.absolute[k] += absolute;
                sums.squared[k] += squared;
            }
        }
    }
    if (generic.empty()) return sums;

    constexpr std::size_t block = std::size_t(1) << 20, furthest = std::size_t(1) << 24;
    ImpulseSums last, before;
    for (; t < furthest; t += block) {
        before = std::exchange(last, {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)});
        for (std::size_t i = 0; i < block; ++i) add(run.step(), last);
        for (std::size_t k : generic) {
            sums.absolute[k] += last.absolute[k];
            sums.squared[k] += last.squared[k];
        }
    }
    // Blocks that shrink by q each: the rest is last * q / (1 - q).
    const auto rest = [](double last, double before) {
        const double q = before > 0 ? last / before : 0;
        return q < 1 ? last * q / (1 - q) : infinity;
    };
    for (std::size_t k : generic) {
        sums.absolute[k] += rest(last.absolute[k], before.absolute[k]);
        sums.squared[k] += rest(last.squared[k], before.squared[k]);
    }
    return sums;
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
    LimitCycle cycle = largestLimitCycle(words, format);
    report.zeroInputDecays = !cycle.found;
    report.limitCyclePeakLsb = cycle.peakLsb;
    report.limitCycleRmsDb = cycle.rmsDb;
    report.limitCycleStartState = std::move(cycle.startState);
    return report;
}

}  // namespace Vexa::Quillon
