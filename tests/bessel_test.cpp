#include "core/design/bessel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "api/tessel/design/bessel_norm.h"
#include "core/design/bessel_cutoff.h"
#include "core/design/design.h"
#include "designs.h"
#include "reference.h"
#include "roots.h"
#include "vexa/tessel.h"

using namespace Dsp;

namespace {

double db(complex_t h) { return 20 * std::log10(std::abs(h)); }

// Relative to max(1, |root|). The roots of the Bessel polynomials are ill-conditioned at high
// orders; refined in double-double arithmetic they are still exact to double precision.
constexpr double rootTolerance = 1e-13;

struct Prototype {
    Layout<25> storage;
    Bessel::AnalogLowPass lowPass;
    Bessel::AnalogLowShelf shelf;
    Bessel::Workspace<25> w;
    Prototype() {
        lowPass.setStorage(storage);
        shelf.setStorage(storage);
    }
};

}  // namespace

TEST(Bessel, PolynomialCoefficients) {
    EXPECT_EQ(Bessel::fact(0), 1);
    EXPECT_EQ(Bessel::fact(5), 120);
    const double four[] = {105, 105, 45, 10, 1}, five[] = {945, 945, 420, 105, 15, 1};
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(Bessel::reversebessel(k, 4), four[k]);
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(Bessel::reversebessel(k, 5), five[k]);
}

TEST(Bessel, PrototypesAgreeWithReference) {
    Prototype p;
    std::map<std::tuple<std::string, int, double, std::string>, std::vector<complex_t>> groups;
    for (const auto& r : reference::readTable("analog_prototypes.tsv"))
        if (r.str("family") == "bessel" || r.str("family") == "bessel_shelf")
            groups[{r.str("family"), static_cast<int>(r.num("order")), r.num("p1"), r.str("kind")}]
                .push_back(complex_t(r.num("re"), r.num("im")));
    int checked = 0;
    for (const auto& [key, listed] : groups) {
        const auto& [family, order, gain, kind] = key;
        const LayoutBase* layout = &p.lowPass;
        if (family == "bessel_shelf") {
            p.shelf.design(order, gain, p.w);
            layout = &p.shelf;
        } else {
            p.lowPass.design(order, p.w);
        }
        // An odd order's middle root keeps only its real part; compare that part.
        const double worst = roots::worstRelativeDistance(roots::ofLayout(*layout, kind == "zero"),
                                                          roots::withConjugates(listed));
        EXPECT_LE(worst, rootTolerance)
            << family << " order " << order << " " << gain << " " << kind;
        ++checked;
    }
    EXPECT_EQ(checked, 25 + 4 * 10 * 2);
}

// The orders the coefficient export uses keep their poles bit for bit (values recorded before
// the roots were refined in extended precision): the words of the export stay the same.
TEST(Bessel, LowOrdersKeepTheirPoles) {
    Prototype p;
    const std::vector<std::vector<complex_t>> recorded = {
        {{-0x1p+0, 0}},
        {{-0x1.8p+0, 0x1.bb67ae8584caap-1}},
        {{-0x1.d6c2a15b50bep+0, 0x1.c11f1c4eff057p+0}, {-0x1.293d5ea4af421p+1, 0}},
        {{-0x1.0d48f891476e6p+1, 0x1.5426463ec99d7p+1},
         {-0x1.72b7076eb891fp+1, 0x1.bc061c9b7f585p-1}},
    };
    for (int order = 1; order <= 4; ++order) {
        p.lowPass.design(order, p.w);
        for (int i = 0; i < (order + 1) / 2; ++i)
            EXPECT_EQ(p.lowPass[i].poles.first, recorded[order - 1][i]) << order << " " << i;
    }
}

