// The filter handle as audio and sensor programs use it: float samples, several channels,
// the sections and what they describe, redesign in place, the offset switch, and handles over
// given sections.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "api/tessel/design/design_table.h"
#include "core/engine/biquad.h"
#include "handles.h"
#include "reference.h"
#include "roots.h"
#include "signals.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;
using complex_t = std::complex<double>;

namespace {

FilterNet handleOf(const DesignEntry& e, std::size_t channels = 1,
                   std::shared_ptr<ParamsNet> p = everyParameter()) {
    return FilterFactoryNet::CreateFilter(e.family, e.type, std::move(p), channels);
}

// The product of the section responses, written out here independently of the library.
complex_t productOfSections(const std::vector<Section>& sections, double f) {
    const complex_t z1 = std::polar(1.0, -2 * std::numbers::pi * f), z2 = z1 * z1;
    complex_t h = 1;
    for (const Section& s : sections)
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (s.a0 + s.a1 * z1 + s.a2 * z2);
    return h;
}

}  // namespace

// Float samples are computed in double and rounded once: bit for bit the double path's output
// cast to float, for every design.
TEST(Handle, FloatIsTheDoublePathRoundedOnce) {
    const auto input = randomSignal<float>(2000, 1);
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet viaFloat = handleOf(e), viaDouble = handleOf(e);
        std::vector<float> f = input;
        std::vector<double> d(input.begin(), input.end());
        viaFloat.Process(std::span<float>(f));
        viaDouble.Process(std::span<double>(d));
        std::vector<float> rounded(d.begin(), d.end());
        EXPECT_TRUE(sameBits(f, rounded));
    }
}

TEST(Handle, ChannelsAreBitIdenticalToOneChannelHandles) {
    const DesignEntry* designs[] = {findDesign(FamilyType::Butterworth, FilterType::BandPass),
                                    findDesign(FamilyType::Elliptic, FilterType::LowPass),
                                    findDesign(FamilyType::RBJ, FilterType::HighShelf)};
    for (const DesignEntry* e : designs)
        for (std::size_t channels : {1, 2, 3, 8, 16})
            for (bool interleaved : {false, true}) {
                SCOPED_TRACE(nameOf(*e) + (interleaved ? " interleaved" : " planar"));
                auto make = [e](std::size_t n) { return handleOf(*e, n); };
                auto none = [](FilterNet&, std::size_t) {};
                expectChannelsMatchOneChannelHandles<double>(make, channels, interleaved, none);
                expectChannelsMatchOneChannelHandles<float>(make, channels, interleaved, none);
                expectChannelsMatchOneChannelHandles<std::int32_t>(make, channels, interleaved,
                                                                   none);
            }
}

