// The structures a handle runs its sections in, and redesign with a ramp: the exact map onto the
// state-variable form, every structure's output against the exact sections, channels against
// one-channel handles, and what a sweep does to a sine.
#include "core/engine/structures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "handles.h"
#include "signals.h"

namespace {

constexpr Structure structures[] = {Structure::DirectFormII, Structure::TransposedDirectFormII,
                                    Structure::StateVariable};

std::string nameOf(Structure s) {
    return s == Structure::DirectFormII             ? "DirectFormII"
           : s == Structure::TransposedDirectFormII ? "TransposedDirectFormII"
                                                    : "StateVariable";
}

std::shared_ptr<ParamsNet> lowPassSet(int order, double frequency) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(frequency);
    p->RippleDb(0.5);
    p->StopDb(60);
    return p;
}

FilterNet butterworth(Structure s, double frequency, std::size_t channels = 1) {
    return FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                          lowPassSet(4, frequency), channels, s);
}

std::vector<double> sine(std::size_t n, double hz, double amplitude) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000);
    return x;
}

// The sections' exact output, in long double: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
std::vector<double> exactOutput(const std::vector<Section>& sections, std::vector<double> x) {
    for (const Section& s : sections) {
        long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const long double y =
                (s.b0 * (long double)v + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2) / s.a0;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = static_cast<double>(y);
        }
    }
    return x;
}

// The loudest component above `hz` of x[from, from + n), Hann-windowed, in dB of a full-scale
// sine (a sine of amplitude 1 reads 0 dB).
double loudestAboveDb(const std::vector<double>& x, std::size_t from, std::size_t n, double hz) {
    double loudest = 0;
    for (std::size_t bin = static_cast<std::size_t>(hz / 48000 * static_cast<double>(n));
         bin <= n / 2; ++bin) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                  static_cast<double>(n));
            sum += w * x[from + i] *
                   std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(bin * i) /
                                       static_cast<double>(n));
        }
        loudest = std::max(loudest, std::abs(sum) / (static_cast<double>(n) / 4));
    }
    return 20 * std::log10(loudest);
}

double peak(const std::vector<double>& x) {
    double p = 0;
    for (double v : x) p = std::max(p, std::abs(v));
    return p;
}

