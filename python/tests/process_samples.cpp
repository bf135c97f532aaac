// Runs samples through a handle, for the Python tests to compare the module's results with the
// C++ interface bit for bit.
//   vexa_process_samples FAMILY TYPE CHANNELS f64|f32|i32 BLOCK [PARAMETER=VALUE ...]
//                        [frequency@FILE] [q@FILE] [gain@FILE]
// FAMILY, TYPE and PARAMETER are the enumerators' numbers. Reads the planar samples (channel
// after channel, native byte order) from stdin, filters them in blocks of BLOCK frames and
// writes them to stdout in the same layout. With NAME@FILE (float64 values, one per frame) the
// handle is a StateVariable one and the samples follow those control signals.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "parameters.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

// The control signals read from their files; empty where none was given.
using Controls = std::array<std::vector<double>, 3>;
constexpr const char* controlNames[] = {"frequency", "q", "gain"};

// The stream's bytes as values of type T, in native byte order.
template <class T>
std::vector<T> readAll(std::istream& in) {
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<T> values(bytes.size() / sizeof(T));
    std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(T),
              reinterpret_cast<char*>(values.data()));
    return values;
}

bool modulates(const Controls& controls) {
    return std::any_of(controls.begin(), controls.end(), [](const auto& c) { return !c.empty(); });
}

const double* at(const std::vector<double>& values, std::size_t start) {
    return values.empty() ? nullptr : values.data() + start;
}

template <class Sample>
int run(FilterNet& filter, std::size_t channels, std::size_t block, const Controls& controls) {
    const bool modulated = modulates(controls);
    std::vector<Sample> samples = readAll<Sample>(std::cin);
    const std::size_t frames = samples.size() / channels;
    for (const auto& c : controls)
        if (!c.empty() && c.size() < frames) {
            std::cerr << "a control signal has " << c.size() << " values for " << frames
                      << " frames\n";
            return 2;
        }
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t count = std::min(block, frames - start);
        std::vector<Sample*> pointers;
        for (std::size_t c = 0; c < channels; ++c)
            pointers.push_back(samples.data() + c * frames + start);
        if (modulated)
            filter.ProcessPlanarModulated(
                std::span<Sample* const>(pointers), count,
                Modulation{at(controls[0], start), at(controls[1], start), at(controls[2], start)});
        else
            filter.ProcessPlanar(pointers, count);
    }
    std::cout.write(reinterpret_cast<const char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: vexa_process_samples FAMILY TYPE CHANNELS f64|f32|i32 BLOCK "
                     "[PARAMETER=VALUE ...]\n";
        return 2;
    }
    auto params = std::make_shared<ParamsNet>();
    Controls controls;
    for (int i = 6; i < argc; ++i) {
        const std::string assignment = argv[i];
        if (const auto file = assignment.find('@'); file != std::string::npos) {
            for (std::size_t c = 0; c < controls.size(); ++c)
                if (assignment.substr(0, file) == controlNames[c]) {
                    std::ifstream values(assignment.substr(file + 1), std::ios::binary);
                    controls[c] = readAll<double>(values);
                }
            continue;
        }
        const auto equals = assignment.find('=');
        VexaPython::setParameter(
            *params, static_cast<ParameterNames>(std::stoi(assignment.substr(0, equals))),
            std::stod(assignment.substr(equals + 1)));
    }
    const std::size_t channels = std::stoul(argv[3]);
    const bool modulated = modulates(controls);
    FilterNet filter = FilterFactoryNet::CreateFilter(
        static_cast<FamilyType>(std::stoi(argv[1])), static_cast<FilterType>(std::stoi(argv[2])),
        params, channels, modulated ? Structure::StateVariable : Structure::DirectFormII);
    const std::string type = argv[4];
    const std::size_t block = std::stoul(argv[5]);
    if (type == "f64") return run<double>(filter, channels, block, controls);
    if (type == "f32") return run<float>(filter, channels, block, controls);
    if (type == "i32") return run<std::int32_t>(filter, channels, block, controls);
    std::cerr << "unknown sample type " << type << "\n";
    return 2;
}
