// Per-frame modulation of whole designs: the method against the designs it stands for, the
// paths against each other, the errors.
#include "core/engine/modulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "core/design/double_double.h"
#include "core/engine/instruction_set.h"
#include "handles.h"
#include "modulation_stability.h"

namespace {

constexpr double fs = 48000;

bool modulatable(const DesignEntry& e) {
    return e.family != FamilyType::Custom && e.family != FamilyType::Notch;
}

std::string label(const DesignEntry& e, int order) {
    return nameOf(e) + " order " + std::to_string(order);
}

FilterNet svf(const DesignEntry& e, std::shared_ptr<ParamsNet> p, std::size_t channels = 1) {
    return FilterFactoryNet::CreateFilter(e.family, e.type, std::move(p), channels,
                                          Structure::StateVariable);
}

// A control signal: n frames of value.
std::vector<double> held(std::size_t n, double value) { return std::vector<double>(n, value); }

bool qInBandwidth(const DesignEntry& e) {
    return e.family == FamilyType::RBJ &&
           (e.type == FilterType::BandPass1 || e.type == FilterType::BandPass2 ||
            e.type == FilterType::BandStop);
}

bool readsGain(const DesignEntry& e) {
    return e.family == FamilyType::RBJ &&
           (e.type == FilterType::LowShelf || e.type == FilterType::HighShelf ||
            e.type == FilterType::BandShelf);
}

}  // namespace

TEST(Modulation, TangentIsWithinAFewUlpsOfTheLongDoubleOne) {
    double worst = 0;
    for (int i = 1; i < 200000; ++i) {
        const double x = (std::numbers::pi / 2) * i / 200000.0;
        const long double exact = std::tan(static_cast<long double>(x));
        const double got = Dsp::prewarpTangent(x);
        worst = std::max(worst, static_cast<double>(std::abs((got - exact) / exact)));
    }
    EXPECT_LT(worst, 4.5e-16);
}

TEST(Modulation, OnlyStateVariableHandlesOfScaledDesignsCanModulate) {
    for (const DesignEntry& e : designTable()) {
        auto p = everyParameter(4);
        EXPECT_EQ(svf(e, p).CanModulate(), modulatable(e)) << nameOf(e);
        EXPECT_FALSE(FilterFactoryNet::CreateFilter(e.family, e.type, p).CanModulate());
    }
    const Section s{1, 0, 0, 1, -0.5, 0};
    EXPECT_FALSE(FilterFactoryNet::CreateFromSections(std::span(&s, 1), 1, Structure::StateVariable)
                     .CanModulate());
    EXPECT_FALSE(FilterNet().CanModulate());
}

// At the design's values, the modulated path runs the design: every family, type and an odd
// and even order, with the frequency alone and with every signal the design takes.
TEST(Modulation, ConstantValuesEqualProcess) {
    for (const DesignEntry& e : designTable()) {
        if (!modulatable(e)) continue;
        for (int order : {1, 4, 7})
            for (bool everySignal : {false, true}) {
                auto p = everyParameter(order);
                FilterNet steady = svf(e, p), moving = svf(e, p);
                auto x = randomSignal<double>(3000, 7), y = x;
                steady.Process(std::span(x));
                const auto f = held(y.size(), 3000), gain = held(y.size(), 6);
                const auto q = held(y.size(), qInBandwidth(e) ? 1.5 : 0.9);
                Modulation m{f.data()};
                const bool shelf = e.type == FilterType::LowShelf ||
                                   e.type == FilterType::HighShelf ||
                                   e.type == FilterType::BandShelf;
                // A shelf's q stands for its Slope or Bandwidth: held at another value.
                if (everySignal && e.family == FamilyType::RBJ && !shelf) m.q = q.data();
                if (everySignal && readsGain(e)) m.gainDb = gain.data();
                moving.ProcessModulated(std::span(y), m);
                EXPECT_LT(relativeRmsError(y, x), 1e-12) << label(e, order) << everySignal;
            }
    }
}

