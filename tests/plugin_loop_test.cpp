// The tutorial's plugin loop (examples/stereo_low_pass.h) with its control thread's cutoffs
// posted at fixed blocks: a full-scale tone through the sweep steps from sample to sample no
// more than the steady tone does, so the redesigns do not click.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "examples/stereo_low_pass.h"

namespace {

// The largest sample-to-sample step of the left output over the whole run, as a ratio to the
// steady tone's before the first redesign (the cutoff only falls from there).
double largestStepRatio() {
    constexpr double rate = 48000, tone = 3000;
    constexpr std::size_t block = 256;
    Example::StereoLowPass plugin;
    plugin.prepare(rate, 8000);
    std::vector<float> left(block), right(block), out;
    double phase = 0;
    for (int b = 0; b < 400; ++b) {
        if (b > 0 && b % 50 == 0 && b <= 200) plugin.setCutoff(8000 / std::pow(2, b / 50));
        for (std::size_t i = 0; i < block; ++i, phase += 2 * std::numbers::pi * tone / rate)
            left[i] = right[i] = static_cast<float>(std::sin(phase));
        plugin.process(left.data(), right.data(), block);
        out.insert(out.end(), left.begin(), left.end());
    }
    auto largestStep = [&](std::size_t from, std::size_t to) {
        double step = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            step = std::max(step, std::abs(static_cast<double>(out[i]) - out[i - 1]));
        return step;
    };
    return largestStep(0, out.size()) / largestStep(10 * block, 50 * block);
}

TEST(PluginLoop, RedesignsDoNotClick) { EXPECT_LT(largestStepRatio(), 1.2) << largestStepRatio(); }

}  // namespace
