// Designing from requirements: orders against scipy's order functions, the measured response of
// every returned design against its requirements, and the refused requirements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reference.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

// The measured response may miss a limit by the designs' numerical accuracy.
constexpr double toleranceDb = 1e-6;

struct Bands {
    // The two extremes start at the infinities that any measured value replaces: the largest loss
    // is sought in the pass band and the smallest in the stop band.
    double worstPassLossDb = -INFINITY;
    double worstStopAttenuationDb = INFINITY;
};

// Loss over each band on an even grid, refined geometrically towards every band edge.
Bands measure(const FilterNet& f, const Requirements& r) {
    // Bands that reach the top of the spectrum end at half the sample rate, the highest frequency
    // a digital filter distinguishes.
    const double nyquist = r.sampleRate / 2;
    using Span = std::pair<double, double>;
    std::vector<Span> pass, stop;
    // Low and high passes read only element 0 of passHz and stopHz; the band types read both, and
    // the band on the outside splits into two spans.
    switch (r.filterType) {
        case FilterType::LowPass:
            pass = {{0, r.passHz[0]}};
            stop = {{r.stopHz[0], nyquist}};
            break;
        case FilterType::HighPass:
            pass = {{r.passHz[0], nyquist}};
            stop = {{0, r.stopHz[0]}};
            break;
        case FilterType::BandPass:
            pass = {{r.passHz[0], r.passHz[1]}};
            stop = {{0, r.stopHz[0]}, {r.stopHz[1], nyquist}};
            break;
        // Serves the band stop, the last of the four types that requirements can describe.
        default:
            pass = {{0, r.passHz[0]}, {r.passHz[1], nyquist}};
            stop = {{r.stopHz[0], r.stopHz[1]}};
            break;
    }
    // Loss is the negated gain in decibels: a magnitude of 0.01 is a loss of 40 dB, and an exact
    // zero gives plus infinity, which does not disturb the minimum over a stop band.
    auto loss = [&](double hz) {
        return -20 * std::log10(std::abs(f.GetFrequencyResponse(hz / r.sampleRate)));
    };
    auto visit = [&](const Span& s, const std::function<void(double)>& use) {
        // 3001 evenly spaced points, both edges included, because a monotonic response has its
        // worst value exactly at an edge.
        const int n = 3000;
        for (int i = 0; i <= n; ++i) use(s.first + (s.second - s.first) * i / n);
        for (int i = 1; i <= 100; ++i) {
            // The distance from the edges shrinks from 0.85 of the span at i = 1 to 1e-7 of it at
            // i = 100. For a 1000 Hz span that is 851 Hz down to 0.0001 Hz, so extremes crowded
            // against a steep transition are not stepped over.
            const double d = (s.second - s.first) * std::pow(1e-7, i / 100.0);
            use(s.first + d);
            use(s.second - d);
        }
    };
    Bands b;
    // The spans of a split band share one result, so the worse of the two decides.
    for (const Span& s : pass)
        visit(s, [&](double hz) { b.worstPassLossDb = std::max(b.worstPassLossDb, loss(hz)); });
    for (const Span& s : stop)
        visit(s, [&](double hz) {
            b.worstStopAttenuationDb = std::min(b.worstStopAttenuationDb, loss(hz));
        });
    return b;
}

bool meets(const Bands& b, const Requirements& r) {
    // The tolerance widens both limits: with 3 dB and 40 dB, a loss of up to 3.000001 dB and an
    // attenuation from 39.999999 dB are accepted.
    return b.worstPassLossDb <= r.passDb + toleranceDb &&
           b.worstStopAttenuationDb >= r.stopDb - toleranceDb;
}

std::string describe(FamilyType family, const Requirements& r) {
    // Text for the failure trace; family and type appear as their enum numbers.
    return "family " + std::to_string(static_cast<int>(family)) + " type " +
           std::to_string(static_cast<int>(r.filterType)) + " fs " + std::to_string(r.sampleRate) +
           " pass " + std::to_string(r.passHz[0]) + "/" + std::to_string(r.passHz[1]) + " stop " +
           std::to_string(r.stopHz[0]) + "/" + std::to_string(r.stopHz[1]) + " dB " +
           std::to_string(r.passDb) + "/" + std::to_string(r.stopDb);
}

FilterType typeNamed(const std::string& name) {
    static const std::map<std::string, FilterType> types{{"lowpass", FilterType::LowPass},
                                                         {"highpass", FilterType::HighPass},
                                                         {"bandpass", FilterType::BandPass},
                                                         {"bandstop", FilterType::BandStop}};
    // at() throws for a name that is not in the map, so an unknown type in the table fails the
    // test and is not measured as some other type.
    return types.at(name);
}