namespace {

// A trajectory from `from` to `to`, evenly in octaves.
std::vector<double> glide(std::size_t n, double from, double to) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from * std::pow(to / from, static_cast<double>(i) / static_cast<double>(n - 1));
    return v;
}

bool isBand(const DesignEntry& e) {
    return e.family != FamilyType::RBJ &&
           (e.type == FilterType::BandPass || e.type == FilterType::BandStop ||
            e.type == FilterType::BandShelf);
}

}  // namespace

// After a modulation the handle runs, describes and reports the design of the last frame: a
// fresh design from GetFilterParameters() has the sections it runs, for every family and type,
// down and up in frequency (and for RBJ designs in Q and gain too).
TEST(Modulation, TheLastFrameLeavesTheDesignOfItsValues) {
    constexpr std::size_t n = 500;
    for (const DesignEntry& e : designTable()) {
        if (!modulatable(e)) continue;
        for (int order : {1, 4, 7})
            for (double to : {1200.0, 8500.0}) {
                auto p = everyParameter(order);
                FilterNet h = svf(e, p);
                const auto f = glide(n, 3000, to);
                const bool shelf =
                    e.type == FilterType::LowShelf || e.type == FilterType::HighShelf;
                const auto q = glide(n, qInBandwidth(e) ? 1.5 : 0.9, shelf ? 0.6 : 2.0);
                const auto gain = glide(n, 6, 2);
                Modulation m{f.data()};
                if (e.family == FamilyType::RBJ) m.q = q.data();
                if (readsGain(e)) m.gainDb = gain.data();
                auto x = randomSignal<double>(n, 3);
                h.ProcessModulated(std::span(x), m);
                const std::string what = label(e, order) + " to " + std::to_string(to);
                auto reported = std::const_pointer_cast<ParamsNet>(h.GetFilterParameters());
                // Band types keep the shape of the band as the prewarped frequencies scale: its
                // centre lands near the frame's frequency.
                EXPECT_NEAR(reported->Frequency(), to, isBand(e) ? 0.05 * to : 0) << what;
                // Each section runs the fresh design's poles and zeros; its gain is the
                // prototype's, scaled with it, where the fresh design spreads the whole gain
                // evenly over the sections: the responses agree.
                const auto running = h.GetSections();
                const auto fresh = svf(e, reported).GetSections();
                ASSERT_EQ(running.size(), fresh.size()) << what;
                for (std::size_t k = 0; k < running.size(); ++k) {
                    const Section &a = running[k], &b = fresh[k];
                    const double gain = std::hypot(b.b0, b.b1, b.b2) / std::hypot(a.b0, a.b1, a.b2);
                    for (auto [u, v] : {std::pair{a.b0 * gain, b.b0},
                                        {a.b1 * gain, b.b1},
                                        {a.b2 * gain, b.b2},
                                        {a.a1, b.a1},
                                        {a.a2, b.a2}})
                        EXPECT_NEAR(std::abs(u), std::abs(v), 1e-9 * std::max(1.0, std::abs(v)))
                            << what << " section " << k;
                }
                for (double at : {0.001, 0.02, 0.0625, 0.15, 0.3, 0.45}) {
                    const auto want = svf(e, reported).GetFrequencyResponse(at);
                    EXPECT_LT(std::abs(h.GetFrequencyResponse(at) - want),
                              1e-9 * std::max(1.0, std::abs(want)))
                        << what << " at " << at;
                }
            }
    }
}

