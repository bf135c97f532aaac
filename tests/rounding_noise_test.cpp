#include "api/tessel/design/rounding_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/design_table.h"
#include "api/tessel/design/designer.h"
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
// arithmetic (Direct Form II, as the handle runs them): the RMS and the peak of the difference.
struct ErrorAgainstQuad {
    double rms, peak;
};

ErrorAgainstQuad errorAgainstQuad(FilterNet& handle) {
    const std::vector<Section> sections = handle.GetSections();
    std::mt19937 noise(17);
    std::uniform_real_distribution<double> fullScale(-1, 1);
    std::vector<double> x(6000);
    for (double& v : x) v = fullScale(noise);
    std::vector<double> y = x;
    handle.Process(y);
    std::vector<__float128> w1(sections.size()), w2(sections.size());
    double sum = 0, peak = 0;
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
        peak = std::max(peak, std::fabs(d));
    }
    return {std::sqrt(sum / static_cast<double>(x.size())), peak};
}

struct HighOrder {
    FamilyType family;
    FilterType type;
    int order;
    double frequency, rippleDb, rolloff;  // rolloff NaN: not set
};

FilterNet designOf(const HighOrder& d) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(d.order);
    p->Frequency(d.frequency);
    p->BandwidthHz(2000);
    p->RippleDb(d.rippleDb);
    if (!std::isnan(d.rolloff)) p->Rolloff(d.rolloff);
    return FilterFactoryNet::CreateFilter(d.family, d.type, p);
}

}  // namespace

// Designs whose rounding noise in double is predicted at 100 dB below full scale and more are
// accepted (they were refused above -120 dB), report their prediction, and run within 1e-4 of
// the 128-bit run of their sections; the prediction bounds the RMS error.
TEST(RoundingNoise, HighOrderDesignsRunWithinTheirPrediction) {
    const struct {
        HighOrder design;
        double predictedDb;
    } cases[] = {
        {{FamilyType::ChebyshevI, FilterType::LowPass, 50, 6000, 0.5, NAN}, -101.8},
        {{FamilyType::ChebyshevI, FilterType::HighPass, 40, 960, 3, NAN}, -116.7},
        {{FamilyType::Elliptic, FilterType::LowPass, 50, 9600, 1, 0}, -96.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.design.family) << " order "
                                        << c.design.order << " at " << c.design.frequency);
        FilterNet h = designOf(c.design);
        const double predicted = h.PredictedRoundingNoiseDb();
        EXPECT_NEAR(predicted, c.predictedDb, 0.05);
        const ErrorAgainstQuad e = errorAgainstQuad(h);
        EXPECT_LE(e.peak, 1e-4);
        EXPECT_LE(20 * std::log10(e.rms), predicted);
    }
}

// The guard refuses exactly the designs predicted above -60 dB of full scale, with a message
// naming the level, the order and the transition: the ones on each side of the threshold, and
// the elliptic designs with narrow transitions whose output was many times the exact one.
// Those accepted run within their prediction (and so within 0.1%) of the 128-bit run.
TEST(RoundingNoise, GuardRefusesAboveMinus60Db) {
    using F = FamilyType;
    using T = FilterType;
    const struct {
        HighOrder design;
        double predictedDb;  // rounded to 0.1 dB in the message of a refusal
    } cases[] = {
        {{F::Elliptic, T::LowPass, 26, 4000, 0.5, -8.08}, -60.468},
        {{F::Elliptic, T::LowPass, 26, 4000, 0.5, -8.09}, -60.202},
        {{F::Elliptic, T::LowPass, 26, 4000, 0.5, -8.1}, -59.9},
        {{F::Elliptic, T::BandPass, 20, 4000, 0.5, -10.75}, -61.68},
        {{F::Elliptic, T::BandPass, 20, 4000, 0.5, -11}, -56.2},
        {{F::ChebyshevI, T::LowPass, 50, 60, 0.5, NAN}, -61.29},
        {{F::ChebyshevI, T::LowPass, 50, 50, 0.5, NAN}, -59.6},
        {{F::Elliptic, T::LowPass, 20, 4000, 0.5, -16}, 45.8},
        {{F::Elliptic, T::LowPass, 50, 4000, 0.5, -10}, 301.5},
        {{F::Elliptic, T::HighPass, 30, 4000, 0.5, -8}, -9.8},
        {{F::Elliptic, T::BandPass, 30, 4000, 0.5, -10}, 49.9},
    };
    for (const auto& c : cases) {
        const HighOrder& d = c.design;
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(d.family) << " type " << static_cast<int>(d.type)
                     << " order " << d.order << " at " << d.frequency << " rolloff " << d.rolloff);
        const bool accepted = c.predictedDb <= -60;
        try {
            FilterNet h = designOf(d);
            EXPECT_TRUE(accepted);
            EXPECT_NEAR(h.PredictedRoundingNoiseDb(), c.predictedDb, 0.001);
            EXPECT_LE(20 * std::log10(errorAgainstQuad(h).rms), c.predictedDb);
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            EXPECT_FALSE(accepted) << e.what();
            const std::string message = e.what();
            EXPECT_NE(
                message.find("would put out rounding noise at " + formatNumber(c.predictedDb) +
                             " dB of full scale (above -60 dB, output wrong by more than "
                             "0.1%): double precision cannot run order " +
                             std::to_string(d.order) + " with this transition ("),
                std::string::npos)
                << message;
            if (!std::isnan(d.rolloff)) {
                EXPECT_NE(message.find("Rolloff " + formatNumber(d.rolloff) +
                                       "); lower the order, or widen the transition"),
                          std::string::npos);
            }
        }
    }
}