// A low or high pass of the family at `order` meets the requirements at some Frequency: both
// families are monotonic, so the band edges decide, and a fine scan of the cutoff finds it.
bool someCutoffMeets(FamilyType family, const Requirements& r, int order) {
    // One parameter set is changed in place and a new filter is created from it at each step. No
    // bandwidth is ever set, so only low and high passes can be scanned.
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(r.sampleRate);
    p->Order(order);
    for (int i = 0; i <= 4000; ++i) {
        // Cutoffs run geometrically from half the sample rate down to a ten-thousandth of that,
        // for 48000 Hz from 24000 Hz to 2.4 Hz. Neighbours differ by a factor of 10^-0.001, about
        // 0.23 %, at every frequency.
        p->Frequency(r.sampleRate * 0.5 * std::pow(1e-4, i / 4000.0));
        try {
            const FilterNet f = FilterFactoryNet::CreateFilter(family, r.filterType, p);
            auto loss = [&](double hz) {
                return -20 * std::log10(std::abs(f.GetFrequencyResponse(hz / r.sampleRate)));
            };
            // Two evaluations per cutoff replace a full measurement, and the limits apply here
            // without the tolerance.
            if (loss(r.passHz[0]) <= r.passDb && loss(r.stopHz[0]) >= r.stopDb) return true;
        } catch (const Vexa::ArgumentOutOfRangeError&) {
            // a cutoff this family's parameters cannot express
        }
    }
    // Reached only after all 4001 cutoffs have failed or been refused.
    return false;
}

}  // namespace

// The order equals scipy's (or is lower, the measurement proving it meets the requirements), and
// every returned design meets its requirements. The ripple families keep their levels: Chebyshev I
// and elliptic lose exactly passDb at their ripple, Chebyshev II and elliptic attenuate exactly
// stopDb (the elliptic transition width is the one that gives stopDb at the order found).
TEST(DesignFor, OrdersOfScipyAndMeasuredResponse) {
    // The column is the heading under which the table lists scipy's order for the family; the two
    // flags say which limits the family must hit exactly and not merely satisfy.
    const struct {
        FamilyType family;
        const char* column;
        bool exactPassRipple, exactStopRipple;
    } families[] = {{FamilyType::Butterworth, "butterworth", false, false},
                    {FamilyType::ChebyshevI, "chebyshev1", true, false},
                    {FamilyType::ChebyshevII, "chebyshev2", false, true},
                    {FamilyType::Elliptic, "elliptic", true, true}};
    for (const auto& row : reference::readTable("design_orders.tsv")) {
        // Row values go into the requirements in declaration order: type, sample rate, pass edges,
        // stop edges, then the two levels.
        const Requirements r{
            typeNamed(row.str("type")),     row.num("fs"),      {row.num("p0"), row.num("p1")},
            {row.num("s0"), row.num("s1")}, row.num("pass_db"), row.num("stop_db")};
        for (const auto& f : families) {
            SCOPED_TRACE(describe(f.family, r));
            const auto params = DesignFor(f.family, r);
            const int scipyOrder = static_cast<int>(row.num(f.column));
            // Only an upper bound, because a smaller order is acceptable once the measurement
            // below has shown that it meets the limits.
            EXPECT_LE(params->Order(), scipyOrder);
            const Bands b =
                measure(FilterFactoryNet::CreateFilter(f.family, r.filterType, params), r);
            EXPECT_TRUE(meets(b, r)) << b.worstPassLossDb << " dB loss, "
                                     << b.worstStopAttenuationDb << " dB attenuation";
            // Order 1 has no ripple to show.
            if (params->Order() == 1) continue;
            // meets() already limits the loss from above, so this adds the lower side: a design
            // that wasted ripple by losing much less than passDb would fail.
            if (f.exactPassRipple) {
                EXPECT_NEAR(b.worstPassLossDb, r.passDb, 1e-6);
            }
            if (f.exactStopRipple) {
                // Likewise bounds the attenuation from above. A grid that steps past the top of a
                // stop band ripple reads slightly too much attenuation, and the tolerance has to
                // absorb that.
                EXPECT_NEAR(b.worstStopAttenuationDb, r.stopDb, 1e-3);
            }
        }
    }
}