namespace {

// An 8th-order elliptic low pass and an RBJ band shelf (the cookbook's peaking filter), each with
// the control signals it takes over `frames` frames.
struct Modulated {
    FamilyType family;
    FilterType type;
    std::shared_ptr<ParamsNet> params;
};

std::shared_ptr<ParamsNet> ellipticLowPass() {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(fs);
    p->Order(8);
    p->Frequency(1000);
    p->RippleDb(0.5);
    p->StopDb(60);
    return p;
}

std::shared_ptr<ParamsNet> peakingFilter() {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(fs);
    p->Frequency(1000);
    p->Gain(6);
    p->Bandwidth(1);
    return p;
}

std::vector<Modulated> modulatedDesigns() {
    auto elliptic = ellipticLowPass();
    auto peaking = peakingFilter();
    return {{FamilyType::Elliptic, FilterType::LowPass, elliptic},
            {FamilyType::RBJ, FilterType::BandShelf, peaking},
            {FamilyType::Butterworth, FilterType::HighPass, everyParameter(5, 1000)}};
}

// The designs above and a cascade longer than a vector of sections (a first-order one among
// them): every kernel's paths.
std::vector<Modulated> everyPathDesigns() {
    auto designs = modulatedDesigns();
    designs.push_back({FamilyType::ChebyshevI, FilterType::LowPass, everyParameter(21, 1000)});
    return designs;
}

struct Signals {
    std::vector<double> f, q, gain;
    Modulation of(const Modulated& d) const {
        Modulation m{f.data()};
        if (d.family == FamilyType::RBJ) {
            m.q = q.data();
            m.gainDb = gain.data();
        }
        return m;
    }
};

// Jumps at random between 10 Hz and 0.45 fs, Q and gain wandering.
Signals randomSignals(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> octave(0, std::log2(0.45 * fs / 10)), u(0, 1);
    Signals s;
    for (std::size_t i = 0; i < n; ++i) {
        s.f.push_back(10 * std::exp2(octave(rng)));
        s.q.push_back(0.3 + 3 * u(rng));
        s.gain.push_back(-12 + 24 * u(rng));
    }
    return s;
}

// Each channel of a multi-channel handle, planar or interleaved, in blocks cut at random, against
// one-channel handles in one call: the same bits, on every instruction set.
template <class Sample>
void expectChannelsAndBlocksMatchOneCall(const Modulated& d, std::size_t channels,
                                         bool interleaved) {
    constexpr std::size_t frames = 700;
    const Signals s = randomSignals(frames, 5);
    std::vector<std::vector<Sample>> alone(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        alone[c] = randomSignal<Sample>(frames, static_cast<unsigned>(20 + c));
        FilterNet one =
            FilterFactoryNet::CreateFilter(d.family, d.type, d.params, 1, Structure::StateVariable);
        one.ProcessModulated(std::span(alone[c]), s.of(d));
    }
    FilterNet multi = FilterFactoryNet::CreateFilter(d.family, d.type, d.params, channels,
                                                     Structure::StateVariable);
    std::vector<std::vector<Sample>> planar(channels);
    std::vector<Sample> frameData(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        planar[c] = randomSignal<Sample>(frames, static_cast<unsigned>(20 + c));
        for (std::size_t i = 0; i < frames; ++i) frameData[i * channels + c] = planar[c][i];
    }
    std::size_t at = 0;
    for (const std::size_t len : randomSplits(frames, static_cast<unsigned>(channels))) {
        Modulation m = s.of(d);
        m.frequencyHz += at;
        if (m.q) m.q += at;
        if (m.gainDb) m.gainDb += at;
        if (interleaved) {
            multi.ProcessInterleavedModulated(
                std::span<Sample>(frameData.data() + at * channels, len * channels), m);
        } else if (channels == 1 && len > 0) {
            multi.ProcessModulated(std::span<Sample>(planar[0].data() + at, len), m);
        } else {
            std::vector<Sample*> pointers;
            for (auto& ch : planar) pointers.push_back(ch.data() + at);
            multi.ProcessPlanarModulated(std::span<Sample* const>(pointers), len, m);
        }
        at += len;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<Sample> got = planar[c];
        if (interleaved)
            for (std::size_t i = 0; i < frames; ++i) got[i] = frameData[i * channels + c];
        EXPECT_TRUE(sameBits(got, alone[c]))
            << "channel " << c << " of " << channels << (interleaved ? " interleaved" : " planar");
    }
}

class ModulationOn : public testing::TestWithParam<Dsp::InstructionSet> {
protected:
    void SetUp() override {
        if (!Dsp::forceInstructionSet(GetParam()))
            GTEST_SKIP() << Dsp::instructionSetName(GetParam()) << " is not available here";
    }
    void TearDown() override { Dsp::useBestInstructionSet(); }
};

// Every path on one instruction set gives the scalar reference's bits.
template <class Sample>
void expectEveryPathMatchesTheScalarOne(Dsp::InstructionSet set) {
    for (const Modulated& d : everyPathDesigns())
        for (std::size_t channels : {1, 2, 3, 8, 11}) {
            const Signals s = randomSignals(1000, 9);
            auto run = [&](Dsp::InstructionSet on) {
                Dsp::forceInstructionSet(on);
                FilterNet h = FilterFactoryNet::CreateFilter(d.family, d.type, d.params, channels,
                                                             Structure::StateVariable);
                auto x = randomSignal<Sample>(1000 * channels, 4);
                h.ProcessInterleavedModulated(std::span(x), s.of(d));
                return x;
            };
            const auto reference = run(Dsp::InstructionSet::scalar);
            EXPECT_TRUE(sameBits(run(set), reference))
                << Dsp::instructionSetName(set) << " " << channels << " channels";
        }
    Dsp::forceInstructionSet(set);
}

}  // namespace

