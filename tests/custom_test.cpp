/*
 * Tests the one-pole and two-pole custom designs by comparing their responses, poles, zeros and
 * coefficients with values worked out by hand. Two tests set parameters through FilterDesign
 * before reading the response; the last calls setup on the design directly.
 */
#include "core/design/custom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/filter.h"

using namespace Dsp;

TEST(Custom, DefaultsOfBothDesigns) {
    FilterDesign<Custom::Design::TwoPole, 1, DirectFormII> twoPole;
    twoPole.setParams(twoPole.getDefaultParams());
    EXPECT_EQ(twoPole.getName(), "Custom Two-Pole");
    EXPECT_EQ(twoPole.getKind(), Kind::Other);
    EXPECT_EQ(twoPole.getNumParams(), 6);
    for (double f : {0.0, 0.1, 0.25, 0.4, 0.5})  // zeros on the poles: flat -6 dB
        EXPECT_NEAR(std::abs(twoPole.response(f)), 0.5011872336272722, 1e-15);

    FilterDesign<Custom::Design::OnePole, 1, DirectFormII> onePole;
    onePole.setParams(onePole.getDefaultParams());
    EXPECT_EQ(onePole.getName(), "Custom One-Pole");
    EXPECT_EQ(onePole.getNumParams(), 4);
    EXPECT_THROW(onePole.getParamInfo(4), std::logic_error);
    // The -6 dB gain, 0.50119, times (1 + 0.25) / (1 - 0.25) at z = 1, for the zero at -0.25 and
    // the pole at 0.25.
    EXPECT_NEAR(std::abs(onePole.response(0)), 0.8353120560454537, 1e-15);
    const auto pz = onePole.getPoleZeros();
    ASSERT_EQ(pz.size(), 1u);
    EXPECT_EQ(pz[0].poles.first, complex_t(0.25, 0));
    EXPECT_EQ(pz[0].zeros.first, complex_t(-0.25, 0));
}

// With pole and zero both at 0 they cancel, leaving the bare gain: -24 / 20 = -1.2.
TEST(Custom, GainIsConvertedWithDivisorTwenty) {
    FilterDesign<Custom::Design::OnePole, 1, DirectFormII> f;
    Params p = f.getDefaultParams();
    p[1] = -24;
    p[2] = 0;
    p[3] = 0;
    f.setParams(p);
    EXPECT_DOUBLE_EQ(std::abs(f.response(0.2)), std::pow(10, -1.2));
}

TEST(Custom, TwoPoleGeometry) {
    Custom::TwoPole f;
    const double w = 0.3;
    // The zero lies on the unit circle at angle w, so the response vanishes there.
    f.setup(1, 0.98, w, 1, w);
    EXPECT_NEAR(std::abs(f.response(w / (2 * std::numbers::pi))), 0, 1e-12);
    // (1 - 0.5 z^-1)^2 expands to 1 - z^-1 + 0.25 z^-2.
    f.setup(1, 0.5, 0, 1, 1);  // a double real pole
    EXPECT_EQ(f.getA1(), -1.0);
    EXPECT_EQ(f.getA2(), 0.25);
}
