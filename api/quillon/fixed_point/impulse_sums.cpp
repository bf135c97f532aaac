// The impulse response is run sample by sample until what is left of it cannot change the sums.
// A pole within about 1e-5 of the unit circle keeps it alive for longer than any run can follow
// (a pole at 1 - 2^-33 for some 10^11 samples), so after 2^22 samples the rest is what the slow
// poles' modes add from the state reached: in closed form where one slow pole or pair is left in
// a response, else from the state's energy (exact for sum h^2, a bound for sum |h|).
#include "api/quillon/fixed_point/impulse_sums.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>

#include "core/design/math_constants.h"

namespace Vexa::Quillon {

namespace {

using Complex = std::complex<double>;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double epsilon = 0x1p-53;  // half the spacing of doubles at 1
constexpr std::size_t longest = std::size_t(1) << 22;

// A unit impulse through the chain (all stable), one sample at a time in transposed direct form
// II; after the first sample, the zero-input response of the state.
class ImpulseRun {
public:
    explicit ImpulseRun(std::span<const Row> chain)
        : chain(chain), state(2 * chain.size(), 0.0), outputs(chain.size()) {}

    const std::vector<double>& step() {
        double x = first ? 1.0 : 0.0;
        first = false;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const Row& r = chain[k];
            double* s = &state[2 * k];
            const double y = r[0] * x + s[0];
            s[0] = r[1] * x - r[3] * y + s[1];
            s[1] = r[2] * x - r[4] * y;
            outputs[k] = y;
            x = y;
        }
        return outputs;
    }
    const std::vector<double>& values() const { return state; }
    void setValues(const std::vector<double>& s) {
        state = s;
        first = false;
    }

private:
    std::span<const Row> chain;
    std::vector<double> state;  // s0, s1 of each row
    std::vector<double> outputs;
    bool first = true;
};

struct Sums {
    std::vector<double> absolute, squared;
    void add(const std::vector<double>& y) {
        for (std::size_t k = 0; k < y.size(); ++k) {
            absolute[k] += std::fabs(y[k]);
            squared[k] += y[k] * y[k];
        }
    }
};

// Runs the impulse until the state left, grown by at most 1 / (1 - r)^2 for the slowest pole of
// radius r (a double pole), cannot move any sum in double precision, or for `longest` samples.
// True when settled.
bool runUntilSettled(ImpulseRun& run, Sums& sums, std::span<const Row> chain,
                     std::size_t& samples) {
    const double slack = 1 / std::pow(1 - largestRadius(chain), 2);
    constexpr std::size_t checkEvery = 256;
    for (samples = 0; samples < longest;) {
        sums.add(run.step());
        if (++samples % checkEvery != 0) continue;
        const auto& s = run.values();
        const double left = std::fabs(*std::max_element(
            s.begin(), s.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
        const double tail = left * slack;
        const bool settled = std::all_of(sums.absolute.begin(), sums.absolute.end(),
                                         [&](double v) { return tail <= epsilon * v; }) &&
                             std::all_of(sums.squared.begin(), sums.squared.end(),
                                         [&](double v) { return tail * tail <= epsilon * v; });
        if (settled) return true;
    }
    return false;
}

// 1 - |p| for a pole of the row, without the cancellation of 1 - sqrt(a2) for a pair.
double gapToCircle(const Row& r, Complex p) {
    return p.imag() == 0 ? 1 - std::fabs(p.real()) : (1 - r[4]) / (1 + std::sqrt(r[4]));
}

// The poles of rows 0 to `last` whose modes are still above double precision's reach after
// `samples` samples: (row, pole), a pair listed once.
std::vector<std::pair<std::size_t, Complex>> slowPoles(std::span<const Row> chain, std::size_t last,
                                                       std::size_t samples) {
    std::vector<std::pair<std::size_t, Complex>> slow;
    for (std::size_t k = 0; k <= last; ++k) {
        const auto p = poles(chain[k]);
        for (std::size_t i = 0; i < (p[0].imag() != 0 ? 1 : 2); ++i)
            if (static_cast<double>(samples) * -std::log1p(-gapToCircle(chain[k], p[i])) <
                60 * std::log(2.0))
                slow.emplace_back(k, p[i]);
    }
    return slow;
}

// sum over t >= 0 of r^t |cos(theta t - phi)|, from the Fourier series of |cos|:
// 2/pi + 4/pi sum_k (-1)^(k+1) cos(2kx) / (4k^2 - 1), each term's geometric sum in closed form.
// The terms left out add at most 1 / (pi K (1 - r)): within 1 / (2K) of the whole.
double dampedAbsCosineSum(double r, double gap, double theta, double phi) {
    constexpr int terms = 1 << 20;
    double sum = 0;
    for (int k = terms; k >= 1; --k) {  // smallest terms first
        const double psi = std::fmod(2.0 * k * theta, Dsp::doubleTwoPi);
        const double half = std::sin(psi / 2);
        const Complex denominator(gap + 2 * r * half * half, -r * std::sin(psi));
        const double term = (std::polar(1.0, -2.0 * k * phi) / denominator).real();
        sum += (k % 2 == 1 ? term : -term) / (4.0 * k * k - 1);
    }
    return (2 / Dsp::doublePi) / gap + (4 / Dsp::doublePi) * sum;
}

// The rest of a response y[t], t >= 0, from y0 and y1 where one slow pole is left in it: real
// (y = y0 p^t) or a pair r e^(+-j theta), 0 < theta < pi (y = r^t (A cos theta t + B sin theta t)).
// {sum |y|, sum y^2}.
std::pair<double, double> oneModeTail(const Row& row, Complex pole, double y0, double y1) {
    const double gap = gapToCircle(row, pole);
    if (pole.imag() == 0) return {std::fabs(y0) / gap, y0 * y0 / (gap * (2 - gap))};
    const double a2 = row[4], r = std::sqrt(a2), theta = std::arg(pole);
    const double a = y0, b = (y1 / r - a * std::cos(theta)) / std::sin(theta);
    const double absolute = std::hypot(a, b) * dampedAbsCosineSum(r, gap, theta, std::atan2(b, a));
    // y^2 = r^2t ((A^2 + B^2) / 2 + (A^2 - B^2) / 2 cos(2 theta t) + A B sin(2 theta t)).
    const double s = std::sin(theta);
    const Complex inverse = 1.0 / Complex((1 - a2) + 2 * a2 * s * s, -a2 * std::sin(2 * theta));
    const double squared = (a * a + b * b) / 2 / (1 - a2) + (a * a - b * b) / 2 * inverse.real() +
                           a * b * inverse.imag();
    return {absolute, squared};
}

// sum over t >= 0 of y[t]^2 / w^t for the zero-input response y of rows 0 to `last` from their
// state, with every pole inside |z| = sqrt(w): the state's energy under the observability
// Gramian of the scaled chain, summed by doubling (terms 0 to 2^(i+1) - 1 after step i), so the
// time is bounded whatever the decay.
double tailEnergy(std::span<const Row> chain, std::size_t last, const std::vector<double>& state,
                  double w) {
    const std::size_t d = 2 * (last + 1);
    const auto rows = chain.first(last + 1);
    // The one-step map and the output, column by column from the unit states.
    std::vector<double> a(d * d), c(d);
    ImpulseRun unit(rows);
    const double scale = 1 / std::sqrt(w);
    for (std::size_t j = 0; j < d; ++j) {
        std::vector<double> e(d, 0.0);
        e[j] = 1;
        unit.setValues(e);
        c[j] = unit.step()[last];
        for (std::size_t i = 0; i < d; ++i) a[i * d + j] = unit.values()[i] * scale;
    }
    const auto product = [d](const std::vector<double>& x, const std::vector<double>& y,
                             bool transposeX) {
        std::vector<double> z(d * d, 0.0);
        for (std::size_t i = 0; i < d; ++i)
            for (std::size_t k = 0; k < d; ++k) {
                const double xik = transposeX ? x[k * d + i] : x[i * d + k];
                if (xik == 0) continue;
                for (std::size_t j = 0; j < d; ++j) z[i * d + j] += xik * y[k * d + j];
            }
        return z;
    };
    std::vector<double> gramian(d * d), power = a;
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t j = 0; j < d; ++j) gramian[i * d + j] = c[i] * c[j];
    for (int step = 0; step < 128; ++step) {
        const std::vector<double> later = product(power, product(gramian, power, false), true);
        double added = 0, held = 0;
        for (std::size_t i = 0; i < d * d; ++i) {
            added = std::max(added, std::fabs(later[i]));
            held = std::max(held, std::fabs(gramian[i]));
            gramian[i] += later[i];
        }
        if (added <= epsilon * epsilon * held) break;
        power = product(power, power, false);
    }
    double energy = 0;
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t j = 0; j < d; ++j) energy += state[i] * gramian[i * d + j] * state[j];
    return std::max(energy, 0.0);
}

// sum |y| of the zero-input response of rows 0 to `last` from their state, at most: by
// Cauchy-Schwarz, sum |y| <= sqrt(sum y^2 / w^t * sum w^t) for any w between the slowest pole's
// r^2 and 1; w = 1 - beta (1 - r) for a few beta (beta 1: exact for one real pole; 1/2: within
// 9 % for a double pole).
double absoluteTailBound(std::span<const Row> chain, std::size_t last,
                         const std::vector<double>& state, double gap) {
    double bound = infinity;
    for (double beta : {1.0, 0.5, 0.25}) {
        const double w = 1 - beta * gap;
        bound = std::min(bound, std::sqrt(tailEnergy(chain, last, state, w) / (beta * gap)));
    }
    return bound;
}

}  // namespace