TEST_P(ModulationOn, ChannelsAndBlocksEqualOneChannelInOneCall) {
    for (const Modulated& d : everyPathDesigns())
        for (std::size_t channels : {1, 2, 5, 8, 16})
            for (bool interleaved : {false, true}) {
                expectChannelsAndBlocksMatchOneCall<double>(d, channels, interleaved);
                expectChannelsAndBlocksMatchOneCall<float>(d, channels, interleaved);
                expectChannelsAndBlocksMatchOneCall<std::int32_t>(d, channels, interleaved);
            }
}

TEST_P(ModulationOn, EveryPathGivesTheScalarPathsBits) {
    expectEveryPathMatchesTheScalarOne<double>(GetParam());
    expectEveryPathMatchesTheScalarOne<float>(GetParam());
    expectEveryPathMatchesTheScalarOne<std::int32_t>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, ModulationOn, testing::ValuesIn(Dsp::instructionSets),
                         [](const auto& info) {
                             return std::string(Dsp::instructionSetName(info.param));
                         });

// Refusals come before any sample changes and leave the handle as it was.
TEST(Modulation, RefusesValuesOutOfRangeAndHandlesThatCannotModulate) {
    auto p = everyParameter(4, 1000);
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p, 1,
                                                 Structure::StateVariable);
    auto shelf = everyParameter(4, 1000);
    shelf->Slope(1.5);
    FilterNet rbj = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowShelf, shelf, 1,
                                                   Structure::StateVariable);
    const auto before = h.GetSections();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {24000.0, 30000.0, 0.0, -5.0, nan, inf}) {
        auto x = randomSignal<double>(100, 1), y = x;
        auto f = held(100, 1000);
        f[57] = bad;
        EXPECT_THROW(h.ProcessModulated(std::span(y), {f.data()}), Vexa::ArgumentOutOfRangeError)
            << bad;
        EXPECT_TRUE(sameBits(x, y)) << bad;
    }
    auto x = randomSignal<double>(100, 1);
    const auto f = held(100, 1000);
    auto q = held(100, 0.7);
    EXPECT_THROW(h.ProcessModulated(std::span(x), {f.data(), q.data()}),
                 Vexa::ArgumentOutOfRangeError);  // no Q in a Butterworth design
    for (double bad : {0.0, -1.0, nan, inf}) {
        q[99] = bad;
        EXPECT_THROW(rbj.ProcessModulated(std::span(x), {nullptr, q.data()}),
                     Vexa::ArgumentOutOfRangeError)
            << bad;
    }
    auto gain = held(100, 6);
    gain[3] = nan;
    EXPECT_THROW(rbj.ProcessModulated(std::span(x), {nullptr, nullptr, gain.data()}),
                 Vexa::ArgumentOutOfRangeError);
    // Slope 1.5 holds up to 30.6 dB: beyond, the shelf has no real damping.
    gain[3] = 40;
    EXPECT_THROW(rbj.ProcessModulated(std::span(x), {nullptr, nullptr, gain.data()}),
                 Vexa::ArgumentOutOfRangeError);
    gain[3] = 6;
    EXPECT_THROW(h.ProcessModulated(std::span(x), {nullptr, nullptr, gain.data()}),
                 Vexa::ArgumentOutOfRangeError);  // no gain in a low pass
    EXPECT_EQ(h.GetSections().size(), before.size());
    EXPECT_EQ(h.GetSections()[0].a1, before[0].a1);

    FilterNet direct =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
    EXPECT_THROW(direct.ProcessModulated(std::span(x), {f.data()}), Vexa::InvalidOperationError);
    FilterNet none;
    EXPECT_THROW(none.ProcessModulated(std::span(x), {f.data()}), Vexa::InvalidOperationError);
    FilterNet stereo = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                      p, 2, Structure::StateVariable);
    EXPECT_THROW(stereo.ProcessModulated(std::span(x), {f.data()}), Vexa::InvalidOperationError);
    EXPECT_THROW(stereo.ProcessInterleavedModulated(std::span(x.data(), 99), {f.data()}),
                 Vexa::ArgumentOutOfRangeError);
    std::vector<double*> same{x.data(), x.data()};
    EXPECT_THROW(stereo.ProcessPlanarModulated(std::span<double* const>(same), 50, {f.data()}),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(h.ProcessModulated(std::span<double>(), {f.data()}), Vexa::IndexOutOfRangeError);
}