// Cookbook sections from the analog prototypes 1, s and s^2 over s^2 + s / Q + 1, prewarped at
// w0: their state-variable forms are g = tan(w0 / 2), k = 1 / Q and one mix each.
TEST(StateVariableMap, CookbookSectionsGiveTheirPrototype) {
    const double w0 = 2 * std::numbers::pi * 3000 / 48000, q = 0.8;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2 * q), a0 = 1 + alpha;
    struct Case {
        const char* name;
        Dsp::BiquadBase::Coefficients section;
        Dsp::FormParameters expected;
    } cases[] = {
        {"low pass",
         {(1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0},
         {std::tan(w0 / 2), 1 / q, 0, 0, 1}},
        {"high pass",
         {(1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0},
         {std::tan(w0 / 2), 1 / q, 1, -1 / q, -1}},
        {"band pass",
         {alpha / a0, 0, -alpha / a0, -2 * cw / a0, (1 - alpha) / a0},
         {std::tan(w0 / 2), 1 / q, 0, 1 / q, 0}},
    };
    for (const Case& c : cases) {
        const auto p = Dsp::stateVariableParameters(c.section);
        ASSERT_TRUE(p) << c.name;
        for (std::size_t m = 0; m < 5; ++m) EXPECT_NEAR((*p)[m], c.expected[m], 1e-14) << c.name;
    }
}

// Every stable section maps there and back within a few ulp of its coefficients' scale; a
// section with a pole on or outside the unit circle has no state-variable form.
TEST(StateVariableMap, StableSectionsGoThereAndBackOthersAreRefused) {
    const Dsp::BiquadBase::Coefficients stable[] = {
        {0.2, 0.4, 0.2, -1.2, 0.5},    // complex pair
        {1, -0.3, 0.7, -1.3, 0.4},     // two real poles, 0.8 and 0.5
        {0.5, 0.5, 0, -0.2, 0},        // first order
        {1, -1.9, 1, -1.99, 0.9999},   // a pair just inside, near DC
        {1, 2, 1, 1.9, 0.95},          // near half the sample rate
        {1, 0, 0, 0, 0},               // a plain gain
        {0.3, -0.1, 0.05, 0.1, -0.3},  // real poles of both signs
    };
    for (const auto& s : stable) {
        const auto p = Dsp::stateVariableParameters(s);
        ASSERT_TRUE(p);
        const auto back = Dsp::stateVariableSection(*p);
        const double got[] = {back.b0, back.b1, back.b2, back.a1, back.a2};
        const double want[] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int m = 0; m < 5; ++m) EXPECT_NEAR(got[m], want[m], 1e-12) << m;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Dsp::BiquadBase::Coefficients refused[] = {
        {1, 0, 0, -1.2, 1},     // pair on the circle
        {1, 0, 0, -1.5, 0.5},   // a pole at z = 1
        {1, 0, 0, 1.5, 0.5},    // a pole at z = -1
        {1, 0, 0, -0.5, 1.2},   // pair outside
        {1, 0, 0, -1.5, 0},     // first order, pole at 1.5
        {1, 0, 0, 0, -1},       // real poles at +-1
        {nan, 0, 0, 0.1, 0.1},  // not finite
    };
    for (const auto& s : refused) EXPECT_FALSE(Dsp::stateVariableParameters(s));
}

// The bound of docs/structures.md on the engine's own step, with the input at zero: for any
// g > 0 and k > 0 (k above 2 included: real poles, first-order sections) one step never
// lengthens the state beyond rounding and takes (4 g k / D^2) (s1 - g s2)^2 off its square
// length, which is 0 only along (g, 1); the step maps that state to (-g, 1), which a next step
// with g' > 0 shortens.
TEST(StateVariableMap, NoStepLengthensTheState) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> logG(std::log(1e-4), std::log(1e3)),
        logK(std::log(1e-3), std::log(1e3)), unit(-1, 1);
    for (int i = 0; i < 100000; ++i) {
        const double g = std::exp(logG(rng)), k = std::exp(logK(rng));
        const auto c = Dsp::StateVariableForm::fromParameters(std::array<double, 5>{g, k, 0, 0, 0});
        double s1 = unit(rng), s2 = unit(rng);
        const double before = s1 * s1 + s2 * s2, d = 1 + g * g + g * k;
        const double loss = 4 * g * k / (d * d) * (s1 - g * s2) * (s1 - g * s2);
        Dsp::StateVariableForm::step(c, s1, s2, 0.0, 0.0);
        const double after = s1 * s1 + s2 * s2;
        ASSERT_LE(after, before * (1 + 1e-14)) << g << " " << k;
        ASSERT_NEAR(before - after, loss, 1e-13 * before) << g << " " << k;
        double kept1 = g, kept2 = 1;
        Dsp::StateVariableForm::step(c, kept1, kept2, 0.0, 0.0);
        ASSERT_NEAR(kept1, -g, 1e-12 * (1 + g)) << g << " " << k;
        ASSERT_NEAR(kept2, 1, 1e-12 * (1 + g)) << g << " " << k;
    }
}

// With a fixed design, every structure gives the sections' exact output within rounding, for
// every family and type; Direct Form II keeps the bits of a handle made without a structure.
TEST(Structures, FixedDesignsEqualTheExactSections) {
    const auto input = randomSignal<double>(4000, 3);
    for (const DesignEntry& e : designTable()) {
        FilterNet plain = FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(), 1);
        plain.SetDenormalOffset(false);
        std::vector<double> plainOut = input;
        plain.Process(std::span<double>(plainOut));
        const auto exact = exactOutput(plain.GetSections(), input);
        for (const Structure s : structures) {
            SCOPED_TRACE(nameOf(e) + " " + nameOf(s));
            FilterNet h = FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(), 1, s);
            EXPECT_EQ(h.GetStructure(), s);
            h.SetDenormalOffset(false);
            std::vector<double> x = input;
            h.Process(std::span<double>(x));
            EXPECT_LT(relativeRmsError(x, exact), 1e-10);
            if (s == Structure::DirectFormII) {
                EXPECT_TRUE(sameBits(x, plainOut));
            }
        }
    }
}

