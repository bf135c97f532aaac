/*
 * Checks the RBJ biquad sections at three levels: raw coefficients, frequency response, and the
 * Filter objects wrapped around the designs. The coefficient tests call setup() and read the
 * values back through the getters, comparing them with quoted numbers and then with a reference
 * table. The response tests call setup() and evaluate the gain where the design fixes it exactly,
 * so they need no table. The last test goes through the Filter interface instead, where parameters
 * arrive by slot. Tests share no state; a section must be set up before it is read, and a later
 * setup() replaces the earlier design.
 */
#include "core/design/rbj.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "core/filter.h"
#include "reference.h"

using namespace Dsp;

namespace {

// response() takes cycles per sample, so 2000 Hz at 44100 Hz becomes about 0.04535 and fs / 2
// becomes 0.5.
double magnitude(const BiquadBase& b, double frequency, double sampleRate) {
    return std::abs(b.response(frequency / sampleRate));
}
// Amplitude decibels: a gain of 2 gives about 6.02. Zero gives minus infinity, so the checks for
// exact nulls compare linear magnitudes instead.
double db(double linear) { return 20 * std::log10(linear); }

}  // namespace

TEST(RBJ, LowPassRawCoefficients) {
    RBJ::LowPass f;
    f.setup(44100, 2000, 1);
    // Quoted values; the getters multiply back by a0, which may cost an ulp or two.
    EXPECT_EQ(f.getA0(), 1.1405555566658274);
    // Tolerances are two steps of double spacing at the value's size: 2.2e-16 applies from 1 to 2,
    // 1.1e-16 from 0.5 to 1, and 3.5e-18 near 0.0202.
    EXPECT_NEAR(f.getA1(), -1.9193504546709936, 2 * 2.2e-16 * 1.92);
    EXPECT_NEAR(f.getA2(), 0.8594444433341726, 2 * 1.1e-16);
    EXPECT_NEAR(f.getB0(), 0.02016238633225159, 2 * 3.5e-18);
    EXPECT_NEAR(f.getB1(), 0.04032477266450318, 2 * 6.9e-18);
    EXPECT_NEAR(f.getB2(), 0.02016238633225159, 2 * 3.5e-18);
}

// Each row of the cookbook table, computed at 50 digits from the same double inputs.
TEST(RBJ, AgreesWithReferenceCoefficients) {
    const auto rows = reference::readTable("rbj_coefficients.tsv");
    // Stops the test here, because with an empty table the loop below would pass without comparing
    // anything.
    ASSERT_EQ(rows.size(), 60u);
    for (const auto& r : rows) {
        const std::string design = r.str("design");
        // One column serves as the last setup argument of every design except the low and high
        // shelves, which take the slope instead.
        const double fs = r.num("fs"), f = r.num("freq"), q = r.num("q_or_bw");
        const double gain = r.num("gain_db"), slope = r.num("slope");
        // The section is taken by value, so no row inherits state from another. The returned order
        // a0, a1, a2, b0, b1, b2 must match that of `want`.
        auto raw = [](auto section, auto... args) {
            section.setup(args...);
            return std::array<double, 6>{section.getA0(), section.getA1(), section.getA2(),
                                         section.getB0(), section.getB1(), section.getB2()};
        };
        // The zeros are never compared: an unknown design name reaches FAIL(), which returns from
        // the test.
        std::array<double, 6> got{};
        if (design == "lowpass")
            got = raw(RBJ::LowPass(), fs, f, q);
        else if (design == "highpass")
            got = raw(RBJ::HighPass(), fs, f, q);
        else if (design == "bandpass1")
            got = raw(RBJ::BandPass1(), fs, f, q);
        else if (design == "bandpass2")
            got = raw(RBJ::BandPass2(), fs, f, q);
        else if (design == "bandstop")
            got = raw(RBJ::BandStop(), fs, f, q);
        else if (design == "lowshelf")
            got = raw(RBJ::LowShelf(), fs, f, gain, slope);
        else if (design == "highshelf")
            got = raw(RBJ::HighShelf(), fs, f, gain, slope);
        else if (design == "bandshelf")
            got = raw(RBJ::BandShelf(), fs, f, gain, q);
        else if (design == "allpass")
            got = raw(RBJ::AllPass(), fs, f, q);
        else
            FAIL() << design;
        const double want[] = {r.num("a0"), r.num("a1"), r.num("a2"),
                               r.num("b0"), r.num("b1"), r.num("b2")};
        // The error is measured against the row's largest coefficient, not each one's own size.
        // With a largest value of 2, all six may differ by 2e-14, so a tiny b0 is not held to its
        // own last digits.
        double scale = 0;
        for (double w : want) scale = std::max(scale, std::fabs(w));
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-14 * scale)
                << design << " fs " << fs << " f " << f << " #" << i;
    }
}