TEST(Handle, RefusedChannelShapes) {
    const DesignEntry& e = *findDesign(FamilyType::Butterworth, FilterType::LowPass);
    EXPECT_THROW(handleOf(e, 0), Vexa::ArgumentOutOfRangeError);
    // So many channels that the size of their states would wrap around.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 25 + 2;
    EXPECT_THROW(handleOf(e, huge), Vexa::ArgumentOutOfRangeError);
    const Section pass[] = {{1, 0, 0, 1, 0, 0}};
    EXPECT_THROW(FilterFactoryNet::CreateFromSections(pass, huge), Vexa::ArgumentOutOfRangeError);
    FilterNet stereo = handleOf(e, 2);
    std::vector<double> data(6, 1.0);
    double* one[] = {data.data()};
    double* two[] = {data.data(), data.data() + 3};
    double* withNull[] = {data.data(), nullptr};
    try {
        stereo.Process(std::span<double>(data));
        ADD_FAILURE() << "no error";
    } catch (const Vexa::InvalidOperationError& error) {
        EXPECT_STREQ(error.what(),
                     "This filter handle has several channels: use ProcessPlanar or "
                     "ProcessInterleaved.");
    }
    std::vector<float> floats(4, 1.0f);
    EXPECT_THROW(stereo.Process(std::span<float>(floats)), Vexa::InvalidOperationError);
    EXPECT_THROW(stereo.ProcessPlanar(std::span<double* const>(one), 3),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(stereo.ProcessPlanar(std::span<double* const>(withNull), 3),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(stereo.ProcessInterleaved(std::span<double>(data.data(), 5)),
                 Vexa::ArgumentOutOfRangeError);
    // One array for two channels, however far apart in the list: refused, nothing filtered, no
    // state changed.
    FilterNet three = handleOf(e, 3), fresh = handleOf(e, 3);
    std::vector<double> x(9, 1.0), y = x;
    double* repeated[] = {x.data(), x.data() + 3, x.data()};
    EXPECT_THROW(three.ProcessPlanar(std::span<double* const>(repeated), 3),
                 Vexa::ArgumentOutOfRangeError);
    float* sameFloats[] = {floats.data(), floats.data() + 2, floats.data() + 2};
    EXPECT_THROW(three.ProcessPlanar(std::span<float* const>(sameFloats), 2),
                 Vexa::ArgumentOutOfRangeError);
    std::vector<std::int32_t> ints(3, 7);
    std::int32_t* sameInts[] = {ints.data(), ints.data(), ints.data()};
    EXPECT_THROW(three.ProcessPlanar(std::span<std::int32_t* const>(sameInts), 3),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_EQ(x, y);
    EXPECT_EQ(floats, std::vector<float>(4, 1.0f));
    EXPECT_EQ(ints, std::vector<std::int32_t>(3, 7));
    three.ProcessInterleaved(std::span<double>(x));
    fresh.ProcessInterleaved(std::span<double>(y));
    EXPECT_EQ(x, y);
    // Nothing to do: no error, no change.
    stereo.ProcessPlanar(std::span<double* const>(two), 0);
    stereo.ProcessInterleaved(std::span<double>());
    EXPECT_EQ(data, std::vector<double>(6, 1.0));
    EXPECT_EQ(handleOf(e).ChannelCount(), 1u);
    // A handle without a filter refuses every new call the same way as Process.
    FilterNet none = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::OnePole,
                                                    std::make_shared<ParamsNet>(), 2);
    EXPECT_FALSE(none.HasFilter());
    EXPECT_EQ(none.ChannelCount(), 2u);
    EXPECT_THROW(none.ProcessPlanar(std::span<double* const>(two), 3), Vexa::InvalidOperationError);
    EXPECT_THROW(none.ProcessInterleaved(std::span<double>(data)), Vexa::InvalidOperationError);
    EXPECT_THROW(none.GetSections(), Vexa::InvalidOperationError);
    EXPECT_THROW(none.GetPolesZeros(), Vexa::InvalidOperationError);
    EXPECT_THROW(none.GetGroupDelay(0.1), Vexa::InvalidOperationError);
    EXPECT_THROW(none.Redesign(everyParameter()), Vexa::InvalidOperationError);
}

// A NaN or an infinity poisons its own channel until ResetState, whichever path runs the
// channels; the others stay bit for bit what a clean run gives.
TEST(Handle, NonFiniteSamplesPoisonTheirChannelOnly) {
    const DesignEntry& e = *findDesign(FamilyType::Butterworth, FilterType::LowPass);
    for (std::size_t channels : {2u, 5u, 9u}) {
        SCOPED_TRACE(channels);
        FilterNet h = handleOf(e, channels), clean = handleOf(e, channels);
        const std::size_t frames = 64;
        std::vector<double> x = randomSignal<double>(frames * channels, 3), y = x;
        x[10 * channels + 1] = std::nan("");
        x[20 * channels + channels - 1] = std::numeric_limits<double>::infinity();
        h.ProcessInterleaved(std::span<double>(x));
        clean.ProcessInterleaved(std::span<double>(y));
        for (std::size_t n = 0; n < frames; ++n)
            for (std::size_t c = 0; c < channels; ++c) {
                const double v = x[n * channels + c];
                if (c == 1 && n >= 10)
                    EXPECT_TRUE(std::isnan(v)) << n;
                else if (c == channels - 1 && n >= 20)
                    EXPECT_FALSE(std::isfinite(v)) << n;
                else
                    EXPECT_EQ(v, y[n * channels + c]) << n << " " << c;
            }
        std::vector<double> later(16 * channels, 0.5);
        h.ProcessInterleaved(std::span<double>(later));
        EXPECT_TRUE(std::isnan(later[15 * channels + 1]));
        h.ResetState();
        clean.ResetState();
        std::vector<double> a(16 * channels, 0.5), b = a;
        h.ProcessInterleaved(std::span<double>(a));
        clean.ProcessInterleaved(std::span<double>(b));
        EXPECT_EQ(a, b);
    }
}

// The sections are what the handle runs: their product is the design's response.
TEST(Handle, SectionsMultiplyToTheResponse) {
    for (const DesignEntry& e : designTable()) {
        for (int order : {1, 4, 9}) {
            SCOPED_TRACE(nameOf(e) + " order " + std::to_string(order));
            FilterNet h = handleOf(e, 1, everyParameter(order));
            const auto sections = h.GetSections();
            ASSERT_FALSE(sections.empty());
            for (const Section& s : sections) EXPECT_EQ(s.a0, 1.0);
            for (double f : {0.0, 0.004, 0.0625, 0.17, 0.31, 0.5}) {
                const complex_t want = h.GetFrequencyResponse(f);
                const complex_t got = productOfSections(sections, f);
                // Relative 1e-12; at a zero of the response both are rounding noise.
                EXPECT_LE(std::abs(got - want), 1e-12 * std::abs(want) + 1e-13) << f;
            }
        }
    }
}

// Poles, zeros and gain of the low and high passes of the four families scipy designs the same
// way, against scipy's zpk (tests/data/scipy_zpk.py).
TEST(Handle, PolesZerosAndGainAgreeWithScipy) {
    const std::map<std::string, FamilyType> families = {{"butterworth", FamilyType::Butterworth},
                                                        {"chebyshev1", FamilyType::ChebyshevI},
                                                        {"chebyshev2", FamilyType::ChebyshevII},
                                                        {"elliptic", FamilyType::Elliptic}};
    struct Design {
        std::vector<complex_t> poles, zeros;
        double gain = 0;
        reference::Row row;
    };
    std::map<std::string, Design> designs;
    for (const auto& r : reference::readTable("scipy_zpk.tsv")) {
        const std::string key = r.str("family") + " " + r.str("type") + " " + r.str("order") + " " +
                                r.str("fs") + " " + r.str("freq");
        Design& d = designs[key];
        d.row = r;
        const complex_t v(r.num("re"), r.num("im"));
        if (r.str("kind") == "pole") d.poles.push_back(v);
        if (r.str("kind") == "zero") d.zeros.push_back(v);
        if (r.str("kind") == "gain") d.gain = v.real();
    }
    ASSERT_EQ(designs.size(), 48u);
    for (const auto& [key, d] : designs) {
        SCOPED_TRACE(key);
        const reference::Row& r = d.row;
        auto p = std::make_shared<ParamsNet>();
        p->SampleRate(r.num("fs"));
        p->Order(static_cast<int>(r.num("order")));
        p->Frequency(r.num("freq"));
        p->RippleDb(r.num("ripple_db"));
        if (r.str("family") == "elliptic")
            p->Rolloff(r.num("rolloff"));
        else
            p->StopDb(r.num("stop_db"));
        const FilterType type =
            r.str("type") == "lowpass" ? FilterType::LowPass : FilterType::HighPass;
        const PolesZeros pz =
            FilterFactoryNet::CreateFilter(families.at(r.str("family")), type, p).GetPolesZeros();
        // The elliptic prototype comes from a series solution, good to about 1e-7.
        const double tolerance = r.str("family") == "elliptic" ? 1e-6 : 1e-11;
        EXPECT_LE(roots::worstRelativeDistance(pz.poles, d.poles), tolerance);
        EXPECT_LE(roots::worstRelativeDistance(pz.zeros, d.zeros), tolerance);
        EXPECT_NEAR(pz.gain, d.gain, tolerance * std::abs(d.gain));
    }
}

// H(z) = gain prod(z - zeros) / prod(z - poles) is the handle's response.
TEST(Handle, PolesZerosRebuildTheResponse) {
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet h = handleOf(e, 1, everyParameter(5));
        const PolesZeros pz = h.GetPolesZeros();
        for (double f : {0.013, 0.21, 0.44}) {
            const complex_t z = std::polar(1.0, 2 * std::numbers::pi * f);
            complex_t rebuilt = pz.gain;
            for (const complex_t& q : pz.zeros) rebuilt *= z - q;
            for (const complex_t& q : pz.poles) rebuilt /= z - q;
            // Missing zeros (at infinity in z^-1 form) shift by z^-k: compare magnitudes.
            const complex_t want = h.GetFrequencyResponse(f);
            EXPECT_NEAR(std::abs(rebuilt), std::abs(want), 1e-9 * std::max(1.0, std::abs(want)));
        }
    }
}

// Roots whose quadratic formula would overflow or underflow in plain double: the zeros of
// b0 z^2 + b1 z + b2 with known roots.
TEST(Handle, PolesZerosOfExtremeCoefficients) {
    struct Case {
        double b0, b1, b2;
        complex_t roots[2];
    } cases[] = {
        {1.0, 1e300, 1e300, {-1e300, -1.0}},     // b1^2 overflows
        {1e-300, 3e-300, 2e-300, {-2.0, -1.0}},  // b1^2 and 4 b0 b2 underflow
        {1e200, 0.0, 1e200, {{0, 1}, {0, -1}}},  // 4 b0 b2 overflows
        {1e-170, 2e-170, 1e-170, {-1.0, -1.0}},  // a double zero at -1, every product underflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b1);
        const Section s[] = {{c.b0, c.b1, c.b2, 1.0, 0.0, 0.25}};
        const PolesZeros pz = FilterFactoryNet::CreateFromSections(s).GetPolesZeros();
        ASSERT_EQ(pz.zeros.size(), 2u);
        EXPECT_LE(roots::worstRelativeDistance(pz.zeros, {c.roots[0], c.roots[1]}), 1e-15);
    }
}

TEST(Handle, GroupDelayOfOnePoleIsTheClosedForm) {
    for (double pole : {-0.7, 0.3, 0.95}) {
        const Section s[] = {{1 - pole, 0, 0, 1, -pole, 0}};
        FilterNet h = FilterFactoryNet::CreateFromSections(s);
        for (double f : {0.0, 0.01, 0.1, 0.25, 0.49}) {
            const double w = 2 * std::numbers::pi * f;
            const double want =
                (pole * std::cos(w) - pole * pole) / (1 - 2 * pole * std::cos(w) + pole * pole);
            EXPECT_NEAR(h.GetGroupDelay(f), want, 1e-13 * std::max(1.0, std::abs(want)));
        }
    }
}

// The exact group delay against the phase derivative of the response by central differences,
// for every design.
TEST(Handle, GroupDelayIsThePhaseDerivative) {
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet h = handleOf(e, 1, everyParameter(3, 2000));
        for (double f : {0.002, 0.03, 0.047, 0.11, 0.4}) {
            constexpr double step = 1e-7;
            const complex_t ratio =
                h.GetFrequencyResponse(f + step) / h.GetFrequencyResponse(f - step);
            const double numeric = -std::arg(ratio) / (2 * std::numbers::pi * 2 * step);
            const double exact = h.GetGroupDelay(f);
            EXPECT_NEAR(exact, numeric, 1e-6 * std::max(1.0, std::abs(exact))) << f;
        }
    }
}

