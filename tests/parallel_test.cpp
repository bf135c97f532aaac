// Time-parallel filtering and the chunk steps against one Process call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "handles.h"

namespace {

// The bound of the issue: 1e-12 relative rms and 1e-10 of the peak of what is compared. A design
// whose own rounding is larger (Process in two structures disagrees by more: poles near z = 1
// in a direct form) is held to 8 times its own rounding instead: no order of operations does
// better.
void expectWithinRounding(const std::vector<double>& got, const std::vector<double>& want,
                          const std::string& what, double ownRounding = 0) {
    // got is indexed by the length of want, so it must be at least as long. The peak comes from
    // want alone, so a wrong output cannot widen its own bound.
    double peak = 0, worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::abs(want[i]));
        worst = std::max(worst, std::abs(got[i] - want[i]));
    }
    // The floor of 1e-12 governs until ownRounding passes 1.25e-13; an own rounding of 1e-11, for
    // instance, raises the limit to 8e-11.
    EXPECT_LE(relativeRmsError(got, want), std::max(1e-12, 8 * ownRounding)) << what;
    // This bound does not grow with ownRounding, so one frame far off fails even where the rms
    // over a long signal hides it.
    EXPECT_LE(worst, 1e-10 * peak) << what;
}

std::vector<double> stateOf(const FilterNet& f) {
    const FilterState s = f.GetState();
    return {s.begin(), s.end()};
}

// A resonator of poles r e^(+-i theta) and zeros at +-1, for poles as near the unit circle as
// wanted.
Section resonator(double r, double theta) {
    // The order is b0, b1, b2, a0, a1, a2. The factor 1 - r cancels the growth of 1 / (1 - r) at
    // the resonance, so the gain there stays near 1 however close the poles come to the circle.
    // For r = 1 - 5e-5, b0 is 5e-5 and a2 is 0.9999000025.
    return {1 - r, 0, -(1 - r), 1, -2 * r * std::cos(theta), r * r};
}

// The relative rms difference between Process in f's structure (output) and in another.
double ownRounding(const FilterNet& f, const std::vector<double>& input,
                   const std::vector<double>& output) {
    const Structure other = f.GetStructure() == Structure::DirectFormII
                                ? Structure::TransposedDirectFormII
                                : Structure::DirectFormII;
    // The second handle has one channel and starts from the zero state, so input must be mono and
    // output must be f's result from the zero state too. Otherwise the difference would count as
    // rounding and loosen the bounds.
    FilterNet g = FilterFactoryNet::CreateFromSections(f.GetSections(), 1, other);
    std::vector<double> y = input;
    g.Process(std::span<double>(y));
    return relativeRmsError(y, output);
}

// Process and ProcessParallel from the zero state: outputs and end states within rounding.
template <class Make>
void expectParallelMatchesProcess(Make make, std::size_t frames, ParallelOptions options,
                                  const std::string& what) {
    FilterNet serial = make(), parallel = make();
    const std::vector<double> input = randomSignal<double>(frames, 7);
    // Both handles work in place on copies, so input stays untouched for the third run inside
    // ownRounding.
    std::vector<double> want = input, got = input;
    serial.Process(std::span<double>(want));
    parallel.ProcessParallel(std::span<double>(got), options);
    const double own = ownRounding(serial, input, want);
    expectWithinRounding(got, want, what, own);
    expectWithinRounding(stateOf(parallel), stateOf(serial), what + ", end state", own);
}

TEST(Parallel, EveryDesignAtOrdersOneToSixteenAndEveryChunkSizeMatchesProcess) {
    constexpr std::size_t frames = 2000;
    for (const DesignEntry& e : designTable())
        for (int order = 1; order <= 16; ++order) {
            auto make = [&] {
                return FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(order));
            };
            // One trial construction settles whether the design exists at this order, before the
            // chunk sizes are run. Other exceptions are not caught and fail the test.
            try {
                if (!make().HasFilter()) continue;
            } catch (const Vexa::ArgumentOutOfRangeError&) {
                continue;  // a design refused at this order
            }
            // Of 2000 frames, chunks of 7 leave a last one of 5 frames and chunks of 333 a last
            // one of 2, while a chunk of 2000 leaves nothing to join. The 3 in the options is the
            // thread count.
            for (const std::size_t chunk :
                 {std::size_t{1}, std::size_t{7}, std::size_t{333}, frames})
                expectParallelMatchesProcess(make, frames, {3, chunk},
                                             nameOf(e) + " order " + std::to_string(order) +
                                                 ", chunks of " + std::to_string(chunk));
        }
}

