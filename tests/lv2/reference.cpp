// The library's own processing of a stereo file, for the comparison with lv2apply's output:
//   vexa_lv2_reference <in.raw> <out.raw> <family> <type> Name=value...
// The files hold float32 samples, the left channel then the right; family and type are the
// values of FamilyType and FilterType, the names those of the parameter set's setters
// (SampleRate, Frequency, Order, Q, Bandwidth, BandwidthHz, Gain, RippleDb, StopDb). The file is
// filtered in one call, in the state-variable structure.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

bool setParameter(ParamsNet& set, const std::string& name, double value) {
    if (name == "SampleRate")
        set.SampleRate(value);
    else if (name == "Frequency")
        set.Frequency(value);
    else if (name == "Order")
        set.Order(static_cast<std::int32_t>(value));
    else if (name == "Q")
        set.Q(value);
    else if (name == "Bandwidth")
        set.Bandwidth(value);
    else if (name == "BandwidthHz")
        set.BandwidthHz(value);
    else if (name == "Gain")
        set.Gain(value);
    else if (name == "RippleDb")
        set.RippleDb(value);
    else if (name == "StopDb")
        set.StopDb(value);
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: vexa_lv2_reference <in.raw> <out.raw> <family> <type> Name=value...\n";
        return 2;
    }
    auto set = std::make_shared<ParamsNet>();
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos ||
            !setParameter(*set, arg.substr(0, eq), std::atof(arg.c_str() + eq + 1))) {
            std::cerr << "not a parameter: " << arg << "\n";
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(float),
              reinterpret_cast<char*>(samples.data()));
    const std::size_t frames = samples.size() / 2;
    auto filter = FilterFactoryNet::CreateFilter(static_cast<FamilyType>(std::atoi(argv[3])),
                                                 static_cast<FilterType>(std::atoi(argv[4])), set,
                                                 2, Structure::StateVariable);
    float* const channels[] = {samples.data(), samples.data() + frames};
    filter.ProcessPlanar(std::span<float* const>(channels), frames);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return out ? 0 : 1;
}
