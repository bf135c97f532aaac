// Calls of the engine on a Butterworth cascade, for counting the instructions an emulator
// executes (scripts/test-aarch64 --count): run it with one and with two calls and divide the
// difference by a call's section-samples, so that the set-up and the program's start cancel.
//   instruction_count SET SECTIONS CHANNELS FRAMES CALLS     (SET: scalar, neon, sse2, ...)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/butterworth_sections.h"
#include "core/engine/engine.h"
#include "core/engine/instruction_set.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SET SECTIONS CHANNELS FRAMES CALLS\n", argv[0]);
        return 2;
    }
    bool found = false;
    for (const auto set : Dsp::instructionSets)
        if (argv[1] == std::string(Dsp::instructionSetName(set)))
            found = Dsp::forceInstructionSet(set);
    if (!found) {
        std::fprintf(stderr, "%s is not available here\n", argv[1]);
        return 2;
    }
    const int sections = std::atoi(argv[2]);
    const auto channels = static_cast<std::size_t>(std::atoi(argv[3]));
    const auto frames = static_cast<std::size_t>(std::atoi(argv[4]));
    const int calls = std::atoi(argv[5]);
    const std::vector<Dsp::BiquadBase::Coefficients> cascade = Bench::butterworthSections(sections);
    std::vector<std::vector<double>> x(channels, std::vector<double>(frames));
    std::vector<double*> pointers;
    for (auto& channel : x) {
        for (std::size_t i = 0; i < frames; ++i) channel[i] = std::sin(0.01 * i);
        pointers.push_back(channel.data());
    }
    Dsp::ChannelStates states(channels, sections);
    for (int call = 0; call < calls; ++call)
        Dsp::processPlanar<double>(cascade, states, pointers.data(), frames, true);
    // The output, so that no step is left out as unused.
    std::printf("%.17g\n", x[0][frames - 1]);
}