// A handle over given sections reports the same prediction, past the 50 sections of the
// largest design too (against the impulse-response sums), and +infinity for a pole outside
// the unit circle.
TEST(RoundingNoise, HandleOverSectionsReportsItsPrediction) {
    std::vector<Coefficients> cascade;
    for (int k = 0; k < 60; ++k)
        cascade.push_back({0.5, 0.2 * (k % 3), 0.1, -0.3 + 0.01 * k, 0.2 - 0.005 * k});
    std::vector<Section> sections;
    for (const Coefficients& c : cascade) sections.push_back({c.b0, c.b1, c.b2, 1, c.a1, c.a2});
    const FilterNet h = FilterFactoryNet::CreateFromSections(sections);
    constexpr int length = 400;
    const std::size_t n = cascade.size();
    const Energies fromInput = impulseEnergies(cascade, 0, length);
    double noise = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double gain = impulseEnergies(cascade, k, length).output[n - 1];
        const double after =
            k + 1 == n ? 1.0 : impulseEnergies(cascade, k + 1, length).output[n - 1];
        noise += fromInput.state[k] * gain + fromInput.output[k] * after;
    }
    EXPECT_NEAR(h.PredictedRoundingNoiseDb(), 10 * std::log10(noise) - 20 * 53 * std::log10(2.0),
                1e-9);

    sections[7].a1 = -2.5;  // a real pole beyond z = 2
    EXPECT_EQ(FilterFactoryNet::CreateFromSections(sections).PredictedRoundingNoiseDb(), INFINITY);
}

// The bound the guard settles most designs with agrees with the prediction wherever it speaks:
// over a scan of the pole-based designs as the core makes them (the guard's refusals included),
// every cascade the bound puts at -80 dB or below is predicted there too, so the guard's verdict
// is the prediction's. The benchmark's designs are among those it settles; a zero numerator, and
// gains whose noise would not be a finite positive double, are left to the prediction.
TEST(RoundingNoise, BoundSettlesOnlyWhatThePredictionAccepts) {
    using F = FamilyType;
    using T = FilterType;
    int settled = 0, left = 0;
    for (F family :
         {F::Butterworth, F::ChebyshevI, F::ChebyshevII, F::Elliptic, F::Bessel, F::Legendre})
        for (T type : {T::LowPass, T::HighPass, T::BandPass, T::BandStop})
            for (int order : {1, 2, 3, 4, 8, 12, 16, 25, 50})
                for (double f : {1e-4, 1e-3, 0.01, 0.05, 0.2, 0.4, 0.47, 0.499}) {
                    auto p = std::make_shared<ParamsNet>();
                    p->SampleRate(1);
                    p->Order(order);
                    p->Frequency(f);
                    p->BandwidthHz(std::min(f, 0.5 - f));
                    p->RippleDb(0.5);
                    p->StopDb(48);
                    const DesignEntry& entry = *findDesign(family, type);
                    std::unique_ptr<Dsp::Filter> core = entry.make();
                    try {
                        core->setParams(mergeParams(*core, family, type, *p));
                    } catch (const std::exception&) {
                        continue;  // values the core does not design
                    }
                    std::vector<Coefficients> sections;
                    for (int k = 0; k < core->getNumSections(); ++k)
                        sections.push_back(core->getSection(k).normalized());
                    const double bound = roundingNoiseBound(sections);
                    if (!(bound <= 1e-8)) {
                        ++left;
                        continue;
                    }
                    ++settled;
                    const double predicted = predictedRoundingNoiseDb(sections);
                    EXPECT_GE(10 * std::log10(bound), predicted);
                    EXPECT_LE(predicted, -80)
                        << static_cast<int>(family) << " type " << static_cast<int>(type)
                        << " order " << order << " at " << f;
                }
    EXPECT_GT(settled, 0);
    EXPECT_GT(left, 0);

    for (F family : {F::Butterworth, F::Elliptic}) {
        auto p = std::make_shared<ParamsNet>();
        p->SampleRate(48000);
        p->Order(8);
        p->Frequency(2000);
        if (family == F::Elliptic) {
            p->RippleDb(0.5);
            p->StopDb(48);
        }
        std::vector<Coefficients> sections;
        for (const Section& s : FilterFactoryNet::CreateFilter(family, T::LowPass, p).GetSections())
            sections.push_back({s.b0, s.b1, s.b2, s.a1, s.a2});
        EXPECT_TRUE(roundingNoiseBound(sections) <= 1e-8) << static_cast<int>(family);
    }
    // A section with no numerator: the prediction finds no positive noise and refuses.
    const std::vector<Coefficients> silent = {{0.5, 0.1, 0, -0.5, 0.1}, {0, 0, 0, 0.2, 0.1}};
    EXPECT_FALSE(roundingNoiseBound(silent) <= 1e-8);
    EXPECT_EQ(predictedRoundingNoiseDb(silent), INFINITY);
}
