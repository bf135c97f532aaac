/*
 * Checks Butterworth designs from analog prototype to digital filter: prototypes against listed
 * reference roots, digital filters at frequencies where the gain is known in advance. A setup()
 * call designs the prototype for an order, maps it to digital poles and zeros and loads the stages
 * behind response(); a later call with the same order keeps the prototype. The Design classes take
 * the same values through numbered parameter slots instead. Several tests reuse one filter across
 * orders, so each setup must fully replace the design before it.
 */
#include "core/design/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "core/design/design.h"
#include "designs.h"
#include "reference.h"
#include "roots.h"

using namespace Dsp;

namespace {

// Works on the magnitude, so the -3.0103 dB expected below is 10 * log10(0.5), the half-power
// point.
double db(complex_t h) { return 20 * std::log10(std::abs(h)); }

}  // namespace

TEST(Butterworth, PrototypesAgreeWithReference) {
    Layout<50> storage;
    Butterworth::AnalogLowPass lowPass;
    lowPass.setStorage(storage);
    int checked = 0;
    for (const auto& [key, listed] : roots::prototypes("butterworth")) {
        lowPass.design(std::get<0>(key));
        EXPECT_LE(roots::worstRelativeDistance(roots::ofLayout(lowPass, false),
                                               roots::withConjugates(listed)),
                  1e-13)
            << "order " << std::get<0>(key);
        ++checked;
    }
    // Without the count, an empty reference table would let the loop pass with nothing compared.
    EXPECT_EQ(checked, 50);

    Butterworth::AnalogLowShelf shelf;
    shelf.setStorage(storage);
    for (const auto& [key, listed] : roots::prototypes("butterworth_shelf")) {
        const auto [order, gain, unused, kind] = key;
        shelf.design(order, gain);
        EXPECT_LE(roots::worstRelativeDistance(roots::ofLayout(shelf, kind == "zero"),
                                               roots::withConjugates(listed)),
                  1e-13)
            << "order " << order << " gain " << gain << " " << kind;
    }
}

// Low pass and high pass over every order and cutoffs across (0, fs/2).
TEST(Butterworth, PassBandGainsAndHalfPowerPoints) {
    Butterworth::LowPass<50> lp;
    Butterworth::HighPass<50> hp;
    for (int order = 1; order <= 50; ++order) {
        for (double fc : {0.002, 0.02, 0.1, 0.25, 0.37, 0.47}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " fc " << fc);
            // A sample rate of 1 makes the cutoff a fraction of the sample rate, the unit
            // response() takes, so fc can go to both.
            lp.setup(order, 1.0, fc);
            hp.setup(order, 1.0, fc);
            EXPECT_NEAR(std::abs(lp.response(0)), 1, 1e-12);
            EXPECT_NEAR(db(lp.response(fc)), -3.0102999566398121, 1e-9);
            EXPECT_NEAR(std::abs(hp.response(0.5)), 1, 1e-12);
            EXPECT_NEAR(db(hp.response(fc)), -3.0102999566398121, 1e-9);
            for (const auto& pz : lp.getPoleZeros()) {
                // A pole on or outside the unit circle makes the filter unstable, which the
                // response checks alone would not reveal.
                EXPECT_LT(std::abs(pz.poles.first), 1);
                EXPECT_LT(std::abs(pz.poles.second), 1);
            }
            for (const auto& pz : hp.getPoleZeros()) EXPECT_LT(std::abs(pz.poles.first), 1);
        }
    }
}