TEST(Bessel, ListedPrototypes) {
    Prototype p;
    p.lowPass.design(0, p.w);
    EXPECT_EQ(p.lowPass.getNumPoles(), 0);
    p.lowPass.design(1, p.w);
    EXPECT_NEAR(std::abs(p.lowPass[0].poles.first - complex_t(-1, 0)), 0, 1e-15);
    p.lowPass.design(4, p.w);
    EXPECT_NEAR(std::abs(p.lowPass[0].poles.first - complex_t(-2.10379, 2.65742)), 0, 1e-5);
    EXPECT_NEAR(std::abs(p.lowPass[1].poles.first - complex_t(-2.89621, 0.86723)), 0, 1e-5);
    EXPECT_EQ(p.lowPass[0].zeros.first, infinity());
    p.lowPass.design(5, p.w);
    EXPECT_NEAR(std::abs(p.lowPass[0].poles.first - complex_t(-2.32467, 3.57102)), 0, 1e-5);
    EXPECT_NEAR(std::abs(p.lowPass[1].poles.first - complex_t(-3.35196, 1.74266)), 0, 1e-5);
    EXPECT_NEAR(p.lowPass[2].poles.first.real(), -3.64674, 1e-5);
    EXPECT_TRUE(p.lowPass[2].isSinglePole());

    p.shelf.design(3, 6, p.w);
    EXPECT_NEAR(std::abs(p.shelf[0].poles.first - complex_t(-1.83891, 1.75438)), 0, 1e-5);
    EXPECT_NEAR(std::abs(p.shelf[0].zeros.first - complex_t(-0.93876, 2.52560)), 0, 1e-5);
    EXPECT_NEAR(p.shelf[1].poles.first.real(), -2.32219, 1e-5);
    EXPECT_NEAR(p.shelf[1].zeros.first.real(), -4.12247, 1e-5);
    p.shelf.design(6, 0, p.w);  // zeros equal the poles
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(p.shelf[i].zeros.first - p.shelf[i].poles.first), 0, 1e-9);
}

// The core's designs at their own setup are the natural prototype taken through the transforms:
// s = j tan(pi f / fs) / tan(pi fc / fs) (low pass), its reciprocal (high pass), and for the band
// types with prewarped edges t1, t2 of fc -+ bw / 2 and S = j tan(pi f / fs): (S^2 + t1 t2) /
// (S (t2 - t1)) (band pass), its reciprocal (band stop); H(s) = prod(-p) / prod(s - p) over the
// listed poles. Absolute in |H| (at most 1).
TEST(BesselCore, ResponsesAreThePrototypeThroughTheTransforms) {
    std::map<int, std::vector<complex_t>> listed;
    for (const auto& r : reference::readTable("analog_prototypes.tsv"))
        if (r.str("family") == "bessel")
            listed[static_cast<int>(r.num("order"))].push_back(complex_t(r.num("re"), r.num("im")));
    struct Case {
        const char* type;
        int order;
        double fs, fc, bw;
    };
    const Case cases[] = {
        {"lowpass", 1, 48000, 1000, 0},      {"lowpass", 4, 48000, 1000, 0},
        {"lowpass", 5, 44100, 15000, 0},     {"lowpass", 12, 48000, 480, 0},
        {"lowpass", 25, 96000, 20000, 0},    {"highpass", 2, 48000, 1000, 0},
        {"highpass", 4, 48000, 10000, 0},    {"highpass", 9, 44100, 300, 0},
        {"highpass", 25, 48000, 6000, 0},    {"bandpass", 1, 48000, 1000, 200},
        {"bandpass", 4, 48000, 5000, 2000},  {"bandpass", 7, 44100, 12000, 16000},
        {"bandpass", 25, 48000, 9600, 4800}, {"bandstop", 2, 48000, 1000, 200},
        {"bandstop", 4, 48000, 5000, 2000},  {"bandstop", 11, 96000, 30000, 20000},
        {"bandstop", 25, 48000, 9600, 4800},
    };
    const double pi = doublePi;
    for (const Case& c : cases) {
        const std::vector<complex_t> poles = roots::withConjugates(listed.at(c.order));
        auto prototype = [&](complex_t s) {
            complex_t h = 1;
            for (const complex_t& p : poles) h *= -p / (s - p);
            return h;
        };
        const std::string type = c.type;
        auto filter = designs::byName("bessel", type);
        filter->setParams(designs::params("bessel", type, c.order, c.fs, c.fc, c.bw, 0, 0, 0, 0));
        const double t1 = std::tan(pi * (c.fc - c.bw / 2) / c.fs);
        const double t2 = std::tan(pi * (c.fc + c.bw / 2) / c.fs);
        for (double f : {0.001, 0.01, 0.05, 0.1, 0.2, 0.25, 0.3, 0.4, 0.49}) {
            const complex_t jt(0, std::tan(pi * f));
            complex_t s;
            if (type == "lowpass") s = jt / std::tan(pi * c.fc / c.fs);
            if (type == "highpass") s = std::tan(pi * c.fc / c.fs) / jt;
            if (type == "bandpass") s = (jt * jt + t1 * t2) / (jt * (t2 - t1));
            if (type == "bandstop") s = jt * (t2 - t1) / (jt * jt + t1 * t2);
            EXPECT_LE(std::abs(filter->response(f) - prototype(s)), 1e-12)
                << type << " order " << c.order << " fc " << c.fc << " bw " << c.bw << " at " << f;
        }
    }
}