std::vector<double> absoluteSums(std::span<const Row> chain) {
    const std::size_t n = chain.size();
    Sums sums{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    ImpulseRun run(chain);
    std::size_t samples = 0;
    if (runUntilSettled(run, sums, chain, samples)) return sums.absolute;

    std::vector<std::size_t> several;  // outputs with more than one slow pole or pair in them
    {
        ImpulseRun next = run;
        const std::vector<double> y0 = next.step(), y1 = next.step();
        for (std::size_t k = 0; k < n; ++k) {
            const auto slow = slowPoles(chain, k, samples);
            if (slow.size() == 1)
                sums.absolute[k] +=
                    oneModeTail(chain[slow[0].first], slow[0].second, y0[k], y1[k]).first;
            else if (slow.size() > 1)
                several.push_back(k);
        }
    }
    if (several.empty()) return sums.absolute;

    // Run on to 2^24 samples; the rest is at most the bound, and about the last 2^20 samples'
    // sum continued at the rate it fell from the 2^20 before, where that is smaller.
    constexpr std::size_t block = std::size_t(1) << 20, furthest = std::size_t(1) << 24;
    std::vector<double> lastBlock(n), blockBefore(n);
    for (; samples < furthest; samples += block) {
        Sums added{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
        for (std::size_t i = 0; i < block; ++i) added.add(run.step());
        blockBefore = std::exchange(lastBlock, added.absolute);
        for (std::size_t k : several) sums.absolute[k] += lastBlock[k];
    }
    for (std::size_t k : several) {
        double gap = 1;
        for (const auto& [row, pole] : slowPoles(chain, k, samples))
            gap = std::min(gap, gapToCircle(chain[row], pole));
        double rest = absoluteTailBound(chain, k, run.values(), gap);
        const double q = blockBefore[k] > 0 ? lastBlock[k] / blockBefore[k] : 1;
        if (q < 1) rest = std::min(rest, lastBlock[k] * q / (1 - q));
        sums.absolute[k] += rest;
    }
    return sums.absolute;
}

double squaredSum(std::span<const Row> chain) {
    const std::size_t n = chain.size();
    Sums sums{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    ImpulseRun run(chain);
    std::size_t samples = 0;
    if (runUntilSettled(run, sums, chain, samples)) return sums.squared.back();
    const auto slow = slowPoles(chain, n - 1, samples);
    if (slow.empty()) return sums.squared.back();
    if (slow.size() == 1) {
        ImpulseRun next = run;
        const double y0 = next.step().back(), y1 = next.step().back();
        return sums.squared.back() +
               oneModeTail(chain[slow[0].first], slow[0].second, y0, y1).second;
    }
    return sums.squared.back() + tailEnergy(chain, n - 1, run.values(), 1.0);
}

}  // namespace Vexa::Quillon
