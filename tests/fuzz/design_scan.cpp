// Scans CreateFilter over edge values and random in-range values of every parameter each design
// reads, and counts the designs that are accepted although broken: a coefficient that is not
// finite, a pole on or outside the unit circle (except the custom sections), a response that is
// not finite, or bounded input that gives output that is not finite; and the errors the interface
// does not document. Prints one line per fault (up to a limit) and the totals; exits 1 when it
// finds any.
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
    }
    return 0;
}

std::vector<double> edgeValues(PN name) {
    const double inf = std::numeric_limits<double>::infinity();
    if (name == PN::Order) return {0, 1, 2, 3, 7, 12, 20, 25, 26, 37, 50, 51};
    return {0,         -0.0,        -1,           1e-300,    1e300,
            NAN,       inf,         -inf,         1e-7,      -1e-7,
            0.5,       2,           12,           -16,       4,
            -40,       1000,        1e9,          23999.999, 24000,
            24000.001, 47999,       48000,        96000,     3.1415926535897931,
            1,         0.999999999, -0.999999999, 22458.7,   29790.8};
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
    long cases = 0, accepted = 0, refused = 0, broken = 0, undocumented = 0;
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

void run(const Design& d, const Values& values, Totals& totals) {
    auto p = std::make_shared<ParamsNet>();
    for (const auto& [name, v] : values) write(*p, name, v);
    ++totals.cases;
    try {
        FilterNet filter = FilterFactoryNet::CreateFilter(d.family, d.type, p);
        ++totals.accepted;
        if (const char* reason = brokenReason(filter, d.family == FamilyType::Custom)) {
            if (++totals.broken <= 40) {
                std::printf("broken (%s): family %d type %d:", reason, static_cast<int>(d.family),
                            static_cast<int>(d.type));
                for (const auto& [name, v] : values)
                    std::printf(" %d=%.17g", static_cast<int>(name), v);
                std::printf("\n");
            }
        }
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
        // Uniform inside each parameter's own descriptor range (frequencies up to 22040 Hz,
        // sample rates from 11025 Hz, orders up to the maximum, ...).
        for (int k = 0; k < randomSets; ++k) {
            Values v;
            auto uniform = [&](double lo, double hi) {
                return std::uniform_real_distribution<double>(lo, hi)(rng);
            };
            for (const auto& [name, unused] : base) {
                (void)unused;
                double x = 0;
                switch (name) {
                    case PN::SampleRate:
                        x = uniform(11025, 192000);
                        break;
                    case PN::Frequency:
                    case PN::BandwidthHz:
                        x = uniform(10, 22040);
                        break;
                    case PN::Order:
                        x = std::floor(uniform(
                            1, d.family == FamilyType::Bessel || d.family == FamilyType::Legendre
                                   ? 26
                                   : 51));
                        break;
                    case PN::Gain:
                        x = uniform(-24, 24);
                        break;
                    case PN::Q:
                    case PN::Bandwidth:
                        x = std::exp2(uniform(-4, 4));
                        break;
                    case PN::Slope:
                        x = std::exp2(uniform(-2, 2));
                        break;
                    case PN::RippleDb:
                        x = uniform(0.001, 12);
                        break;
                    case PN::StopDb:
                        x = uniform(3, 60);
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
            "%s: %ld cases, %ld accepted, %ld refused, %ld accepted but broken, %ld "
            "undocumented errors\n",
            what, t.cases, t.accepted, t.refused, t.broken, t.undocumented);
    const long faults = edges.broken + random.broken + edges.undocumented + random.undocumented;
    return faults == 0 ? 0 : 1;
}
