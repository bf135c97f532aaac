// The filter handle: a running filter of one or several channels.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vexa/export.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/parallel.h"
#include "vexa/tessel/params_net.h"
#include "vexa/tessel/sections.h"

namespace Dsp {
class Filter;
}

namespace Vexa::Tessel {

// A handle's running state as GetState reads it, for checkpoints and copies of a handle: the
// values (ChannelCount() x (number of sections) x 2, channel after channel, the sections in
// processing order, each section's two state numbers), the structure whose state numbers they
// are, and the ramp in progress when it was read. Each structure keeps its own two numbers:
// DirectFormII the histories (w[n-1], w[n-2]); TransposedDirectFormII the two delays (s1, s2),
// s1 the next output's part from the past; StateVariable the integrators' memories (band pass,
// low pass). Copied into a plain std::vector<double>, the values lose their structure:
// SetState(std::span) takes them as the receiving handle's own.
struct FilterState : std::vector<double> {
    Structure structure = Structure::DirectFormII;
    // Empty unless read during a ramp: per section, the structure's own five parameters at the
    // ramp's first frame and their change per frame (see Redesign with rampFrames), the frames
    // the ramp has run and its length.
    std::vector<std::array<double, 5>> rampStart, rampStep;
    std::size_t rampFramesDone = 0, rampFrames = 0;
};

// Control signals for ProcessModulated: one value per frame, or null for "held at the design's
// value". frequencyHz modulates Frequency (band types keep BandwidthHz / Frequency); q and gainDb
// only RBJ designs.
struct Modulation {
    const double* frequencyHz = nullptr;
    const double* q = nullptr;
    const double* gainDb = nullptr;
};

// The handle the factory returns: owns one core filter (or runs given sections), shares the
// caller's parameter set and keeps the running state of one or several channels.
//
// Thread safety: a handle is a value without locks. Different handles may be used from
// different threads at the same time, with no exception. On one handle, the const calls
// (GetSections, GetPolesZeros, GetFrequencyResponse, GetGroupDelay, GetState, ChannelCount,
// HasFilter, ...) may run concurrently with each other, but no call that changes the handle
// (Process*, ResetState, Redesign, SetState, SetSteadyState, SetDenormalOffset, assignment) may
// run concurrently with any other call on it: guard the handle, or give each thread its own.
// ProcessParallel and ProcessPlanarParallel change the handle like Process: the threads they
// share the work with are the handle's own and run only within the call.
class VEXA_EXPORT FilterNet {
public:
    // A handle without a filter, to be assigned one from the factory later (a member of a class
    // that designs in its constructor's body, an element of a container): HasFilter() is false,
    // processing throws Vexa::InvalidOperationError, GetFilterParameters() is an empty set.
    FilterNet();
    FilterNet(std::unique_ptr<Dsp::Filter> filter, std::shared_ptr<ParamsNet> filterParams);
    FilterNet(FilterNet&&) noexcept;
    FilterNet& operator=(FilterNet&&) noexcept;
    FilterNet(const FilterNet&) = delete;
    FilterNet& operator=(const FilterNet&) = delete;
    ~FilterNet();

