// Scans CreateFilter over edge values and random in-range values of every parameter each design
// reads, and counts the designs that are accepted although broken: a coefficient that is not
// finite, a pole on or outside the unit circle (except the custom sections), a response that is
// not finite, or bounded input that gives output that is not finite; the accepted designs that
// miss one of their documented promises by more than 0.01 dB (docs/designs.md: gains at DC, at
// half the sample rate and at the design's own frequencies, ripple bands, stop bands); and the
// errors the interface does not document. Prints one line per fault (up to a limit) and the
// totals; exits 1 when it finds any.
//   vexa_design_scan [pairs] [random sets per design]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;
using PN = ParameterNames;

namespace {

struct Design {
    FamilyType family;
    FilterType type;
    std::vector<PN> reads;  // besides SampleRate
};

std::vector<Design> allDesigns() {
    using F = FamilyType;
    using T = FilterType;
    std::vector<Design> designs;
    const std::vector<PN> none;
    auto poleFamily = [&](F family, std::vector<PN> extra, bool shelves) {
        auto with = [&](std::vector<PN> names) {
            names.insert(names.end(), extra.begin(), extra.end());
            return names;
        };
        designs.push_back({family, T::LowPass, with({PN::Order, PN::Frequency})});
        designs.push_back({family, T::HighPass, with({PN::Order, PN::Frequency})});
        designs.push_back({family, T::BandPass, with({PN::Order, PN::Frequency, PN::BandwidthHz})});
        designs.push_back({family, T::BandStop, with({PN::Order, PN::Frequency, PN::BandwidthHz})});
        if (!shelves) return;
        designs.push_back({family, T::LowShelf, with({PN::Order, PN::Frequency, PN::Gain})});
        designs.push_back({family, T::HighShelf, with({PN::Order, PN::Frequency, PN::Gain})});
        designs.push_back(
            {family, T::BandShelf, with({PN::Order, PN::Frequency, PN::BandwidthHz, PN::Gain})});
    };
    poleFamily(F::Butterworth, {}, true);
    poleFamily(F::ChebyshevI, {PN::RippleDb}, true);
    poleFamily(F::ChebyshevII, {PN::StopDb}, true);
    poleFamily(F::Elliptic, {PN::RippleDb, PN::Rolloff}, false);
    poleFamily(F::Elliptic, {PN::RippleDb, PN::StopDb}, false);
    poleFamily(F::Legendre, {}, false);
    poleFamily(F::Bessel, {}, false);
    designs.push_back({F::Bessel, T::LowShelf, {PN::Order, PN::Frequency, PN::Gain}});
    for (T t : {T::LowPass, T::HighPass, T::AllPass})
        designs.push_back({F::RBJ, t, {PN::Frequency, PN::Q}});
    for (T t : {T::BandPass1, T::BandPass2, T::BandStop})
        designs.push_back({F::RBJ, t, {PN::Frequency, PN::Bandwidth}});
    for (T t : {T::LowShelf, T::HighShelf})
        designs.push_back({F::RBJ, t, {PN::Frequency, PN::Gain, PN::Slope}});
    designs.push_back({F::RBJ, T::BandShelf, {PN::Frequency, PN::Gain, PN::Bandwidth}});
    designs.push_back({F::Custom, T::OnePole, {PN::Gain, PN::PoleReal, PN::ZeroReal}});
    designs.push_back({F::Custom,
                       T::TwoPole,
                       {PN::Gain, PN::PoleRho, PN::PoleTheta, PN::ZeroRho, PN::ZeroTheta}});
    designs.push_back({F::Notch, T::LowPass, {PN::Frequency}});
    return designs;
}

// Sound values to start from, by name.
double baseValue(PN name) {
    switch (name) {
        case PN::SampleRate:
            return 48000;
        case PN::Frequency:
            return 1000;
        case PN::Q:
            return 0.7;
        case PN::Bandwidth:
            return 1;
        case PN::BandwidthHz:
            return 400;
        case PN::Gain:
            return 6;
        case PN::Slope:
            return 1;
        case PN::Order:
            return 4;
        case PN::RippleDb:
            return 1;
        case PN::StopDb:
            return 40;
        case PN::Rolloff:
            return 0;
        case PN::PoleRho:
            return 0.9;
        case PN::PoleTheta:
            return 1;
        case PN::ZeroRho:
            return 0.5;
        case PN::ZeroTheta:
            return 2;
        case PN::PoleReal:
            return 0.5;
        case PN::ZeroReal:
            return -0.5;
        case PN::Norm:  // not scanned: a choice of three, each tested against scipy
            return 0;
    }
    return 0;
}

std::vector<double> edgeValues(PN name) {
    const double inf = std::numeric_limits<double>::infinity();
    if (name == PN::Order) return {0, 1, 2, 3, 7, 12, 20, 25, 26, 37, 50, 51};
    return {0, -0.0, -1, 1e-300, 1e300, NAN, inf, -inf, 1e-7, -1e-7, 0.5, 2, 12, -16, 4, -40, 1000,
            1e9, 23999.999, 24000, 24000.001, 47999, 48000, 96000, 3.1415926535897931, 1,
            0.999999999, -0.999999999, 22458.7, 29790.8,
            // the limits the rules set: a Bessel high pass at 18 kHz, shelf depths at |Gain|,
            // gains at 150 dB, ripples and stop bands at their ends, frequencies 1e-5 of the
            // sample rate from its ends
            18000, 6, 5.999, 150, -150, 149.9, 100, 200, 1e-9, 0.48, 23999.52, 0.4801, 23999.5199};
}

using Values = std::vector<std::pair<PN, double>>;

void write(ParamsNet& p, PN name, double v) {
    using Setter = void (ParamsNet::*)(double);
    static constexpr Setter setters[] = {&ParamsNet::SampleRate,  &ParamsNet::Frequency,
                                         &ParamsNet::Q,           &ParamsNet::Bandwidth,
                                         &ParamsNet::BandwidthHz, &ParamsNet::Gain,
                                         &ParamsNet::Slope,       nullptr,
                                         &ParamsNet::RippleDb,    &ParamsNet::StopDb,
                                         &ParamsNet::Rolloff,     &ParamsNet::PoleRho,
                                         &ParamsNet::PoleTheta,   &ParamsNet::ZeroRho,
                                         &ParamsNet::ZeroTheta,   &ParamsNet::PoleReal,
                                         &ParamsNet::ZeroReal};
    try {
        if (name == PN::Order)
            p.Order(static_cast<std::int32_t>(v));
        else
            (p.*setters[static_cast<int>(name)])(v);
    } catch (const Vexa::ArgumentOutOfRangeError&) {  // the setter refuses it: not a design case
    }
}

struct Totals {
    long cases = 0, accepted = 0, refused = 0, broken = 0, measured = 0, missed = 0,
         undocumented = 0;
};

bool finite(std::complex<double> c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); }

