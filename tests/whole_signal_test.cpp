// Whole-signal operations: the steady state for a constant input, and zero-phase filtering.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

std::shared_ptr<ParamsNet> everyParameter() {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Frequency(1000);
    p->Order(4);
    p->BandwidthHz(500);
    p->Q(0.7);
    p->Bandwidth(1);
    p->Gain(6);
    p->Slope(1);
    p->RippleDb(1);
    p->StopDb(40);
    p->Rolloff(0);
    p->PoleRho(0.9);
    p->PoleTheta(0.3);
    p->ZeroRho(0.8);
    p->ZeroTheta(0.5);
    p->PoleReal(0.5);
    p->ZeroReal(-0.5);
    return p;
}

}  // namespace

// From its steady state a filter fed the constant answers the DC gain times it from the first
// sample. The handle's alternating offset adds the response a second handle gives from rest to
// zeros (the filter is linear), which is taken away.
TEST(SteadyState, ConstantInputGivesTheDcGainFromTheFirstSample) {
    const double value = -3.25;
    for (int family = 0; family <= static_cast<int>(FamilyType::Notch); ++family) {
        for (int type = 0; type <= static_cast<int>(FilterType::OnePole); ++type) {
            auto make = [&] {
                return FilterFactoryNet::CreateFilter(static_cast<FamilyType>(family),
                                                      static_cast<FilterType>(type),
                                                      everyParameter());
            };
            FilterNet settled = make();
            if (!settled.HasFilter()) continue;
            SCOPED_TRACE(::testing::Message() << "family " << family << " type " << type);
            FilterNet offsetOnly = make();
            settled.SetSteadyState(value);
            std::vector<double> constant(400, value), zeros(400, 0.0);
            settled.Process(constant);
            offsetOnly.Process(zeros);
            const double expected = settled.GetFrequencyResponse(0).real() * value;
            const double scale = std::abs(expected) + std::abs(value);
            for (std::size_t n = 0; n < constant.size(); ++n)
                ASSERT_NEAR(constant[n] - zeros[n], expected, 1e-12 * scale) << "sample " << n;
        }
    }
}

TEST(SteadyState, RefusedStates) {
    FilterNet none = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowShelf,
                                                    everyParameter());
    FilterNet lowPass = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                       everyParameter());
    const struct {
        FilterNet& filter;
        double value;
        bool invalidOperation;
        const char* message;
    } cases[] = {
        {none, 1.0, true,
         "This filter handle holds no filter: the family does not offer this filter type."},
        {lowPass, NAN, false,
         "SetSteadyState: the value nan has no finite steady state in this filter"},
        {lowPass, INFINITY, false,
         "SetSteadyState: the value inf has no finite steady state in this filter"},
    };
    for (const auto& c : cases) {
        try {
            c.filter.SetSteadyState(c.value);
            ADD_FAILURE() << "no error, expected: " << c.message;
        } catch (const Vexa::InvalidOperationError& e) {
            EXPECT_TRUE(c.invalidOperation);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            EXPECT_FALSE(c.invalidOperation);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Refused, the state is as it was: from rest, zeros in give the offset's response only.
    FilterNet fresh = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                     everyParameter());
    std::vector<double> a(64, 0.0), b(64, 0.0);
    lowPass.Process(a);
    fresh.Process(b);
    EXPECT_EQ(a, b);
}