// Bessel and Legendre: the order found is the smallest, so the same set one order lower fails,
// and for low and high passes no cutoff at all serves one order lower.
TEST(DesignFor, BesselAndLegendreAtTheirSmallestOrder) {
    // The transitions are wide because these families fall off slowly, yet demanding enough that
    // order 1 does not suffice, as the test below requires.
    const Requirements cases[] = {
        {FilterType::LowPass, 48000, {1000, 0}, {4000, 0}, 3, 20},
        {FilterType::LowPass, 48000, {1000, 0}, {10000, 0}, 1, 40},
        {FilterType::LowPass, 44100, {10000, 0}, {20000, 0}, 1, 20},
        {FilterType::HighPass, 48000, {4000, 0}, {500, 0}, 1, 30},
        {FilterType::HighPass, 1000, {100, 0}, {10, 0}, 0.5, 25},
        {FilterType::BandPass, 48000, {2000, 3000}, {500, 12000}, 1, 30},
        {FilterType::BandPass, 8000, {300, 500}, {60, 2500}, 2, 20},
        {FilterType::BandStop, 48000, {500, 12000}, {2000, 3000}, 1, 20},
        {FilterType::BandStop, 1000, {20, 400}, {90, 110}, 0.5, 25},
    };
    for (FamilyType family : {FamilyType::Bessel, FamilyType::Legendre}) {
        for (const Requirements& r : cases) {
            SCOPED_TRACE(describe(family, r));
            const auto params = DesignFor(family, r);
            const Bands found =
                measure(FilterFactoryNet::CreateFilter(family, r.filterType, params), r);
            EXPECT_TRUE(meets(found, r)) << found.worstPassLossDb << " dB loss, "
                                         << found.worstStopAttenuationDb << " dB attenuation";
            // The comparison needs a filter one order lower; order 1 would leave order 0, which
            // filters nothing. The assertion stops the test there.
            ASSERT_GT(params->Order(), 1);
            // Works on a copy, since the order found is read from params again for the scans
            // below.
            auto lower = std::make_shared<ParamsNet>(*params);
            lower->Order(params->Order() - 1);
            // With cutoff and bandwidth unchanged, the lower order must miss at least one of the
            // two limits.
            EXPECT_FALSE(
                meets(measure(FilterFactoryNet::CreateFilter(family, r.filterType, lower), r), r));
            // Band filters are left out because their scan would have to cover centre and
            // bandwidth together.
            if (r.filterType == FilterType::LowPass || r.filterType == FilterType::HighPass) {
                // Shows that the scan is fine enough to find a solution where one exists; without
                // this, the failure expected at the next lower order would prove little.
                EXPECT_TRUE(someCutoffMeets(family, r, params->Order()));
                EXPECT_FALSE(someCutoffMeets(family, r, params->Order() - 1));
            }
        }
    }
}

// The set holds what the family reads, and nothing else.
TEST(DesignFor, SetHoldsTheParametersTheFamilyReads) {
    using PN = ParameterNames;
    // These two objects have to outlive the table below, which refers to them and does not copy
    // them.
    const Requirements lowPass{FilterType::LowPass, 48000, {1000, 0}, {10000, 0}, 1, 40};
    const Requirements bandStop{FilterType::BandStop, 48000, {1000, 5000}, {2000, 3000}, 1, 40};
    // Expected names have to be listed in ascending enum order, since only the returned list is
    // sorted before the comparison.
    const struct {
        FamilyType family;
        const Requirements& r;
        std::vector<PN> names;
    } cases[] = {
        {FamilyType::Butterworth, lowPass, {PN::SampleRate, PN::Frequency, PN::Order}},
        {FamilyType::ChebyshevI, lowPass, {PN::SampleRate, PN::Frequency, PN::Order, PN::RippleDb}},
        {FamilyType::ChebyshevII,
         bandStop,
         {PN::SampleRate, PN::Frequency, PN::BandwidthHz, PN::Order, PN::StopDb}},
        {FamilyType::Elliptic,
         bandStop,
         {PN::SampleRate, PN::Frequency, PN::BandwidthHz, PN::Order, PN::RippleDb, PN::Rolloff}},
        {FamilyType::Bessel, lowPass, {PN::SampleRate, PN::Frequency, PN::Order}},
    };
    for (const auto& c : cases) {
        // The lists are compared whole, so a missing name and a surplus one both fail. The
        // elliptic set, for example, carries Rolloff and no StopDb: its stop level is reached
        // through the transition width.
        auto names = DesignFor(c.family, c.r)->GetContainedParameterNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << static_cast<int>(c.family);
    }
}