// Each channel of a handle equals a one-channel handle fed that channel alone, in every
// structure, through a ramped redesign and a second one in the middle of the first, in blocks
// split at random points, planar and interleaved.
TEST(Structures, RampedChannelsAreBitIdenticalToOneChannelHandles) {
    const DesignEntry& e = *findDesign(FamilyType::Elliptic, FilterType::BandPass);
    for (const Structure s : structures) {
        auto make = [&](std::size_t n) {
            return FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(), n, s);
        };
        // The first block from frame 200 on starts a ramp, the first from 500 on another.
        auto ramps = [](FilterNet& h, std::size_t at) {
            const double frequency = h.GetFilterParameters()->Frequency();
            if (at >= 200 && frequency == 3000)
                h.Redesign(everyParameter(4, 6000), 480);
            else if (at >= 500 && frequency == 6000)
                h.Redesign(everyParameter(4, 1500), 300);
        };
        for (const std::size_t channels : {1, 2, 5, 8, 17})
            for (const bool interleaved : {false, true}) {
                SCOPED_TRACE(nameOf(s) + (interleaved ? " interleaved" : " planar"));
                expectChannelsMatchOneChannelHandles<double>(make, channels, interleaved, ramps);
                expectChannelsMatchOneChannelHandles<float>(make, channels, interleaved, ramps);
                expectChannelsMatchOneChannelHandles<std::int32_t>(make, channels, interleaved,
                                                                   ramps);
            }
    }
}

// A 440 Hz sine at 0.5 through a 4th-order Butterworth low pass whose cutoff moves from 1 kHz
// to 4 kHz over 480 frames: the state-variable form passes it without a click, the same bits in
// 64-frame blocks as in one call; the direct form redesigned at once, for comparison, clicks.
TEST(Structures, StateVariableSweepIsClickFree) {
    const std::size_t change = 9600, n = 19200;
    auto sweep = [&](Structure s, std::size_t block, std::size_t ramp = 480) {
        FilterNet h = butterworth(s, 1000);
        std::vector<double> x = sine(n, 440, 0.5);
        for (std::size_t at = 0; at < n; at += block) {
            if (at == change) h.Redesign(lowPassSet(4, 4000), ramp);
            h.Process(std::span<double>(x.data() + at, std::min(block, n - at)));
        }
        return x;
    };
    const auto whole = sweep(Structure::StateVariable, change);
    EXPECT_TRUE(sameBits(whole, sweep(Structure::StateVariable, 64)));
    EXPECT_LT(peak(whole), 0.52);
    EXPECT_LT(loudestAboveDb(whole, change - 1024, 4096, 12000), -100);
    EXPECT_GT(peak(sweep(Structure::DirectFormII, change, 0)), 2.0);
}

// After a ramp and its transient, every structure's output equals a fresh handle of the new
// design fed the same signal, and the sections are the fresh handle's.
TEST(Structures, ARampEndsOnTheNewDesign) {
    auto input = randomSignal<double>(12000, 5);
    for (double& v : input) v /= 1000;
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet ramped = butterworth(s, 1000), fresh = butterworth(s, 4000);
        std::vector<double> a = input, b = input;
        ramped.Process(std::span<double>(a.data(), 2000));
        ramped.Redesign(lowPassSet(4, 4000), 480);
        EXPECT_EQ(ramped.RampFramesLeft(), 480u);
        ramped.Process(std::span<double>(a.data() + 2000, 10000));
        EXPECT_EQ(ramped.RampFramesLeft(), 0u);
        fresh.Process(std::span<double>(b));
        for (std::size_t i = 8000; i < 12000; ++i) ASSERT_NEAR(a[i], b[i], 1e-9) << i;
        const auto got = ramped.GetSections(), want = fresh.GetSections();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(Section)), 0);
    }
}