// The roots of z^2 + a1 z + a2 strictly inside the unit circle: a complex pair has |p|^2 = a2;
// real roots by the quadratic formula without cancellation.
bool polesInside(const Section& s) {
    const double discriminant = s.a1 * s.a1 - 4 * s.a2;
    if (discriminant < 0) return s.a2 < 1;
    const double q = -(s.a1 + std::copysign(std::sqrt(discriminant), s.a1)) / 2;
    return std::fabs(q) < 1 && (q == 0 || std::fabs(s.a2 / q) < 1);
}

const char* brokenReason(FilterNet& filter, bool custom) {
    for (const Section& s : filter.GetSections()) {
        for (double c : {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2})
            if (!std::isfinite(c)) return "coefficient not finite";
        if (!custom && !polesInside(s)) return "pole on or outside the unit circle";
    }
    for (int i = 0; i <= 256; i += custom ? 256 : 1)
        if (!finite(filter.GetFrequencyResponse(i / 512.0))) return "response not finite";
    std::mt19937 noise(1);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<double> signal(4096);
    for (double& x : signal) x = unit(noise);
    filter.Process(signal);
    if (custom) return nullptr;
    for (double y : signal)
        if (!std::isfinite(y)) return "output not finite";
    return nullptr;
}

// The value of a parameter in the set (the scan writes every parameter a design reads).
double valueOf(const Values& values, PN name) {
    for (const auto& [n, v] : values)
        if (n == name) return v;
    return NAN;
}
bool has(const Values& values, PN name) {
    for (const auto& [n, v] : values)
        if (n == name) return true;
    return false;
}