// Redesign to the same values mid-signal changes nothing; a refused set changes nothing either.
TEST(Handle, RedesignKeepsStateAndRefusalsChangeNothing) {
    const auto input = randomSignal<double>(3000, 7);
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet plain = handleOf(e, 2), redesigned = handleOf(e, 2), refused = handleOf(e, 2);
        const auto before = refused.GetSections();
        const auto params = refused.GetFilterParameters();
        const complex_t response = refused.GetFrequencyResponse(0.05);
        std::vector<double> a = input, b = input, c = input;
        auto run = [](FilterNet& h, std::vector<double>& x, std::size_t from, std::size_t to) {
            h.ProcessInterleaved(std::span<double>(x.data() + from, to - from));
        };
        run(plain, a, 0, 3000);
        run(redesigned, b, 0, 1000);
        redesigned.Redesign(everyParameter());
        run(redesigned, b, 1000, 3000);
        run(refused, c, 0, 1000);
        auto bad = everyParameter();
        // Every design reads one of them.
        bad->SampleRate(std::numeric_limits<double>::quiet_NaN());
        bad->PoleRho(std::numeric_limits<double>::quiet_NaN());
        bad->PoleReal(std::numeric_limits<double>::quiet_NaN());
        EXPECT_THROW(refused.Redesign(bad), Vexa::ArgumentOutOfRangeError);
        EXPECT_THROW(refused.Redesign(nullptr), std::invalid_argument);
        run(refused, c, 1000, 3000);
        EXPECT_TRUE(sameBits(a, b));
        EXPECT_TRUE(sameBits(a, c));
        EXPECT_EQ(refused.GetFilterParameters(), params);
        EXPECT_EQ(refused.GetFrequencyResponse(0.05), response);
        const auto after = refused.GetSections();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_EQ(std::memcmp(&after[k], &before[k], sizeof(Section)), 0);
    }
}