TEST(Butterworth, BandAndShelfGains) {
    Butterworth::BandPass<50> bp;
    Butterworth::BandStop<50> bs;
    Butterworth::LowShelf<50> ls;
    Butterworth::HighShelf<50> hs;
    Butterworth::BandShelf<50> bsh;
    for (int order : {1, 2, 3, 7, 16, 33, 49, 50}) {
        for (auto [fc, fw] : {std::pair{0.05, 0.02}, std::pair{0.2, 0.1}, std::pair{0.3, 0.05},
                              std::pair{0.44, 0.04}}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " fc " << fc << " fw " << fw);
            // Band edges in radians per sample: fc = 0.2 and fw = 0.1 put them at 0.15 and 0.25
            // cycles per sample.
            const double lo = doubleTwoPi * fc - doublePi * fw, hi = lo + doubleTwoPi * fw;
            // The bilinear transform warps frequency by tan(w / 2), so the band's centre is the
            // geometric mean of the warped edges, mapped back. In general this is not fc, so the
            // peak has to be looked for here.
            const double centre =
                2 * std::atan(std::sqrt(std::tan(lo / 2) * std::tan(hi / 2))) / doubleTwoPi;
            bp.setup(order, 1.0, fc, fw);
            EXPECT_NEAR(std::abs(bp.response(centre)), 1, 1e-10);
            EXPECT_NEAR(db(bp.response(lo / doubleTwoPi)), -3.0102999566398121, 1e-6);
            EXPECT_NEAR(db(bp.response(hi / doubleTwoPi)), -3.0102999566398121, 1e-6);
            bs.setup(order, 1.0, fc, fw);
            // Measured at the end of the spectrum farther from the stop band: Nyquist when fc is
            // below 0.25, otherwise 0.
            EXPECT_NEAR(std::abs(bs.response(fc < 0.25 ? 0.5 : 0.0)), 1, 1e-10);
            EXPECT_LT(std::abs(bs.response(centre)), 1e-6);
            for (const auto& pz : bp.getPoleZeros()) {
                EXPECT_LT(std::abs(pz.poles.first), 1);
                EXPECT_LT(std::abs(pz.poles.second), 1);
            }
            for (const auto& pz : bs.getPoleZeros()) {
                EXPECT_LT(std::abs(pz.poles.first), 1);
                EXPECT_LT(std::abs(pz.poles.second), 1);
            }
            for (double gain : {-12.0, 6.0}) {
                ls.setup(order, 1.0, fc, gain);
                EXPECT_NEAR(db(ls.response(0)), gain, 1e-9);
                EXPECT_NEAR(db(ls.response(0.5)), 0, 1e-9);
                hs.setup(order, 1.0, fc, gain);
                EXPECT_NEAR(db(hs.response(0)), 0, 1e-9);
                EXPECT_NEAR(db(hs.response(0.5)), gain, 1e-9);
                bsh.setup(order, 1.0, fc, fw, gain);
                EXPECT_NEAR(db(bsh.response(centre)), gain, 1e-8);
                EXPECT_NEAR(db(bsh.response(fc < 0.25 ? 0.5 : 0.0)), 0, 1e-9);
            }
        }
    }
    // At 0 dB they cancel, so the response must be 1 at each frequency, the cutoff included.
    ls.setup(5, 1.0, 0.1, 0.0);  // zeros on the poles
    for (double f : {0.0, 0.1, 0.3, 0.5}) EXPECT_NEAR(std::abs(ls.response(f)), 1, 1e-14);
}

TEST(Butterworth, PoleZeroPairsAndCaching) {
    Butterworth::LowPass<50> f;
    f.setup(4, 48000, 1000);
    auto pz = f.getPoleZeros();
    // Order 4 is two conjugate pairs; order 5 below adds a real pole, which takes a third entry of
    // its own, placed last.
    ASSERT_EQ(pz.size(), 2u);
    for (const auto& p : pz) {
        EXPECT_FALSE(p.isSinglePole());
        EXPECT_EQ(p.zeros.first, complex_t(-1, 0));
        EXPECT_EQ(p.zeros.second, complex_t(-1, 0));
        EXPECT_EQ(p.poles.second, std::conj(p.poles.first));
    }
    EXPECT_EQ(f.getNumStages(), 2);
    f.setup(5, 48000, 1000);
    pz = f.getPoleZeros();
    ASSERT_EQ(pz.size(), 3u);
    EXPECT_TRUE(pz[2].isSinglePole());

    Butterworth::BandPass<50> bp;
    bp.setup(3, 48000, 1000, 200);
    pz = bp.getPoleZeros();
    // The band transform doubles the order: 3 analog poles give 6 digital ones, so even the real
    // pole yields a full pair and three stages result.
    ASSERT_EQ(pz.size(), 3u);
    for (const auto& p : pz) EXPECT_FALSE(p.isSinglePole());
    EXPECT_EQ(bp.getNumStages(), 3);

    // Identical setups give identical coefficients; a new cutoff keeps the prototype.
    Butterworth::LowPass<50> a, b;
    a.setup(7, 44100, 3000);
    b.setup(7, 44100, 500);
    // b reaches 3000 Hz by way of 500 Hz; exact equality shows that nothing of the earlier cutoff
    // remains in its coefficients.
    b.setup(7, 44100, 3000);
    for (int i = 0; i < a.getNumStages(); ++i) {
        EXPECT_EQ(a[i].getA1(), b[i].getA1());
        EXPECT_EQ(a[i].getA2(), b[i].getA2());
        EXPECT_EQ(a[i].getB0(), b[i].getB0());
    }
}

// Exposes the analog prototype to check that a new cutoff reuses it and a new order does not.
struct PeekLowPass : Butterworth::LowPass<50> {
    const LayoutBase& analog() const { return analogProto; }
};

TEST(Butterworth, NewCutoffReusesThePrototype) {
    PeekLowPass f;
    f.setup(6, 48000, 1000);
    const complex_t pole = f.analog()[0].poles.first;
    // The object behind the const reference is not const, so writing through the cast is defined.
    // A new design would overwrite the value, so finding it again shows that none ran.
    const_cast<PoleZeroPair&>(f.analog()[0]).poles.first = complex_t(-7, 0);  // a marker
    f.setup(6, 48000, 2000);
    EXPECT_EQ(f.analog()[0].poles.first, complex_t(-7, 0));
    f.setup(7, 48000, 2000);
    EXPECT_NE(f.analog()[0].poles.first, complex_t(-7, 0));
    // The prototype for order 7 has replaced the one for order 6, so going back designs it anew
    // and must give the first pole bit for bit.
    f.setup(6, 48000, 2000);
    EXPECT_EQ(f.analog()[0].poles.first, pole);
}