// Even-order cuts have two distinct real zeros; the shelf still reaches its gain at DC for every
// order and sign.
TEST(Bessel, LowShelfReachesItsGain) {
    Bessel::LowShelf<25> shelf;
    for (int order = 1; order <= 25; ++order) {
        for (double gain : {-24.0, -12.0, -6.0, -0.5, 0.5, 6.0, 12.0, 24.0}) {
            shelf.setup(order, 48000, 2000, gain);
            EXPECT_NEAR(db(shelf.response(0)), gain, 1e-10) << order << " " << gain;
            EXPECT_NEAR(db(shelf.response(0.5)), 0, 1e-9) << order << " " << gain;
            for (const auto& pz : shelf.getPoleZeros()) EXPECT_LT(std::abs(pz.poles.first), 1);
        }
    }
}

// (x - a)(x - b) with close roots a = 1 + 2^-16 and b = 1 - 2^-16 + 2^-40, whose constant term
// ab needs 2^-56 beyond its double: polished against it the roots are a and b exactly; the
// double alone moves them by about 5e-13. The extension is cleared with the solve.
TEST(RootFinder, PolishesAgainstCoefficientsBeyondDouble) {
    const double a = 1 + 0x1p-16, b = 1 - 0x1p-16 + 0x1p-40;
    RootFinder<2> finder;
    auto load = [&] {
        finder.coef()[0] = 1 - 0x1p-32 + 0x1p-40;
        finder.coef()[1] = -(a + b);
        finder.coef()[2] = 1;
    };
    load();
    finder.coefLow()[0] = 0x1p-56;
    finder.solve(2);
    EXPECT_EQ(finder.coefLow()[0], 0.0);
    const complex_t exact[] = {finder.root()[0], finder.root()[1]};
    EXPECT_TRUE((exact[0] == a && exact[1] == b) || (exact[0] == b && exact[1] == a))
        << exact[0] << " " << exact[1];
    load();
    finder.solve(2);
    for (const complex_t& r : {finder.root()[0], finder.root()[1]})
        EXPECT_GT(std::min(std::abs(r - a), std::abs(r - b)), 1e-13);
}

TEST(Bessel, FailedRootSearchLeavesNoPrototypeBehind) {
    RootFinder<4> finder;
    finder.coef()[0] = std::nan("");
    finder.coef()[1] = 1;
    try {
        finder.solve(1);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "laguerre failed");
    }

    Bessel::LowShelf<25> shelf;
    shelf.setup(4, 48000, 1000, 6);
    const complex_t before = shelf.response(0.01);
    EXPECT_THROW(shelf.setup(4, 48000, 1000, std::nan("")), std::logic_error);
    EXPECT_EQ(shelf.response(0.01), before);  // the cascade keeps its design
    shelf.setup(4, 48000, 1000, 6);           // designs afresh
    EXPECT_EQ(shelf.response(0.01), before);
}

