#include "api/tessel/design/rounding_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Vexa::Tessel {

namespace {

using Coefficients = Dsp::BiquadBase::Coefficients;

// 2 x 2 matrices and 2-vectors, row-major.
using Mat = std::array<double, 4>;
using Vec = std::array<double, 2>;

Mat transpose(const Mat& x) { return {x[0], x[2], x[1], x[3]}; }
Vec times(const Mat& x, const Vec& v) {
    return {x[0] * v[0] + x[1] * v[1], x[2] * v[0] + x[3] * v[1]};
}

// One Direct Form II section as a state-space system with state (w[n-1], w[n-2]):
// w[n] = u - a1 w[n-1] - a2 w[n-2], y = b0 w[n] + b1 w[n-1] + b2 w[n-2]
//      = C state + D u, next state = A state + (1, 0) u.
struct StateSpace {
    Mat a;
    Vec c;
    double d;
};

StateSpace stateSpace(const Coefficients& s) {
    return {{-s.a1, -s.a2, 1, 0}, {s.b1 - s.b0 * s.a1, s.b2 - s.b0 * s.a2}, s.b0};
}

// X - A X B^T = R for 2 x 2 X, A and B the companion matrices [[-a1, -a2], [1, 0]] and
// [[-c1, -c2], [1, 0]]: the entries (1, 1), (0, 1) and (1, 0) give x11, x01 and x10 in terms of
// x00, and (0, 0) then gives x00 (1 - a2 c2 > 0 with both pole pairs inside the unit circle).
// Inlined where it is called, in the innermost loop, whichever storage that loop runs on (not
// inlined, the prediction takes a third longer).
VEXA_ALWAYS_INLINE inline Mat solveStein(const Mat& a, const Mat& b, const Mat& r) {
    const double a1 = -a[0], a2 = -a[1], c1 = -b[0], c2 = -b[1];
    // x10 = alpha + beta x00, x01 = gamma + delta x00, x11 = x00 + r11.
    const double alpha = (r[2] - c2 * r[1]) / (1 - a2 * c2);
    const double beta = -(c1 - c2 * a1) / (1 - a2 * c2);
    const double gamma = r[1] - a2 * alpha;
    const double delta = -(a1 + a2 * beta);
    const double x00 = (r[0] + c1 * a2 * alpha + c2 * a1 * gamma + c2 * a2 * r[3]) /
                       (1 - c1 * a1 - c1 * a2 * beta - c2 * a1 * delta - c2 * a2);
    return {x00, gamma + delta * x00, alpha + beta * x00, x00 + r[3]};
}

// Where the working arrays live. The blocks P_ij (i >= j) are found row by row, each row from
// the one before alone: the designs' cascades keep every block in a fixed array on the stack
// (nothing allocated), longer ones the last two rows on the heap. The other arrays are the
// function's own (so the compiler knows that writing one does not change another), of
// maxNoiseSections + 1 entries or of n + 1.
constexpr std::size_t triangle(std::size_t n) { return n * (n + 1) / 2; }

struct OnTheStack {
    template <class T>
    using Array = std::array<T, static_cast<std::size_t>(maxNoiseSections + 1)>;
    template <class T>
    static void fit(Array<T>&, std::size_t) {}

    explicit OnTheStack(std::size_t) {}
    Mat& block(int i, int j) { return lower[static_cast<std::size_t>(i * (i + 1) / 2 + j)]; }
    std::array<Mat, triangle(static_cast<std::size_t>(maxNoiseSections))> lower;
};

struct OnTheHeap {
    template <class T>
    using Array = std::vector<T>;
    template <class T>
    static void fit(Array<T>& a, std::size_t n) {
        a.resize(n);
    }