// Poles within 1e-4 of the unit circle: the start response does not decay within a chunk, and
// the whole chunk is corrected. Narrow low passes of the families, and resonators.
TEST(Parallel, PolesNearTheUnitCircleMatchProcess) {
    // At 48000 Hz a cutoff of 2 Hz is about 2.6e-4 radians per sample. The least damped pole pair
    // of a Butterworth of order 8 lies about sin(pi / 16) = 0.195 times that from the circle,
    // roughly 5e-5.
    auto narrow = std::make_shared<ParamsNet>(*everyParameter(8, 2.0));
    // A pole's response shrinks by the factor r per frame. Even the fastest here, 1 - 8e-5, keeps
    // about exp(-0.33) = 0.72 of it after 4096 frames, so a correction cut short would show.
    const std::vector<Section> resonators{resonator(1 - 5e-5, 0.01), resonator(1 - 2e-5, 1.0),
                                          resonator(1 - 8e-5, 3.0)};
    for (const Structure structure :
         {Structure::DirectFormII, Structure::TransposedDirectFormII, Structure::StateVariable}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{250}, std::size_t{4096}}) {
            const std::string what = "structure " + std::to_string(static_cast<int>(structure)) +
                                     ", chunks of " + std::to_string(chunk);
            expectParallelMatchesProcess(
                [&] { return FilterFactoryNet::CreateFromSections(resonators, 1, structure); },
                12000, {4, chunk}, "resonators, " + what);
            expectParallelMatchesProcess(
                [&] {
                    return FilterFactoryNet::CreateFilter(
                        FamilyType::Butterworth, FilterType::LowPass, narrow, 1, structure);
                },
                12000, {4, chunk}, "Butterworth 8 at 2 Hz, " + what);
        }
    }
}

// The chosen chunks (threads, and blocks side by side in lanes for short cascades) in every
// structure and sample type; float and int32 samples come out as Process rounds them: the same
// but where the sum rounds the other way.
template <class Sample>
void expectSampleTypeMatches(Structure structure, int order, unsigned threads) {
    const std::string what = "structure " + std::to_string(static_cast<int>(structure)) +
                             ", order " + std::to_string(order) + ", threads " +
                             std::to_string(threads);
    auto make = [&] {
        return FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::HighPass,
                                              everyParameter(order), 1, structure);
    };
    // The count is odd and leaves a remainder of 1 over three threads, so neither the threads nor
    // an even number of lanes divide it evenly.
    constexpr std::size_t frames = 300007;
    FilterNet serial = make(), parallel = make();
    std::vector<Sample> want = randomSignal<Sample>(frames, 3), got = want;
    serial.Process(std::span<Sample>(want));
    // A chunk size of 0 leaves the choice of chunks to ProcessParallel.
    parallel.ProcessParallel(std::span<Sample>(got), {threads, 0});
    if constexpr (std::is_same_v<Sample, double>) {
        expectWithinRounding(got, want, what);
    } else {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            // For float, one step is the distance to the neighbour in the direction of 2 * want +
            // 1: upwards for 1.5, where the step is 2^-23, and away from zero for -3, whose target
            // is -5. For int32 the nextafter branch is not evaluated, so doubling a large sample
            // cannot overflow.
            const double step = std::is_same_v<Sample, float>
                                    ? std::abs(std::nextafter(want[i], 2 * want[i] + 1) - want[i])
                                    : 1.0;
            // The samples are widened before the subtraction because the difference of two int32
            // values can overflow. A failure leaves this function, not the whole test.
            ASSERT_LE(std::abs(static_cast<double>(got[i]) - static_cast<double>(want[i])), step)
                << what << " at " << i;
            differ += got[i] != want[i];
        }
        EXPECT_LE(differ, frames / 1000) << what;
    }
    // The end state is held to the double bounds for float and int32 too, which exposes errors
    // that rounding the samples would hide.
    expectWithinRounding(stateOf(parallel), stateOf(serial), what + ", end state");
    // Blocks after the parallel call continue as Process.
    std::vector<Sample> more = randomSignal<Sample>(5000, 4), moreWant = more;
    serial.Process(std::span<Sample>(moreWant));
    std::size_t at = 0;
    for (const std::size_t block : randomSplits(more.size(), 5)) {
        // A split may be empty, and a handle refuses an empty span, as the refusal test shows for
        // ProcessParallel.
        if (block) parallel.Process(std::span<Sample>(more.data() + at, block));
        at += block;
    }
    std::vector<double> a(more.begin(), more.end()), b(moreWant.begin(), moreWant.end());
    if constexpr (std::is_same_v<Sample, double>)
        expectWithinRounding(a, b, what + ", after");
    else
        EXPECT_LE(relativeRmsError(a, b), 1e-6) << what << ", after";
}