// After a change of order the sections that remain keep their history and new ones start from
// zero: the handle's output equals a plain Direct Form II chain that does just that.
TEST(Handle, RedesignToAnotherOrderKeepsTheRemainingSections) {
    const auto input = randomSignal<double>(600, 9);
    for (const auto& [from, to] : {std::pair{4, 8}, std::pair{8, 3}, std::pair{5, 6}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::ChebyshevI, FilterType::LowPass,
                                                     everyParameter(from));
        h.SetDenormalOffset(false);
        std::vector<double> out = input;
        h.Process(std::span<double>(out.data(), 300));
        h.Redesign(everyParameter(to, 5000));
        h.Process(std::span<double>(out.data() + 300, 300));

        FilterNet first = FilterFactoryNet::CreateFilter(FamilyType::ChebyshevI,
                                                         FilterType::LowPass, everyParameter(from));
        const auto before = first.GetSections(), after = h.GetSections();
        std::vector<double> d1(8, 0.0), d2(8, 0.0), want = input;
        auto chain = [&](const std::vector<Section>& sections, std::size_t begin) {
            for (std::size_t i = begin; i < begin + 300; ++i)
                for (std::size_t k = 0; k < sections.size(); ++k) {
                    const Dsp::BiquadBase::Coefficients c = {sections[k].b0, sections[k].b1,
                                                             sections[k].b2, sections[k].a1,
                                                             sections[k].a2};
                    want[i] = Dsp::directFormIIStep(c, d1[k], d2[k], want[i], 0.0);
                }
        };
        chain(before, 0);
        for (std::size_t k = std::min(before.size(), after.size()); k < 8; ++k) d1[k] = d2[k] = 0;
        chain(after, 300);
        EXPECT_TRUE(sameBits(out, want));
    }
}

