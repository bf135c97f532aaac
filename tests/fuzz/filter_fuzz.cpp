// Fuzz target: random family, type and parameter set (edge values included) through
// CreateFilter, processing and the frequency response, and random exports. The invariant: the
// call throws one of the documented errors, or the filter is sound: finite response on a grid
// from DC to half the sample rate, and bounded input gives finite output that does not depend
// on how the signal is split into blocks. Anything else aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace Dsp {
enum class ParamID : std::int32_t;
}

#include "vexa/quillon.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

// The parameter set of the case at hand, printed when an invariant breaks.
const ParamsNet* current = nullptr;

[[noreturn]] void fail(const char* what, FamilyType family, FilterType type) {
    std::fprintf(stderr, "invariant broken: %s (family %d, type %d)\n", what,
                 static_cast<int>(family), static_cast<int>(type));
    if (current)
        for (ParameterNames name : current->GetContainedParameterNames())
            std::fprintf(
                stderr, "  parameter %d = %.17g\n", static_cast<int>(name),
                current->GetParameterForDspFilterParameter(static_cast<Dsp::ParamID>(name)));
    std::abort();
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double edges[] = {0.0,      -0.0,    1e-300,  -1e-300, 1e300,   -1e300,  NAN,     inf,
                            -inf,     1.0,     -1.0,    0.5,     2.0,     1e-7,    -1e-7,   1e-15,
                            4.9e-324, 1.7e308, 22050.0, 24000.0, 44100.0, 48000.0, 96000.0, 3.0,
                            -40.0,    12.0,    60.0,    -16.0,   4.0,     3.14159, 0.98,    1e9};

double pickValue(FuzzedDataProvider& in, double sampleRate) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            return in.PickValueInArray(edges);
        case 1:
            return in.ConsumeFloatingPoint<double>();
        case 2:
            return in.ConsumeFloatingPointInRange(-100.0, 100.0);
        case 3:  // around half the sample rate, where the bilinear transform ends
            return sampleRate * 0.6 * in.ConsumeProbability<double>();
        case 4:
            return in.ConsumeFloatingPointInRange(0.0, 30000.0);
        case 5:
            return in.ConsumeFloatingPointInRange(-1e-6, 1e-6);
        default:
            return in.ConsumeFloatingPointInRange(-30.0, 30.0);
    }
}

// Writes a random subset of the parameters; refused values are part of the test.
std::shared_ptr<ParamsNet> pickParams(FuzzedDataProvider& in) {
    auto p = std::make_shared<ParamsNet>();
    const double sampleRate = in.ConsumeBool() ? 48000.0 : pickValue(in, 48000.0);
    try {
        p->SampleRate(sampleRate);
    } catch (const Vexa::ArgumentOutOfRangeError&) {
    }
    using Setter = void (ParamsNet::*)(double);
    constexpr Setter setters[] = {
        &ParamsNet::Frequency, &ParamsNet::Q,        &ParamsNet::Bandwidth, &ParamsNet::BandwidthHz,
        &ParamsNet::Gain,      &ParamsNet::Slope,    &ParamsNet::RippleDb,  &ParamsNet::StopDb,
        &ParamsNet::Rolloff,   &ParamsNet::PoleRho,  &ParamsNet::PoleTheta, &ParamsNet::ZeroRho,
        &ParamsNet::ZeroTheta, &ParamsNet::PoleReal, &ParamsNet::ZeroReal};
    for (Setter set : setters) {
        if (!in.ConsumeBool()) continue;
        try {
            ((*p).*set)(pickValue(in, sampleRate));
        } catch (const Vexa::ArgumentOutOfRangeError&) {
        }
    }
    if (in.ConsumeBool()) {
        try {
            p->Order(in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 60)
                                      : in.ConsumeIntegral<std::int32_t>());
        } catch (const Vexa::ArgumentOutOfRangeError&) {
        }
    }
    return p;
}

