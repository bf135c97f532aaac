// The table "Which structures stay bounded" of docs/structures.md: fast redesigns of a few
// designs on 4 s of uniform noise in [-1, 1] (48 kHz, seeded), the peak of the output in each
// structure, or the time its state stopped being finite (NonFiniteChannels). With --check
// FILE, fails unless FILE holds every row as printed.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

constexpr double rate = 48000;
constexpr int seconds = 4;

// q only for the cookbook designs.
std::shared_ptr<ParamsNet> set(int order, double frequency, double q = 0) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(rate);
    p->Order(order);
    p->Frequency(frequency);
    p->RippleDb(0.5);
    p->StopDb(60);
    // With q left at 0 the parameter object keeps its own default.
    if (q > 0) p->Q(q);
    return p;
}

// Each block: the redesign before it (from the block's number and a random source), then the
// block's noise through the handle.
struct Case {
    const char* what;
    FamilyType family;
    FilterType type;
    // Order of the starting design only. Each redesign passes its order again, and the cases below
    // keep the two equal.
    int order;
    std::size_t blockFrames;
    std::function<void(FilterNet&, int, std::mt19937&)> redesign;
};

// Even in the logarithm, so each octave is equally likely: from 20 to 20000, half the draws fall
// below about 632. Both bounds must be above zero.
double logUniform(std::mt19937& rng, double from, double to) {
    return std::exp(std::uniform_real_distribution<double>(std::log(from), std::log(to))(rng));
}

// Gives one cell of the table. The generator starts from the same seed on each call, so the three
// structures of a row meet the same redesigns and the same noise.
std::string run(const Case& c, Structure s) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    FilterNet h = FilterFactoryNet::CreateFilter(c.family, c.type, set(c.order, 1000), 1, s);
    std::vector<double> block(c.blockFrames);
    double peak = 0;
    // 192000 frames in all: 3000 blocks of 64 or 12000 of 16, with no remainder to cut off.
    const int blocks = static_cast<int>(seconds * rate / static_cast<double>(c.blockFrames));
    for (int b = 0; b < blocks; ++b) {
        // Redesign and noise draw from one generator, so swapping these steps or adding a draw
        // changes the figures of the cases with random redesigns. The first redesign comes before
        // any sample is filtered.
        c.redesign(h, b, rng);
        for (double& v : block) v = noise(rng);
        h.Process(std::span<double>(block));
        if (h.NonFiniteChannels() > 0) {
            char text[64];
            // The time is the end of the block in which the state failed, so it is only as fine as
            // a block, then rounded to 10 ms. The peak so far is dropped.
            std::snprintf(text, sizeof text, "NaN after %.2f s",
                          static_cast<double>(b + 1) * static_cast<double>(c.blockFrames) / rate);
            return text;
        }
        // The block was filtered in place, so it now holds the output.
        for (const double v : block) peak = std::max(peak, std::abs(v));
    }
    char text[64];
    // Large peaks switch to scientific notation to keep the cell short: 12345 prints as 1.2e+04.
    std::snprintf(text, sizeof text, peak < 1e4 ? "%.2f" : "%.1e", peak);
    return text;
}

std::vector<Case> cases() {
    auto thrown = [](std::size_t ramp) {
        // The ramp is captured by value because the returned function outlives this call.
        return [ramp](FilterNet& h, int b, std::mt19937&) {
            // Even blocks go to 18 kHz and odd ones to 200 Hz, so the first jump is from the
            // starting 1 kHz to 18 kHz.
            h.Redesign(set(8, b % 2 ? 200 : 18000), ramp);
        };
    };
    // The list order is the row order of the table; the rows called "the same" rely on standing
    // below the first one.
    return {
        {"elliptic low pass, order 8, thrown 200 Hz <-> 18 kHz every 64 frames, no ramp",
         FamilyType::Elliptic, FilterType::LowPass, 8, 64, thrown(0)},
        {"the same, 8-frame ramps", FamilyType::Elliptic, FilterType::LowPass, 8, 64, thrown(8)},
        {"the same, 32-frame ramps", FamilyType::Elliptic, FilterType::LowPass, 8, 64, thrown(32)},
        {"the same, 64-frame ramps (always ramping)", FamilyType::Elliptic, FilterType::LowPass, 8,
         64, thrown(64)},
        {"elliptic low pass, order 8, a random cutoff (20 Hz to 20 kHz, even in log) every 64 "
         "frames, no ramp",
         FamilyType::Elliptic, FilterType::LowPass, 8, 64,
         [](FilterNet& h, int, std::mt19937& rng) {
             h.Redesign(set(8, logUniform(rng, 20, 20000)));
         }},
        {"cookbook low pass, a random cutoff and Q (0.05 to 20; below 0.5 real poles, k > 2) "
         "every 16 frames, no ramp",
         FamilyType::RBJ, FilterType::LowPass, 2, 16,
         [](FilterNet& h, int, std::mt19937& rng) {
             // Drawn in a statement of its own: as two arguments of one call, cutoff and Q could
             // be drawn in either order, depending on the compiler.
             const double f = logUniform(rng, 20, 20000);
             h.Redesign(set(2, f, logUniform(rng, 0.05, 20)));
         }},
        {"Butterworth high pass, order 5 (a first-order section: k > 2), a random cutoff every "
         "16 frames, no ramp",
         FamilyType::Butterworth, FilterType::HighPass, 5, 16,
         [](FilterNet& h, int, std::mt19937& rng) {
             h.Redesign(set(5, logUniform(rng, 20, 20000)));
         }},
        {"Butterworth low pass, order 4, swept 200 Hz to 8 kHz, 64-frame ramps every 64 frames",
         FamilyType::Butterworth, FilterType::LowPass, 4, 64,
         [](FilterNet& h, int b, std::mt19937&) {
             // 40 is 8000 / 200, so the sweep is even in octaves: 200 Hz at block 0, about 1265 Hz
             // at block 1500, just under 8 kHz at the last.
             h.Redesign(set(4, 200 * std::pow(40.0, b * 64 / (seconds * rate))), 64);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> rows = {
        "| redesigns | DirectFormII | TransposedDirectFormII | "
        "StateVariable |",
        "|---|---|---|---|"};
    // The calls to run() must follow the column order of the header row above.
    for (const Case& c : cases())
        rows.push_back(std::string("| ") + c.what + " | " + run(c, Structure::DirectFormII) +
                       " | " + run(c, Structure::TransposedDirectFormII) + " | " +
                       run(c, Structure::StateVariable) + " |");
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream in(argv[2]);
        // A file that cannot be opened reads as empty text, so every row counts as lacking and the
        // check fails.
        const std::string doc((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        bool current = true;
        for (const std::string& row : rows)
            if (doc.find(row + "\n") == std::string::npos) {
                // The search includes the line end, so a row with text after it does not match;
                // the place and order of rows are not checked. The loop goes on after a miss to
                // report all the lacking rows at once.
                std::fprintf(stderr, "%s lacks the row\n%s\n", argv[2], row.c_str());
                current = false;
            }
        return current ? 0 : 1;
    }
    for (const std::string& row : rows) std::printf("%s\n", row.c_str());
    return 0;
}