TEST(RBJ, GainsAtTheirCharacteristicFrequencies) {
    const double fs = 44100, f = 2000;
    RBJ::LowPass lp;
    // The gain at f equals Q, so 2.5 tells it apart from the unity gain at 0 Hz.
    lp.setup(fs, f, 2.5);
    EXPECT_NEAR(magnitude(lp, 0, fs), 1, 1e-12);
    EXPECT_NEAR(magnitude(lp, f, fs), 2.5, 1e-12);
    EXPECT_NEAR(magnitude(lp, fs / 2, fs), 0, 1e-12);
    RBJ::HighPass hp;
    hp.setup(fs, f, 2.5);
    EXPECT_NEAR(magnitude(hp, 0, fs), 0, 1e-12);
    EXPECT_NEAR(magnitude(hp, f, fs), 2.5, 1e-12);
    EXPECT_NEAR(magnitude(hp, fs / 2, fs), 1, 1e-12);
    RBJ::BandPass1 bp1;
    // The two band passes differ in peak gain: with the same argument 2, the first reaches 2 at f
    // and the second reaches 1.
    bp1.setup(fs, f, 2);
    EXPECT_NEAR(magnitude(bp1, f, fs), 2, 1e-12);
    EXPECT_NEAR(magnitude(bp1, 0, fs), 0, 1e-12);
    RBJ::BandPass2 bp2;
    bp2.setup(fs, f, 2);
    EXPECT_NEAR(magnitude(bp2, f, fs), 1, 1e-12);
    RBJ::BandStop bs;
    bs.setup(fs, f, 2);
    EXPECT_NEAR(magnitude(bs, f, fs), 0, 1e-12);
    EXPECT_NEAR(magnitude(bs, 0, fs), 1, 1e-12);
    RBJ::AllPass ap;
    ap.setup(fs, f, 0.7);
    for (double probe : {0.0, 100.0, 2000.0, 9000.0, 22050.0})
        EXPECT_NEAR(magnitude(ap, probe, fs), 1, 1e-12);
    // The phase at f is half a turn, where rounding may yield either +pi or -pi, hence the
    // absolute value.
    EXPECT_NEAR(std::fabs(std::arg(ap.response(f / fs))), std::numbers::pi, 1e-12);

    RBJ::LowShelf ls;
    // At f a shelf has half its gain in decibels, so 12 dB gives 6 there.
    ls.setup(fs, f, 12, 1);
    EXPECT_NEAR(db(magnitude(ls, 0, fs)), 12, 1e-10);
    EXPECT_NEAR(db(magnitude(ls, f, fs)), 6, 1e-10);
    EXPECT_NEAR(db(magnitude(ls, fs / 2, fs)), 0, 1e-10);
    RBJ::HighShelf hs;
    hs.setup(fs, f, 12, 1);
    EXPECT_NEAR(db(magnitude(hs, 0, fs)), 0, 1e-10);
    EXPECT_NEAR(db(magnitude(hs, f, fs)), 6, 1e-10);
    EXPECT_NEAR(db(magnitude(hs, fs / 2, fs)), 12, 1e-10);
    RBJ::BandShelf bsh;
    bsh.setup(fs, f, -6, 1);
    EXPECT_NEAR(db(magnitude(bsh, f, fs)), -6, 1e-10);
    EXPECT_NEAR(db(magnitude(bsh, 0, fs)), 0, 1e-10);
    EXPECT_NEAR(db(magnitude(bsh, fs / 2, fs)), 0, 1e-10);
    // A gain of 0 dB must leave a flat response, whatever the previous setup was.
    ls.setup(fs, f, 0, 1);
    hs.setup(fs, f, 0, 1);
    bsh.setup(fs, f, 0, 1);
    for (const Biquad* flat : {static_cast<const Biquad*>(&ls), static_cast<const Biquad*>(&hs),
                               static_cast<const Biquad*>(&bsh)})
        for (double probe : {0.0, 500.0, 2000.0, 15000.0})
            EXPECT_NEAR(magnitude(*flat, probe, fs), 1, 1e-12);
}

TEST(RBJ, DesignsNamesKindsAndSlots) {
    struct Case {
        std::unique_ptr<Filter> filter;
        const char* name;
        Kind kind;
        int slots;
    };
    // Only the argument's type is used. The stated return type converts the pointer to the base
    // class, so all designs fit in one table.
    auto make = [](auto design) -> std::unique_ptr<Filter> {
        return std::make_unique<FilterDesign<decltype(design), 1, DirectFormII>>();
    };
    // Three slots are sample rate, frequency and Q or bandwidth; the shelves add a gain.
    Case cases[] = {
        {make(RBJ::Design::LowPass()), "RBJ Low Pass", Kind::LowPass, 3},
        {make(RBJ::Design::HighPass()), "RBJ High Pass", Kind::HighPass, 3},
        {make(RBJ::Design::BandPass1()), "RBJ Band Pass 1", Kind::BandPass, 3},
        {make(RBJ::Design::BandPass2()), "RBJ Band Pass 2", Kind::BandPass, 3},
        {make(RBJ::Design::BandStop()), "RBJ Band Stop", Kind::BandStop, 3},
        {make(RBJ::Design::LowShelf()), "RBJ Low Shelf", Kind::LowShelf, 4},
        {make(RBJ::Design::HighShelf()), "RBJ High Shelf", Kind::HighShelf, 4},
        {make(RBJ::Design::BandShelf()), "RBJ Band Shelf", Kind::BandShelf, 4},
        {make(RBJ::Design::AllPass()), "RBJ All Pass", Kind::Other, 3},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.filter->getName(), c.name);
        EXPECT_EQ(c.filter->getKind(), c.kind);
        EXPECT_EQ(c.filter->getNumParams(), c.slots);
        EXPECT_EQ(c.filter->getParamInfo(0).getId(), ParamID::SampleRate);
        EXPECT_EQ(c.filter->getParamInfo(1).getId(), ParamID::Frequency);
        // Valid slots run from 0 to slots - 1: index 3 throws for the low pass but is the low
        // shelf's last slot.
        EXPECT_THROW(c.filter->getParamInfo(c.slots), std::logic_error);
        // Designed with the defaults: 44100 Hz, 2000 Hz, Q 1, bandwidth 1, -6 dB, slope 1.
        c.filter->setParams(c.filter->getDefaultParams());
        // 0.1 cycles per sample is 4410 Hz at the default rate. This catches a NaN or infinite
        // design, not a wrong gain.
        EXPECT_TRUE(std::isfinite(std::abs(c.filter->response(0.1)))) << c.name;
    }
}
