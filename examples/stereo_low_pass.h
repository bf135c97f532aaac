// The processor of docs/cpp.md's last step (examples/plugin_loop.cpp): a plugin-style stereo
// low pass whose cutoff a control thread moves while the audio thread filters blocks. The
// audio thread never allocates, never waits for a lock and never throws for sample values; the
// control thread builds each parameter set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "vexa/tessel.h"

namespace Example {

using namespace Vexa::Tessel;

class StereoLowPass {
public:
    // Called before audio starts (allocates: the handle and its states). The state-variable
    // structure keeps its state's meaning while the design moves, so a ramped redesign neither
    // clicks nor, however fast the knob turns, runs away.
    void prepare(double sampleRate, double cutoffHz) {
        rate = sampleRate;
        rampFrames = static_cast<std::size_t>(0.01 * sampleRate);  // 10 ms
        inUse = makeParams(sampleRate, cutoffHz);
        filter = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, inUse,
                                                2, Structure::StateVariable);
    }

    // Control thread: builds the new set (allocating here, not on the audio thread) and posts
    // it. The audio thread's Redesign checks it; a refused one would leave the filter as it was
    // and throw there, so the control thread offers only the range the design accepts.
    void setCutoff(double cutoffHz) {
        auto params = makeParams(rate, std::clamp(cutoffHz, 20.0, 0.45 * rate));
        std::lock_guard lock(mailbox);
        std::swap(pending, params);  // the set pending held is freed here, on this thread
        fresh = true;
    }

    // Audio thread: one block of planar stereo samples, in place. Taking the mailbox never
    // waits: when the control thread holds it, the new set is taken at the next block.
    void process(float* left, float* right, std::size_t frames) {
        if (std::unique_lock lock(mailbox, std::try_to_lock); lock && fresh) {
            std::swap(inUse, pending);  // pending keeps the set the filter is about to leave
            filter.Redesign(inUse, rampFrames);  // glides there; allocates and frees nothing
            fresh = false;
        }
        float* const channels[] = {left, right};
        filter.ProcessPlanar(std::span<float* const>(channels), frames);
    }

    std::shared_ptr<const ParamsNet> parameters() const { return filter.GetFilterParameters(); }

private:
    static std::shared_ptr<ParamsNet> makeParams(double sampleRate, double cutoffHz) {
        auto params = std::make_shared<ParamsNet>();
        params->SampleRate(sampleRate);  // Hz
        params->Order(4);
        params->Frequency(cutoffHz);  // Hz
        return params;
    }

    FilterNet filter;  // no filter until prepare()
    double rate = 48000.0;
    std::size_t rampFrames = 480;
    std::shared_ptr<ParamsNet> inUse;  // a second owner of the filter's set (see process)
    std::mutex mailbox;
    std::shared_ptr<ParamsNet> pending;
    bool fresh = false;
};

}  // namespace Example
