#include "api/tessel/rounding_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/tessel/design_inputs.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;
using Coefficients = Dsp::BiquadBase::Coefficients;

namespace {

std::vector<Coefficients> sectionsOf(FamilyType family, FilterType type, int order, double f,
                                     double bandwidth = 0) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(1);
    p->Order(order);
    p->Frequency(f);
    if (bandwidth > 0) p->BandwidthHz(bandwidth);
    std::vector<Coefficients> out;
    for (const Section& s : FilterFactoryNet::CreateFilter(family, type, p).GetSections())
        out.push_back({s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0});
    return out;
}

// Direct Form II of the sections from `first` on, fed one impulse: the sum of the squares of
// each section's recursive value w and of each section's output, to `length` samples.
struct Energies {
    std::vector<double> state, output;
};

Energies impulseEnergies(const std::vector<Coefficients>& s, std::size_t first, int length) {
    const std::size_t n = s.size();
    std::vector<double> w1(n), w2(n);
    Energies e{std::vector<double>(n), std::vector<double>(n)};
    for (int t = 0; t < length; ++t) {
        double u = t == 0 ? 1 : 0;
        for (std::size_t k = first; k < n; ++k) {
            const double w = u - s[k].a1 * w1[k] - s[k].a2 * w2[k];
            const double y = s[k].b0 * w + s[k].b1 * w1[k] + s[k].b2 * w2[k];
            w2[k] = w1[k];
            w1[k] = w;
            e.state[k] += w * w;
            e.output[k] += y * y;
            u = y;
        }
    }
    return e;
}

}  // namespace

// The prediction's variances, solved from the stationary covariances, against the same sums
// over long impulse responses of designs whose responses decay within them.
TEST(RoundingNoise, EqualsTheImpulseResponseSums) {
    const std::vector<std::vector<Coefficients>> designs = {
        sectionsOf(FamilyType::Butterworth, FilterType::LowPass, 6, 0.05),
        sectionsOf(FamilyType::ChebyshevI, FilterType::HighPass, 5, 0.2),
        sectionsOf(FamilyType::Elliptic, FilterType::BandPass, 4, 0.1, 0.05),
        sectionsOf(FamilyType::Legendre, FilterType::BandStop, 7, 0.3, 0.1),
        sectionsOf(FamilyType::Bessel, FilterType::LowPass, 1, 0.01)};
    for (const auto& s : designs) {
        const std::size_t n = s.size();
        constexpr int length = 200000;
        const Energies fromInput = impulseEnergies(s, 0, length);
        double noise = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double gain =
                k == 0 ? fromInput.output[n - 1] : impulseEnergies(s, k, length).output[n - 1];
            const double after = k + 1 == n ? 1.0 : impulseEnergies(s, k + 1, length).output[n - 1];
            noise += fromInput.state[k] * gain + fromInput.output[k] * after;
        }
        const double expectedDb = 10 * std::log10(noise) - 20 * 53 * std::log10(2.0);
        EXPECT_NEAR(predictedRoundingNoiseDb(s), expectedDb, 1e-9) << n << " sections";
    }
}

namespace {

// The handle's output for a full-scale white signal against the same sections run in 128-bit
// arithmetic (Direct Form II, as the handle runs them): the RMS of the difference.
double rmsErrorAgainstQuad(FilterNet& handle) {
    const std::vector<Section> sections = handle.GetSections();
    std::mt19937 noise(17);
    std::uniform_real_distribution<double> fullScale(-1, 1);
    std::vector<double> x(6000);
    for (double& v : x) v = fullScale(noise);
    std::vector<double> y = x;
    handle.Process(y);
    std::vector<__float128> w1(sections.size()), w2(sections.size());
    double sum = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        __float128 v = x[t];
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const Section& s = sections[k];
            const __float128 a0 = s.a0;
            const __float128 w = v - (s.a1 / a0) * w1[k] - (s.a2 / a0) * w2[k];
            v = (s.b0 / a0) * w + (s.b1 / a0) * w1[k] + (s.b2 / a0) * w2[k];
            w2[k] = w1[k];
            w1[k] = w;
        }
        const double d = static_cast<double>(v - static_cast<__float128>(y[t]));
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

// High-order elliptic designs with narrow transitions put out rounding noise in double: refused,
// naming the order and the transition; their neighbours with a wider transition (or a lower
// order) are accepted and run within 1e-6 (RMS, of a full-scale input) of the 128-bit run.
TEST(RoundingNoise, GuardRefusesWhatDoubleCannotRun) {
    struct Case {
        FilterType type;
        int order;
        double rolloff;
        bool accepted;
    } cases[] = {
        {FilterType::LowPass, 16, -12, false}, {FilterType::LowPass, 16, -10, true},
        {FilterType::LowPass, 21, -10, false}, {FilterType::LowPass, 21, -8, true},
        {FilterType::LowPass, 26, -8, false},  {FilterType::LowPass, 26, -4, true},
        {FilterType::LowPass, 37, -4, false},  {FilterType::LowPass, 37, 0, true},
        {FilterType::LowPass, 44, -4, false},  {FilterType::LowPass, 44, 0, true},
        {FilterType::LowPass, 50, 4, false},   {FilterType::HighPass, 30, -8, false},
        {FilterType::HighPass, 30, -2, true},  {FilterType::BandPass, 24, -10, false},
        {FilterType::BandPass, 12, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " order " << c.order
                                        << " rolloff " << c.rolloff);
        auto p = std::make_shared<ParamsNet>();
        p->SampleRate(48000);
        p->Order(c.order);
        p->Frequency(4000);
        p->BandwidthHz(2000);
        p->RippleDb(0.5);
        p->Rolloff(c.rolloff);
        try {
            FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, c.type, p);
            EXPECT_TRUE(c.accepted);
            EXPECT_LE(rmsErrorAgainstQuad(h), 1e-6);
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            const std::string message = e.what();
            EXPECT_NE(message.find("would put out rounding noise at "), std::string::npos);
            EXPECT_NE(message.find("double precision cannot run order " + std::to_string(c.order) +
                                   " with this transition ("),
                      std::string::npos);
            EXPECT_NE(message.find("Rolloff " + formatNumber(c.rolloff) +
                                   "); lower the order, or widen the transition"),
                      std::string::npos);
        }
    }
}