TEST(Parallel, EveryStructureAndSampleTypeWithChosenChunksMatchesProcess) {
    for (const Structure structure :
         {Structure::DirectFormII, Structure::TransposedDirectFormII, Structure::StateVariable})
        for (const int order : {2, 3, 8, 16})
            for (const unsigned threads : {1u, 3u}) {
                expectSampleTypeMatches<double>(structure, order, threads);
                expectSampleTypeMatches<float>(structure, order, threads);
                expectSampleTypeMatches<std::int32_t>(structure, order, threads);
            }
}

TEST(Parallel, RampFramesRunFirstAndPlanarChannelsMatchProcess) {
    constexpr std::size_t frames = 100000, channels = 5;
    auto make = [&](std::size_t count) {
        FilterNet f = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                     everyParameter(4), count);
        // The ramp from 3000 to 9000 Hz is still pending when the buffers arrive. Its 3000 frames
        // must run with changing coefficients before the remaining 97000 can be split, starting
        // from the state the ramp leaves.
        f.Redesign(everyParameter(4, 9000), 3000);
        return f;
    };
    for (const unsigned threads : {2u, 8u}) {  // split in time, or whole channels per thread
        FilterNet serial = make(channels), parallel = make(channels);
        std::vector<std::vector<double>> want(channels), got(channels);
        std::vector<double*> w, g;
        for (std::size_t c = 0; c < channels; ++c) {
            want[c] = got[c] = randomSignal<double>(frames, static_cast<unsigned>(c));
            w.push_back(want[c].data());
            g.push_back(got[c].data());
        }
        serial.ProcessPlanar(std::span<double* const>(w), frames);
        parallel.ProcessPlanarParallel(std::span<double* const>(g), frames, {threads, 0});
        EXPECT_EQ(parallel.RampFramesLeft(), 0u);
        // With 2 threads for 5 channels, a channel is run whole by one thread in the same order of
        // operations as Process, so the bits must agree. With 8 threads the channels are cut in
        // time and the joins add rounding.
        for (std::size_t c = 0; c < channels; ++c)
            if (threads > channels)
                expectWithinRounding(got[c], want[c], "channel " + std::to_string(c));
            else
                EXPECT_TRUE(sameBits(got[c], want[c])) << "channel " << c;
        expectWithinRounding(stateOf(parallel), stateOf(serial), "end state");
    }
}