// An elliptic 8th-order low pass thrown between cutoffs near 200 Hz and near 18 kHz, redesigned
// every 64 frames with a 64-frame ramp, on 5 s of uniform noise: the state-variable form stays
// bounded.
TEST(Structures, FastModulationStaysBounded) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> noise(-1, 1), low(150, 250), high(17500, 18500);
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass,
                                                 lowPassSet(8, 200), 1, Structure::StateVariable);
    std::vector<double> block(64);
    double loudest = 0;
    bool finite = true;
    for (int b = 0; b < 48000 * 5 / 64; ++b) {
        h.Redesign(lowPassSet(8, b % 2 ? low(rng) : high(rng)), 64);
        for (double& v : block) v = noise(rng);
        h.Process(std::span<double>(block));
        for (const double v : block) {
            finite = finite && std::isfinite(v);
            loudest = std::max(loudest, std::abs(v));
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(loudest, 8);
}

// The elliptic low pass above thrown between 200 Hz and 18 kHz every 64 frames, without a ramp
// or with an 8-frame one, on two channels of noise for two seconds: the direct forms are
// driven unstable and both channels are counted, the state-variable form stays bounded and
// counts none; ResetState clears the count and the filter runs finite again.
TEST(Structures, FastRedesignsDriveTheDirectFormsNonFinite) {
    for (const Structure s : structures)
        for (const std::size_t ramp : {0u, 8u}) {
            SCOPED_TRACE(nameOf(s) + " ramp " + std::to_string(ramp));
            std::mt19937 rng(5);
            std::uniform_real_distribution<double> noise(-1, 1);
            FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass,
                                                         lowPassSet(8, 200), 2, s);
            std::vector<double> block(128);
            double loudest = 0;
            for (int b = 0; b < 2 * 48000 / 64; ++b) {
                h.Redesign(lowPassSet(8, b % 2 ? 200 : 18000), ramp);
                for (double& v : block) v = noise(rng);
                h.ProcessInterleaved(std::span<double>(block));
                for (const double v : block) loudest = std::max(loudest, std::abs(v));
            }
            const bool bounded = s == Structure::StateVariable;
            EXPECT_EQ(h.NonFiniteChannels(), bounded ? 0u : 2u);
            if (bounded) {
                EXPECT_LT(loudest, 16);
            }
            h.ResetState();
            EXPECT_EQ(h.NonFiniteChannels(), 0u);
            std::vector<double> x = sine(256, 440, 0.5);
            h.ProcessInterleaved(std::span<double>(x));
            EXPECT_EQ(h.NonFiniteChannels(), 0u);
            EXPECT_LT(peak(x), 1);
        }
}

// Random redesigns every block, without a ramp, between designs whose state-variable sections
// have complex poles (k < 2) and real ones (k > 2: a cookbook low pass of Q below 1/2, the
// first-order section of an odd order): the state-variable form stays bounded.
TEST(Structures, RandomRedesignsStayBoundedInTheStateVariableForm) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> noise(-1, 1), logHz(std::log(20.0), std::log(22000.0)),
        logQ(std::log(0.05), std::log(20.0));
    FilterNet rbj = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass,
                                                   everyParameter(), 1, Structure::StateVariable);
    FilterNet odd =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::HighPass,
                                       lowPassSet(5, 1000), 1, Structure::StateVariable);
    std::vector<double> block(16);
    double loudest = 0;
    for (int b = 0; b < 48000 / 16; ++b) {
        auto p = everyParameter();
        p->Frequency(std::exp(logHz(rng)));
        p->Q(std::exp(logQ(rng)));
        rbj.Redesign(p);
        odd.Redesign(lowPassSet(5, std::exp(logHz(rng))));
        for (FilterNet* h : {&rbj, &odd}) {
            for (double& v : block) v = noise(rng);
            h->Process(std::span<double>(block));
            for (const double v : block) loudest = std::max(loudest, std::abs(v));
        }
    }
    EXPECT_EQ(rbj.NonFiniteChannels() + odd.NonFiniteChannels(), 0u);
    EXPECT_LT(loudest, 100);
}

