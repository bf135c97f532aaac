// Runs a cascade of second-order sections over one or several channels, each channel with a
// running state of its own. The coefficients are the caller's (a design is shared by the states
// it drives); the states live here, allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/biquad.h"
#include "core/engine/structures.h"

namespace Dsp {

// The normalised coefficients of each section, in processing order.
using SectionCoefficients = std::span<const BiquadBase::Coefficients>;

// The running state of `channels` channels through at most `maxSections` sections: for each
// channel and section the two state numbers of its structure (for the Direct Form II the history,
// delay1 = w[n-1], delay2 = w[n-2]), and for each channel the alternating anti-denormal offset.
// Nothing is allocated after construction.
class ChannelStates {
public:
    ChannelStates(std::size_t channels, int maxSections);
    // The same on storage the caller owns and keeps alive (histories: channels * maxSections,
    // offsets: channels), so that an owner can hold its arrays in one allocation.
    ChannelStates(std::span<DirectFormII> histories_, std::span<DenormalPrevention> offsets_,
                  int maxSections);
    // A copy would view the original's storage.
    ChannelStates(const ChannelStates&) = delete;
    ChannelStates& operator=(const ChannelStates&) = delete;
    // A moved vector keeps its buffer, so the views stay valid.
    ChannelStates(ChannelStates&&) noexcept = default;
    ChannelStates& operator=(ChannelStates&&) noexcept = default;

    std::size_t channels() const { return offsets.size(); }
    int maxSections() const { return sectionsPerChannel; }

    // maxSections() histories of channel c, in processing order.
    DirectFormII* history(std::size_t c) { return &histories[c * stride()]; }
    const DirectFormII* history(std::size_t c) const { return &histories[c * stride()]; }
    DenormalPrevention& offset(std::size_t c) { return offsets[c]; }
    const DenormalPrevention& offset(std::size_t c) const { return offsets[c]; }

    // Zeroes the history of the sections from `firstSection` on, of every channel; the offsets
    // keep alternating from their last sign.
    void reset(int firstSection = 0);

    // The channels with a value that is not finite in the state of their first `sections`
    // sections: a NaN or infinite input, or a recursion that overflowed. Every step multiplies
    // each state value (0 times NaN is NaN), so such a state stays until it is set again: read
    // when asked, the count is the one a check after every block would keep, and processing
    // pays nothing for it.
    std::size_t nonFiniteChannels(int sections) const;

private:
    std::size_t stride() const { return static_cast<std::size_t>(sectionsPerChannel); }

    int sectionsPerChannel;
    std::vector<DirectFormII> ownedHistories;  // empty when the storage is the caller's
    std::vector<DenormalPrevention> ownedOffsets;
    std::span<DirectFormII> histories;
    std::span<DenormalPrevention> offsets;
};

// The step coefficients of each section in a structure (Form), in processing order.
template <class Form>
using FormCoefficients = std::span<const typename Form::Coefficients>;

// A ramp of every section's form parameters: frame j of the ramp (j = 1 for the first frame after
// the redesign) runs on the parameters from + step * j of each section, until frame `length`,
// which runs on the target, the steady coefficients. `done` frames have passed. Each frame's
// coefficients are found from its frame number alone, so a signal ramped in blocks gives the
// bits of one call.
struct Ramp {
    const RampCoefficients<double>* sections;
    std::size_t done;
    std::size_t length;
};

// Filters each channel's `frames` samples in place (channels.size() == states.channels(), one
// pointer per channel) through the sections in Form's structure, from the ramp's frame on if one
// is given. With denormalOffset false, no offset is added (the sign still alternates, so
// switching it back on keeps the rhythm). Each channel's output equals the one-channel chain of
// the form's steps bit for bit.
template <class Sample, class Form = DirectFormIIForm>
void processPlanar(FormCoefficients<Form> sections, ChannelStates& states, Sample* const* channels,
                   std::size_t frames, bool denormalOffset, const Ramp* ramp = nullptr);

// The same for frames stored one after another, the channels of a frame side by side.
template <class Sample, class Form = DirectFormIIForm>
void processInterleaved(FormCoefficients<Form> sections, ChannelStates& states, Sample* frames,
                        std::size_t frameCount, bool denormalOffset, const Ramp* ramp = nullptr);

}  // namespace Dsp
