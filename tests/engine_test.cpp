/*
 * Compares the block engine with a plain one-sample-at-a-time chain, which has to agree bit for
 * bit over sample types, filter structures, block sizes and counts of sections and channels.
 * Signals and coefficients come from seeds, so both sides start from equal data, and the engine
 * carries its history between blocks in ChannelStates. The parameterised tests force an
 * instruction set before the body and restore the best one afterwards. Smaller tests cover the
 * floating-point mode, the reported set name and resetting.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "core/engine/float_mode.h"
#include "core/engine/instruction_set.h"
#include "core/engine/vector_kernel.h"
#include "signals.h"
#include "vexa/tessel/engine.h"

using namespace Dsp;

namespace {

// Stable random sections (poles of radius below 0.95), a fresh set per seed.
std::vector<BiquadBase::Coefficients> randomSections(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<BiquadBase::Coefficients> s(static_cast<std::size_t>(count));
    for (auto& c : s) {
        // The conjugate poles have radius r and angle theta, so a1 = -2 r cos(theta) and a2 = r *
        // r: r = 0.5 with theta = 0 gives -1 and 0.25. Declarators and braced values are evaluated
        // left to right, so the draws keep a fixed order and a seed repeats its sections.
        const double r = 0.95 * std::abs(u(rng)), theta = 3.0 * std::abs(u(rng));
        c = {u(rng), u(rng), u(rng), -2 * r * std::cos(theta), r * r};
    }
    return s;
}

// The sections in a structure's step coefficients.
template <class Form>
std::vector<typename Form::Coefficients> inForm(const std::vector<BiquadBase::Coefficients>& s) {
    // Both direct forms step on the biquad's own coefficients. The state variable form needs them
    // converted, and the conversion's result is dereferenced, so each section must have such
    // parameters.
    std::vector<typename Form::Coefficients> out;
    for (const auto& c : s) {
        if constexpr (std::is_same_v<Form, StateVariableForm>)
            out.push_back(stateVariableCoefficients(*stateVariableParameters(c)));
        else
            out.push_back(c);
    }
    return out;
}

// The plain chain, one sample through every section in turn: the definition of the result.
// With a ramp, frame i runs on its own coefficients, found from the form parameters as
// from + step * (done + 1 + i) until the ramp's last frame.
template <class Form = DirectFormIIForm, class Sample>
void naiveChain(const std::vector<typename Form::Coefficients>& s, std::vector<DirectFormII>& h,
                double& offset, bool withOffset, Sample* x, std::size_t n, std::size_t stride,
                const Ramp* ramp = nullptr) {
    // The offset changes sign on each frame, even when it is not added, and enters the first
    // section only. The engine has to keep the same count, which
    // expectPlanarAndInterleavedMatchTheChain checks through the sign it ends on.
    for (std::size_t i = 0; i < n; ++i) {
        offset = -offset;
        double v = static_cast<double>(x[i * stride]);
        // With done = 0 and length = 480, frames 0 to 478 run on j = 1 to 479. Frame 479 would
        // reach j = 480 and takes the target coefficients s as given, so the ramp ends on them
        // without rounding error from the sum.
        const double j = ramp ? static_cast<double>(ramp->done + 1 + i) : 0.0;
        const bool ramping = ramp && ramp->done + 1 + i < ramp->length;
        for (std::size_t k = 0; k < s.size(); ++k) {
            auto c = s[k];
            if (ramping) {
                FormParameters p;
                for (std::size_t m = 0; m < 5; ++m)
                    p[m] = ramp->sections[k].from[m] + ramp->sections[k].step[m] * j;
                if constexpr (std::is_same_v<Form, StateVariableForm>)
                    c = stateVariableCoefficients(p);
                else
                    c = directFormCoefficients(p);
            }
            v = Form::step(c, h[k].delay1, h[k].delay2, v, k == 0 && withOffset ? offset : 0.0);
        }
        // The chain runs in double and converts to the sample type once, after the last section;
        // rounding between sections would give other bits for float and int32.
        x[i * stride] = fromDouble<Sample>(v);
    }
}

// Block sizes for a signal: the sizes where a kernel changes its course (the shortest vector
// block, the pipeline's fill of 2 (sections - 1) steps, the tiles of 32), then random ones.
std::vector<std::size_t> blockSizes(int sections, std::size_t frames, unsigned seed) {
    // Four sections give a lag of 6. Zero sections are handled apart, as -1 would turn into a huge
    // unsigned count.
    const std::size_t lag = 2 * static_cast<std::size_t>(sections > 0 ? sections - 1 : 0);
    std::vector<std::size_t> sizes = {0, 1, 2, 15, 16, 17, 31, 32, 33, 65, lag, lag + 1, lag + 2};
    if (lag > 0) sizes.push_back(lag - 1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> any(0, 200);
    std::size_t total = 0;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; total < frames; ++i) {
        // The blocks add up to exactly frames, the last one being cut short if needed. For 130
        // sections and 1000 frames the first ten sizes make 212, then 258, 259 and 260 reach 989,
        // and the 257 after them becomes 11.
        const std::size_t m = std::min(i < sizes.size() ? sizes[i] : any(rng), frames - total);
        out.push_back(m);
        total += m;
    }
    return out;
}

// Sections and channels around the kernels' boundaries: vector widths of 2, 4 and 8 lanes, the
// capacities of one call (52 and 56 sections of one channel, 64 of several, 16 channels), the
// short cascades of up to 4 sections on whole vectors of channels (2, 4, 8, 16 and 24 of them:
// loaded straight or transposed) and on partial ones.
struct Case {
    // One shape to test: cascade length and channel count. Zero sections are allowed, leaving the
    // samples to pass through the conversions alone.
    int sections;
    std::size_t channels;
};
constexpr Case cases[] = {{0, 1},   {1, 1},   {2, 1},   {3, 1},   {4, 1},  {5, 1},  {8, 1},
                          {9, 1},   {16, 1},  {17, 1},  {25, 1},  {27, 1}, {50, 1}, {52, 1},
                          {53, 1},  {57, 1},  {65, 1},  {130, 1}, {1, 2},  {2, 2},  {25, 2},
                          {1, 3},   {16, 3},  {4, 5},   {8, 8},   {3, 9},  {1, 16}, {25, 16},
                          {50, 16}, {65, 17}, {130, 3}, {4, 2},   {1, 4},  {2, 4},  {3, 4},
                          {1, 8},   {4, 8},   {5, 8},   {2, 16},  {4, 16}, {3, 24}};

// Every short cascade of every count of channels up to a wide vector's, for each structure's own
// short-cascade kernels.
const std::vector<Case> shortCascades = [] {
    std::vector<Case> out;
    for (int sections = 1; sections <= Vector::shortCascadeSections; ++sections)
        for (std::size_t channels = 2; channels <= 8; ++channels)
            out.push_back({sections, channels});
    return out;
}();

// Filters the same signals as a reference per channel, as planar blocks and as interleaved blocks,
// with and without the offset. The states live across the blocks, so history lost or shifted at a
// block boundary shows up as a differing sample.
template <class Sample, class Form = DirectFormIIForm>
void expectPlanarAndInterleavedMatchTheChain(const std::vector<Case>& among = {std::begin(cases),
                                                                               std::end(cases)}) {
    for (const Case& test : among) {
        for (const bool withOffset : {true, false}) {
            const int sections = test.sections;
            const std::size_t channels = test.channels, frames = 1000;
            const auto s = inForm<Form>(randomSections(sections, static_cast<unsigned>(sections)));
            // Reference: each channel alone, sample by sample, in the floating-point mode the
            // engine runs in (denormals flushed without the offset).
            std::vector<std::vector<Sample>> expected;
            {
                // The mode object has a scope of its own, so it covers the reference and ends
                // before the engine runs, which has to set the mode for itself.
                const FlushDenormals mode(!withOffset);
                for (std::size_t c = 0; c < channels; ++c) {
                    // The seed depends on the channel, giving each channel a signal of its own, so
                    // swapped channels are caught; the planar copy below uses the same seed to get
                    // the same input.
                    auto x = randomSignal<Sample>(frames, static_cast<unsigned>(c + 7));
                    std::vector<DirectFormII> h(s.size());
                    double offset = anti_denormal_vsa;
                    naiveChain<Form>(s, h, offset, withOffset, x.data(), frames, 1);
                    expected.push_back(x);
                }
            }
            // Planar and interleaved, in uneven blocks.
            ChannelStates planarStates(channels, sections + 2);
            // Both states have room for two sections more than the cascade has, so the engine must
            // go by the number of coefficients and not by the size of the state.
            ChannelStates interleavedStates(channels, sections + 2);
            std::vector<std::vector<Sample>> planar;
            std::vector<Sample> interleaved(frames * channels);
            for (std::size_t c = 0; c < channels; ++c) {
                planar.push_back(randomSignal<Sample>(frames, static_cast<unsigned>(c + 7)));
                for (std::size_t i = 0; i < frames; ++i)
                    interleaved[i * channels + c] = planar[c][i];
            }
            std::size_t start = 0;
            for (const std::size_t m :
                 blockSizes(sections, frames, static_cast<unsigned>(channels))) {
                // The same m frames in both layouts: the planar pointers advance by start samples,
                // the interleaved one by start times channels.
                std::vector<Sample*> pointers;
                for (auto& p : planar) pointers.push_back(p.data() + start);
                processPlanar<Sample, Form>(s, planarStates, pointers.data(), m, withOffset);
                processInterleaved<Sample, Form>(
                    s, interleavedStates, interleaved.data() + start * channels, m, withOffset);
                start += m;
            }
            for (std::size_t c = 0; c < channels; ++c) {
                for (std::size_t i = 0; i < frames; ++i) {
                    ASSERT_EQ(planar[c][i], expected[c][i])
                        << sections << " sections, " << channels << " channels, channel " << c
                        << ", sample " << i << ", offset " << withOffset;
                    ASSERT_EQ(interleaved[i * channels + c], expected[c][i])
                        << sections << " sections, " << channels << " channels, channel " << c
                        << ", sample " << i << ", offset " << withOffset;
                }
                // One sign change per frame: 1000 frames is even, so the offset must be back at
                // its positive start, also in the runs that did not add it.
                EXPECT_EQ(planarStates.offset(c).amount,
                          frames % 2 ? -anti_denormal_vsa : anti_denormal_vsa);
            }
        }
    }
}

// Each test runs on one instruction set, forced; sets this processor lacks are skipped.
class EngineOn : public testing::TestWithParam<InstructionSet> {
protected:
    // Skips the body when the set cannot be forced. GoogleTest still runs TearDown after a skip,
    // so the best set is restored either way and later tests do not inherit a forced one.
    void SetUp() override {
        if (!forceInstructionSet(GetParam()))
            GTEST_SKIP() << instructionSetName(GetParam()) << " is not available here";
    }
    void TearDown() override { useBestInstructionSet(); }
};

}  // namespace

TEST_P(EngineOn, DoubleMatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<double>();
}
TEST_P(EngineOn, FloatMatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<float>();
}
TEST_P(EngineOn, Int32MatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<std::int32_t>();
}

TEST_P(EngineOn, ShortCascadesOfEachStructureMatchThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<double, DirectFormIIForm>(shortCascades);
    expectPlanarAndInterleavedMatchTheChain<double, TransposedDirectFormIIForm>(shortCascades);
    expectPlanarAndInterleavedMatchTheChain<double, StateVariableForm>(shortCascades);
    expectPlanarAndInterleavedMatchTheChain<float, TransposedDirectFormIIForm>(shortCascades);
    expectPlanarAndInterleavedMatchTheChain<std::int32_t, StateVariableForm>(shortCascades);
}

// The other structures through the same kernels, each sample type.
TEST_P(EngineOn, TransposedDirectFormIIMatchesItsPlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<double, TransposedDirectFormIIForm>();
    expectPlanarAndInterleavedMatchTheChain<float, TransposedDirectFormIIForm>();
    expectPlanarAndInterleavedMatchTheChain<std::int32_t, TransposedDirectFormIIForm>();
}
TEST_P(EngineOn, StateVariableMatchesItsPlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<double, StateVariableForm>();
    expectPlanarAndInterleavedMatchTheChain<float, StateVariableForm>();
    expectPlanarAndInterleavedMatchTheChain<std::int32_t, StateVariableForm>();
}

// A ramp through the engine, in uneven blocks that start and end inside it and past it, planar
// and interleaved, equals the plain chain that finds every frame's coefficients itself.
template <class Form, class Sample>
void expectRampsMatchThePlainChain() {
    for (const Case test : {Case{1, 1}, Case{4, 1}, Case{9, 3}, Case{25, 8}, Case{3, 17}}) {
        // The ramp covers 480 of the 700 frames, so the last 220 run on the fixed target
        // coefficients.
        const std::size_t channels = test.channels, frames = 700, length = 480;
        const auto before = randomSections(test.sections, 3),
                   after = randomSections(test.sections, 4);
        const auto s = inForm<Form>(after);
        std::vector<RampCoefficients<double>> moving;
        for (std::size_t k = 0; k < before.size(); ++k) {
            auto parameters = [](const BiquadBase::Coefficients& c) {
                if constexpr (std::is_same_v<Form, StateVariableForm>)
                    return *stateVariableParameters(c);
                else
                    return directFormParameters(c);
            };
            const FormParameters a = parameters(before[k]), b = parameters(after[k]);
            FormParameters d;
            // The step is the change per frame: going from 0 to 0.48 over 480 frames makes it
            // 0.001, so frame 0 already runs on 0.001 and not on the start value.
            for (std::size_t m = 0; m < 5; ++m) d[m] = (b[m] - a[m]) / static_cast<double>(length);
            moving.push_back({a, d});
        }
        std::vector<std::vector<Sample>> expected;
        for (std::size_t c = 0; c < channels; ++c) {
            auto x = randomSignal<Sample>(frames, static_cast<unsigned>(c + 1));
            std::vector<DirectFormII> h(s.size());
            double offset = anti_denormal_vsa;
            const Ramp ramp{moving.data(), 0, length};
            naiveChain<Form>(s, h, offset, true, x.data(), frames, 1, &ramp);
            expected.push_back(x);
        }
        ChannelStates planarStates(channels, test.sections),
            interleavedStates(channels, test.sections);
        std::vector<std::vector<Sample>> planar;
        std::vector<Sample> interleaved(frames * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            planar.push_back(randomSignal<Sample>(frames, static_cast<unsigned>(c + 1)));
            for (std::size_t i = 0; i < frames; ++i) interleaved[i * channels + c] = planar[c][i];
        }
        std::size_t start = 0;
        // The first four blocks end at frame 479. The fifth is the single frame that completes the
        // ramp, already on the target coefficients, and the sixth starts exactly at length, where
        // the ramp passed in must have no effect.
        for (const std::size_t m : {std::size_t{1}, std::size_t{64}, std::size_t{300},
                                    std::size_t{114}, std::size_t{1}, std::size_t{220}}) {
            // done tells the engine how many ramp frames lie behind this block; the reference
            // takes the whole signal in one go with done = 0.
            const Ramp ramp{moving.data(), start, length};
            std::vector<Sample*> pointers;
            for (auto& p : planar) pointers.push_back(p.data() + start);
            processPlanar<Sample, Form>(s, planarStates, pointers.data(), m, true, &ramp);
            processInterleaved<Sample, Form>(s, interleavedStates,
                                             interleaved.data() + start * channels, m, true, &ramp);
            start += m;
        }
        ASSERT_EQ(start, frames);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i) {
                ASSERT_EQ(planar[c][i], expected[c][i])
                    << test.sections << " sections, channel " << c << ", frame " << i;
                ASSERT_EQ(interleaved[i * channels + c], expected[c][i])
                    << test.sections << " sections, channel " << c << ", frame " << i;
            }
    }
}

TEST_P(EngineOn, RampsMatchThePlainChainBitForBit) {
    expectRampsMatchThePlainChain<DirectFormIIForm, double>();
    expectRampsMatchThePlainChain<TransposedDirectFormIIForm, double>();
    expectRampsMatchThePlainChain<StateVariableForm, double>();
    expectRampsMatchThePlainChain<StateVariableForm, float>();
    expectRampsMatchThePlainChain<StateVariableForm, std::int32_t>();
    expectRampsMatchThePlainChain<DirectFormIIForm, float>();
}

// One long call of a cascade longer than one vector call holds: float and int32 samples then go
// through several pieces converted to double.
TEST_P(EngineOn, LongBlocksOfLongCascadesMatchThePlainChain) {
    for (const int sections : {17, 25, 57}) {
        const auto s = randomSections(sections, static_cast<unsigned>(sections));
        auto check = [&](auto sample) {
            using Sample = decltype(sample);
            auto x = randomSignal<Sample>(3000, 5), expected = x;
            std::vector<DirectFormII> h(s.size());
            double offset = anti_denormal_vsa;
            naiveChain(s, h, offset, true, expected.data(), expected.size(), 1);
            ChannelStates states(1, sections);
            Sample* channel = x.data();
            processPlanar<Sample>(s, states, &channel, x.size(), true);
            EXPECT_EQ(x, expected) << sections << " sections";
        };
        check(0.0f);
        check(std::int32_t{0});
    }
}

// Without the offset, a decaying impulse would reach denormal numbers; the call flushes them to
// zero and gives the caller's floating-point mode back, the exceptions it raised kept raised.
TEST_P(EngineOn, OffsetOffFlushesDenormalsForTheCallOnly) {
#if defined(VEXA_FLUSH_CONTROL)
    // The first section halves its output each frame. From 1e-300, frame 25 is about 3.0e-308 and
    // still normal, while frame 26 would be about 1.5e-308, below the smallest normal double of
    // about 2.2e-308. The second section passes samples on unchanged.
    const std::vector<BiquadBase::Coefficients> s = {{1, 0, 0, -0.5, 0}, {1, 0, 0, 0, 0}};
    for (const std::size_t channels : {1u, 8u}) {
        ChannelStates states(channels, 2);
        std::vector<std::vector<double>> x(channels, std::vector<double>(200, 0.0));
        std::vector<double*> pointers;
        for (auto& c : x) {
            c[0] = 1e-300;
            pointers.push_back(c.data());
        }
        // Flags left from earlier arithmetic are cleared first, so that an underflow flag seen
        // after the call was raised by it.
        setFloatControl(floatControl() & ~exceptionFlagBits);
        const FloatControl before = floatControl();
        processPlanar<double>(s, states, pointers.data(), 200, false);
        EXPECT_EQ(floatControl() & ~exceptionFlagBits, before);
#if defined(__SSE2__)
        EXPECT_TRUE(floatControl() & 0x10);  // underflow, raised by the call and kept
#endif
        for (const auto& c : x) {
            EXPECT_EQ(c[0], 1e-300);
            EXPECT_EQ(c[199], 0.0);
            // By frame 199 the value would have rounded to zero even without flushing, so it is
            // the frames from 26 on that show whether denormals were flushed.
            for (const double v : c) EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
        }
        for (std::size_t c = 0; c < channels; ++c) EXPECT_EQ(states.history(c)[0].delay1, 0.0);
    }
#else
    GTEST_SKIP() << "no flush-to-zero control on this architecture";
#endif
}

// The public name reports the set processing runs on, forced or chosen.
TEST_P(EngineOn, InstructionSetNameIsTheSetInUse) {
    EXPECT_STREQ(Vexa::Tessel::InstructionSetName(), instructionSetName(GetParam()));
    useBestInstructionSet();
    EXPECT_STREQ(Vexa::Tessel::InstructionSetName(), instructionSetName(activeInstructionSet()));
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, EngineOn, testing::ValuesIn(instructionSets),
                         [](const testing::TestParamInfo<InstructionSet>& info) {
                             // These names become part of the test names, where GoogleTest accepts
                             // letters, digits and underscores and wants each to be unique.
                             return std::string(instructionSetName(info.param));
                         });

TEST(Engine, ResetClearsHistoryFromASectionOnAndKeepsTheOffset) {
    ChannelStates states(2, 3);
    for (std::size_t c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) states.history(c)[k] = {1.0, 2.0};
    // One ac() turns the positive start offset negative. A reset that restored the offset would
    // bring back the positive value, which the last check would catch.
    states.offset(1).ac();
    states.reset(1);
    // Section 0 lies before the first section to clear and keeps its history; sections 1 and 2 are
    // cleared, in both channels.
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(states.history(c)[0].delay1, 1.0);
        EXPECT_EQ(states.history(c)[1].delay1, 0.0);
        EXPECT_EQ(states.history(c)[2].delay2, 0.0);
    }
    EXPECT_EQ(states.offset(1).amount, -anti_denormal_vsa);
}
