// A Butterworth low pass through the filter factory (with zero-phase filtering and a design from
// requirements), a Butterworth export through the coefficient interface, the version, and each
// error type thrown inside the library caught here by its type (across the library boundary in a
// shared build).
#include "checks.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vexa/quillon.h"
#include "vexa/tessel.h"

namespace {

// Shared by all the checks and never reset, so a second run in the same process would return the
// earlier failures as well.
int failures = 0;

// Records a failure and carries on, so one run reports every failed check instead of stopping at
// the first.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer check failed: %s\n", what);
        ++failures;
    }
}

// Error is named by the caller and Call is deduced. Catching by const reference also accepts types
// derived from Error. No exception and an exception of another type both give false, so the
// printed message does not tell the two apart.
template <typename Error, typename Call>
bool throws(Call call) {
    try {
        call();
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

void checkFilterFactory() {
    using namespace Vexa::Tessel;
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(48000.0);
    params->Frequency(1000.0);
    params->Order(4);
    FilterNet lowPass =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, params);
    // GetFrequencyResponse takes the frequency as a fraction of the sample rate: 0 is DC, and
    // 1000.0 / 48000.0, about 0.0208, is the cutoff.
    check(std::abs(std::abs(lowPass.GetFrequencyResponse(0.0)) - 1.0) < 1e-12, "gain 1 at DC");
    check(
        std::abs(std::abs(lowPass.GetFrequencyResponse(1000.0 / 48000.0)) - std::sqrt(0.5)) < 1e-12,
        "gain 1/sqrt(2) at the cutoff");
    std::vector<double> step(4800, 1.0);  // 100 cutoff periods: long settled
    lowPass.Process(step);
    check(std::abs(step.back() - 1.0) < 1e-9, "a step settles at 1");

    // A constant through the forward and backward passes keeps its value (DC gain 1, twice).
    std::vector<double> constant(200, 0.5);
    // The sample checked below, index 100 of 200, lies mid-block, as far as possible from the
    // transients at either end.
    FilterForwardBackward(lowPass, constant);
    check(std::abs(constant[100] - 0.5) < 1e-9, "zero-phase filtering keeps a constant");

    // The design found for 3 dB at 1 kHz and 40 dB at 2 kHz attenuates 2 kHz by 40 dB or more.
    const Requirements requirements{FilterType::LowPass, 48000.0, {1000.0, 0.0},
                                    {2000.0, 0.0},       3.0,     40.0};
    FilterNet fitted =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                       DesignFor(FamilyType::Butterworth, requirements));
    // An attenuation of 40 dB is an amplitude of 10^(-40/20) = 0.01; the factor 1 + 1e-6 leaves
    // room for rounding when the design meets the limit exactly.
    check(std::abs(fitted.GetFrequencyResponse(2000.0 / 48000.0)) <= 0.01 * (1 + 1e-6),
          "the design from requirements meets its stop band");

    check(throws<Vexa::InvalidOperationError>([] { ParamsNet().Frequency(); }),
          "InvalidOperationError for a parameter never written");
    check(throws<Vexa::ArgumentOutOfRangeError>([] { ParamsNet().SampleRate(-1.0); }),
          "ArgumentOutOfRangeError for a negative sample rate");
    check(throws<Vexa::IndexOutOfRangeError>([&] { lowPass.Process(std::span<double>()); }),
          "IndexOutOfRangeError for an empty block");
}

void checkCoefficientExport() {
    using namespace Vexa::Quillon;
    const ButterworthFilterLowPass butterworth(4, 48000.0, 1000.0, 1.0);
    const std::vector<FilterCoefficients> sections = butterworth.GetBiQuads();
    check(sections.size() == 2, "two sections for order 4");
    double dcGain = 1.0;
    // At DC z is 1, so a section's gain is the sum of its b coefficients over 1 + a1 + a2, the 1
    // being the normalized a0. The sections run in series, so their gains multiply.
    for (const FilterCoefficients& s : sections) {
        dcGain *= (s.B0() + s.B1() + s.B2()) / (1.0 + s.A1() + s.A2());
    }
    check(std::abs(dcGain - 1.0) < 1e-12, "sections multiply to gain 1 at DC");
    // The Bessel candidate has the same arguments and comes first, so the expected index 1 shows
    // that the search tells the coefficients apart rather than taking the first entry.
    const std::vector<Filter> candidates = {BesselFilterLowPass(4, 48000.0, 1000.0, 1.0),
                                            butterworth};
    check(Filter::FindFilter(sections, candidates) == 1, "the search finds the Butterworth");
    check(throws<Vexa::ArgumentOutOfRangeError>(
              [] { ButterworthFilterLowPass(5, 48000.0, 1000.0, 1.0).GetBiQuads(); }),
          "ArgumentOutOfRangeError for order 5");
}

// The modulated processing of every sample type, linked from the library.
void checkModulation() {
    using namespace Vexa::Tessel;
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(48000.0);
    params->Frequency(1000.0);
    params->Q(0.7);
    FilterNet svf = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass, params, 2,
                                                   Structure::StateVariable);
    check(svf.CanModulate(), "a state-variable RBJ low pass can modulate");
    // One frequency per frame: 128 interleaved samples in 2 channels make 64 frames. Modulation
    // receives a bare pointer without a length, so this vector must cover the longest block and
    // outlive every call that uses m.
    const std::vector<double> frequency(64, 2000.0);
    const Modulation m{frequency.data()};
    std::vector<double> d(128, 1.0);
    std::vector<float> f(128, 1.0f);
    std::vector<std::int32_t> i(128, 1000);
    svf.ProcessInterleavedModulated(std::span(d), m);
    svf.ProcessInterleavedModulated(std::span(f), m);
    svf.ProcessInterleavedModulated(std::span(i), m);
    // The two halves of f serve as two channels of 64 samples each.
    float* planar[2] = {f.data(), f.data() + 64};
    svf.ProcessPlanarModulated(std::span<float* const>(planar), 64, m);
    // The parameters were created with 1000 Hz, so reading 2000 shows that the report follows the
    // modulation.
    check(std::abs(svf.GetFilterParameters()->Frequency() - 2000.0) < 1e-9,
          "the modulated design is reported");
    FilterNet mono = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass, params, 1,
                                                    Structure::StateVariable);
    mono.ProcessModulated(std::span(d.data(), 64), m);
    mono.ProcessModulated(std::span(f.data(), 64), m);
    mono.ProcessModulated(std::span(i.data(), 64), m);
    // Sample 63 is the last of the mono block. The float and integer calls have no check on their
    // output; they must link and run without throwing.
    check(std::isfinite(d[63]), "modulated output is finite");
}

void checkVersion() {
    // The macros are fixed when this program is compiled, while Version() is answered by the
    // library, so a mismatch reveals headers and library from different builds.
    const std::string fromMacros = std::to_string(VEXA_VERSION_MAJOR) + "." +
                                   std::to_string(VEXA_VERSION_MINOR) + "." +
                                   std::to_string(VEXA_VERSION_PATCH);
    check(Vexa::Version() == fromMacros, "Version() agrees with the version macros");
}

}  // namespace

// An exception that a check does not expect passes through here to the caller, and the remaining
// checks are then skipped.
int RunConsumerChecks() {
    checkFilterFactory();
    checkCoefficientExport();
    checkModulation();
    checkVersion();
    return failures;
}