namespace {

// The reference: every sample designed afresh in double-double arithmetic (about 32 digits) and
// run through the textbook trapezoidal state-variable recursion in the same arithmetic.
using Dsp::DoubleDouble;

const DoubleDouble ddPi(3.141592653589793, 1.2246467991473532e-16);

DoubleDouble ddSqrt(const DoubleDouble& x) {
    const DoubleDouble y = std::sqrt(x.hi);
    return y + (x - y * y) / (y * 2.0);
}

// sin and cos of |x| < 1 by their series.
std::pair<DoubleDouble, DoubleDouble> ddSinCos(const DoubleDouble& x) {
    DoubleDouble sin = x, cos = 1.0, term = x;
    const DoubleDouble xx = x * x;
    DoubleDouble cosTerm = 1.0;
    for (int n = 1; n < 30; ++n) {
        term = -(term * xx) / DoubleDouble(static_cast<double>((2 * n) * (2 * n + 1)));
        cosTerm = -(cosTerm * xx) / DoubleDouble(static_cast<double>((2 * n - 1) * (2 * n)));
        sin = sin + term;
        cos = cos + cosTerm;
    }
    return {sin, cos};
}

// exp(x) for |x| < 8: the series of x / 2^8, squared 8 times.
DoubleDouble ddExp(const DoubleDouble& x) {
    const DoubleDouble r = x * (1.0 / 256);
    DoubleDouble sum = 1.0, term = 1.0;
    for (int n = 1; n < 25; ++n) {
        term = term * r / DoubleDouble(static_cast<double>(n));
        sum = sum + term;
    }
    for (int i = 0; i < 8; ++i) sum = sum * sum;
    return sum;
}

struct DdSection {
    DoubleDouble g, k, m0, m1, m2;
};

// The state-variable parameters of a section b / a through the inverse bilinear transform.
DdSection ddStateVariable(const std::array<DoubleDouble, 3>& b,
                          const std::array<DoubleDouble, 3>& a) {
    auto inU = [](const std::array<DoubleDouble, 3>& z) {
        return std::array<DoubleDouble, 3>{z[0] + z[1] + z[2], (z[0] - z[2]) * 2.0,
                                           z[0] - z[1] + z[2]};
    };
    const auto au = inU(a), bu = inU(b);
    const DoubleDouble g = ddSqrt(au[0] / au[2]), k = au[1] / ddSqrt(au[0] * au[2]);
    const DoubleDouble m0 = bu[2] / au[2];
    return {g, k, m0, bu[1] * g / au[0] - m0 * k, bu[0] / au[0] - m0};
}

struct DdState {
    DoubleDouble s1, s2;
};

DoubleDouble ddStep(const DdSection& c, DdState& s, const DoubleDouble& v0) {
    const DoubleDouble v1 = (s.s1 + c.g * (v0 - s.s2)) / (DoubleDouble(1.0) + c.g * (c.g + c.k));
    const DoubleDouble v2 = s.s2 + c.g * v1;
    s.s1 = v1 * 2.0 - s.s1;
    s.s2 = v2 * 2.0 - s.s2;
    return c.m0 * v0 + c.m1 * v1 + c.m2 * v2;
}

// A frequency following a 1 kHz sine between 250 Hz and 4 kHz (two octaves each way, evenly in
// octaves) and a white input.
constexpr std::size_t referenceFrames = 4800;
std::vector<double> lfo(double centre, double octaves) {
    std::vector<double> v(referenceFrames);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = centre * std::exp2(octaves * std::sin(2 * std::numbers::pi * 1000 * i / fs));
    return v;
}

std::vector<double> whiteInput() {
    std::vector<double> x = randomSignal<double>(referenceFrames, 11);
    for (double& v : x) v /= 1000;
    return x;
}

}  // namespace