// The sections of every design, fed back, run exactly as the original and respond the same.
TEST(Handle, FromSectionsRunsLikeTheOriginal) {
    const auto input = randomSignal<double>(1500, 3);
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet original = handleOf(e);
        original.SetDenormalOffset(false);
        auto sections = original.GetSections();
        // Scaled rows (a0 = 4) normalise back to the same coefficients exactly.
        for (Section& s : sections) s = {4 * s.b0, 4 * s.b1, 4 * s.b2, 4.0, 4 * s.a1, 4 * s.a2};
        FilterNet copy = FilterFactoryNet::CreateFromSections(sections, 1);
        copy.SetDenormalOffset(false);
        EXPECT_TRUE(copy.HasFilter());
        EXPECT_TRUE(copy.GetFilterParameters()->GetContainedParameterNames().empty());
        EXPECT_THROW(copy.Redesign(everyParameter()), Vexa::InvalidOperationError);
        std::vector<double> a = input, b = input;
        original.Process(std::span<double>(a));
        copy.Process(std::span<double>(b));
        EXPECT_TRUE(sameBits(a, b));
        for (double f : {0.0, 0.05, 0.2, 0.5}) {
            const complex_t want = original.GetFrequencyResponse(f);
            EXPECT_LE(std::abs(copy.GetFrequencyResponse(f) - want),
                      1e-12 * std::abs(want) + 1e-13);
        }
    }
}