// The complete elliptic integral K(k) from the arithmetic-geometric mean of 1 and k' (passed
// apart, so that neither loses digits near 0 or 1).
double ellipticK(double kc) {
    double a = 1, b = kc;
    for (int i = 0; i < 64 && std::fabs(a - b) > 1e-16 * a; ++i) {
        const double m = (a + b) / 2;
        b = std::sqrt(a * b);
        a = m;
    }
    return std::acos(-1.0) / (2 * a);
}

// The stop-band attenuation (dB) of the elliptic design of `order` with ripple rippleDb and
// transition width Rolloff (selectivity xi = 5 e^(Rolloff - 1) + 1), from the degree equation:
// the discrimination k1 = (theta2 / theta3)^2 at the nome q^order, q the nome of 1 / xi.
double ellipticStopDb(int order, double rippleDb, double rolloff) {
    const double xi = 5 * std::exp(rolloff - 1) + 1;
    const double k = 1 / xi;
    const double lnq =
        -std::acos(-1.0) * ellipticK(k) / ellipticK(std::sqrt((1 - k) * (1 + k))) * order;
    double theta2 = 0, theta3 = 1;
    for (int m = 0; m < 40; ++m) {
        theta2 += 2 * std::exp(lnq * (m + 0.5) * (m + 0.5));
        if (m > 0) theta3 += 2 * std::exp(lnq * m * m);
    }
    const double k1 = (theta2 / theta3) * (theta2 / theta3);
    return 10 * std::log10(1 + std::expm1(rippleDb * std::log(10.0) / 10) / (k1 * k1));
}

constexpr double promiseDb = 0.01;