// A NaN sample is not refused, as by Process: every output from it on is NaN, in every chunk
// after it too (their start states are not finite, so their whole length is corrected).
TEST(Parallel, NaNReachesEveryLaterFrameAsInProcess) {
    auto make = [] {
        return FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                              everyParameter(4));
    };
    FilterNet serial = make(), parallel = make();
    std::vector<double> want = randomSignal<double>(50000, 2);
    // Frame 4321 lies in the fifth chunk of 1000, so the 45 chunks after it hold no NaN of their
    // own and can get it only through the state passed on.
    want[4321] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> got = want;
    serial.Process(std::span<double>(want));
    parallel.ProcessParallel(std::span<double>(got), {4, 1000});
    // The comparison works both ways: a NaN missing after frame 4321 fails, and so does one that
    // leaks into an earlier frame.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(std::isnan(got[i]), std::isnan(want[i])) << i;
    EXPECT_EQ(parallel.NonFiniteChannels(), 1u);
}

TEST(Parallel, RefusesWhatProcessRefuses) {
    FilterNet none;
    std::vector<double> x(10);
    EXPECT_THROW(none.ProcessParallel(std::span<double>(x)), Vexa::InvalidOperationError);
    FilterNet two = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                   everyParameter(), 2);
    EXPECT_THROW(two.ProcessParallel(std::span<double>(x)), Vexa::InvalidOperationError);
    FilterNet one = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                   everyParameter());
    EXPECT_THROW(one.ProcessParallel(std::span<double>()), Vexa::IndexOutOfRangeError);
    // The two pointers match the two channels, so what is refused is the shared buffer: channels
    // filtered in place in the same memory would overwrite each other's input.
    double* same[] = {x.data(), x.data()};
    EXPECT_THROW(two.ProcessPlanarParallel(std::span<double* const>(same), 10),
                 Vexa::ArgumentOutOfRangeError);
}

// The chunk steps joined in any order of the zero-state runs give the signal of a handle without
// the anti-denormal offset, every channel (interleaved) and structure.
TEST(Chunks, JoinedChunksMatchProcessWithoutTheOffset) {
    constexpr std::size_t frames = 3000, channels = 2;
    // The added resonator keeps about exp(-0.15) = 0.86 of its start response after 3000 frames,
    // so a chunk left without its correction cannot go unnoticed.
    const std::vector<Section> sections = [] {
        FilterNet f = FilterFactoryNet::CreateFilter(FamilyType::ChebyshevI, FilterType::BandPass,
                                                     everyParameter(5));
        std::vector<Section> s = f.GetSections();
        s.push_back(resonator(1 - 5e-5, 0.2));
        return s;
    }();
    for (const Structure structure :
         {Structure::DirectFormII, Structure::TransposedDirectFormII, Structure::StateVariable})
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{64}, std::size_t{1111}, frames}) {
            FilterNet serial = FilterFactoryNet::CreateFromSections(sections, channels, structure);
            serial.SetDenormalOffset(false);
            const FilterNet design =
                FilterFactoryNet::CreateFromSections(sections, channels, structure);
            std::vector<double> want = randomSignal<double>(frames * channels, 11), got = want;
            serial.ProcessInterleaved(std::span<double>(want));
            // Rounded up so that a shorter last chunk counts: 3000 frames in chunks of 64 give 47,
            // the last with 56 frames.
            const std::size_t count = (frames + chunk - 1) / chunk;
            auto piece = [&](std::size_t k) {
                const std::size_t first = k * chunk, n = std::min(chunk, frames - first);
                return std::span<double>(got.data() + first * channels, n * channels);
            };
            std::vector<ChunkState> ends(count);
            // The zero-state runs need nothing from one another, so they can go from last to
            // first. The condition tests k before decrementing it, so the body sees count - 1 down
            // to 0.
            for (std::size_t k = count; k-- > 0;) ends[k] = ZeroStateChunk(design, piece(k));
            ChunkState start;
            start.values.assign(design.GetState().size(), 0.0);
            // This pass has to go forward, since a chunk's start state is the end state of the one
            // before. By linearity the true output is the zero-state output plus the response to
            // the start state. AddStartResponse must therefore see start before CarryState
            // replaces it with the state at the chunk's end.
            for (std::size_t k = 0; k < count; ++k) {
                AddStartResponse(design, start, piece(k));
                start = CarryState(design, start, ends[k], piece(k).size() / channels);
            }
            const std::string what = "structure " + std::to_string(static_cast<int>(structure)) +
                                     ", chunks of " + std::to_string(chunk);
            expectWithinRounding(got, want, what);
            expectWithinRounding(start.values, stateOf(serial), what + ", end state");
        }
}

