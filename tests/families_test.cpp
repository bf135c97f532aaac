// Chebyshev I, Chebyshev II, elliptic and Legendre prototypes and designs, and the properties
// every family's filters must have.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "core/design/bessel.h"
#include "core/design/chebyshev_one.h"
#include "core/design/chebyshev_two.h"
#include "core/design/design.h"
#include "core/design/elliptic.h"
#include "core/design/legendre.h"
#include "designs.h"
#include "reference.h"
#include "roots.h"
#include "vexa/tessel.h"

using namespace Dsp;

namespace {

// Converts amplitude to decibels, so 0.5 gives about -6.02. An exact zero of the response gives
// minus infinity, which still satisfies the upper bounds used on stop bands below.
double db(double linear) { return 20 * std::log10(linear); }
// The frequency is a fraction of the sample rate: 0 is DC and 0.5 is Nyquist.
template <class F>
double dbAt(const F& f, double normalizedFrequency) {
    return db(std::abs(f.response(normalizedFrequency)));
}

// Designs one prototype and returns its zeros or its poles by value. The storage is local and must
// be attached before design() runs. The arguments are passed on as lvalues, so a Legendre
// workspace reaches design() as the caller's own object.
template <class Prototype, class... Args>
std::vector<complex_t> designRoots(bool zeros, Args&&... args) {
    Layout<50> storage;
    Prototype proto;
    proto.setStorage(storage);
    proto.design(args...);
    return roots::ofLayout(proto, zeros);
}

}  // namespace

TEST(Prototypes, ChebyshevEllipticAndLegendreAgreeWithReference) {
    struct Family {
        const char* name;
        double tolerance;  // relative to max(1, |root|)
    } families[] = {{"chebyshev1", 1e-12},
                    {"chebyshev2", 1e-12},
                    {"chebyshev1_shelf", 1e-12},
                    {"elliptic", 1e-13},
                    {"legendre", 1e-13}};
    for (const Family& family : families) {
        // Counts the table's groups, so that a table which is empty or cut short cannot let the
        // loop pass without comparing anything.
        int groups = 0;
        for (const auto& [key, listed] : roots::prototypes(family.name)) {
            // What p1 and p2 hold depends on the family; they go to design() in this order, and a
            // family that takes fewer arguments ignores the rest. Poles and zeros of one design
            // are separate groups, so each design is made once per kind.
            const auto& [order, p1, p2, kind] = key;
            const bool zeros = kind == "zero";
            std::vector<complex_t> got;
            const std::string name = family.name;
            if (name == "chebyshev1")
                got = designRoots<ChebyshevI::AnalogLowPass>(zeros, order, p1);
            if (name == "chebyshev2")
                got = designRoots<ChebyshevII::AnalogLowPass>(zeros, order, p1);
            if (name == "chebyshev1_shelf")
                got = designRoots<ChebyshevI::AnalogLowShelf>(zeros, order, p1, p2);
            if (name == "elliptic")
                got = designRoots<Elliptic::AnalogLowPass>(zeros, order, p1, p2);
            if (name == "legendre") {
                Legendre::Workspace<25> w;
                got = designRoots<Legendre::AnalogLowPass>(zeros, order, w);
            }
            // The table lists one root of a conjugate pair, so the partners are added before the
            // two sets are compared.
            EXPECT_LE(roots::worstRelativeDistance(got, roots::withConjugates(listed)),
                      family.tolerance)
                << name << " order " << order << " " << p1 << " " << p2 << " " << kind;
            ++groups;
        }
        EXPECT_GT(groups, 20) << family.name;
    }
}

