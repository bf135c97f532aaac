// FilterNet::ProcessParallel and the chunk steps (vexa/tessel/parallel.h): chunks filtered from
// the zero state on the handle's threads, joined through the design's state-transition matrix.
#include "vexa/tessel/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "api/tessel/handle/processor.h"
#include "api/tessel/handle/thread_pool.h"
#include "core/engine/chunk_join.h"
#include "core/engine/float_mode.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

namespace {

// Blocks of one channel side by side in a thread, for cascades whose recursion leaves the vector
// lanes idle (one channel of up to shortCascade sections): the channels-in-lanes kernels take
// them as channels.
constexpr std::size_t laneBlocks = 8;
constexpr std::size_t shortCascade = 4;
// A chosen chunk is at least this long, and 8 times the frames its start response needs, so
// that joining costs little beside filtering.
constexpr std::size_t leastChunk = 16384;
// Channels of one engine call when threads take whole channels (any grouping gives the bits of
// one call: each channel is computed alone).
constexpr std::size_t channelGroup = 16;
// Frames of a start state's response the kernels run at once.
constexpr std::size_t responsePiece = 2048;

template <class T>
T* room(std::vector<T>& v, std::size_t count) {
    if (v.size() < count) v.resize(count);
    return v.data();
}

// Channels [first, first + count) of `states`, as states of their own.
Dsp::ChannelStates channelView(Dsp::ChannelStates& states, std::size_t first, std::size_t count) {
    const auto stride = static_cast<std::size_t>(states.maxSections());
    return Dsp::ChannelStates(std::span<Dsp::DirectFormII>(states.history(first), count * stride),
                              std::span<Dsp::DenormalPrevention>(&states.offset(first), count),
                              states.maxSections());
}

unsigned threadCount(const ParallelOptions& options) {
    if (options.threads > 0) return options.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

bool finite(const double* values, std::size_t count) {
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

// The threads and the scratch of one handle's parallel calls; every array grows to the largest
// call and is kept.
class ChunkRunner {
public:
    template <class Form, class Sample>
    void runPlanar(Dsp::FormCoefficients<Form> sections, Dsp::ChannelStates& states,
                   Sample* const* channels, std::size_t start, std::size_t frames, bool offset,
                   const ParallelOptions& options) {
        const unsigned threads = threadCount(options);
        const std::size_t count = states.channels();
        if (count == 1 || count < threads) {
            for (std::size_t c = 0; c < count; ++c)
                runChannel<Form>(sections, states, c, channels[c] + start, frames, offset, options);
            return;
        }
        const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
        auto share = [&](unsigned t) {
            const std::size_t first = count * t / workers, last = count * (t + 1) / workers;
            for (std::size_t c = first; c < last; c += channelGroup) {
                const std::size_t group = std::min(channelGroup, last - c);
                Sample* moved[channelGroup];
                for (std::size_t i = 0; i < group; ++i) moved[i] = channels[c + i] + start;
                Dsp::ChannelStates view = channelView(states, c, group);
                Dsp::processPlanar<Sample, Form>(sections, view, moved, frames, offset);
            }
        };
        pool.run(workers, share);
    }

private:
    // One channel of the handle split in time: chunk 0 runs on the channel's own state, the
    // others from the zero state; the carried states then complete them.
    template <class Form, class Sample>
    void runChannel(Dsp::FormCoefficients<Form> sections, Dsp::ChannelStates& states, std::size_t c,
                    Sample* data, std::size_t frames, bool offset, const ParallelOptions& options) {
        Dsp::ChannelStates own = channelView(states, c, 1);
        const std::size_t n = sections.size(), size = 2 * n;
        const unsigned threads = threadCount(options);
        const std::size_t width = n <= shortCascade ? laneBlocks : 1;
        transition.prepare<Form>(sections);
        const std::size_t decay = transition.decayFrames();
        std::size_t length = options.chunkFrames;
        std::size_t chunks = 0;
        if (length > 0) {
            chunks = frames / length;
        } else {
            // A response that reaches most of a chunk doubles the work: worth it on 4 threads
            // or more.
            length = std::max(leastChunk, frames / (threads * width));
            if (decay <= length / 8 || threads >= 4) chunks = frames / length;
        }
        if (chunks < 2) {
            Dsp::processPlanar<Sample, Form>(sections, own, &data, frames, offset);
            return;
        }
        constexpr bool doubles = std::is_same_v<Sample, double>;
        // Frames of each chunk its start response reaches, and those kept in double until it is
        // added (float and int32 samples: the sum is rounded once).
        const std::size_t reached = std::min(length, decay), keep = doubles ? 0 : reached;
        double* ends = room(endStates, chunks * size);
        double* starts = room(startStates, (chunks + 1) * size);
        double* kept = room(keptFrames, chunks * keep);
        const std::size_t groups = (chunks + width - 1) / width;
        const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, groups));
        Dsp::DirectFormII* histories = room(laneHistories, workers * width * n);
        Dsp::DenormalPrevention* offsets = room(laneOffsets, workers * width);
        double* pieces = room(responsePieces, workers * responsePiece);
        Dsp::DirectFormII* free = room(freeHistories, workers * n);
        // The offset's sign follows the frame's place in the signal: it is an input.
        const double firstOffset = own.offset(0).amount;
        auto offsetAt = [&](std::size_t frame) { return frame % 2 ? -firstOffset : firstOffset; };

        auto zeroState = [&](unsigned t) {
            const Dsp::FlushDenormals flush(!offset);
            for (std::size_t g = groups * t / workers; g < groups * (t + 1) / workers; ++g) {
                const std::size_t first = g * width, lanes = std::min(width, chunks - first);
                Dsp::DirectFormII* h = histories + t * width * n;
                Dsp::ChannelStates lane(
                    std::span<Dsp::DirectFormII>(h, lanes * n),
                    std::span<Dsp::DenormalPrevention>(offsets + t * width, lanes),
                    static_cast<int>(n));
                double* inDouble[laneBlocks];
                Sample* inSamples[laneBlocks];
                for (std::size_t i = 0; i < lanes; ++i) {
                    const std::size_t k = first + i;
                    for (std::size_t s = 0; s < n; ++s)
                        h[i * n + s] = k == 0 ? own.history(0)[s] : Dsp::DirectFormII{};
                    lane.offset(i).amount = offsetAt(k * length);
                    inSamples[i] = data + k * length + keep;
                    inDouble[i] = kept + k * keep;
                    for (std::size_t j = 0; j < keep; ++j)
                        inDouble[i][j] = static_cast<double>(data[k * length + j]);
                }
                if (keep > 0)
                    Dsp::processPlanar<double, Form>(sections, lane, inDouble, keep, offset);
                if (length > keep)
                    Dsp::processPlanar<Sample, Form>(sections, lane, inSamples, length - keep,
                                                     offset);
                for (std::size_t i = 0; i < lanes; ++i)
                    for (std::size_t s = 0; s < n; ++s) {
                        ends[(first + i) * size + 2 * s] = h[i * n + s].delay1;
                        ends[(first + i) * size + 2 * s + 1] = h[i * n + s].delay2;
                    }
            }
        };
        pool.run(workers, zeroState);

        // In order: chunk 0 ran from the true state, so its end is the next start.
        std::copy(ends, ends + size, starts + size);
        for (std::size_t k = 1; k < chunks; ++k)
            transition.carry(starts + k * size, ends + k * size, length, starts + (k + 1) * size);

        auto complete = [&](unsigned t) {
            const Dsp::FlushDenormals flush(!offset);
            const std::span<double> piece(pieces + t * responsePiece, responsePiece);
            const std::span<Dsp::DirectFormII> history(free + t * n, n);
            for (std::size_t k = chunks * t / workers; k < chunks * (t + 1) / workers; ++k) {
                Sample* chunk = data + k * length;
                if (k > 0) {
                    const double* start = starts + k * size;
                    // A start that is not finite reaches every frame, as in Process.
                    const std::size_t frames = finite(start, size) ? reached : length;
                    if (keep == 0) {
                        Dsp::addStartResponse<Form>(sections, start, chunk, 1, frames, piece,
                                                    history);
                    } else {
                        // The frames beyond those kept in double are reached only by a start
                        // that is not finite: there the sum is NaN whatever its rounding.
                        Dsp::addStartResponse<Form>(sections, start, kept + k * keep, 1, keep,
                                                    piece, history);
                        if (frames > keep)
                            std::fill(chunk + keep, chunk + length,
                                      Dsp::fromDouble<Sample>(std::nan("")));
                    }
                }
                for (std::size_t j = 0; j < keep; ++j)
                    chunk[j] = Dsp::fromDouble<Sample>(kept[k * keep + j]);
            }
        };
        pool.run(workers, complete);

        const double* last = starts + chunks * size;
        for (std::size_t s = 0; s < n; ++s) own.history(0)[s] = {last[2 * s], last[2 * s + 1]};
        own.offset(0).amount = offsetAt(chunks * length);
        Sample* tail = data + chunks * length;
        if (const std::size_t rest = frames - chunks * length; rest > 0)
            Dsp::processPlanar<Sample, Form>(sections, own, &tail, rest, offset);
    }

    ThreadPool pool;
    Dsp::StateTransition transition;
    std::vector<double> endStates, startStates, keptFrames, responsePieces;
    std::vector<Dsp::DirectFormII> laneHistories, freeHistories;
    std::vector<Dsp::DenormalPrevention> laneOffsets;
};

}  // namespace