// A NaN or infinite sample is counted on its own channel in every structure and every sample
// type, whichever way the channels are laid out, and stays counted; SetState and
// SetSteadyState, which set a finite state, clear the count as ResetState does.
TEST(Structures, NonFiniteInputIsCountedPerChannel) {
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet h = butterworth(s, 1000, 3);
        const std::vector<double> state = h.GetState();
        std::vector<double> a(64, 0.5), b(64, 0.5), c(64, 0.5);
        b[10] = std::numeric_limits<double>::quiet_NaN();
        double* planar[] = {a.data(), b.data(), c.data()};
        h.ProcessPlanar(std::span<double* const>(planar), 64);
        EXPECT_EQ(h.NonFiniteChannels(), 1u);
        EXPECT_TRUE(std::isfinite(a[63]) && std::isfinite(c[63]));
        std::vector<float> frames(3 * 32, 0.25f);
        frames[3 * 5 + 2] = std::numeric_limits<float>::infinity();
        h.ProcessInterleaved(std::span<float>(frames));
        EXPECT_EQ(h.NonFiniteChannels(), 2u);
        h.SetState(state);
        EXPECT_EQ(h.NonFiniteChannels(), 0u);
        std::fill(frames.begin(), frames.end(), 0.25f);
        frames[3 * 7] = -std::numeric_limits<float>::infinity();
        h.ProcessInterleaved(std::span<float>(frames));
        EXPECT_EQ(h.NonFiniteChannels(), 1u);
        h.SetSteadyState(0.5);
        EXPECT_EQ(h.NonFiniteChannels(), 0u);
    }
    EXPECT_EQ(FilterNet().NonFiniteChannels(), 0u);
    // Even without feedback the state stays NaN: every step multiplies each state value, if by
    // 0, and 0 times NaN is NaN.
    const Section zeros[] = {{1, 0.5, 0.25, 1, 0, 0}};
    FilterNet fir = FilterFactoryNet::CreateFromSections(zeros, 1, Structure::DirectFormII);
    std::vector<double> x = {1, std::numeric_limits<double>::quiet_NaN()};
    fir.Process(std::span<double>(x));
    EXPECT_EQ(fir.NonFiniteChannels(), 1u);
    x = {1, 1};
    fir.Process(std::span<double>(x));
    EXPECT_EQ(fir.NonFiniteChannels(), 1u);
    fir.ResetState();
    EXPECT_EQ(fir.NonFiniteChannels(), 0u);
}

// Refused redesigns in the middle of a ramp (a change of order with a ramp, a value out of
// range) leave the output, the ramp and the sections as an untouched twin's.
TEST(Structures, RefusedRedesignsDuringARampChangeNothing) {
    const auto input = randomSignal<double>(3000, 8);
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet tried = butterworth(s, 1000, 2), twin = butterworth(s, 1000, 2);
        std::vector<double> a = input, b = input;
        for (FilterNet* h : {&tried, &twin}) h->Redesign(lowPassSet(4, 3000), 1000);
        tried.ProcessInterleaved(std::span<double>(a.data(), 1000));
        twin.ProcessInterleaved(std::span<double>(b.data(), 1000));
        EXPECT_THROW(tried.Redesign(lowPassSet(6, 3000), 100), Vexa::InvalidOperationError);
        EXPECT_THROW(tried.Redesign(lowPassSet(4, 30000), 100), Vexa::ArgumentOutOfRangeError);
        EXPECT_THROW(tried.Redesign(lowPassSet(4, 30000)), Vexa::ArgumentOutOfRangeError);
        EXPECT_EQ(tried.RampFramesLeft(), twin.RampFramesLeft());
        tried.ProcessInterleaved(std::span<double>(a.data() + 1000, 2000));
        twin.ProcessInterleaved(std::span<double>(b.data() + 1000, 2000));
        EXPECT_TRUE(sameBits(a, b));
        EXPECT_EQ(tried.GetFrequencyResponse(0.05), twin.GetFrequencyResponse(0.05));
        // Without a ramp, the order may change.
        tried.Redesign(lowPassSet(6, 3000));
        EXPECT_EQ(tried.GetSections().size(), 3u);
    }
}