TEST(Prototypes, ListedEllipticValues) {
    Layout<50> storage;
    Elliptic::AnalogLowPass e;
    e.setStorage(storage);
    // At an even order the pass band has a ripple minimum at DC, so the normal gain is the ripple
    // depth: 10^(-1/20) = 0.891251 for 1 dB.
    e.design(4, 1, 0);
    EXPECT_NEAR(e.getNormalGain(), 0.891251, 1e-6);
    const auto poles4 = roots::ofLayout(e, false), zeros4 = roots::ofLayout(e, true);
    EXPECT_LE(roots::worstRelativeDistance(
                  poles4, roots::withConjugates({{-0.13102, 0.98621}, {-0.34363, 0.42333}})),
              1e-5);
    EXPECT_LE(
        roots::worstRelativeDistance(zeros4, roots::withConjugates({{0, 7.2151}, {0, 3.0588}})),
        1e-5);
    // The same object is designed again over the same storage. An odd order has a ripple maximum
    // at DC, hence gain 1, and one real pole, listed last with imaginary part 0.
    e.design(5, 1, 0);
    EXPECT_EQ(e.getNormalGain(), 1);
    EXPECT_LE(roots::worstRelativeDistance(
                  roots::ofLayout(e, false),
                  roots::withConjugates({{-0.08386, 0.99147}, {-0.23352, 0.62788}, {-0.29999, 0}})),
              1e-4);
    EXPECT_LE(roots::worstRelativeDistance(roots::ofLayout(e, true),
                                           roots::withConjugates({{0, 4.7286}, {0, 2.9763}})),
              1e-5);
    e.design(1, 1, 0);  // -1/eps
    // For 1 dB, eps = sqrt(10^0.1 - 1) = 0.5088, which puts the only pole at about -1.965.
    EXPECT_NEAR(e[0].poles.first.real(), -1 / std::sqrt(std::pow(10, 0.1) - 1), 1e-12);
    EXPECT_EQ(e.getNormalGain(), 1);
    e.design(2, 1, 0);
    EXPECT_EQ(e.getNumPoles(), 2);
    // Order 0 has no poles but still counts as even, so its gain is the ripple depth and not 1.
    e.design(0, 1, 0);
    EXPECT_EQ(e.getNumPoles(), 0);
    EXPECT_EQ(e.getNormalGain(), std::pow(10, -1 / 20.0));
    // The argument is the modulus k, not its square: k = 0.3522 gives 1.6232, while reading the
    // same number as k squared would give about 1.746.
    EXPECT_NEAR(Elliptic::Solver::ellipticK(1 / 2.8393972058572117), 1.623227, 1e-6);
}

TEST(Prototypes, ListedLegendreValues) {
    Legendre::Workspace<25> w;
    // Row n - 1 holds the polynomial of order n, and column i - 1 the coefficient of x^i. The
    // constant term has no column because it must be zero, which is checked separately in the
    // loop.
    const double expected[][6] = {
        {1, 0, 0, 0, 0, 0},       // x
        {0, 1, 0, 0, 0, 0},       // x^2
        {1, -3, 3, 0, 0, 0},      // 3x^3 - 3x^2 + x
        {0, 3, -8, 6, 0, 0},      // 6x^4 - 8x^3 + 3x^2
        {1, -8, 28, -40, 20, 0},  // 20x^5 - 40x^4 + 28x^3 - 8x^2 + x
    };
    for (int n = 1; n <= 5; ++n) {
        w.polyFinder->solve(n);
        // With no constant term L(0) = 0, which gives the filter 1 / (1 + L) unit gain at DC.
        EXPECT_EQ(w.polyFinder->coef()[0], 0);
        double sum = 0;
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(w.polyFinder->coef()[i], expected[n - 1][i - 1]) << n << " x^" << i;
            sum += w.polyFinder->coef()[i];
        }
        // For order 3 the sum is 1 - 3 + 3 = 1. This is what puts the half-power point at the
        // cutoff, since 1 / (1 + 1) = 0.5.
        EXPECT_EQ(sum, 1);  // L(1) = 1
    }
    // At every order L's coefficients are integers, found exactly.
    for (int n = 1; n <= 25; ++n) {
        w.polyFinder->solve(n);
        for (int i = 0; i <= n; ++i) {
            // Comparing with the rounded value proves nothing for a double of 2^52 or more, which
            // is whole in any case. The check of coefLow() beside it is therefore needed as well.
            EXPECT_EQ(w.polyFinder->coef()[i], std::round(w.polyFinder->coef()[i]))
                << n << " " << i;
            EXPECT_EQ(w.polyFinder->coefLow()[i], 0) << n << " " << i;
        }
    }
    // Only the upper pole of each pair is listed. Order 2 is the Butterworth pair at 0.70711,
    // because L is then x^2.
    struct Case {
        int order;
        std::vector<complex_t> poles;
    } cases[] = {
        {1, {{-1, 0}}},
        {2, {{-0.70711, 0.70711}}},
        {3, {{-0.34519, 0.90087}, {-0.62033, 0}}},
        {4, {{-0.23169, 0.94551}, {-0.54974, 0.35857}}},
    };
    for (const Case& c : cases)
        EXPECT_LE(
            roots::worstRelativeDistance(designRoots<Legendre::AnalogLowPass>(false, c.order, w),
                                         roots::withConjugates(c.poles)),
            1e-5)
            << c.order;
    // Order 0 is accepted and yields an empty set of poles.
    EXPECT_TRUE(designRoots<Legendre::AnalogLowPass>(false, 0, w).empty());
}