struct FilterNet::Parallel {
    ChunkRunner runner;
};

void FilterNet::ParallelDeleter::operator()(Parallel* p) const { delete p; }

template <class Sample>
void FilterNet::ProcessParallel(std::span<Sample> data, ParallelOptions options) {
    Processor& p = checkedProcessor();
    if (p.states.channels() != 1)
        throw InvalidOperationError(
            "This filter handle has several channels: use ProcessPlanarParallel.");
    if (data.empty()) throw IndexOutOfRangeError("Cannot process an empty sample array.");
    Sample* channel = data.data();
    ProcessPlanarParallel(std::span<Sample* const>(&channel, 1), data.size(), options);
}

template <class Sample>
void FilterNet::ProcessPlanarParallel(std::span<Sample* const> channels, std::size_t frameCount,
                                      ParallelOptions options) {
    Processor& p = checkedProcessor();
    if (!checkChannelArrays(channels, frameCount)) return;
    if (p.numSections == 0) return p.processPlanar(channels.data(), frameCount, denormalOffset);
    // A ramp's frames run as Process: its coefficients change every frame.
    const std::size_t ramped = std::min(frameCount, p.rampFramesLeft());
    if (ramped > 0) p.processPlanar(channels.data(), ramped, denormalOffset);
    if (ramped == frameCount) return;
    if (!parallel) parallel.reset(new Parallel);
    ChunkRunner& runner = parallel->runner;
    p.run([&](auto form, auto sections, const Dsp::Ramp*) {
        runner.runPlanar<decltype(form), Sample>(sections, p.states, channels.data(), ramped,
                                                 frameCount - ramped, denormalOffset, options);
    });
}

#define VEXA_PARALLEL_INSTANTIATE(Sample)                                           \
    template VEXA_EXPORT void FilterNet::ProcessParallel<Sample>(std::span<Sample>, \
                                                                 ParallelOptions);  \
    template VEXA_EXPORT void FilterNet::ProcessPlanarParallel<Sample>(             \
        std::span<Sample* const>, std::size_t, ParallelOptions);
VEXA_PARALLEL_INSTANTIATE(double)
VEXA_PARALLEL_INSTANTIATE(float)
VEXA_PARALLEL_INSTANTIATE(std::int32_t)
#undef VEXA_PARALLEL_INSTANTIATE

}  // namespace Vexa::Tessel