TEST(Chunks, RefuseBadChunksAndStatesOfAnotherDesignOrPlace) {
    auto make = [](int order) {
        return FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                              everyParameter(order));
    };
    const FilterNet design = make(4), other = make(4), shorter = make(2);
    FilterNet moved = make(4);
    // This handle has as many sections as design but other coefficients, so comparing sizes would
    // not tell them apart.
    moved.Redesign(everyParameter(4, 5000));
    std::vector<double> x = randomSignal<double>(100, 1), y = x;
    const ChunkState end = ZeroStateChunk(design, std::span<double>(x));
    EXPECT_EQ(end.chunkFrames, 100u);
    ChunkState start;
    start.values.assign(4, 0.0);
    const ChunkState carried = CarryState(design, start, end, 100);
    EXPECT_EQ(carried.design, end.design);
    EXPECT_EQ(carried.frame, 100u);
    // The frame position adds up over the chunks: 0 + 100 above, then 100 + 100 here.
    EXPECT_EQ(CarryState(design, carried, end, 100).frame, 200u);
    // The same design, in another handle or as its sections (what a worker elsewhere rebuilds).
    EXPECT_EQ(ZeroStateChunk(other, std::span<double>(y)).design, end.design);
    y = x;
    EXPECT_EQ(ZeroStateChunk(FilterFactoryNet::CreateFromSections(design.GetSections()),
                             std::span<double>(y))
                  .design,
              end.design);
    y = x;

    // The NaN sits behind good frames, so a check made while filtering would already have
    // overwritten bad[0] by the time it threw.
    std::vector<double> bad = x;
    bad[17] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ZeroStateChunk(design, std::span<double>(bad)), Vexa::ArgumentOutOfRangeError);
    EXPECT_EQ(bad[0], x[0]);  // nothing changed
    EXPECT_THROW(ZeroStateChunk(design, std::span<double>()), Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(AddStartResponse(design, carried, std::span<double>()),
                 Vexa::ArgumentOutOfRangeError);
    ChunkState wrongSize = start;
    wrongSize.values.resize(8);
    ChunkState notFinite = start;
    notFinite.values[1] = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        const FilterNet& design;
        const ChunkState& start;
        const ChunkState& end;
        std::size_t frames;
    };
    // The call with design, start, end and 100 succeeded above. Each row changes exactly one of
    // these arguments, so that argument causes the refusal.
    for (const Case& c : {Case{"another design", moved, start, end, 100},
                          Case{"another section count", shorter, start, end, 100},
                          Case{"a state of another size", design, wrongSize, end, 100},
                          Case{"a start that is a chunk's end", design, end, end, 100},
                          Case{"an end that is a start", design, start, carried, 100},
                          Case{"another frame count", design, start, end, 99},
                          Case{"a value not finite", design, notFinite, end, 100}})
        EXPECT_THROW(CarryState(c.design, c.start, c.end, c.frames), Vexa::ArgumentOutOfRangeError)
            << c.what;
    EXPECT_THROW(AddStartResponse(moved, carried, std::span<double>(y)),
                 Vexa::ArgumentOutOfRangeError);
    // The end of a zero-state run is not yet a state of the whole signal; CarryState has to add
    // the start's part first.
    EXPECT_THROW(AddStartResponse(design, end, std::span<double>(y)),
                 Vexa::ArgumentOutOfRangeError);
    // During a ramp the coefficients change from frame to frame, so a chunk's result would depend
    // on its place in the signal.
    FilterNet ramping = make(4);
    ramping.Redesign(everyParameter(4, 5000), 64);
    EXPECT_THROW(ZeroStateChunk(ramping, std::span<double>(y)), Vexa::InvalidOperationError);
}

}  // namespace