// The first documented promise the accepted design misses by more than promiseDb, or null.
const char* missedPromise(const Design& d, const Values& v, const FilterNet& filter) {
    using F = FamilyType;
    using T = FilterType;
    const double fs = valueOf(v, PN::SampleRate);
    auto db = [&](double hz) {
        return 20 * std::log10(std::abs(filter.GetFrequencyResponse(hz / fs)));
    };
    auto near = [](double got, double want) { return std::fabs(got - want) <= promiseDb; };
    const bool band = d.type == T::BandPass || d.type == T::BandStop || d.type == T::BandShelf;
    const double f = valueOf(v, PN::Frequency);
    const double half = band ? valueOf(v, PN::BandwidthHz) / 2 : 0;
    const int order = has(v, PN::Order) ? static_cast<int>(valueOf(v, PN::Order)) : 0;
    const double gain = valueOf(v, PN::Gain);
    if (d.family == F::Custom) return nullptr;  // the caller places poles and zeros
    if (d.family == F::Notch) return db(f) < -100 ? nullptr : "notch not a zero at Frequency";
    if (d.family == F::RBJ) {
        const double q = has(v, PN::Q) ? valueOf(v, PN::Q) : valueOf(v, PN::Bandwidth);
        const double qDb = 20 * std::log10(q);
        switch (d.type) {
            case T::LowPass:
                if (!near(db(0), 0)) return "RBJ low pass DC gain";
                return near(db(f), qDb) ? nullptr : "RBJ low pass gain Q at Frequency";
            case T::HighPass:
                if (!near(db(fs / 2), 0)) return "RBJ high pass Nyquist gain";
                return near(db(f), qDb) ? nullptr : "RBJ high pass gain Q at Frequency";
            case T::BandPass1:
                return near(db(f), qDb) ? nullptr : "RBJ band pass 1 peak gain Bandwidth";
            case T::BandPass2:
                return near(db(f), 0) ? nullptr : "RBJ band pass 2 peak 0 dB";
            case T::BandStop:
                if (!near(db(0), 0) || !near(db(fs / 2), 0)) return "RBJ band stop ends";
                return db(f) < -100 ? nullptr : "RBJ band stop zero at Frequency";
            case T::LowShelf:
            case T::HighShelf: {
                const bool low = d.type == T::LowShelf;
                if (!near(db(low ? 0 : fs / 2), gain)) return "RBJ shelf gain";
                if (!near(db(low ? fs / 2 : 0), 0)) return "RBJ shelf 0 dB end";
                return near(db(f), gain / 2) ? nullptr : "RBJ shelf half gain at Frequency";
            }
            case T::BandShelf:
                if (!near(db(f), gain)) return "RBJ band shelf gain at Frequency";
                return near(db(0), 0) && near(db(fs / 2), 0) ? nullptr : "RBJ band shelf ends";
            default:  // all pass
                for (double x : {0.0, 0.1, 0.25, 0.4, 0.5})
                    if (!near(db(x * fs), 0)) return "RBJ all pass not flat";
                return nullptr;
        }
    }
    if (d.type == T::LowShelf || d.type == T::HighShelf || d.type == T::BandShelf) {
        // The shelf's end, its 0 dB end(s); Chebyshev shelves ripple by their depth below the
        // gain and never overshoot it.
        // The band shelf's centre is the band edges' geometric centre in the prewarped domain.
        const double pi = std::acos(-1.0);
        const double centre =
            std::atan(std::sqrt(std::tan(pi * (f - half) / fs) * std::tan(pi * (f + half) / fs))) /
            pi * fs;
        const double shelfEnd = d.type == T::LowShelf    ? 0
                                : d.type == T::HighShelf ? fs / 2
                                                         : centre;
        const double flatEnd = d.type == T::LowShelf    ? fs / 2
                               : d.type == T::HighShelf ? 0
                                                        : (f < fs / 4 ? fs / 2 : 0);
        if (order == 0 || gain == 0) return near(db(shelfEnd), 0) ? nullptr : "flat shelf";
        if (!near(db(flatEnd), 0)) return "shelf 0 dB end";
        const double sign = gain > 0 ? 1 : -1;
        const bool chebyshev = d.family == F::ChebyshevI || d.family == F::ChebyshevII;
        const double depth =
            !chebyshev ? 0 : valueOf(v, d.family == F::ChebyshevI ? PN::RippleDb : PN::StopDb);
        const double end = sign * db(shelfEnd);
        if (end > std::fabs(gain) + promiseDb || end < std::fabs(gain) - depth - promiseDb)
            return "shelf gain at its end";
        if (chebyshev)
            for (int i = 0; i <= 400; ++i) {
                const double g = sign * db(fs / 2 * i / 400);
                if (g > std::fabs(gain) + promiseDb || g < -promiseDb)
                    return "Chebyshev shelf overshoot";
            }
        return nullptr;
    }
    // Low, high, band pass and band stop of the pole families.
    const bool rippled = d.family == F::ChebyshevI || d.family == F::Elliptic;
    const double ripple = rippled ? valueOf(v, PN::RippleDb) : 0;
    const double passEnd = rippled && order % 2 == 0 ? -ripple : 0;
    if (order == 0) return near(db(f), 0) ? nullptr : "order 0 not flat";
    // The level the family puts on Frequency (or the band edges).
    double edgeDb = -10 * std::log10(2.0);  // Butterworth, Bessel, Legendre
    if (rippled) edgeDb = -ripple;
    if (d.family == F::ChebyshevII) edgeDb = -valueOf(v, PN::StopDb);
    const double edges[2] = {band ? f - half : f, f + half};
    for (int i = 0; i < (band ? 2 : 1); ++i)
        if (!near(db(edges[i]), edgeDb)) return "level at Frequency or a band edge";
    switch (d.type) {
        case T::LowPass:
            if (!near(db(0), passEnd)) return "pass-band end gain";
            break;
        case T::HighPass:
            if (!near(db(fs / 2), passEnd)) return "pass-band end gain";
            break;
        case T::BandStop:
            if (!near(db(0), passEnd) || !near(db(fs / 2), passEnd)) return "pass-band end gain";
            break;
        default:
            break;
    }
    // Pass bands within the ripple (and flat families never above 0 dB); stop bands of the
    // Chebyshev II and elliptic designs at least their attenuation.
    const double w = std::tan(std::acos(-1.0) * f / fs);
    auto inPass = [&](double hz) {
        switch (d.type) {
            case T::LowPass:
                return hz <= f;
            case T::HighPass:
                return hz >= f;
            case T::BandPass:
                return hz >= f - half && hz <= f + half;
            default:
                return hz <= f - half || hz >= f + half;
        }
    };
    double stopDb = NAN, stopEdgeHz = NAN;
    if (d.family == F::ChebyshevII) stopDb = valueOf(v, PN::StopDb);
    if (d.family == F::Elliptic && order >= 2 && (d.type == T::LowPass || d.type == T::HighPass)) {
        const double rolloff = has(v, PN::Rolloff) ? valueOf(v, PN::Rolloff) : NAN;
        stopDb =
            has(v, PN::StopDb) ? valueOf(v, PN::StopDb) : ellipticStopDb(order, ripple, rolloff);
        // Solve the selectivity from the attenuation by bisection on the Rolloff.
        double lo = -40, hi = 40;
        for (int i = 0; i < 200; ++i) {
            const double mid = (lo + hi) / 2;
            (ellipticStopDb(order, ripple, mid) < stopDb ? lo : hi) = mid;
        }
        const double xi = 5 * std::exp(lo - 1) + 1;
        const double edge = d.type == T::LowPass ? w * xi : w / xi;
        stopEdgeHz = std::atan(edge) / std::acos(-1.0) * fs;
        if (!near(db(stopEdgeHz), -stopDb)) return "elliptic attenuation at the stop edge";
    }
    for (int i = 1; i < 600; ++i) {
        const double hz = fs / 2 * i / 600;
        const double g = db(hz);
        if (inPass(hz)) {
            if (g > promiseDb || g < -std::max(ripple, 0.0) - promiseDb) {
                if (rippled || g > promiseDb) return "pass band outside its ripple";
            }
        } else if (!std::isnan(stopDb)) {
            const bool stop = d.family == F::ChebyshevII
                                  ? true
                                  : (d.type == T::LowPass ? hz >= stopEdgeHz : hz <= stopEdgeHz);
            if (stop && d.family == F::ChebyshevII) {
                // The Chebyshev II stop band starts on the edges.
                if (g > -stopDb + promiseDb) return "Chebyshev II stop band above -StopDb";
            } else if (stop && g > -stopDb + promiseDb) {
                return "elliptic stop band above its attenuation";
            }
        }
    }
    return nullptr;
}