TEST(Modulation, EllipticLowPassMatchesADesignEverySampleInDoubleDouble) {
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass,
                                                 ellipticLowPass(), 1, Structure::StateVariable);
    h.SetDenormalOffset(false);
    // The analog prototype: each section's g at 1 kHz over tan(pi 1 kHz / fs), its k and mixes.
    const DoubleDouble t0 = [] {
        const auto [s, c] = ddSinCos(ddPi * (1000 / fs));
        return s / c;
    }();
    std::vector<DdSection> prototype;
    for (const Section& s : h.GetSections()) {
        DdSection p = ddStateVariable({s.b0, s.b1, s.b2}, {1.0, s.a1, s.a2});
        p.g = p.g / t0;
        prototype.push_back(p);
    }
    ASSERT_EQ(prototype.size(), 4u);
    const auto f = lfo(1000, 2);
    std::vector<DdState> state(prototype.size());
    auto x = whiteInput();
    std::vector<double> want(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto [s, c] = ddSinCos(ddPi * DoubleDouble(f[i]) / DoubleDouble(fs));
        const DoubleDouble t = s / c;
        DoubleDouble y = x[i];
        for (std::size_t k = 0; k < prototype.size(); ++k) {
            DdSection now = prototype[k];
            now.g = prototype[k].g * t;
            y = ddStep(now, state[k], y);
        }
        want[i] = y.value();
    }
    h.ProcessModulated(std::span(x), {f.data()});
    EXPECT_LT(relativeRmsError(x, want), 1e-9);
}