    // Filters in place as one channel; the state carries over to the next call, so a signal
    // processed in blocks gives the output of one call. A NaN or infinite sample is not refused:
    // it makes its channel's state non-finite, so a filter with feedback (any pole away from
    // z = 0) puts out NaN on that channel from then on, until ResetState, SetState or
    // SetSteadyState; NonFiniteChannels() counts such channels. Other channels are not affected.
    // Integer results are truncated toward zero and saturate at the 32-bit ends; float samples are
    // computed in double exactly as the double path and rounded once on the way out. An empty array
    // throws Vexa::IndexOutOfRangeError; a handle of several channels throws
    // Vexa::InvalidOperationError.
    void Process(std::span<std::int32_t> data);
    void Process(std::span<double> data);
    void Process(std::span<float> data);
    // 1 unless created for more.
    std::size_t ChannelCount() const;
    // Several channels at once, each with its own state: one array of frameCount samples per
    // channel. frameCount 0 does nothing. channels.size() must equal ChannelCount(), no array
    // may be null and no two may be the same array, else Vexa::ArgumentOutOfRangeError (nothing
    // is filtered). Arrays that overlap in any other way are the caller's fault: the samples they
    // share are then filtered in an unspecified order.
    void ProcessPlanar(std::span<double* const> channels, std::size_t frameCount);
    void ProcessPlanar(std::span<float* const> channels, std::size_t frameCount);
    void ProcessPlanar(std::span<std::int32_t* const> channels, std::size_t frameCount);
    // Frames one after another, the channels of a frame side by side; the size must be a
    // multiple of ChannelCount(), else Vexa::ArgumentOutOfRangeError; an empty span does nothing.
    void ProcessInterleaved(std::span<double> frames);
    void ProcessInterleaved(std::span<float> frames);
    void ProcessInterleaved(std::span<std::int32_t> frames);
    // True when this handle's design can follow a Modulation: the StateVariable structure and a
    // design scaled in frequency from its prototype (every family but custom and notch).
    bool CanModulate() const;
    // Process with the parameters following m frame by frame. The arrays hold at least as many
    // values as frames; a value outside the design's range (Frequency at or above fs/2, not
    // finite) throws Vexa::ArgumentOutOfRangeError before any sample changes. A handle that
    // cannot be modulated throws Vexa::InvalidOperationError. With every value equal to the
    // design's, the output equals Process within rounding. Nothing is allocated; afterwards the
    // handle holds the design of the last frame's values (GetSections describes it).
    // Instantiated for double, float and std::int32_t samples, as Process.
    //
    // The method: every frame, the design's response moves as the prewarped frequencies scale,
    // tan(pi f / fs) / tan(pi Frequency / fs): each section's g is the design's times that ratio
    // (a first-order section, which keeps its pole at z = 0, times its square root), k and the
    // mixes are the design's. Frame values are taken from the design the handle was created or
    // redesigned with, never from the last call's frames, so a signal modulated in blocks gives
    // the bits of one call, and each channel gives a one-channel handle's bits on every
    // instruction set. Each section keeps the share of the gain it has in the design (a fresh
    // design at the frame's values spreads the same response's gain evenly over the sections).
    // - Band pass, band stop and band shelf: the band edges move with the prewarped
    //   frequencies, their ratio tan(pi upper / fs) / tan(pi lower / fs) kept (BandwidthHz /
    //   Frequency in the prewarped frequencies); Frequency lands on the frame's value. Afterwards
    //   GetFilterParameters gives the Frequency and BandwidthHz of the edges that run (a design
    //   of that set has the same poles and zeros).
    // - RBJ: q modulates Q (the band pass and band stop: the Bandwidth they take as their Q;
    //   the shelves and the band shelf: the cookbook's Q, in place of Slope or Bandwidth), gainDb
    //   the Gain of the shelves and the band shelf; the section is the cookbook's design at the
    //   frame's values. Q must be above 0; a gain at which a shelf's Slope has no real damping
    //   is refused. A q of another family, or a gain of a design without Gain, throws
    //   Vexa::ArgumentOutOfRangeError.
    // - A ramp in progress (Redesign with rampFrames) ends at its target first: the frames
    //   modulate the design it was moving to.
    // - GetFilterParameters afterwards: the set with the values that run (a copy; a later
    //   Redesign or the factory's set is unchanged); GetFrequencyResponse, GetPolesZeros and
    //   GetGroupDelay come from the sections that run.
    template <class Sample>
    void ProcessModulated(std::span<Sample> data, const Modulation& m);
    template <class Sample>
    void ProcessPlanarModulated(std::span<Sample* const> channels, std::size_t frameCount,
                                const Modulation& m);
    template <class Sample>
    void ProcessInterleavedModulated(std::span<Sample> data, const Modulation& m);
    // As Process / ProcessPlanar on the handle's state, with the work shared over threads (see
    // vexa/tessel/parallel.h for the method): exact within rounding, not Process's bits; the
    // state afterwards is the one Process would leave, within rounding, and the anti-denormal
    // offset keeps its rhythm. The errors of Process / ProcessPlanar. Instantiated for double,
    // float and std::int32_t samples; float and int32 samples are rounded once, as Process rounds.
    // - The threads are the handle's own, started by its first parallel call (and by one that
    //   asks for more), joined when the handle is destroyed; a later call of no more threads and
    //   no longer signal allocates nothing. threads 0: std::thread::hardware_concurrency().
    // - chunkFrames 0: one chunk per thread (one per lane in the in-core method below), each of
    //   at least 16384 frames; a signal too short for two runs as Process, and so does a design
    //   whose start response reaches more than an eighth of a chunk (poles near the unit circle)
    //   on fewer than 4 threads, where correcting it would cost more than the split gains. A
    //   given chunkFrames is taken as given (1 frame to the whole signal); the frames after the
    //   last whole chunk run as Process.
    // - Inside each thread, one channel of 1 to 4 sections is filtered in blocks side by side in
    //   vector lanes (8 blocks a thread), which the recursion of one channel cannot do: so
    //   threads = 1 is the in-core method, faster than Process for such a cascade.
    // - ProcessPlanarParallel with at least as many channels as threads gives each thread whole
    //   channels (then Process's bits); fewer channels run one after another, each split in time.
    // - During a ramp (Redesign with rampFrames), the ramp's frames run through Process first.
    template <class Sample>
    void ProcessParallel(std::span<Sample> data, ParallelOptions options = {});
    template <class Sample>
    void ProcessPlanarParallel(std::span<Sample* const> channels, std::size_t frameCount,
                               ParallelOptions options = {});
    // normalizedFrequency: frequency / sample rate, 0.5 is half the sample rate.
    std::complex<double> GetFrequencyResponse(double normalizedFrequency) const;
    // The sections the handle runs, in processing order.
    std::vector<Section> GetSections() const;
    // Found from the sections the handle runs; the pole and zero at z = 0 that a first-order
    // section (b2 = a2 = 0) has cancel and are left out.
    PolesZeros GetPolesZeros() const;
    // In samples, exact (from the sections, not a numerical derivative); NaN where the response
    // is zero.
    double GetGroupDelay(double normalizedFrequency) const;
    // Zeroes the history of every channel; coefficients, parameters and the sign of the
    // alternating anti-denormal offset are kept.
    void ResetState();
    // Designs again from a new set, with the same rules as CreateFilter, for the same family and
    // type; the state of every channel is kept (after a change of order, the sections that
    // remain keep theirs and new ones start from zero), nothing is allocated, and on an error
    // the filter is left exactly as it was. A refused set does allocate: the exception and its
    // message (so a real-time thread that may pass an invalid set must be ready for that, or
    // check the set elsewhere first; std::bad_alloc may then arrive in place of the refusal). A
    // null set throws std::invalid_argument; a handle without a design (no filter, or created from
    // sections) throws Vexa::InvalidOperationError.
    void Redesign(std::shared_ptr<ParamsNet> filterParams);
    // Redesign whose effect is spread over the next rampFrames frames: each running section moves
    // from its current parameters to the new design's, linearly per frame, in the structure's own
    // parameters (the coefficients for the two direct forms; g, k and the mixes for
    // StateVariable), identically in every channel, then holds them. rampFrames 0 is
    // Redesign(filterParams). A redesign during a ramp starts from where the ramp stands. A
    // change of Order with rampFrames > 0 throws Vexa::InvalidOperationError; every other error,
    // and the strong guarantee, as Redesign. Nothing is allocated. The response, sections, poles
    // and group delay describe the design the handle is moving to.
    void Redesign(std::shared_ptr<ParamsNet> filterParams, std::size_t rampFrames);
    // As Redesign(filterParams, rampFrames), the ramp taking the given shape. Linear: the ramp
    // above. Exponential: the frequency moves evenly in octaves, frame j of the ramp at
    // f_from (f_to / f_from)^(j / rampFrames), from the frequency the sections run (a ramp's
    // or a modulation's last frame, else the design's) to the new design's; frame j runs the
    // modulated path's design at that frequency, each section's prototype (g over the
    // tangent, k and the mixes) moving linearly from where it stands to the new design's, so
    // that a change of Frequency alone is exactly a modulation along that trajectory, and any
    // other change (Q, gain, ripple) rides along without a jump. The design reached keeps the
    // spread of the gain over the sections the ramp started from. It needs a handle that can
    // modulate (CanModulate()), else Vexa::InvalidOperationError (a coefficient ramp cannot
    // move a frequency evenly in octaves). During an exponential ramp GetState carries no ramp
    // (a handle set from it runs the design).
    void Redesign(std::shared_ptr<ParamsNet> filterParams, std::size_t rampFrames, RampShape shape);
    // Frames left in the current ramp (0 when none runs).
    std::size_t RampFramesLeft() const;
    Structure GetStructure() const;
    // The alternating anti-denormal offset, on by default. Off: zeros in give exact zeros out and
    // processing runs with flush-to-zero for the duration of the call (the caller's
    // floating-point mode is restored on return).
    void SetDenormalOffset(bool enabled);
    bool DenormalOffset() const;
    // Sets every channel's state to the steady state for a constant input `value`, so that the
    // next output for that input is the filter's DC gain times it (no start-up transient); the
    // anti-denormal offset keeps its rhythm, and nothing is allocated. During a ramp, the ramp
    // ends at its target first: the state is that of the design the handle moves to, which it
    // then runs. A design with a pole at z = 1 that DC reaches has no such state:
    // Vexa::InvalidOperationError, as for a handle without a filter. A value that is not finite,
    // or whose state would overflow, throws Vexa::ArgumentOutOfRangeError. Either error leaves
    // the state and the ramp as they were.
    void SetSteadyState(double value);
    // The running state of every channel in this handle's structure (see FilterState), with the
    // ramp in progress. The alternating offset's sign is not part of it. Throws
    // Vexa::InvalidOperationError for a handle without a filter.
    FilterState GetState() const;
    // Sets a state GetState returned, on this handle or another; nothing is allocated, and the
    // handle continues the signal of the handle it was read from when it runs the same design:
    // - of this handle's structure: the values bit for bit, and a ramp the state carries
    //   continues bit for bit (a state without one leaves this handle's own ramp running);
    // - of another structure: each section's state converted through the section this handle
    //   runs next, so that the output continues within rounding. A state no state of this
    //   structure can continue (a zero that cancels a pole in one structure holds a mode the
    //   other cannot, or a StateVariable state for a section with a pole on or outside the unit
    //   circle), or one carrying a ramp (a ramp runs in its structure's own parameters), throws
    //   Vexa::ArgumentOutOfRangeError.
    // A size other than ChannelCount() x (number of sections) x 2, a value that is not finite,
    // or a ramp of another section count, not finite or already run throws
    // Vexa::ArgumentOutOfRangeError; every error leaves the state and the ramp as they were.
    void SetState(const FilterState& state);
    // Sets values in this handle's own structure (the values of a FilterState read from a handle
    // of the same structure), as SetState(FilterState) does; this handle's ramp runs on.
    void SetState(std::span<const double> state);
    // The very set passed to the factory (or to the last Redesign); later changes to it do not
    // reach the filter. An empty set for a handle created from sections.
    std::shared_ptr<const ParamsNet> GetFilterParameters() const;
    // False for a handle of an unsupported family and type: processing, the response and the
    // section queries then throw Vexa::InvalidOperationError and ResetState does nothing.
    bool HasFilter() const;
    // Non-finite output: channels whose state is no longer finite since creation, ResetState or
    // SetState (a NaN or infinite input, or a direct form driven unstable by fast redesigns; see
    // docs/structures.md for the structure that stays bounded). Such a state stays non-finite
    // (each step multiplies every state value, and 0 times NaN is NaN) until ResetState,
    // SetState or SetSteadyState. Read from the state when asked, so processing pays nothing
    // for it; 0 for a handle without a filter.
    std::size_t NonFiniteChannels() const;
    // The rounding noise that double precision adds at the output, predicted for the sections
    // this handle runs as the design guard predicts it (docs/designs.md): dB relative to a
    // full-scale white input, for the sections run in Direct Form II. The factory refuses a
    // design above -60 dB; -infinity for no sections, +infinity for a pole on or outside the
    // unit circle. Takes time in the square of the number of sections, and allocates above 50;
    // a handle without a filter throws Vexa::InvalidOperationError.
    double PredictedRoundingNoiseDb() const;

private:
    friend class FilterFactoryNet;
    friend ChunkState ZeroStateChunk(const FilterNet&, std::span<double>);
    friend ChunkState CarryState(const FilterNet&, const ChunkState&, const ChunkState&,
                                 std::size_t);
    friend void AddStartResponse(const FilterNet&, const ChunkState&, std::span<double>);
    struct Processor;
    // The threads and scratch of the parallel calls, made by the first.
    struct Parallel;
    struct ParallelDeleter {
        void operator()(Parallel* parallel) const;
    };