// Counts a fault and prints its first 40 cases.
void report(const char* kind, const char* reason, const Design& d, const Values& values,
            long& count) {
    if (++count > 40) return;
    std::printf("%s (%s): family %d type %d:", kind, reason, static_cast<int>(d.family),
                static_cast<int>(d.type));
    for (const auto& [name, v] : values) std::printf(" %d=%.17g", static_cast<int>(name), v);
    std::printf("\n");
}

void run(const Design& d, const Values& values, Totals& totals) {
    auto p = std::make_shared<ParamsNet>();
    for (const auto& [name, v] : values) write(*p, name, v);
    ++totals.cases;
    try {
        FilterNet filter = FilterFactoryNet::CreateFilter(d.family, d.type, p);
        ++totals.accepted;
        // A value its setter refused leaves the design's default, which the set does not show:
        // such a set is measured as the base set is, not again here.
        bool complete = true;
        for (const auto& [name, v] : values)
            if (!p->ContainsParameter(name)) complete = false;
        if (complete) ++totals.measured;
        if (const char* reason = complete ? missedPromise(d, values, filter) : nullptr)
            report("missed", reason, d, values, totals.missed);
        if (const char* reason = brokenReason(filter, d.family == FamilyType::Custom))
            report("broken", reason, d, values, totals.broken);
    } catch (const Vexa::ArgumentOutOfRangeError&) {
        ++totals.refused;
    } catch (const Vexa::InvalidOperationError&) {
        ++totals.refused;
    } catch (const std::exception& e) {  // an error the interface does not document
        if (++totals.undocumented <= 10) std::printf("undocumented error: %s\n", e.what());
    }
}