// The ramp counts down frame by frame; rampFrames 0 is a plain redesign; a redesign during a
// ramp starts from where the ramp stands, so that aiming again at the same design for the frames
// left follows the first ramp within rounding.
TEST(Structures, RampsCountDownAndARedesignDuringOneStartsWhereItStands) {
    const auto input = sine(4000, 440, 0.5);
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet once = butterworth(s, 1000), twice = butterworth(s, 1000);
        std::vector<double> a = input, b = input;
        once.Redesign(lowPassSet(4, 4000), 600);
        twice.Redesign(lowPassSet(4, 4000), 600);
        once.Process(std::span<double>(a.data(), 250));
        twice.Process(std::span<double>(b.data(), 250));
        EXPECT_EQ(twice.RampFramesLeft(), 350u);
        twice.Redesign(lowPassSet(4, 4000), 350);
        once.Process(std::span<double>(a.data() + 250, 3750));
        twice.Process(std::span<double>(b.data() + 250, 3750));
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-12) << i;
        twice.Redesign(lowPassSet(4, 2000), 100);
        twice.Redesign(lowPassSet(4, 2000), 0);
        EXPECT_EQ(twice.RampFramesLeft(), 0u);
    }
}

// The state-variable form cannot run a pole on or outside the unit circle: given sections and a
// custom design placed there are refused for it, and a redesign there leaves the handle as it
// was; the direct forms run them as before.
TEST(Structures, StateVariableRefusesPolesOnOrOutsideTheCircle) {
    const Section unstable[] = {{1, 0, 0, 1, -1.5, 0}};
    EXPECT_THROW(FilterFactoryNet::CreateFromSections(unstable, 1, Structure::StateVariable),
                 Vexa::ArgumentOutOfRangeError);
    // Sections count from 0, as in every other message.
    const Section secondUnstable[] = {{1, 0, 0, 1, -0.5, 0}, {1, 0, 0, 1, -1.5, 0}};
    try {
        FilterFactoryNet::CreateFromSections(secondUnstable, 1, Structure::StateVariable);
        ADD_FAILURE() << "accepted";
    } catch (const Vexa::ArgumentOutOfRangeError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Section 1 has a pole on or outside", 0), 0u)
            << e.what();
    }
    for (const Structure s : {Structure::DirectFormII, Structure::TransposedDirectFormII})
        EXPECT_EQ(FilterFactoryNet::CreateFromSections(unstable, 1, s).GetStructure(), s);
    auto outside = everyParameter();
    outside->PoleRho(1.05);
    EXPECT_THROW(FilterFactoryNet::CreateFilter(FamilyType::Custom, FilterType::TwoPole, outside, 1,
                                                Structure::StateVariable),
                 Vexa::ArgumentOutOfRangeError);
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Custom, FilterType::TwoPole,
                                                 everyParameter(), 1, Structure::StateVariable);
    const auto before = h.GetSections();
    EXPECT_THROW(h.Redesign(outside, 10), Vexa::ArgumentOutOfRangeError);
    EXPECT_EQ(h.GetSections()[0].a2, before[0].a2);
    EXPECT_EQ(h.GetFilterParameters()->PoleRho(), 0.9);
}

// In every structure: the steady state for a constant gives the DC gain times it from the first
// sample, and with the offset off, zeros in give exact zeros out, after a ramp too.
TEST(Structures, SteadyStateAndOffsetSwitchInEveryStructure) {
    for (const DesignEntry& e : designTable())
        for (const Structure s : structures) {
            SCOPED_TRACE(nameOf(e) + " " + nameOf(s));
            FilterNet h = FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(), 2, s);
            const double dc = h.GetFrequencyResponse(0).real();
            h.SetDenormalOffset(false);
            try {
                h.SetSteadyState(0.25);
                std::vector<double> x(64, 0.25);
                h.ProcessInterleaved(std::span<double>(x));
                for (const double v : x) ASSERT_NEAR(v, dc * 0.25, 1e-9 * (1 + std::abs(dc)));
            } catch (const Vexa::InvalidOperationError&) {  // a pole at z = 1 that DC reaches
            }
            h.ResetState();
            h.Redesign(everyParameter(4, 2000), 100);
            std::vector<float> zeros(512, 0.0f);
            h.ProcessInterleaved(std::span<float>(zeros));
            EXPECT_TRUE(sameBits(zeros, std::vector<float>(512, 0.0f)));
        }
}