TEST(Handle, FromSectionsRefusals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Section> sections;
        std::size_t channels;
        const char* message;
    } cases[] = {
        {{}, 1, "The list of sections is empty."},
        {{{1, 0, 0, 1, 0, 0}, {1, 2, 1, 0, 0.5, 0.1}}, 1, "Section 1 has a0 == 0."},
        {{{1, nan, 0, 1, 0, 0}}, 1, "Section 0 has a coefficient that is not finite."},
        {{{1, 0, 0, 1, -inf, 0}}, 1, "Section 0 has a coefficient that is not finite."},
        {{{1e300, 0, 0, 1e-300, 0, 0}},
         1,
         "Section 0 has a coefficient that is not finite once divided by a0."},
        {{{1, 0, 0, 1, 0, 0}}, 0, "A filter handle needs at least one channel."},
    };
    for (const Case& c : cases) {
        try {
            FilterFactoryNet::CreateFromSections(c.sections, c.channels);
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const Vexa::ArgumentOutOfRangeError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // A pole outside the unit circle is the caller's choice.
    const Section unstable[] = {{1, 0, 0, 1, -1.5, 0}};
    EXPECT_TRUE(FilterFactoryNet::CreateFromSections(unstable).HasFilter());
}

// Offset off: exact zeros in give exact zeros out, for every design and sample type. On (the
// default): a high pass fed zeros gives the small alternating offset.
TEST(Handle, DenormalOffsetSwitch) {
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet h = handleOf(e, 2);
        EXPECT_TRUE(h.DenormalOffset());
        h.SetDenormalOffset(false);
        EXPECT_FALSE(h.DenormalOffset());
        std::vector<double> d(512, 0.0);
        std::vector<float> f(512, 0.0f);
        std::vector<std::int32_t> i(512, 0);
        h.ProcessInterleaved(std::span<double>(d));
        h.ProcessInterleaved(std::span<float>(f));
        h.ProcessInterleaved(std::span<std::int32_t>(i));
        EXPECT_TRUE(sameBits(d, std::vector<double>(512, 0.0)));
        EXPECT_TRUE(sameBits(f, std::vector<float>(512, 0.0f)));
        EXPECT_EQ(i, std::vector<std::int32_t>(512, 0));
    }
    FilterNet highPass =
        handleOf(*findDesign(FamilyType::Butterworth, FilterType::HighPass), 1, everyParameter());
    std::vector<double> zeros(64, 0.0);
    highPass.Process(std::span<double>(zeros));
    EXPECT_NE(zeros.back(), 0.0);
    EXPECT_LT(std::abs(zeros.back()), 1e-7);
}

