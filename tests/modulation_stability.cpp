// The long run of the stability test (tests/modulation_stability.h):
//   vexa_modulation_stability [frames per design, default 10^7] [part parts]
// (part and parts share the runs between processes: those whose number % parts is part)
// prints each run's largest output and the totals; exits 1 when any output reaches 10^3.
#include "modulation_stability.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const std::size_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const unsigned part = argc > 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
    const unsigned parts = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    const auto start = std::chrono::steady_clock::now();
    const stability::Result r = stability::run(
        frames,
        [](const std::string& what, double largest) {
            std::printf("%-40s %.6g\n", what.c_str(), largest);
            std::fflush(stdout);
        },
        part, parts);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu runs of %zu frames in %.0f s: largest output %.6g (%s)\n", r.runs, frames,
                seconds, r.largest, r.worst.c_str());
    return r.largest < 1e3 ? 0 : 1;
}