// The cookbook's peaking filter from its own formulas, Frequency, Q and Gain every sample.
TEST(Modulation, PeakingFilterMatchesTheCookbookEverySampleInDoubleDouble) {
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::BandShelf,
                                                 peakingFilter(), 1, Structure::StateVariable);
    h.SetDenormalOffset(false);
    const auto f = lfo(1000, 2), q = lfo(1, 1), gain = lfo(1, 3.5);  // gain 0.09 to 11.3 dB
    DdState state;
    auto x = whiteInput();
    std::vector<double> want(x.size());
    const DoubleDouble ln10(2.302585092994046, -2.1707562233822494e-16);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto [sn, cs] = ddSinCos(ddPi * DoubleDouble(2 * f[i]) / DoubleDouble(fs));
        const DoubleDouble a = ddExp(ln10 * DoubleDouble(gain[i]) / DoubleDouble(40.0));
        const DoubleDouble alpha = sn / DoubleDouble(2 * q[i]);
        const DoubleDouble one = 1.0, a1 = cs * -2.0;
        const DdSection c = ddStateVariable({one + alpha * a, a1, one - alpha * a},
                                            {one + alpha / a, a1, one - alpha / a});
        want[i] = ddStep(c, state, x[i]).value();
    }
    h.ProcessModulated(std::span(x), {f.data(), q.data(), gain.data()});
    EXPECT_LT(relativeRmsError(x, want), 1e-9);
}

namespace {

std::shared_ptr<ParamsNet> withFrequency(std::shared_ptr<ParamsNet> p, double hz) {
    auto q = std::make_shared<ParamsNet>(*p);
    q->Frequency(hz);
    return q;
}

}  // namespace

// An exponential ramp of the frequency alone is the modulation along the geometric trajectory
// (within rounding: the ramp scales the prototype, the modulation the design), in blocks as in
// one call; its last frame runs the design.
TEST(Modulation, ExponentialRampIsTheGeometricTrajectory) {
    constexpr std::size_t ramp = 1000, n = 1500;
    // The band shelf's k follows its width in octaves at each frequency when modulated; a ramp
    // moves it linearly: the cookbook's low pass here.
    auto designs = modulatedDesigns();
    designs[1].type = FilterType::LowPass;
    for (const Modulated& d : designs) {
        auto make = [&] {
            return FilterFactoryNet::CreateFilter(d.family, d.type, d.params, 1,
                                                  Structure::StateVariable);
        };
        const double from = 1000, to = 6000;
        std::vector<double> f(n, to);
        for (std::size_t i = 0; i + 1 < ramp; ++i)
            f[i] = from * std::exp2(std::log2(to / from) * static_cast<double>(i + 1) / ramp);
        FilterNet modulated = make();
        auto want = randomSignal<double>(n, 8);
        auto x = want;
        modulated.ProcessModulated(std::span(want), {f.data()});

        FilterNet ramped = make(), inBlocks = make();
        ramped.Redesign(withFrequency(d.params, to), ramp, RampShape::Exponential);
        inBlocks.Redesign(withFrequency(d.params, to), ramp, RampShape::Exponential);
        auto blocks = x;
        ramped.Process(std::span(x));
        std::size_t at = 0;
        for (const std::size_t len : randomSplits(n, 4)) {
            if (len) inBlocks.Process(std::span(blocks.data() + at, len));
            at += len;
        }
        EXPECT_LT(relativeRmsError(x, want), 1e-12) << static_cast<int>(d.family);
        EXPECT_TRUE(sameBits(x, blocks));
        EXPECT_EQ(ramped.RampFramesLeft(), 0u);
        const auto fresh =
            FilterFactoryNet::CreateFilter(d.family, d.type, withFrequency(d.params, to), 1,
                                           Structure::StateVariable)
                .GetSections();
        const auto running = ramped.GetSections();
        for (std::size_t k = 0; k < fresh.size(); ++k)
            EXPECT_NEAR(running[k].a1, fresh[k].a1, 1e-12);
    }
}