    explicit OnTheHeap(std::size_t n) : rows{std::vector<Mat>(n), std::vector<Mat>(n)} {}
    Mat& block(int i, int j) { return rows[i % 2][static_cast<std::size_t>(j)]; }
    std::vector<Mat> rows[2];
};

// The stationary variances of a cascade driven by unit-variance white noise: of each section's
// recursive state w (state[i]) and of each section's output (output[i]). The covariances
// P_ij = E[x_i x_j^T] of the sections' states satisfy
//   P_ij = A_i P_ij A_j^T + A_i m_ij e^T + e m_ji^T A_j^T + e e^T s_ij,  e = (1, 0),
// with m_ij = E[x_i u_j] and s_ij = E[u_i u_j] for the sections' inputs u (u_0 the cascade's
// input), which follow from the earlier blocks through u_(j+1) = C_j x_j + D_j u_j. Computed row
// by row over the lower triangle, each row from the one before alone; `reversed` walks the
// sections from the last.
template <class Storage, class Row>
void cascadeVariances(std::span<const Coefficients> sections, bool reversed, Storage& blocks,
                      Row& state, Row& output) {
    const int n = static_cast<int>(sections.size());
    auto section = [&](int i) {
        return stateSpace(sections[static_cast<std::size_t>(reversed ? n - 1 - i : i)]);
    };
    auto block = [&](int i, int j) -> Mat& { return blocks.block(i, j); };  // P_ij, i >= j
    // In row i: previousM[j] = m_(i-1, j) and previousS[j] = s_(i-1, j) for j <= i; columnM[j] =
    // m_(j, i) for j < i; rowM and rowS the row's own m_(i, j) and s_(i, j).
    // Row i reads only the entries 0 to i of the row before: only those are cleared and copied.
    typename Storage::template Array<Vec> previousM, rowM, columnM;
    typename Storage::template Array<double> previousS, rowS;
    const auto used = static_cast<std::size_t>(n + 1);
    Storage::fit(previousM, used);
    Storage::fit(rowM, used);
    Storage::fit(columnM, used);
    Storage::fit(previousS, used);
    Storage::fit(rowS, used);
    std::fill_n(previousM.begin(), used, Vec{});
    std::fill_n(rowM.begin(), used, Vec{});
    std::fill_n(columnM.begin(), used, Vec{});
    std::fill_n(previousS.begin(), used, 0.0);
    std::fill_n(rowS.begin(), used, 0.0);
    rowS[0] = 1;  // s_00: the input's variance
    for (int i = 0; i <= n; ++i) {
        if (i > 0) {
            const StateSpace prev = section(i - 1);
            // m_(j, i) = P_(j, i-1) C_(i-1)^T + D_(i-1) m_(j, i-1), j < i.
            columnM[i - 1] = previousM[i - 1];  // m_(i-1, i-1), from the row before
            for (int j = 0; j < i; ++j) {
                const Vec pc = times(transpose(block(i - 1, j)), prev.c);
                columnM[j] = {pc[0] + prev.d * columnM[j][0], pc[1] + prev.d * columnM[j][1]};
            }
            previousM[i] = columnM[i - 1];  // m_(i-1, i)
            // s_(i, j) = C_(i-1) m_(i-1, j) + D_(i-1) s_(i-1, j), with s_(i-1, i) = s_(i, i-1).
            for (int j = 0; j <= i; ++j) {
                const double sPrevious = j < i ? previousS[j] : rowS[i - 1];
                rowS[j] =
                    prev.c[0] * previousM[j][0] + prev.c[1] * previousM[j][1] + prev.d * sPrevious;
            }
            output[i - 1] = rowS[i];
        }
        if (i == n) break;
        const StateSpace si = section(i);
        Vec m{0, 0};  // m_(i, 0): the states do not see the current input
        for (int j = 0; j <= i; ++j) {
            if (j > 0) {
                const StateSpace before = section(j - 1);
                const Vec pc = times(block(i, j - 1), before.c);
                m = {pc[0] + before.d * m[0], pc[1] + before.d * m[1]};
            }
            rowM[j] = m;
            const Vec mji = j < i ? columnM[j] : m;
            const Vec am = times(si.a, m);
            const Vec amji = times(section(j).a, mji);
            // e e^T s_ij, plus A_i m_ij e^T (first column) and e m_ji^T A_j^T (first row).
            const Mat r = {rowS[j] + am[0] + amji[0], amji[1], am[1], 0};
            block(i, j) = solveStein(si.a, section(j).a, r);
        }
        state[i] = block(i, i)[0];
        const auto row = static_cast<std::size_t>(i + 1);
        std::copy_n(rowM.begin(), row, previousM.begin());
        std::copy_n(rowS.begin(), row, previousS.begin());
    }
}

// Both roots of z^2 + a1 z + a2 strictly inside the unit circle (|a2| < 1, |a1| < 1 + a2).
bool stable(const Coefficients& c) { return std::fabs(c.a2) < 1 && std::fabs(c.a1) < 1 + c.a2; }

template <class Storage>
double noiseDb(std::span<const Coefficients> sections) {
    const std::size_t n = sections.size();
    Storage blocks(n);
    typename Storage::template Array<double> state, output, unused, reversed;
    Storage::fit(state, n);
    Storage::fit(output, n);
    Storage::fit(unused, n);
    Storage::fit(reversed, n);
    cascadeVariances(sections, false, blocks, state, output);
    // The noise gain from section k's input to the output is the variance of the output of the
    // sections k ... n-1 driven by white noise: transfer functions commute, so the reversed
    // cascade's output after its (n - k)-th section.
    cascadeVariances(sections, true, blocks, unused, reversed);
    auto gainFrom = [&](std::size_t k) { return k == n ? 1.0 : reversed[n - 1 - k]; };
    const double unit = std::ldexp(1.0, -53);
    double noise = 0;
    for (std::size_t k = 0; k < n; ++k)
        noise += unit * unit * (state[k] * gainFrom(k) + output[k] * gainFrom(k + 1));
    // Not a finite positive power: the covariances are beyond double precision.
    if (!(noise > 0 && noise < INFINITY)) return INFINITY;
    return 10 * std::log10(noise);
}

}  // namespace

