// The last step of docs/cpp.md: a plugin-style stereo processor whose cutoff a control thread
// moves while the audio thread filters blocks. The audio thread never allocates, never waits for
// a lock and never throws for sample values; the control thread builds each parameter set.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

class StereoLowPass {
public:
    // Called before audio starts (allocates: the handle and its states).
    void prepare(double sampleRate, double cutoffHz) {
        rate = sampleRate;
        inUse = makeParams(sampleRate, cutoffHz);
        filter =
            FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, inUse, 2);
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
            filter.Redesign(inUse);     // allocates and frees nothing; both channels keep state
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
    std::shared_ptr<ParamsNet> inUse;  // a second owner of the filter's set (see process)
    std::mutex mailbox;
    std::shared_ptr<ParamsNet> pending;
    bool fresh = false;
};

}  // namespace

int main() {
    constexpr double sampleRate = 48000.0;
    constexpr std::size_t block = 256;
    StereoLowPass plugin;
    plugin.prepare(sampleRate, 8000.0);

    // A 3 kHz tone while the control thread sweeps the cutoff down from 8 kHz to 500 Hz.
    std::thread control([&] {
        for (double cutoff = 8000.0; cutoff >= 500.0; cutoff /= 2) {
            plugin.setCutoff(cutoff);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<float> left(block), right(block);
    double phase = 0.0;
    auto tone = [&] {
        for (std::size_t i = 0; i < block; ++i, phase += 2 * std::numbers::pi * 3000 / sampleRate)
            left[i] = right[i] = static_cast<float>(std::sin(phase));
    };
    for (int b = 0; b < 2000; ++b) {
        tone();
        plugin.process(left.data(), right.data(), block);
        if (b % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    control.join();
    for (int b = 0; b < 100; ++b) {  // the last set posted, settled
        tone();
        plugin.process(left.data(), right.data(), block);
    }

    float peak = 0.0f;
    for (float s : left) peak = std::fmax(peak, std::fabs(s));
    std::printf("cutoff %g Hz: a 3 kHz tone comes out at %.1f dB\n",
                plugin.parameters()->Frequency(), 20 * std::log10(peak));
    return 0;
}