Values baseValues(const Design& d) {
    Values v = {{PN::SampleRate, baseValue(PN::SampleRate)}};
    for (PN name : d.reads) v.emplace_back(name, baseValue(name));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const bool pairs = argc > 1 && std::atoi(argv[1]) != 0;
    const int randomSets = argc > 2 ? std::atoi(argv[2]) : 0;
    Totals edges, random;
    std::mt19937_64 rng(20261224);
    for (const Design& d : allDesigns()) {
        const Values base = baseValues(d);
        for (std::size_t i = 0; i < base.size(); ++i) {
            for (double a : edgeValues(base[i].first)) {
                Values v = base;
                v[i].second = a;
                run(d, v, edges);
                if (!pairs) continue;
                for (std::size_t j = i + 1; j < base.size(); ++j)
                    for (double b : edgeValues(base[j].first)) {
                        Values w = v;
                        w[j].second = b;
                        run(d, w, edges);
                    }
            }
        }
        // Every other set uniform inside each parameter's own descriptor range (frequencies up
        // to 22040 Hz, sample rates from 11025 Hz, orders up to the maximum, ...); the others
        // spread over the whole accepted ranges, on a logarithmic scale where they span decades
        // (frequencies from 1e-6 of the sample rate to its half, gains to 150 dB, ripples from
        // 1e-9 dB, stop bands to 200 dB, Q to 1e6).
        for (int k = 0; k < randomSets; ++k) {
            Values v;
            auto uniform = [&](double lo, double hi) {
                return std::uniform_real_distribution<double>(lo, hi)(rng);
            };
            auto logUniform = [&](double lo, double hi) {
                return std::exp(uniform(std::log(lo), std::log(hi)));
            };
            const bool wide = k % 2 == 1;
            const double fs = uniform(11025, 192000);
            for (const auto& [name, unused] : base) {
                (void)unused;
                double x = 0;
                switch (name) {
                    case PN::SampleRate:
                        x = fs;
                        break;
                    case PN::Frequency:
                        x = wide ? fs * (uniform(0, 1) < 0.5 ? logUniform(1e-6, 0.5)
                                                             : 0.5 - logUniform(1e-6, 0.5))
                                 : uniform(10, 22040);
                        break;
                    case PN::BandwidthHz:
                        x = wide ? fs * logUniform(1e-7, 1) : uniform(10, 22040);
                        break;
                    case PN::Order:
                        x = std::floor(uniform(
                            1, d.family == FamilyType::Bessel || d.family == FamilyType::Legendre
                                   ? 26
                                   : 51));
                        break;
                    case PN::Gain:
                        x = wide ? (uniform(0, 1) < 0.5 ? -1 : 1) * logUniform(1e-6, 150)
                                 : uniform(-24, 24);
                        break;
                    case PN::Q:
                    case PN::Bandwidth:
                        x = wide ? logUniform(1e-4, 1e6) : std::exp2(uniform(-4, 4));
                        break;
                    case PN::Slope:
                        x = std::exp2(uniform(-2, 2));
                        break;
                    case PN::RippleDb:
                        x = wide ? logUniform(1e-9, 100) : uniform(0.001, 12);
                        break;
                    case PN::StopDb:
                        x = wide ? logUniform(1e-9, 200) : uniform(3, 60);
                        break;
                    case PN::Rolloff:
                        x = uniform(-16, 4);
                        break;
                    case PN::PoleTheta:
                    case PN::ZeroTheta:
                        x = uniform(0, 3.141592653589793);
                        break;
                    default:
                        x = uniform(0, 1);
                        break;
                }
                v.emplace_back(name, x);
            }
            run(d, v, random);
        }
    }
    for (const auto& [what, t] : {std::pair{"edge sets", edges}, std::pair{"random sets", random}})
        std::printf(
            "%s: %ld cases, %ld accepted, %ld refused, %ld accepted but broken, %ld measured "
            "against their promises, %ld missing one by more than %g dB, %ld undocumented "
            "errors\n",
            what, t.cases, t.accepted, t.refused, t.broken, t.measured, t.missed, promiseDb,
            t.undocumented);
    const long faults = edges.broken + random.broken + edges.missed + random.missed +
                        edges.undocumented + random.undocumented;
    return faults == 0 ? 0 : 1;
}