// Designs whose states cross structures: a high-order low pass, a low-frequency one (large
// Direct Form II histories), an odd order (a first-order section) and a narrow band pass.
struct StateCase {
    const char* name;
    FamilyType family;
    FilterType type;
    int order;
    double frequency;
};
constexpr StateCase stateCases[] = {
    {"Butterworth low pass 8 at 3 kHz", FamilyType::Butterworth, FilterType::LowPass, 8, 3000},
    {"Chebyshev I low pass 4 at 40 Hz", FamilyType::ChebyshevI, FilterType::LowPass, 4, 40},
    {"Elliptic high pass 5 at 1 kHz", FamilyType::Elliptic, FilterType::HighPass, 5, 1000},
    {"Butterworth band pass 3 at 2 kHz", FamilyType::Butterworth, FilterType::BandPass, 3, 2000},
};

FilterNet stateCaseHandle(const StateCase& c, Structure s) {
    auto p = lowPassSet(c.order, c.frequency);
    p->BandwidthHz(200);
    FilterNet h = FilterFactoryNet::CreateFilter(c.family, c.type, p, 2, s);
    h.SetDenormalOffset(false);
    return h;
}

// A state read from a handle of one structure and set on a fresh handle of the same design in
// any structure continues the signal: bit for bit in its own structure, within rounding in
// another (every pair of df2, tdf2 and svf).
TEST(Structures, StateReadInOneStructureContinuesInEvery) {
    const auto input = randomSignal<double>(2 * 3000, 21);
    for (const StateCase& c : stateCases)
        for (const Structure from : structures)
            for (const Structure to : structures) {
                SCOPED_TRACE(std::string(c.name) + ": " + nameOf(from) + " into " + nameOf(to));
                FilterNet source = stateCaseHandle(c, from), target = stateCaseHandle(c, to);
                std::vector<double> a = input, b = input;
                source.ProcessInterleaved(std::span<double>(a.data(), 2 * 1000));
                const FilterState state = source.GetState();
                EXPECT_EQ(state.structure, from);
                target.SetState(state);
                source.ProcessInterleaved(std::span<double>(a.data() + 2000, 2 * 2000));
                target.ProcessInterleaved(std::span<double>(b.data() + 2000, 2 * 2000));
                const std::vector<double> want(a.begin() + 2000, a.end()),
                    got(b.begin() + 2000, b.end());
                if (from == to) {
                    EXPECT_TRUE(sameBits(got, want));
                    continue;
                }
                double error = 0;
                for (std::size_t i = 0; i < got.size(); ++i)
                    error = std::max(error, std::abs(got[i] - want[i]));
                EXPECT_LT(error, 1e-9 * peak(want));
            }
}

// Where the other structure has no state that continues the signal, the state is refused and
// the handle keeps its own: a section whose zeros cancel its poles holds, transposed, a mode
// its Direct Form II and state-variable forms cannot; a first-order section has one number
// only in the Direct Form II; a state read during a ramp moves in its own structure's
// parameters.
TEST(Structures, StatesNoOtherStructureCanContinueAreRefused) {
    const Section cancelling[] = {{1, -1.2, 0.5, 1, -1.2, 0.5}};
    const Section firstOrder[] = {{0.5, 0.5, 0, 1, -0.3, 0}};
    const std::pair<const Section*, Structure> refusing[] = {{cancelling, Structure::DirectFormII},
                                                             {cancelling, Structure::StateVariable},
                                                             {firstOrder, Structure::DirectFormII}};
    for (const auto& [sections, to] : refusing) {
        SCOPED_TRACE(nameOf(to));
        FilterNet h = FilterFactoryNet::CreateFromSections(std::span(sections, 1), 1, to);
        std::vector<double> x = {0.5, -0.25, 1};
        h.Process(std::span<double>(x));
        const std::vector<double> before = h.GetState();
        FilterState transposed;
        transposed.structure = Structure::TransposedDirectFormII;
        transposed.assign({1.0, 0.5});
        EXPECT_THROW(h.SetState(transposed), Vexa::ArgumentOutOfRangeError);
        EXPECT_TRUE(sameBits(h.GetState(), before));
    }
    FilterNet ramping = butterworth(Structure::DirectFormII, 1000),
              other = butterworth(Structure::StateVariable, 1000);
    ramping.Redesign(lowPassSet(4, 2000), 100);
    std::vector<double> x(10, 0.5);
    ramping.Process(std::span<double>(x));
    EXPECT_THROW(other.SetState(ramping.GetState()), Vexa::ArgumentOutOfRangeError);
    EXPECT_EQ(other.RampFramesLeft(), 0u);
}