// Sets that pass the parameter rules but whose design the guard refuses (a pole rounded onto
// z = 1) or the core cannot finish (the root search of a 200 dB Bessel shelf): the running
// filter is restored, its response and output as if the set had never been tried.
TEST(Handle, RedesignRefusedAfterTheDesignLeavesTheFilterAsItWas) {
    struct Case {
        FamilyType family;
        FilterType type;
        std::function<void(ParamsNet&)> breakIt;
    } cases[] = {
        {FamilyType::Butterworth, FilterType::LowPass, [](ParamsNet& p) { p.SampleRate(1e300); }},
        {FamilyType::Bessel, FilterType::LowShelf, [](ParamsNet& p) { p.Gain(200); }},
    };
    const auto input = randomSignal<double>(2000, 11);
    for (const Case& c : cases) {
        auto good = std::make_shared<ParamsNet>();
        good->Order(5);
        FilterNet tried = FilterFactoryNet::CreateFilter(c.family, c.type, good);
        FilterNet untouched = FilterFactoryNet::CreateFilter(c.family, c.type, good);
        std::vector<double> a = input, b = input;
        tried.Process(std::span<double>(a.data(), 1000));
        untouched.Process(std::span<double>(b.data(), 1000));
        auto bad = std::make_shared<ParamsNet>(*good);
        c.breakIt(*bad);
        EXPECT_THROW(tried.Redesign(bad), Vexa::ArgumentOutOfRangeError);
        for (double f : {0.0, 0.01, 0.3})
            EXPECT_EQ(tried.GetFrequencyResponse(f), untouched.GetFrequencyResponse(f));
        EXPECT_EQ(tried.GetFilterParameters(), good);
        tried.Process(std::span<double>(a.data() + 1000, 1000));
        untouched.Process(std::span<double>(b.data() + 1000, 1000));
        EXPECT_TRUE(sameBits(a, b));
    }
}

// A default-constructed handle holds no filter until one is assigned; a class can keep one as a
// member and design in its constructor's body.
TEST(Handle, DefaultConstructedHoldsNoFilterUntilAssigned) {
    FilterNet h;
    EXPECT_FALSE(h.HasFilter());
    EXPECT_EQ(h.ChannelCount(), 1u);
    EXPECT_TRUE(h.GetFilterParameters()->GetContainedParameterNames().empty());
    std::vector<double> d(8, 1.0);
    EXPECT_THROW(h.Process(std::span<double>(d)), Vexa::InvalidOperationError);
    EXPECT_THROW(h.GetState(), Vexa::InvalidOperationError);
    h.ResetState();
    h = handleOf(*findDesign(FamilyType::Butterworth, FilterType::LowPass), 2);
    EXPECT_TRUE(h.HasFilter());
    EXPECT_EQ(h.ChannelCount(), 2u);
}

// The state read after a block and set on a fresh handle continues the signal bit for bit, in
// every design and for several channels; refused states leave the handle as it was.
TEST(Handle, StateSetOnAFreshHandleContinuesBitForBit) {
    const auto input = randomSignal<double>(2 * 900, 5);
    for (const DesignEntry& e : designTable()) {
        SCOPED_TRACE(nameOf(e));
        FilterNet running = handleOf(e, 2), fresh = handleOf(e, 2);
        running.SetDenormalOffset(false);
        fresh.SetDenormalOffset(false);
        std::vector<double> a = input, b = input;
        running.ProcessInterleaved(std::span<double>(a.data(), 1000));
        const std::vector<double> state = running.GetState();
        ASSERT_EQ(state.size(), 2 * running.GetSections().size() * 2);
        fresh.SetState(state);
        EXPECT_TRUE(sameBits(fresh.GetState(), state));
        running.ProcessInterleaved(std::span<double>(a.data() + 1000, 800));
        fresh.ProcessInterleaved(std::span<double>(b.data() + 1000, 800));
        EXPECT_TRUE(sameBits(std::vector<double>(a.begin() + 1000, a.end()),
                             std::vector<double>(b.begin() + 1000, b.end())));
    }
    FilterNet h = handleOf(*findDesign(FamilyType::Butterworth, FilterType::LowPass));
    const std::vector<double> before = h.GetState();
    std::vector<double> shorter(before.size() - 1, 0.0), nonFinite(before.size(), 0.0);
    nonFinite[1] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(h.SetState(shorter), Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(h.SetState(nonFinite), Vexa::ArgumentOutOfRangeError);
    EXPECT_TRUE(sameBits(h.GetState(), before));
}