TEST(Properties, ChebyshevIRippleAndDcGain) {
    ChebyshevI::LowPass<50> f;
    for (int order = 1; order <= 50; ++order) {
        for (double ripple : {0.01, 1.0, 3.0}) {
            const double fc = 0.1;
            // A sample rate of 1 makes the cutoff a normalized frequency, so fc can be passed to
            // dbAt() unchanged.
            f.setup(order, 1.0, fc, ripple);
            SCOPED_TRACE(testing::Message() << "order " << order << " ripple " << ripple);
            // The Chebyshev polynomial is 0 at DC for odd orders and 1 in magnitude for even ones,
            // so the gain there is 0 dB or the full ripple below it.
            EXPECT_NEAR(dbAt(f, 0), order & 1 ? 0 : -ripple, 1e-9);
            EXPECT_NEAR(dbAt(f, fc), -ripple, 1e-8);
            double lo = 0, hi = -1e9;
            // The grid includes both DC and the cutoff, so the extremes at the band's two ends are
            // sampled exactly.
            for (int i = 0; i <= 4000; ++i) {
                const double g = dbAt(f, fc * i / 4000);
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
            EXPECT_LE(hi, 1e-9);
            // Order 1 has its maximum at DC, which is a grid point. At higher orders a maximum may
            // fall between grid points, so 1% of the ripple is allowed: -0.01 dB for a ripple of 1
            // dB.
            EXPECT_GT(hi, order == 1 ? -1e-9 : -ripple * 1e-2);  // the maxima reach 0 dB
            EXPECT_GE(lo, -ripple - 1e-8);
        }
    }
}

TEST(Properties, ChebyshevIIStopBandAndDcGain) {
    ChebyshevII::LowPass<50> f;
    for (int order = 1; order <= 50; ++order) {
        for (double stop : {20.0, 48.0, 80.0}) {
            const double fc = 0.15;
            f.setup(order, 1.0, fc, stop);
            SCOPED_TRACE(testing::Message() << "order " << order << " stop " << stop);
            // Unlike type I, this family has no pass-band ripple, so the gain at DC is 1 for odd
            // and even orders alike.
            EXPECT_NEAR(std::abs(f.response(0)), 1, 1e-12);
            for (int i = 0; i <= 2000; ++i) {
                // The cutoff of this family is the edge of the stop band, not a half-power point.
                // The scan therefore starts at fc itself, where the full attenuation must already
                // hold, and runs to Nyquist.
                const double freq = fc + (0.5 - fc) * i / 2000;
                ASSERT_LE(dbAt(f, freq), -stop + 1e-8) << freq;
            }
        }
    }
}

// Pass-band ripple equal to rippleDb, and a stop band from the edge xi that is equiripple at the
// attenuation the degree equation gives (elliptic_stop_band.tsv, every order to 50) where the
// response is above the reach of double precision (-300 dB).
TEST(Properties, EllipticRippleAndEquirippleStopBand) {
    // Counts the rows whose stop band was really measured, because rows beyond 300 dB leave the
    // loop early.
    int checked = 0;
    Elliptic::LowPass<50> f;
    for (const auto& r : reference::readTable("elliptic_stop_band.tsv")) {
        const int order = static_cast<int>(r.num("order"));
        const double ripple = r.num("ripple_db"), stopDb = r.num("stop_db");
        const double fc = 0.05;
        f.setup(order, 1.0, fc, ripple, r.num("rolloff"));
        SCOPED_TRACE(testing::Message() << "order " << order << " ripple " << ripple << " rolloff "
                                        << r.num("rolloff"));
        double passLo = 0, passHi = -1e9;
        for (int i = 0; i <= 2000; ++i) {
            const double g = dbAt(f, fc * i / 2000);
            passLo = std::min(passLo, g);
            passHi = std::max(passHi, g);
        }
        EXPECT_LE(passHi, 1e-10);
        // The allowance of 2% of the ripple covers maxima that fall between grid points; order 1
        // has its maximum at DC and needs none.
        EXPECT_GE(passHi, order == 1 ? -1e-10 : -2e-2 * ripple);  // the grid meets the maxima
        EXPECT_GE(passLo, -ripple - 1e-10);
        EXPECT_NEAR(dbAt(f, fc), -ripple, 1e-10);
        // The pass-band checks above have already run for this row; only the stop band is left
        // out.
        if (stopDb > 300) continue;
        // The ratio xi holds between analog frequencies, and the bilinear transform bends these by
        // a tangent. So fc is warped, scaled and warped back: with xi = 2 and fc = 0.05 the edge
        // falls near 0.0976, not at 0.1.
        const double stopEdge = std::atan(r.num("xi") * std::tan(doublePi * fc)) / doublePi;
        EXPECT_NEAR(dbAt(f, stopEdge), -stopDb, 1e-9);
        double stopHi = -1e9;
        // Starts one step past the edge, which has just been checked from both sides.
        for (int i = 1; i <= 2000; ++i)
            stopHi = std::max(stopHi, dbAt(f, stopEdge + (0.5 - stopEdge) * i / 2000));
        EXPECT_LE(stopHi, -stopDb + 1e-9);
        ++checked;
    }
    EXPECT_GT(checked, 80);
}

// Legendre and Bessel low passes fall monotonically from DC to Nyquist at every order; the
// Legendre one is half power at its cutoff.
TEST(Properties, LegendreAndBesselAreMonotonic) {
    Legendre::LowPass<25> legendre;
    Bessel::LowPass<25> bessel;
    const double fc = 0.12;
    for (int order = 1; order <= 25; ++order) {
        legendre.setup(order, 1.0, fc);
        bessel.setup(order, 1.0, fc);
        // -3.0103 dB is 10 log10(0.5). The Bessel filter is set to the same fc but is not held to
        // this value.
        EXPECT_NEAR(dbAt(legendre, fc), -3.0102999566398121, 1e-10) << order;
        // Both filters are viewed through their common base, so one loop body measures them. The
        // two casts give the list a single element type.
        for (const auto* f :
             {static_cast<const Cascade*>(&legendre), static_cast<const Cascade*>(&bessel)}) {
            SCOPED_TRACE(testing::Message()
                         << (f == &legendre ? "legendre" : "bessel") << " order " << order);
            double previous = std::abs(f->response(0));
            EXPECT_NEAR(previous, 1, 1e-12);
            for (int i = 1; i <= 2000; ++i) {
                const double g = std::abs(f->response(0.5 * i / 2000));
                // The tiny factor allows for rounding between neighbouring points. ASSERT stops at
                // the first rise, since one failure could otherwise repeat over the rest of the
                // grid.
                ASSERT_LE(g, previous * (1 + 1e-12)) << 0.5 * i / 2000;
                previous = g;
            }
        }
    }
}

// Every family and type at every order: every pole lies strictly inside the unit circle; at
// orders 0, 1, the two highest and a sample in between the container also processes finitely.
// One above the maximum is refused.
TEST(Properties, EveryFamilyAndTypeIsStableAcrossItsOrders) {
    struct Family {
        const char* name;
        int maxOrder;
        // The lists differ because not every family is tested with shelves: elliptic and Legendre
        // have none here, and Bessel has only the low shelf.
        std::vector<const char*> types;
    } families[] = {
        {"butterworth",
         50,
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"chebyshev1",
         50,
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"chebyshev2",
         50,
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"elliptic", 50, {"lowpass", "highpass", "bandpass", "bandstop"}},
        {"bessel", 25, {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf"}},
        {"legendre", 25, {"lowpass", "highpass", "bandpass", "bandstop"}},
    };
    for (const Family& family : families) {
        for (const char* type : family.types) {
            auto f = designs::byName(family.name, type);
            for (int order = 0; order <= family.maxOrder; ++order) {
                SCOPED_TRACE(testing::Message()
                             << family.name << " " << type << " order " << order);
                // One object is taken through all the orders, so each design must fully replace
                // the one before it.
                f->setParams(
                    designs::params(family.name, type, order, 48000, 3000, 800, -6, 1, 40, 0));
                for (const auto& pz : f->getPoleZeros()) {
                    ASSERT_LT(std::abs(pz.poles.first), 1);
                    ASSERT_LT(std::abs(pz.poles.second), 1);
                }
                // The remainder is non-zero except at multiples of 11. With a maximum of 50 the
                // orders processed are 0, 1, 11, 22, 33, 44, 49 and 50; with 25 they are 0, 1, 11,
                // 22, 24 and 25.
                if (order > 1 && order < family.maxOrder - 1 && order % 11) continue;
                std::vector<double> data(256);
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = std::sin(0.3 * static_cast<double>(i));
                double* channel = data.data();
                f->process(static_cast<int>(data.size()), &channel);
                for (double x : data) ASSERT_TRUE(std::isfinite(x));
            }
            // The limit is exact: 51 or 26 must throw, although the maximum itself was accepted by
            // the last pass of the loop.
            EXPECT_THROW(f->setParams(designs::params(family.name, type, family.maxOrder + 1, 48000,
                                                      3000, 800, -6, 1, 40, 0)),
                         std::invalid_argument);
        }
    }
}

TEST(Properties, ZeroDbChebyshevShelvesAreFlat) {
    for (const char* family : {"chebyshev1", "chebyshev2"})
        for (const char* type : {"lowshelf", "highshelf", "bandshelf"})
            for (int order : {1, 2, 5, 50}) {
                auto f = designs::byName(family, type);
                f->setParams(designs::params(family, type, order, 48000, 3000, 800, 0.0, 1, 40, 0));
                // 0.0625 is 3000 / 48000, the shelf's own frequency, where a remaining gain would
                // show; the other points cover both sides of it as well as DC and Nyquist.
                for (double freq : {0.0, 0.01, 0.0625, 0.2, 0.5})
                    EXPECT_NEAR(std::abs(f->response(freq)), 1, 1e-12) << family << type << order;
            }
}

TEST(Properties, ChebyshevShelvesShareTheirConstruction) {
    ChebyshevI::LowShelf<50> one;
    ChebyshevII::LowShelf<50> two;
    one.setup(5, 48000, 2000, 6, 3);
    two.setup(5, 48000, 2000, 6, 3);
    // Equality is exact, so both families must reach these coefficients through the same
    // arithmetic, not merely through equivalent formulas.
    for (int i = 0; i < one.getNumStages(); ++i) {
        EXPECT_EQ(one[i].getA1(), two[i].getA1());
        EXPECT_EQ(one[i].getB1(), two[i].getB1());
    }
    // A boost and a cut of the same depth exchange poles and zeros.
    Layout<50> s1, s2;
    ChebyshevI::AnalogLowShelf boost, cut;
    boost.setStorage(s1);
    cut.setStorage(s2);
    boost.design(6, 6, 1);
    cut.design(6, -6, 1);
    // The poles of the 6 dB boost must be the zeros of the 6 dB cut, so the two in series would
    // cancel.
    EXPECT_LE(
        roots::worstRelativeDistance(roots::ofLayout(boost, false), roots::ofLayout(cut, true)),
        1e-14);
}

TEST(Properties, EllipticThatCannotConvergeIsRefused) {
    Elliptic::LowPass<50> f;
    f.setup(6, 48000, 1000, 1, 0);
    // Taken from a valid design, so that each refused setup can be shown to leave the filter as it
    // was.
    const complex_t before = f.response(0.01);
    // Each pair spoils one argument and keeps the other valid, which ties every refusal to a
    // single cause.
    for (auto [ripple, rolloff] : {std::pair{std::nan(""), 0.0}, std::pair{-1.0, 0.0},
                                   std::pair{1.0, -50.0}, std::pair{1.0, std::nan("")}}) {
        EXPECT_THROW(f.setup(6, 48000, 1000, ripple, rolloff), std::invalid_argument)
            << ripple << " " << rolloff;
        EXPECT_EQ(f.response(0.01), before);
    }
    f.setup(6, 48000, 1000, 1, 0);  // designs afresh
    EXPECT_EQ(f.response(0.01), before);

    using namespace Vexa::Tessel;
    // The same refusals must reach callers of the factory as its own range error.
    auto p = std::make_shared<ParamsNet>();
    p->Order(5);
    p->Rolloff(-50);
    EXPECT_THROW(FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass, p),
                 Vexa::ArgumentOutOfRangeError);
    // The rolloff is made valid again first, so that only the NaN ripple can cause the next
    // refusal.
    p->Rolloff(0);
    p->RippleDb(std::nan(""));
    EXPECT_THROW(FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::BandStop, p),
                 Vexa::ArgumentOutOfRangeError);
    p->RippleDb(0.5);
    // Order 26 is one above the Legendre maximum but within the elliptic one, so the same
    // parameters fail for one family and succeed for the other.
    p->Order(26);
    EXPECT_THROW(FilterFactoryNet::CreateFilter(FamilyType::Legendre, FilterType::LowPass, p),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_TRUE(
        FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass, p).HasFilter());
}

// A new design of the arguments the thread designed last takes that prototype: its sections are
// the bits of a design made afresh on a thread that has designed nothing (a failed design in
// between changes nothing), for the odd order's single pole too.
TEST(Properties, EllipticTakesTheThreadsLastPrototypeBitForBit) {
    // Gathers five normalized coefficients per section, which the checks below compare with exact
    // equality.
    auto sectionsOf = [](int order, double ripple, double rolloff) {
        Elliptic::LowPass<50> f;
        f.setup(order, 48000, 2000, ripple, rolloff);
        std::vector<double> out;
        for (int k = 0; k < f.getNumStages(); ++k) {
            const auto c = f[k].normalized();
            out.insert(out.end(), {c.b0, c.b1, c.b2, c.a1, c.a2});
        }
        return out;
    };
    for (int order : {7, 8}) {
        std::vector<double> fresh;
        // The new thread has no earlier design to take from. It is joined at once, so the result
        // is complete before it is read.
        std::thread([&] { fresh = sectionsOf(order, 0.5, 0.3); }).join();
        EXPECT_EQ(sectionsOf(order, 0.5, 0.3), fresh) << order;  // designed here
        EXPECT_EQ(sectionsOf(order, 0.5, 0.3), fresh) << order;  // taken from the last
        Elliptic::LowPass<50> failing;
        EXPECT_THROW(failing.setup(order, 48000, 2000, 1.0, -50.0), std::invalid_argument);
        EXPECT_EQ(sectionsOf(order, 0.5, 0.3), fresh) << order;
        // A changed ripple must not be served the remembered prototype. It also becomes the
        // thread's last design, so the following line has to return to the first arguments
        // correctly.
        EXPECT_NE(sectionsOf(order, 0.6, 0.3), fresh) << order;
        EXPECT_EQ(sectionsOf(order, 0.5, 0.3), fresh) << order;
    }
}