TEST(DesignFor, RefusedRequirements) {
    // A valid low pass from which most refused cases differ in one field. Changing the type alone
    // to a high pass already makes it invalid, because 1000 Hz and 2000 Hz are then in the wrong
    // order.
    const Requirements good{FilterType::LowPass, 48000, {1000, 0}, {2000, 0}, 1, 40};
    // Edits a copy, so the cases cannot influence one another.
    auto with = [&](const std::function<void(Requirements&)>& change) {
        Requirements r = good;
        change(r);
        return r;
    };
    // Limits are tested at equality too: stopDb 1 equals passDb, and 24000 Hz is exactly half the
    // sample rate. The order in the Butterworth message can be worked out: 1 dB and 40 dB give
    // ln(9999 / 0.2589) = 10.56, the warped edges 1000 Hz and 1050 Hz have a ratio of 1.05016 with
    // logarithm 0.04894, and 10.56 / (2 * 0.04894) = 107.9 rounds up to 108.
    const struct {
        FamilyType family;
        Requirements r;
        const char* message;
    } cases[] = {
        {FamilyType::RBJ, good,
         "DesignFor designs Butterworth, Chebyshev I, Chebyshev II, elliptic, Bessel and Legendre "
         "filters only"},
        {FamilyType::Butterworth,
         with([](Requirements& r) { r.filterType = FilterType::LowShelf; }),
         "Requirements: filterType must be LowPass, HighPass, BandPass or BandStop"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.sampleRate = 0; }),
         "Requirements: sampleRate 0 Hz is outside the range of finite values above 0"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.passDb = -1; }),
         "Requirements: passDb -1 dB is outside the range of finite values above 0"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.stopDb = 1; }),
         "Requirements: stopDb 1 dB is not a finite value above passDb (1 dB)"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.stopHz[0] = 24000; }),
         "Requirements: stopHz[0] 24000 Hz is outside the range above 0 and below half the sample "
         "rate (24000 Hz)"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.passHz[0] = NAN; }),
         "Requirements: passHz[0] nan Hz is outside the range above 0 and below half the sample "
         "rate (24000 Hz)"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.stopHz[0] = 500; }),
         "Requirements: a low pass needs passHz[0] < stopHz[0] (passHz 1000 Hz, stopHz 500 Hz)"},
        {FamilyType::Butterworth,
         with([](Requirements& r) { r.filterType = FilterType::HighPass; }),
         "Requirements: a high pass needs stopHz[0] < passHz[0] (passHz 1000 Hz, stopHz 2000 Hz)"},
        {FamilyType::Butterworth,
         {FilterType::BandPass, 48000, {1000, 2000}, {1500, 3000}, 1, 40},
         "Requirements: a band pass needs stopHz[0] < passHz[0] < passHz[1] < stopHz[1] (passHz "
         "1000 Hz and 2000 Hz, stopHz 1500 Hz and 3000 Hz)"},
        {FamilyType::Elliptic,
         {FilterType::BandStop, 48000, {1000, 2000}, {1500, 3000}, 1, 40},
         "Requirements: a band stop needs passHz[0] < stopHz[0] < stopHz[1] < passHz[1] (passHz "
         "1000 Hz and 2000 Hz, stopHz 1500 Hz and 3000 Hz)"},
        {FamilyType::Elliptic,
         {FilterType::BandStop, 48000, {1000, 5000}, {2000, 30000}, 1, 40},
         "Requirements: stopHz[1] 30000 Hz is outside the range above 0 and below half the sample "
         "rate (24000 Hz)"},
        {FamilyType::Butterworth, with([](Requirements& r) { r.stopHz[0] = 1050; }),
         // scipy's buttord gives 108
         "These requirements need order 108 of the Butterworth family, above its largest order 50"},
        {FamilyType::Elliptic, with([](Requirements& r) {
             // A transition of 0.001 Hz together with 200 dB is needed to push the elliptic family
             // past order 50, since it has the steepest transition for a given order.
             r.stopHz[0] = 1000.001;
             r.stopDb = 200;
         }),
         // scipy's ellipord gives 81
         "These requirements need order 81 of the elliptic family, above its largest order 50"},
        {FamilyType::ChebyshevI, with([](Requirements& r) { r.stopDb = 5000; }),
         "These requirements need an order of the Chebyshev I family, above its largest order 50"},
        {FamilyType::Bessel, with([](Requirements& r) { r.stopHz[0] = 1200; }),
         "No Bessel filter up to the family's largest order 25 meets these requirements"},
    };
    for (const auto& c : cases) {
        try {
            DesignFor(c.family, c.r);
            // Reached only when nothing was thrown; an exception of another type leaves the loop
            // and fails the test through the framework.
            ADD_FAILURE() << "no error, expected: " << c.message;
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            // The whole text is compared, so rewording a message or changing how its numbers are
            // printed requires an update of the table.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