namespace {

using namespace Vexa::Tessel;

std::shared_ptr<ParamsNet> besselParams(int order, double frequency) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000.0);
    p->Order(order);
    p->Frequency(frequency);
    return p;
}

// The response of a core design set up directly, to compare with what the factory built.
template <class Filter, class... Args>
complex_t coreResponse(double f, Args... args) {
    Filter filter;
    filter.setup(args...);
    return filter.response(f);
}

}  // namespace

// scipy's digital Bessel of each normalisation (scipy_bessel.py): the same prototype scaled and
// prewarped, so the magnitudes agree to the roots' rounding everywhere.
TEST(BesselFactory, EveryNormEqualsScipys) {
    const std::map<std::string, BesselNorm> norms = {
        {"mag", BesselNorm::Magnitude}, {"phase", BesselNorm::Phase}, {"delay", BesselNorm::Delay}};
    const std::map<std::string, FilterType> types = {{"lowpass", FilterType::LowPass},
                                                     {"highpass", FilterType::HighPass},
                                                     {"bandpass", FilterType::BandPass},
                                                     {"bandstop", FilterType::BandStop}};
    std::map<std::string, int> points;
    for (const auto& r : reference::readTable("scipy_bessel.tsv")) {
        auto p = besselParams(static_cast<int>(r.num("order")), r.num("fc"));
        p->SampleRate(r.num("fs"));
        if (r.num("bw") > 0) p->BandwidthHz(r.num("bw"));
        // The default is the magnitude normalisation.
        if (r.str("norm") != "mag") p->Norm(norms.at(r.str("norm")));
        const FilterNet h =
            FilterFactoryNet::CreateFilter(FamilyType::Bessel, types.at(r.str("type")), p);
        const double got = db(h.GetFrequencyResponse(r.num("f_norm")));
        EXPECT_LE(std::fabs(std::pow(10.0, (got - r.num("mag_db")) / 20) - 1), 1e-8)
            << r.str("norm") << " " << r.str("type") << " order " << r.str("order") << " fc "
            << r.str("fc") << " bw " << r.str("bw") << " at " << r.str("f_norm");
        ++points[r.str("norm")];
    }
    EXPECT_EQ(points["mag"], 2400 + 378);
    EXPECT_EQ(points["phase"], 1600 + 378);
    EXPECT_EQ(points["delay"], 1600 + 378);
}

// Norm Magnitude (the default): -3.01 dB on Frequency and on both edges Frequency -+ BandwidthHz /
// 2, wide and narrow bands, near DC and near half the sample rate, every order; the high pass the
// old correction refused (order 2 at 18 kHz) among the low and high passes. 1e-4 dB: a cutoff
// of 2e-6 of the sample rate loses some 5e-6 dB to the rounding of its poles near z = 1.
TEST(BesselFactory, HalfPowerOnTheRequestedFrequencies) {
    const double halfPowerDb = -10 * std::log10(2.0);
    struct Band {
        double fs, frequency, bandwidth;
    };
    const Band bands[] = {{48000, 1000, 200}, {48000, 12000, 20000}, {44100, 20000, 4000},
                          {48000, 30, 50},    {192000, 95000, 1000}, {8000, 2000, 3998},
                          {96000, 100, 1}};
    for (int order = 1; order <= 25; ++order)
        for (const Band& b : bands)
            for (FilterType type : {FilterType::BandPass, FilterType::BandStop}) {
                auto p = besselParams(order, b.frequency);
                p->SampleRate(b.fs);
                p->BandwidthHz(b.bandwidth);
                const FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Bessel, type, p);
                for (double edge : {b.frequency - b.bandwidth / 2, b.frequency + b.bandwidth / 2})
                    EXPECT_NEAR(db(h.GetFrequencyResponse(edge / b.fs)), halfPowerDb, 1e-4)
                        << static_cast<int>(type) << " order " << order << " band " << b.frequency
                        << " " << b.bandwidth << " edge " << edge;
            }
    for (int order = 1; order <= 25; ++order)
        for (double f : {1.0, 10.0, 1000.0, 10000.0, 18000.0, 22079.0, 23999.0})
            for (FilterType type : {FilterType::LowPass, FilterType::HighPass}) {
                const FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Bessel, type,
                                                                   besselParams(order, f));
                EXPECT_NEAR(db(h.GetFrequencyResponse(f / 48000)), halfPowerDb, 1e-4)
                    << static_cast<int>(type) << " order " << order << " at " << f;
            }
    // Order 0 passes everything.
    FilterNet lp0 = FilterFactoryNet::CreateFilter(FamilyType::Bessel, FilterType::LowPass,
                                                   besselParams(0, 1000.0));
    EXPECT_EQ(lp0.GetFrequencyResponse(0.013), complex_t(1, 0));
}