double predictedRoundingNoiseDb(std::span<const Coefficients> sections) {
    const std::size_t n = sections.size();
    if (n == 0) return -INFINITY;
    if (!std::all_of(sections.begin(), sections.end(), stable)) return INFINITY;
    return n <= maxNoiseSections ? noiseDb<OnTheStack>(sections) : noiseDb<OnTheHeap>(sections);
}

namespace {

// The smallest and largest of q0 + q1 c + q2 c^2 for c in [-1, 1]: at an end or at the vertex.
struct Extremes {
    double low, high;
};
Extremes extremes(double q0, double q1, double q2) {
    const double left = q0 - q1 + q2, right = q0 + q1 + q2;
    Extremes e{std::min(left, right), std::max(left, right)};
    const double vertex = q2 != 0 ? -q1 / (2 * q2) : 0;
    if (q2 != 0 && vertex > -1 && vertex < 1) {
        const double v = q0 + q1 * vertex + q2 * vertex * vertex;
        e = {std::min(e.low, v), std::max(e.high, v)};
    }
    return e;
}

}  // namespace

double roundingNoiseBound(std::span<const Coefficients> sections) {
    // With unit = 2^-53 the noise, unit^2 sum_k (state_k gain_k + output_k gain_(k+1)), is at
    // most unit^2 prod_j M_j sum_k (P_k + 1), where M_j >= |B_j / A_j|^2 and P_k >= |1 / A_k|^2
    // on the unit circle (each variance is at most the squared peak of its path's response).
    // There |c0 + c1 z^-1 + c2 z^-2|^2 = c0^2 + c1^2 + c2^2 - 2 c0 c2 + 2 c1 (c0 + c2) cos w +
    // 4 c0 c2 cos^2 w, a quadratic in cos w whose extremes are exact. The noise is at least
    // unit^2 output_(n-1) >= unit^2 prod b0_k^2, the cascade's first impulse-response sample.
    const double unit = std::ldexp(1.0, -53);
    double upper = unit * unit, poles = 0, lower = unit * unit;
    for (const Coefficients& c : sections) {
        const Extremes den =
            extremes(1 + c.a1 * c.a1 + c.a2 * c.a2 - 2 * c.a2, 2 * c.a1 * (1 + c.a2), 4 * c.a2);
        const Extremes num = extremes(c.b0 * c.b0 + c.b1 * c.b1 + c.b2 * c.b2 - 2 * c.b0 * c.b2,
                                      2 * c.b1 * (c.b0 + c.b2), 4 * c.b0 * c.b2);
        // Far from the rounding of the quadratic's terms (below 1e-14).
        if (!(den.low >= 1e-10)) return INFINITY;
        upper *= num.high / den.low;
        poles += 1 / den.low + 1;
        lower *= c.b0 * c.b0;
        if (!(lower >= 1e-200)) return INFINITY;
    }
    const double bound = upper * poles;
    return bound == bound ? bound : INFINITY;
}

}  // namespace Vexa::Tessel