// A state read during a ramp carries it: a fresh handle of the same design given it continues
// the ramp and the signal bit for bit, in every structure (a ramp that does not fit is refused);
// the values alone leave a handle's own ramp running, as before.
TEST(Structures, AStateReadDuringARampContinuesTheRampBitForBit) {
    const auto input = randomSignal<double>(2 * 6000, 22);
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet running = butterworth(s, 1000, 2), copy = butterworth(s, 3000, 2);
        std::vector<double> a = input, b = input;
        running.Redesign(lowPassSet(4, 3000), 1000);
        running.ProcessInterleaved(std::span<double>(a.data(), 2 * 300));
        running.Redesign(lowPassSet(4, 3000), 5000);  // from where the first ramp stands
        running.ProcessInterleaved(std::span<double>(a.data() + 600, 2 * 300));
        const FilterState state = running.GetState();
        EXPECT_EQ(state.rampFramesDone, 300u);
        EXPECT_EQ(state.rampFrames, 5000u);
        FilterState broken = state;
        broken.rampStep.pop_back();
        EXPECT_THROW(copy.SetState(broken), Vexa::ArgumentOutOfRangeError);
        broken = state;
        broken.rampFramesDone = broken.rampFrames;
        EXPECT_THROW(copy.SetState(broken), Vexa::ArgumentOutOfRangeError);
        EXPECT_EQ(copy.RampFramesLeft(), 0u);
        copy.SetState(state);
        EXPECT_EQ(copy.RampFramesLeft(), 4700u);
        running.ProcessInterleaved(std::span<double>(a.data() + 1200, 2 * 4800));
        copy.ProcessInterleaved(std::span<double>(b.data() + 1200, 2 * 4800));
        EXPECT_TRUE(sameBits(std::vector<double>(a.begin() + 1200, a.end()),
                             std::vector<double>(b.begin() + 1200, b.end())));
        copy.Redesign(lowPassSet(4, 1000), 100);
        copy.SetState(std::span<const double>(state));
        EXPECT_EQ(copy.RampFramesLeft(), 100u);
    }
}

// SetSteadyState during a ramp ends the ramp on the design moved to and gives its steady
// state: a constant input then comes out at that design's DC gain from the first sample.
TEST(Structures, SteadyStateDuringARampIsTheTargetsAndEndsTheRamp) {
    for (const Structure s : structures) {
        SCOPED_TRACE(nameOf(s));
        FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::ChebyshevI, FilterType::LowPass,
                                                     lowPassSet(4, 200), 1, s);
        h.SetDenormalOffset(false);
        h.Redesign(lowPassSet(4, 8000), 4800);
        std::vector<double> x(100, 0.5);
        h.Process(std::span<double>(x));
        h.SetSteadyState(0.5);
        EXPECT_EQ(h.RampFramesLeft(), 0u);
        const double dc = h.GetFrequencyResponse(0).real();
        x.assign(100, 0.5);
        h.Process(std::span<double>(x));
        for (const double v : x) ASSERT_NEAR(v, 0.5 * dc, 1e-12);
        h.Redesign(lowPassSet(4, 200), 4800);
        EXPECT_THROW(h.SetSteadyState(std::numeric_limits<double>::infinity()),
                     Vexa::ArgumentOutOfRangeError);
        EXPECT_EQ(h.RampFramesLeft(), 4800u);
    }
}

}  // namespace
