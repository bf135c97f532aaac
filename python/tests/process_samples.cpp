// Runs samples through a handle, for the Python tests to compare the module's results with the
// C++ interface bit for bit.
//   vexa_process_samples FAMILY TYPE CHANNELS f64|f32|i32 BLOCK [PARAMETER=VALUE ...]
// FAMILY, TYPE and PARAMETER are the enumerators' numbers. Reads the planar samples (channel
// after channel, native byte order) from stdin, filters them in blocks of BLOCK frames and
// writes them to stdout in the same layout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "parameters.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

template <class Sample>
int run(FilterNet& filter, std::size_t channels, std::size_t block) {
    const std::vector<char> bytes((std::istreambuf_iterator<char>(std::cin)),
                                  std::istreambuf_iterator<char>());
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(Sample),
              reinterpret_cast<char*>(samples.data()));
    const std::size_t frames = samples.size() / channels;
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t count = std::min(block, frames - start);
        std::vector<Sample*> pointers;
        for (std::size_t c = 0; c < channels; ++c)
            pointers.push_back(samples.data() + c * frames + start);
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
    for (int i = 6; i < argc; ++i) {
        const std::string assignment = argv[i];
        const auto equals = assignment.find('=');
        VexaPython::setParameter(
            *params, static_cast<ParameterNames>(std::stoi(assignment.substr(0, equals))),
            std::stod(assignment.substr(equals + 1)));
    }
    const std::size_t channels = std::stoul(argv[3]);
    FilterNet filter = FilterFactoryNet::CreateFilter(static_cast<FamilyType>(std::stoi(argv[1])),
                                                      static_cast<FilterType>(std::stoi(argv[2])),
                                                      params, channels);
    const std::string type = argv[4];
    const std::size_t block = std::stoul(argv[5]);
    if (type == "f64") return run<double>(filter, channels, block);
    if (type == "f32") return run<float>(filter, channels, block);
    if (type == "i32") return run<std::int32_t>(filter, channels, block);
    std::cerr << "unknown sample type " << type << "\n";
    return 2;
}