bool finite(std::complex<double> c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); }

void checkSound(FilterNet& filter, FilterNet& twin, FamilyType family, FilterType type,
                FuzzedDataProvider& in) {
    // A custom section may put its poles on the unit circle, anywhere but at DC or Nyquist.
    const int step = family == FamilyType::Custom ? 64 : 1;
    for (int i = 0; i <= 64; i += step)
        if (!finite(filter.GetFrequencyResponse(i / 128.0)))
            fail("response not finite", family, type);

    std::vector<double> signal(512);
    for (double& x : signal) x = in.ConsumeFloatingPointInRange(-1.0, 1.0);
    std::vector<double> blocks = signal;
    filter.Process(signal);
    for (std::size_t done = 0; done < blocks.size();) {
        const std::size_t count =
            std::min(blocks.size() - done, in.ConsumeIntegralInRange<std::size_t>(1, 200));
        twin.Process(std::span<double>(blocks).subspan(done, count));
        done += count;
    }
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // The custom sections' poles are the caller's choice: only their bits are compared.
        if (family != FamilyType::Custom && !std::isfinite(signal[i]))
            fail("finite input gave non-finite output", family, type);
        if (!(signal[i] == blocks[i]) && !(std::isnan(signal[i]) && std::isnan(blocks[i])))
            fail("blocks differ from one call", family, type);
    }
    std::vector<std::int32_t> integers(64);
    for (auto& x : integers) x = in.ConsumeIntegral<std::int32_t>();
    filter.Process(integers);
}

void createAndRun(FuzzedDataProvider& in) {
    const auto family = static_cast<FamilyType>(in.ConsumeIntegralInRange(0, 8));
    const auto type = static_cast<FilterType>(in.ConsumeIntegralInRange(0, 11));
    const std::shared_ptr<ParamsNet> params = pickParams(in);
    current = params.get();
    try {
        FilterNet filter = FilterFactoryNet::CreateFilter(family, type, params);
        if (!filter.HasFilter()) return;
        FilterNet twin = FilterFactoryNet::CreateFilter(family, type, params);
        checkSound(filter, twin, family, type, in);
    } catch (const Vexa::ArgumentOutOfRangeError&) {
    } catch (const Vexa::InvalidOperationError&) {  // a parameter the design reads is not set
    }
}

void exportSections(FuzzedDataProvider& in) {
    namespace Q = Vexa::Quillon;
    const std::int32_t order = in.ConsumeIntegralInRange(-1, 5);
    const double sampleRate = pickValue(in, 48000.0);
    const double cutoff = pickValue(in, sampleRate);
    const double scale = pickValue(in, 1.0);
    const std::vector<Q::Filter> candidates = {
        Q::ButterworthFilterLowPass(order, sampleRate, cutoff, scale),
        Q::ButterworthFilterHighPass(order, sampleRate, cutoff, scale),
        Q::BesselFilterLowPass(order, sampleRate, cutoff, scale),
        Q::BesselFilterHighPass(order, sampleRate, cutoff, scale)};
    try {
        const Q::Filter& chosen = candidates[in.ConsumeIntegralInRange<std::size_t>(0, 3)];
        std::vector<Q::FilterCoefficients> sections = chosen.GetBiQuads();
        for (Q::FilterCoefficients& s : sections) {
            const int vk = in.ConsumeIntegralInRange(-2, 70),
                      nk = in.ConsumeIntegralInRange(-2, 70);
            s.SetAFormat(vk, nk, in.ConsumeIntegralInRange(-2, 70));
            s.SetBFormat(vk, nk, in.ConsumeIntegralInRange(-2, 70));
            (void)(s.UintB0() + s.UintB1() + s.UintB2() + s.UintA1() + s.UintA2());
        }
        (void)Q::Filter::FindFilter(sections, candidates);
    } catch (const Vexa::ArgumentOutOfRangeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        exportSections(in);
    else
        createAndRun(in);
    return 0;
}
