// The last step of docs/cpp.md: the plugin-style stereo processor of stereo_low_pass.h, its
// cutoff moved by a control thread while the audio thread filters blocks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include "stereo_low_pass.h"

int main() {
    constexpr double sampleRate = 48000.0;
    constexpr std::size_t block = 256;
    Example::StereoLowPass plugin;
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
