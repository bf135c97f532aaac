// Fuzz target: random family, type, parameter set (edge values included) and channel count
// through CreateFilter, processing of every sample type in random block splits, Redesign, the
// response and the sections, random exports, and random sections as fixed-point words. The
// invariant: a call throws one of the documented errors (and a refused redesign leaves the filter
// as it was), or the filter is sound: finite sections with every pole strictly inside the unit
// circle, a finite response from DC to half the sample rate, and bounded input giving finite output
// whose bits do not depend on the block splits or on the other channels. Anything else aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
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
constexpr double edges[] = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, NAN, inf, -inf, 1.0, -1.0,
                            0.5, 2.0, 1e-7, -1e-7, 1e-15, 4.9e-324, 1.7e308, 22050.0, 24000.0,
                            44100.0, 48000.0, 96000.0, 3.0, -40.0, 12.0, 60.0, -16.0, 4.0, 3.14159,
                            0.98, 1e9,
                            // the limits the rules set: a Bessel high pass at 18 kHz, shelf
                            // depths at |Gain| 6, gains at 150 dB, ripples, stop bands
                            18000.0, 6.0, 5.999, 150.0, -150.0, 200.0, 100.0, 1e-9, 0.48, 23999.52};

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

bool sameBits(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool sameSections(const std::vector<Section>& a, const std::vector<Section>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i].b0, b[i].b0) || !sameBits(a[i].b1, b[i].b1) ||
            !sameBits(a[i].b2, b[i].b2) || !sameBits(a[i].a1, b[i].a1) ||
            !sameBits(a[i].a2, b[i].a2))
            return false;
    return true;
}

// The guard's promise, checked on what the handle runs: finite sections, every pole strictly
// inside the unit circle (the stability triangle of each section, except the custom sections),
// and a finite response across the band (only at DC and Nyquist for the custom sections, whose
// poles may sit on the circle elsewhere).
void checkDesign(const FilterNet& filter, FamilyType family, FilterType type) {
    const bool custom = family == FamilyType::Custom;
    for (const Section& s : filter.GetSections()) {
        for (double c : {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2})
            if (!std::isfinite(c)) fail("coefficient not finite", family, type);
        if (!custom && !(std::fabs(s.a2) < 1 && std::fabs(s.a1) < 1 + s.a2))
            fail("pole on or outside the unit circle", family, type);
    }
    for (int i = 0; i <= 64; i += custom ? 64 : 1)
        if (!finite(filter.GetFrequencyResponse(i / 128.0)))
            fail("response not finite", family, type);
    (void)filter.GetPolesZeros();
    (void)filter.GetGroupDelay(0.1);
}

template <class Sample>
Sample pickSample(FuzzedDataProvider& in) {
    if constexpr (std::is_same_v<Sample, std::int32_t>)
        return in.ConsumeIntegral<std::int32_t>();
    else
        return static_cast<Sample>(in.ConsumeFloatingPointInRange(-1.0, 1.0));
}

// Runs frames of every channel through `filter` in random splits, by one of the three ways in
// (one-channel Process, planar, interleaved), and each channel alone through a one-channel
// twin: the bits must agree, and bounded input must give finite output (except through the
// custom sections, whose poles the caller places).
template <class Sample>
void checkProcessing(FilterNet& filter, std::vector<FilterNet>& twins, FamilyType family,
                     FilterType type, FuzzedDataProvider& in) {
    const std::size_t channels = filter.ChannelCount();
    const std::size_t frames = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    std::vector<std::vector<Sample>> planar(channels, std::vector<Sample>(frames));
    for (auto& channel : planar)
        for (Sample& x : channel) x = pickSample<Sample>(in);
    std::vector<std::vector<Sample>> alone = planar;
    for (std::size_t c = 0; c < channels; ++c) twins[c].Process(std::span<Sample>(alone[c]));

    enum Way { OneChannel, Planar, Interleaved };
    const Way way = channels == 1 && in.ConsumeBool() ? OneChannel
                    : in.ConsumeBool()                ? Planar
                                                      : Interleaved;
    std::vector<Sample> interleaved(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) interleaved[f * channels + c] = planar[c][f];
    // Empty blocks too (they do nothing), but a split that makes no progress ends the splitting.
    bool stalled = false;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count =
            stalled ? frames - done
                    : std::min(frames - done, in.ConsumeIntegralInRange<std::size_t>(
                                                  way == OneChannel ? 1 : 0, 120));
        stalled = count == 0;
        if (way == OneChannel) {
            filter.Process(std::span<Sample>(planar[0]).subspan(done, count));
        } else if (way == Planar) {
            std::vector<Sample*> pointers;
            for (auto& channel : planar) pointers.push_back(channel.data() + done);
            filter.ProcessPlanar(std::span<Sample* const>(pointers), count);
        } else {
            filter.ProcessInterleaved(
                std::span<Sample>(interleaved).subspan(done * channels, count * channels));
        }
        done += count;
    }
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t f = 0; f < frames; ++f) {
            const double got = static_cast<double>(
                way == Interleaved ? interleaved[f * channels + c] : planar[c][f]);
            const double expected = static_cast<double>(alone[c][f]);
            if (!sameBits(got, expected)) fail("channels or blocks differ", family, type);
            // Float output may overflow for a gain above the float range: checked in double.
            if (std::is_same_v<Sample, double> && family != FamilyType::Custom &&
                !std::isfinite(expected))
                fail("finite input gave non-finite output", family, type);
        }
}

