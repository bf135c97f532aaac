// Stability under modulation: every modulatable design at every order from 1 to 16 (RBJ: its
// one section) follows a frequency that jumps at random between 10 Hz and 0.45 fs at every frame
// (RBJ designs their Q and gain too), with inputs in [-1, 1], in double and in float samples.
// The suite runs it briefly; tests/modulation_stability.cpp runs it for as long as asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "api/tessel/design/design_table.h"
#include "parameter_sets.h"
#include "vexa/tessel.h"

namespace stability {

using namespace Vexa::Tessel;

struct Result {
    std::size_t runs = 0;  // designs times sample types
    double largest = 0;    // the largest output magnitude
    std::string worst;     // the run that gave it
};

// q and gain: whether the design takes them.
template <class Sample>
double largestOutput(FilterNet& h, bool q, bool gain, std::size_t frames, unsigned seed) {
    constexpr std::size_t block = 4096;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> octaves(0, std::log2(0.45 * 48000 / 10)), unit(-1, 1);
    std::vector<double> f(block), qs(block), gains(block);
    std::vector<Sample> x(block);
    double largest = 0;
    for (std::size_t done = 0; done < frames; done += block) {
        const std::size_t n = std::min(block, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = 10 * std::exp2(octaves(rng));
            qs[i] = 0.1 * std::exp2(7.6 * (unit(rng) + 1) / 2);  // 0.1 to 20
            gains[i] = 24 * unit(rng);
            x[i] = static_cast<Sample>(unit(rng));
        }
        const Modulation m{f.data(), q ? qs.data() : nullptr, gain ? gains.data() : nullptr};
        h.ProcessModulated(std::span(x.data(), n), m);
        for (std::size_t i = 0; i < n; ++i)
            largest = std::max(largest, std::abs(static_cast<double>(x[i])));
        if (!(largest < 1e300)) return largest;  // not finite: no need to go on
    }
    return largest;
}

// Runs every design for `frames` frames (the runs i with i % parts == part); report(name,
// largest) after each run.
template <class Report>
Result run(std::size_t frames, Report report, unsigned part = 0, unsigned parts = 1) {
    Result result;
    unsigned seed = 1;
    for (const DesignEntry& e : designTable()) {
        if (e.family == FamilyType::Custom || e.family == FamilyType::Notch) continue;
        const bool cookbook = e.family == FamilyType::RBJ;
        const bool gain =
            cookbook && (e.type == FilterType::LowShelf || e.type == FilterType::HighShelf ||
                         e.type == FilterType::BandShelf);
        for (int order = 1; order <= (cookbook ? 1 : 16); ++order) {
            FilterNet h;
            try {
                h = FilterFactoryNet::CreateFilter(e.family, e.type, everyParameter(order), 1,
                                                   Structure::StateVariable);
            } catch (const Vexa::ArgumentOutOfRangeError&) {
                continue;  // an order the family does not offer
            }
            const std::string name = e.make()->getName() + " order " + std::to_string(order);
            for (bool single : {false, true}) {
                if (++seed % parts != part) continue;
                h.ResetState();
                const double largest = single
                                           ? largestOutput<float>(h, cookbook, gain, frames, seed)
                                           : largestOutput<double>(h, cookbook, gain, frames, seed);
                const std::string what = name + (single ? " float" : " double");
                ++result.runs;
                if (!(largest <= result.largest)) {
                    result.largest = largest;
                    result.worst = what;
                }
                report(what, largest);
            }
        }
    }
    return result;
}

}  // namespace stability