TEST(BesselFactory, ErrorsInTheOrderOfTheReads) {
    auto expectMessage = [](FilterType type, std::shared_ptr<ParamsNet> p, const char* message) {
        try {
            FilterFactoryNet::CreateFilter(FamilyType::Bessel, type, p);
            ADD_FAILURE() << "no error: " << message;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    auto onlyFrequency = std::make_shared<ParamsNet>();
    onlyFrequency->Frequency(1000.0);
    expectMessage(FilterType::LowPass, onlyFrequency, "Order has not been set!");
    expectMessage(FilterType::BandPass, onlyFrequency, "Order has not been set!");
    auto noFrequency = std::make_shared<ParamsNet>();
    noFrequency->Order(3);
    expectMessage(FilterType::BandPass, noFrequency, "Frequency has not been set!");
    noFrequency->Frequency(1000.0);
    expectMessage(FilterType::BandPass, noFrequency, "BandwidthHz has not been set!");
    noFrequency->Frequency(50.0);
    noFrequency->BandwidthHz(200.0);
    try {
        FilterFactoryNet::CreateFilter(FamilyType::Bessel, FilterType::BandPass, noFrequency);
        ADD_FAILURE();
    } catch (const Vexa::ArgumentOutOfRangeError& e) {
        EXPECT_STREQ(e.what(), "Lower band pass frequency is negative (fc - BW/2 < 0)!");
    }
    // Neither Frequency nor Order: the defaults.
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Bessel, FilterType::LowPass,
                                                 std::make_shared<ParamsNet>());
    const double cutoff =
        besselCoreFrequencies(FilterType::LowPass, BesselNorm::Magnitude, 2, 44100.0, 2000.0, 0)
            .frequencyHz;
    EXPECT_EQ(h.GetFrequencyResponse(0.01),
              (coreResponse<Bessel::LowPass<25>>(0.01, 2, 44100.0, cutoff)));
    for (FilterType type : {FilterType::HighShelf, FilterType::BandShelf, FilterType::AllPass})
        EXPECT_FALSE(
            FilterFactoryNet::CreateFilter(FamilyType::Bessel, type, std::make_shared<ParamsNet>())
                .HasFilter());
}

// The prototype is half power at the tabulated frequency w: |H(jw)|^2 = 1/2 with H(0) = 1; the
// factory's table holds the same frequencies.
TEST(Bessel, HalfPowerFrequencies) {
    Prototype p;
    for (const auto& r : reference::readTable("bessel_correction.tsv")) {
        const int order = static_cast<int>(r.num("order"));
        p.lowPass.design(order, p.w);
        const complex_t jw(0, r.num("w"));
        double gain = 1;
        for (const complex_t& pole : roots::ofLayout(p.lowPass, false))
            gain *= std::abs(pole) / std::abs(jw - pole);
        // Odd orders keep only the real part of the middle root, as the design does.
        EXPECT_NEAR(20 * std::log10(gain), -r.num("atten_db"), 1e-11) << "order " << order;
        EXPECT_EQ(besselHalfPowerFrequency(order), r.num("w")) << "order " << order;
    }
}