// Any other change rides on the frequency's ramp without a jump: a shelf's gain and an
// elliptic design's ripple move with its frequency from the first frame to the last.
TEST(Modulation, ExponentialRampMovesEveryOtherParameterSmoothly) {
    for (const Modulated& d : modulatedDesigns()) {
        FilterNet h =
            FilterFactoryNet::CreateFilter(d.family, d.type, d.params, 1, Structure::StateVariable);
        auto next = withFrequency(d.params, 300);
        next->RippleDb(1);
        next->Gain(-6);
        h.Redesign(next, 4000, RampShape::Exponential);
        // A unit step: the output moves slowly, from the first design's step response on.
        std::vector<double> x(6000, 1.0);
        FilterNet before =
            FilterFactoryNet::CreateFilter(d.family, d.type, d.params, 1, Structure::StateVariable);
        std::vector<double> y = x;
        before.Process(std::span(y.data(), 1));
        h.Process(std::span(x));
        EXPECT_NEAR(x[0], y[0], 1e-3 * std::abs(y[0]));
        double jump = 0;
        for (std::size_t i = 3000; i + 1 < x.size(); ++i)
            jump = std::max(jump, std::abs(x[i + 1] - x[i]));
        EXPECT_LT(jump, 1e-3);
        EXPECT_EQ(h.RampFramesLeft(), 0u);
    }
}

TEST(Modulation, ExponentialRampNeedsAHandleThatCanModulate) {
    auto p = everyParameter(4, 1000);
    for (Structure s : {Structure::DirectFormII, Structure::TransposedDirectFormII}) {
        FilterNet h =
            FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p, 1, s);
        EXPECT_THROW(h.Redesign(withFrequency(p, 2000), 100, RampShape::Exponential),
                     Vexa::InvalidOperationError);
        EXPECT_EQ(h.RampFramesLeft(), 0u);
        h.Redesign(withFrequency(p, 2000), 100, RampShape::Linear);
        EXPECT_EQ(h.RampFramesLeft(), 100u);
    }
    FilterNet custom = FilterFactoryNet::CreateFilter(FamilyType::Custom, FilterType::TwoPole, p, 1,
                                                      Structure::StateVariable);
    EXPECT_THROW(custom.Redesign(p, 100, RampShape::Exponential), Vexa::InvalidOperationError);
    // Without frames the shape does not matter.
    custom.Redesign(p, 0, RampShape::Exponential);
}

// Random jumps between 10 Hz and 0.45 fs at every frame keep every design bounded (the long run:
// tests/modulation_stability.cpp).
TEST(Modulation, EveryDesignStaysBoundedUnderRandomJumps) {
    const stability::Result r = stability::run(20000, [](const std::string&, double) {});
    EXPECT_GT(r.runs, 500u);
    EXPECT_LT(r.largest, 1e3) << r.worst;
}

// A ramp in progress ends at its target when a modulation starts; an exponential ramp is no
// linear ramp of the state, so GetState carries none of it.
TEST(Modulation, ARampInProgressEndsAtItsTargetFirst) {
    for (RampShape shape : {RampShape::Linear, RampShape::Exponential}) {
        auto p = everyParameter(6, 1000);
        FilterNet ramping = svf(designTable()[0], p), redesigned = svf(designTable()[0], p);
        ramping.Redesign(withFrequency(p, 2500), 1000, shape);
        redesigned.Redesign(withFrequency(p, 2500));
        EXPECT_EQ(ramping.GetState().rampFrames, shape == RampShape::Linear ? 1000u : 0u);
        auto x = randomSignal<double>(300, 2), y = x;
        const auto f = held(300, 1800);
        ramping.ProcessModulated(std::span(x), {f.data()});
        redesigned.ProcessModulated(std::span(y), {f.data()});
        // The exponential ramp's design keeps its gains spread as the ramp's start had them:
        // the same response, the same output within rounding.
        if (shape == RampShape::Linear)
            EXPECT_TRUE(sameBits(x, y));
        else
            EXPECT_LT(relativeRmsError(x, y), 1e-12);
        EXPECT_EQ(ramping.RampFramesLeft(), 0u);
    }
}