TEST(Butterworth, DesignsNamesKindsAndSlots) {
    struct Case {
        std::unique_ptr<Filter> filter;
        const char* name;
        Kind kind;
        int slots;
    } cases[] = {
        {designs::make<Butterworth::Design::LowPass<50>>(), "Butterworth Low Pass", Kind::LowPass,
         3},
        {designs::make<Butterworth::Design::HighPass<50>>(), "Butterworth High Pass",
         Kind::HighPass, 3},
        {designs::make<Butterworth::Design::BandPass<50>>(), "Butterworth Band Pass",
         Kind::HighPass, 4},
        {designs::make<Butterworth::Design::BandStop<50>>(), "Butterworth Band Stop",
         Kind::HighPass, 4},
        {designs::make<Butterworth::Design::LowShelf<50>>(), "Butterworth Low Shelf",
         Kind::LowShelf, 4},
        {designs::make<Butterworth::Design::HighShelf<50>>(), "Butterworth High Shelf",
         Kind::HighShelf, 4},
        {designs::make<Butterworth::Design::BandShelf<50>>(), "Butterworth Band Shelf",
         Kind::BandShelf, 5},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.filter->getName(), c.name);
        EXPECT_EQ(c.filter->getKind(), c.kind);
        EXPECT_EQ(c.filter->getNumParams(), c.slots);
        // Slot 0 is the sample rate and slot 1 the order; bandwidth and gain, where a design has
        // them, follow the frequency in slot 2.
        const ParamInfo order = c.filter->getParamInfo(1);
        EXPECT_EQ(order.getId(), ParamID::Order);
        EXPECT_EQ(order.getMaxValue(), 50);
        EXPECT_EQ(order.getDefaultValue(), 2);
        EXPECT_EQ(c.filter->getParamInfo(2).getId(), ParamID::Frequency);
        EXPECT_EQ(c.filter->findParamId(static_cast<int>(ParamID::Q)), -1);
        EXPECT_THROW(c.filter->getParamInfo(c.slots), std::logic_error);
        c.filter->setParams(c.filter->getDefaultParams());
        EXPECT_FALSE(c.filter->getPoleZeros().empty());
    }
    auto band = designs::make<Butterworth::Design::BandPass<50>>();
    EXPECT_EQ(band->findParamId(static_cast<int>(ParamID::Frequency)), 2);
    EXPECT_EQ(band->getParamInfo(3).getId(), ParamID::BandwidthHz);
    const Params defaults = designs::make<Butterworth::Design::BandShelf<50>>()->getDefaultParams();
    // Slots past the band shelf's five stay 0. The loop reads maxParameters entries from this
    // list, so the list must grow with that constant.
    const double expected[] = {44100, 2, 2000, 1720, -6, 0, 0, 0};
    for (int i = 0; i < maxParameters; ++i) EXPECT_EQ(defaults[i], expected[i]);
}

TEST(Butterworth, OrderSlotIsTruncated) {
    auto f = designs::make<Butterworth::Design::LowPass<50>>();
    Params p = f->getDefaultParams();
    p[1] = 2.9;
    f->setParams(p);
    // 2.9 becomes order 2, one conjugate pair; rounding to 3 would give two entries.
    EXPECT_EQ(f->getPoleZeros().size(), 1u);
}

// Orders outside 0 to 50, negative or non-finite, are refused before anything is written and
// the filter keeps its design; order 0 passes samples through with response 1.
TEST(Butterworth, OrderRange) {
    auto f = designs::make<Butterworth::Design::BandPass<50>>();
    Params p = f->getDefaultParams();
    p[1] = 6;
    f->setParams(p);
    const complex_t before = f->response(0.04);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {51.0, 1e9, -1.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        Params q = p;
        q[1] = bad;
        EXPECT_THROW(f->setParams(q), std::invalid_argument) << bad;
        EXPECT_THROW(f->setParam(1, bad), std::invalid_argument) << bad;
        // Both the stored parameter and the coefficients must survive: a value stored before the
        // check would leave getParam() at odds with the design still in use.
        EXPECT_EQ(f->getParam(1), 6);
        EXPECT_EQ(f->response(0.04), before);
    }
    try {
        f->setParam(1, 60);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "filter order out of range: must be 0 to 50");
    }
    // The limit follows the template argument, so order 5 is refused here although the larger
    // filters accept it.
    Butterworth::LowPass<4> small;
    EXPECT_THROW(small.setup(5, 48000, 1000), std::invalid_argument);

    // Order 0 leaves no stages, so the samples below come back exactly, without even the 1e-8
    // offset.
    f->setParam(1, 0);
    EXPECT_EQ(f->response(0.1), complex_t(1, 0));
    std::vector<double> data = {0.5, -1.0, 2.0};
    double* channel = data.data();
    // process() takes an array of channel pointers, so a single channel is passed as the address
    // of its pointer.
    f->process(3, &channel);
    EXPECT_EQ(data, (std::vector<double>{0.5, -1.0, 2.0}));
}
