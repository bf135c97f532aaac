#include "api/tessel/requirements/order_equations.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace Vexa::Tessel {

namespace {

using std::numbers::pi;

double squaredRippleFactor(double db) { return std::expm1(db * (std::numbers::ln10 / 10)); }

// The arithmetic-geometric mean; K(k) = pi / (2 agm(1, k')).
double agm(double a, double b) {
    for (int i = 0; i < 64 && std::abs(a - b) > 4e-16 * a; ++i) {
        const double mean = (a + b) * 0.5;
        b = std::sqrt(a * b);
        a = mean;
    }
    return a;
}

// The logarithm of the nome of modulus k, -pi K'(k) / K(k); kc is the complementary modulus
// sqrt(1 - k^2), passed apart so that neither loses precision near 0 or 1.
double logNome(double k, double kc) { return -pi * agm(1, kc) / agm(1, k); }

// theta2(q) / theta3(q) and theta4(q) / theta3(q) for a nome q <= exp(-pi), where the series
// converge within a few terms.
struct ThetaRatios {
    double second;
    double fourth;
};

// Adding or subtracting x leaves the sum s as it is: x is below a quarter of the spacing of the
// doubles at s (half the spacing below a power of two).
bool leaves(double sum, double x) {
    return x == 0 || (std::isfinite(sum) && sum != 0 && std::isfinite(x) &&
                      x < std::ldexp(1.0, std::ilogb(sum) - 54));
}

ThetaRatios thetaRatios(double lnq) {
    double theta2 = 0, theta3 = 1, theta4 = 1;
    for (int m = 0; m < 16; ++m) {
        const double half = m + 0.5;
        const double term2 = 2 * std::exp(lnq * half * half);
        if (m == 0) {
            theta2 += term2;
            continue;
        }
        const double term = 2 * std::exp(lnq * m * m);
        // The terms shrink with m: once none of them changes its sum, no later one does.
        if (lnq < 0 && leaves(theta2, term2) && leaves(theta3, term) && leaves(theta4, term)) break;
        theta2 += term2;
        theta3 += term;
        theta4 += (m % 2 ? -term : term);
    }
    return {theta2 / theta3, theta4 / theta3};
}

}  // namespace

LossLimits::LossLimits(double passDb, double stopDb)
    : pass(squaredRippleFactor(passDb)), stop(squaredRippleFactor(stopDb)) {}

PrototypeEdges butterworthEdges(int order, const LossLimits& limits) {
    const double exponent = 1.0 / (2 * order);
    return {std::pow(limits.pass, exponent), std::pow(limits.stop, exponent)};
}

PrototypeEdges chebyshevOneEdges(int order, const LossLimits& limits) {
    return {1, std::cosh(std::acosh(std::sqrt(limits.stop / limits.pass)) / order)};
}

PrototypeEdges chebyshevTwoEdges(int order, const LossLimits& limits) {
    return {1 / std::cosh(std::acosh(std::sqrt(limits.stop / limits.pass)) / order), 1};
}

double butterworthOrder(double ratio, const LossLimits& limits) {
    return std::log(limits.stop / limits.pass) / (2 * std::log(ratio));
}

double chebyshevOrder(double ratio, const LossLimits& limits) {
    return std::acosh(std::sqrt(limits.stop / limits.pass)) / std::acosh(ratio);
}

// The degree equation: an elliptic filter of order n with selectivity modulus k and
// discrimination k1 = sqrt(pass / stop) has nome(k1) = nome(k)^n.
double ellipticOrder(double ratio, const LossLimits& limits) {
    const double k = 1 / ratio;
    const double kc = std::sqrt((1 - k) * (1 + k));
    const double k1 = std::sqrt(limits.pass / limits.stop);
    const double k1c = std::sqrt((limits.stop - limits.pass) / limits.stop);
    return logNome(k1, k1c) / logNome(k, kc);
}

namespace {

double computeSelectivityExcess(int order, const LossLimits& limits) {
    const double k1 = std::sqrt(limits.pass / limits.stop);
    const double k1c = std::sqrt((limits.stop - limits.pass) / limits.stop);
    const double lnq = logNome(k1, k1c) / order;
    if (lnq <= -pi) {
        const double r = thetaRatios(lnq).second;
        const double k = r * r;
        return (1 - k) / k;
    }
    // A nome close to 1: the complementary nome, ln q' = pi^2 / ln q, gives k' directly and
    // 1 - k = k'^2 / (1 + k) without cancellation.
    const ThetaRatios complementary = thetaRatios(pi * pi / lnq);
    const double kc = complementary.second * complementary.second;
    const double k = complementary.fourth * complementary.fourth;
    return kc * kc / (1 + k) / k;
}

}  // namespace

// The parameter rules, the design and the guard each ask for the same design's excess: the last
// answer is kept (per thread, a design runs on one) and given again for the same arguments.
double ellipticSelectivityExcess(int order, const LossLimits& limits) {
    struct Last {
        int order = -1;
        double pass = 0, stop = 0, excess = 0;
    };
    thread_local Last last;
    // Compared bit for bit: -0 and NaN arguments must not borrow another's answer.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (order == last.order && same(limits.pass, last.pass) && same(limits.stop, last.stop))
        return last.excess;
    const double excess = computeSelectivityExcess(order, limits);
    last = {order, limits.pass, limits.stop, excess};
    return excess;
}

double ellipticStopDb(int order, double passDb, double selectivityExcess) {
    // k = 1 / xi and k' = sqrt(1 - k^2) = sqrt(e (2 + e)) / (1 + e), both without cancellation.
    const double e = selectivityExcess;
    const double k = 1 / (1 + e);
    const double kc = std::sqrt(e * (2 + e)) / (1 + e);
    const double lnq = logNome(k, kc) * order;
    double k1;
    if (lnq <= -pi) {
        const double r = thetaRatios(lnq).second;
        k1 = r * r;
    } else {
        const double r = thetaRatios(pi * pi / lnq).fourth;
        k1 = r * r;
    }
    const double pass = squaredRippleFactor(passDb);
    return 10 * std::log10(1 + pass / (k1 * k1));
}

double ellipticRolloffFor(double selectivityExcess) {
    return 1.0 + std::log(selectivityExcess / 5.0);
}
double ellipticSelectivityExcessOf(double rolloff) { return std::exp(rolloff - 1.0) * 5.0; }

}  // namespace Vexa::Tessel