void createAndRun(FuzzedDataProvider& in) {
    const auto family = static_cast<FamilyType>(in.ConsumeIntegralInRange(0, 8));
    const auto type = static_cast<FilterType>(in.ConsumeIntegralInRange(0, 11));
    const std::size_t channels = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    const std::shared_ptr<ParamsNet> params = pickParams(in);
    current = params.get();
    try {
        FilterNet filter = FilterFactoryNet::CreateFilter(family, type, params, channels);
        if (channels == 0) fail("channel count 0 accepted", family, type);
        if (!filter.HasFilter()) return;
        checkDesign(filter, family, type);
        std::vector<FilterNet> twins;
        for (std::size_t c = 0; c < channels; ++c)
            twins.push_back(FilterFactoryNet::CreateFilter(family, type, params));
        for (int round = in.ConsumeIntegralInRange(1, 3); round > 0; --round) {
            switch (in.ConsumeIntegralInRange(0, 2)) {
                case 0:
                    checkProcessing<double>(filter, twins, family, type, in);
                    break;
                case 1:
                    checkProcessing<float>(filter, twins, family, type, in);
                    break;
                default:
                    checkProcessing<std::int32_t>(filter, twins, family, type, in);
                    break;
            }
            if (!in.ConsumeBool()) continue;
            // A redesign either keeps the filter exactly as it was or meets the guard again;
            // the twins follow it so that the states stay comparable.
            const std::shared_ptr<ParamsNet> next = pickParams(in);
            current = next.get();
            const std::vector<Section> before = filter.GetSections();
            try {
                filter.Redesign(next);
                for (FilterNet& twin : twins) twin.Redesign(next);
                checkDesign(filter, family, type);
            } catch (const Vexa::ArgumentOutOfRangeError&) {
                if (!sameSections(filter.GetSections(), before))
                    fail("a refused redesign changed the filter", family, type);
            } catch (const Vexa::InvalidOperationError&) {
                if (!sameSections(filter.GetSections(), before))
                    fail("a refused redesign changed the filter", family, type);
            }
        }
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

// The same sections as fixed-point words (formats changed at random, edge values included),
// run on integer samples and judged: only the documented refusals, blocks giving the bits of one
// call, and a report whose gains are finite when it says the words are stable.
void runFixedPoint(FuzzedDataProvider& in, const std::vector<Section>& sections) {
    namespace Q = Vexa::Quillon;
    const auto broken = [](const char* what) {
        std::fprintf(stderr, "invariant broken: %s (fixed point)\n", what);
        std::abort();
    };
    try {
        std::vector<Q::FilterCoefficients> words = Q::ToFixedPoint(sections);
        if (words.size() != sections.size()) broken("a set of words per section");
        if (in.ConsumeBool())
            for (Q::FilterCoefficients& w : words) {
                const int vk = in.ConsumeIntegralInRange(-2, 66),
                          nk = in.ConsumeIntegralInRange(-2, 66);
                w.SetAFormat(vk, nk + in.ConsumeIntegralInRange(0, 40),
                             in.ConsumeIntegralInRange(-2, 66));
                w.SetBFormat(vk, nk, in.ConsumeIntegralInRange(-2, 66));
            }
        const Q::FixedPointFormat format{
            in.ConsumeIntegralInRange(6, 34), in.ConsumeIntegralInRange(30, 66),
            static_cast<Q::Rounding>(in.ConsumeIntegralInRange(0, 3)), in.ConsumeBool()};
        Q::FixedPointCascade whole(words, format), split(words, format);
        std::vector<std::int32_t> x(in.ConsumeIntegralInRange<std::size_t>(0, 64));
        for (auto& v : x)
            v = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>()
                                 : in.ConsumeIntegralInRange(-300, 300);
        std::vector<std::int32_t> y = x;
        bool refused = false, refusedInParts = false;
        try {
            whole.Process(x);
        } catch (const Vexa::ArgumentOutOfRangeError&) {
            refused = true;
        }
        try {
            const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, y.size());
            std::span<std::int32_t> all(y);
            split.Process(all.first(cut));
            split.Process(all.subspan(cut));
        } catch (const Vexa::ArgumentOutOfRangeError&) {
            refusedInParts = true;
        }
        if (refused != refusedInParts) broken("blocks refuse what one call takes");
        if (!refused && (x != y || whole.OverflowCount() != split.OverflowCount()))
            broken("blocks differ from one call");
        if (sections.size() <= 2) {
            const Q::QuantizationReport r = Q::AnalyzeQuantization(words, sections, format);
            if (r.peakGain.size() != sections.size() || r.noiseGain.size() != sections.size())
                broken("a gain per section");
            for (double g : r.peakGain)
                if (r.stable && !std::isfinite(g)) broken("an infinite gain of stable words");
        }
    } catch (const Vexa::ArgumentOutOfRangeError&) {
    }
}

// Given sections run as given (their poles are the caller's): only the documented refusals and
// no undefined behaviour.
void runSections(FuzzedDataProvider& in) {
    std::vector<Section> sections(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (Section& s : sections)
        s = {pickValue(in, 1.0), pickValue(in, 1.0), pickValue(in, 1.0),
             pickValue(in, 1.0), pickValue(in, 1.0), pickValue(in, 1.0)};
    try {
        FilterNet filter = FilterFactoryNet::CreateFromSections(
            sections, in.ConsumeIntegralInRange<std::size_t>(0, 3));
        std::vector<std::int32_t> ints(filter.ChannelCount() * 16);
        for (auto& x : ints) x = in.ConsumeIntegral<std::int32_t>();
        filter.ProcessInterleaved(std::span<std::int32_t>(ints));
        (void)filter.GetPolesZeros();
        (void)filter.GetFrequencyResponse(in.ConsumeProbability<double>());
    } catch (const Vexa::ArgumentOutOfRangeError&) {
    }
    runFixedPoint(in, sections);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            exportSections(in);
            break;
        case 1:
            runSections(in);
            break;
        default:
            createAndRun(in);
            break;
    }
    return 0;
}