    // A handle designed by the factory, which Redesign can design again.
    FilterNet(FamilyType familyType, FilterType filterType, std::unique_ptr<Dsp::Filter> filter,
              std::shared_ptr<ParamsNet> filterParams, std::size_t channelCount,
              Structure structure);
    // A handle over given sections, normalised and checked here.
    FilterNet(std::span<const Section> sections, std::size_t channelCount, Structure structure);

    Processor& checkedProcessor() const;
    void setOwnState(std::span<const double> state);
    template <class Sample>
    void processOne(std::span<Sample> data);
    template <class Sample>
    void processPlanar(std::span<Sample* const> channels, std::size_t frameCount);
    // False when there are no frames; throws for channel arrays the handle cannot take.
    template <class Sample>
    bool checkChannelArrays(std::span<Sample* const> channels, std::size_t frameCount);
    // The processor, once the handle and m's values for `frames` frames are found modulatable.
    Processor& modulatedProcessor(const Modulation& m, std::size_t frames);
    template <class Sample>
    void processInterleaved(std::span<Sample> frames);

    FamilyType familyType = FamilyType::RBJ;
    FilterType filterType = FilterType::LowPass;
    std::unique_ptr<Dsp::Filter> filter;  // null for a handle over given sections
    bool redesignable = false;            // made by the factory: family and type are known
    std::shared_ptr<ParamsNet> filterParams;
    std::unique_ptr<Processor> processor;  // null exactly when the handle holds no filter
    std::size_t channelCount = 1;
    Structure structure = Structure::DirectFormII;
    bool denormalOffset = true;
    std::unique_ptr<Parallel, ParallelDeleter> parallel;
};

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
