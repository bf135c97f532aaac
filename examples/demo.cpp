// Designs a few filters through the factory, runs a test signal through each and prints the
// magnitude of each filter at a handful of frequencies; then runs a stereo signal through one
// handle while redesigning it, sweeps a filter through two structures, filters whole signals and
// designs from requirements.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "vexa/quillon.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
constexpr double sampleRate = 48000.0;
constexpr double probeFrequencies[] = {50, 100, 500, 1000, 2000, 5000, 10000, 20000};

struct Example {
    const char* title;
    FamilyType family;
    FilterType type;
    std::function<void(ParamsNet&)> configure;
};

// Rounded to the tenth the table shows, without a "-0.0".
double decibels(double linear) {
    const double db = 20 * std::log10(linear);
    return std::fabs(db) < 0.05 ? 0.0 : db;
}

// The measured gain of a steady sine after the filter has settled, in dB.
double measuredGainDb(FilterNet& filter, double frequency) {
    filter.ResetState();
    std::vector<double> signal(48000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(twoPi * frequency * static_cast<double>(i) / sampleRate);
    filter.Process(signal);
    double peak = 0;
    for (std::size_t i = signal.size() / 2; i < signal.size(); ++i)
        peak = std::max(peak, std::fabs(signal[i]));
    return decibels(peak);
}

// Whole signals and requirements: a noisy recording smoothed with zero phase, a sensor filter
// started in its steady state, and the lowest-order elliptic filter for a requirement.
void wholeSignals() {
    // A 2 Hz wave sampled at 1 kHz with noise from a fixed linear congruential generator.
    constexpr double rate = 1000;
    std::vector<double> clean(2000), noisy(2000);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        clean[i] = std::sin(twoPi * 2 * static_cast<double>(i) / rate);
        noisy[i] = clean[i] + 0.3 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
    }
    auto smoothing = std::make_shared<ParamsNet>();
    smoothing->SampleRate(rate);
    smoothing->Order(4);
    smoothing->Frequency(10);
    FilterNet lowPass =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, smoothing);
    std::vector<double> oneWay = noisy, zeroPhase = noisy;
    lowPass.Process(oneWay);
    FilterForwardBackward(lowPass, zeroPhase);
    auto rmsError = [&](const std::vector<double>& y) {
        double sum = 0;
        for (std::size_t i = 500; i < 1500; ++i) sum += (y[i] - clean[i]) * (y[i] - clean[i]);
        return std::sqrt(sum / 1000);
    };
    std::printf("\nZero-phase smoothing of a noisy 2 Hz wave (Butterworth low pass 4th, 10 Hz)\n");
    std::printf(
        "rms error against the clean wave: noisy %.4f, filtered once %.4f (delayed), "
        "forward-backward %.4f\n",
        rmsError(noisy), rmsError(oneWay), rmsError(zeroPhase));

    // A temperature sensor reading 21.5 degrees: from rest the filter climbs from 0, from its
    // steady state it answers 21.5 at once.
    auto sensor = std::make_shared<ParamsNet>();
    sensor->SampleRate(100);
    sensor->Order(2);
    sensor->Frequency(1);
    FilterNet fromRest =
        FilterFactoryNet::CreateFilter(FamilyType::Bessel, FilterType::LowPass, sensor);
    FilterNet settled =
        FilterFactoryNet::CreateFilter(FamilyType::Bessel, FilterType::LowPass, sensor);
    settled.SetSteadyState(21.5);
    std::vector<double> a(5, 21.5), b(5, 21.5);
    fromRest.Process(a);
    settled.Process(b);
    std::printf("\nSensor at 21.5 through a Bessel low pass 2nd, 1 Hz at 100 Hz\n");
    std::printf("from rest:         %7.3f %7.3f %7.3f %7.3f %7.3f\n", a[0], a[1], a[2], a[3], a[4]);
    std::printf("from steady state: %7.3f %7.3f %7.3f %7.3f %7.3f\n", b[0], b[1], b[2], b[3], b[4]);

    // The lowest-order elliptic low pass for 1 dB up to 1 kHz and 60 dB from 1.2 kHz at 48 kHz.
    const Requirements need{FilterType::LowPass, 48000, {1000, 0}, {1200, 0}, 1, 60};
    const auto design = DesignFor(FamilyType::Elliptic, need);
    const FilterNet elliptic =
        FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass, design);
    auto lossDb = [&](double hz) {
        return -20 * std::log10(std::abs(elliptic.GetFrequencyResponse(hz / 48000)));
    };
    std::printf("\nLowest-order elliptic low pass for 1 dB to 1000 Hz, 60 dB from 1200 Hz\n");
    std::printf(
        "order %d, Frequency %.2f Hz, RippleDb %.1f, Rolloff %.4f; loss %.3f dB at 1000 "
        "Hz, %.1f dB at 1200 Hz\n",
        design->Order(), design->Frequency(), design->RippleDb(), design->Rolloff(), lossDb(1000),
        lossDb(1200));
}

// Root mean square level of samples, in dB.
double rmsDb(const float* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return decibels(std::sqrt(sum / static_cast<double>(n)) * std::sqrt(2.0));
}

// One handle filters a stereo float signal block by block, as an audio host hands it over, and
// is redesigned while running: no new handle, no lost state.
void stereoBlocksWithRedesign() {
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(sampleRate);
    params->Order(4);
    params->Frequency(1000);
    FilterNet filter =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, params, 2);
    std::printf("\nSections of the 4th-order Butterworth low pass, 1 kHz (b0 b1 b2 a0 a1 a2)\n");
    for (const Section& s : filter.GetSections())
        std::printf("  %13.10f %13.10f %13.10f %3.1f %13.10f %13.10f\n", s.b0, s.b1, s.b2, s.a0,
                    s.a1, s.a2);

    // Left: 300 Hz, right: 2 kHz, one second each, in blocks of 480 frames (10 ms).
    constexpr std::size_t frames = 48000, block = 480;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        left[i] = static_cast<float>(std::sin(twoPi * 300 * t));
        right[i] = static_cast<float>(std::sin(twoPi * 2000 * t));
    }
    auto redesigned = std::make_shared<ParamsNet>(*params);
    redesigned->Frequency(4000);
    for (std::size_t at = 0; at < frames; at += block) {
        if (at == frames / 2) filter.Redesign(redesigned);  // half way: open up to 4 kHz
        float* channels[] = {left.data() + at, right.data() + at};
        filter.ProcessPlanar(std::span<float* const>(channels), std::min(block, frames - at));
    }
    const std::size_t settled = 4800;  // skip the first 0.1 s of each half
    std::printf(
        "Stereo float blocks through one handle, redesigned from 1 kHz to 4 kHz half way\n");
    std::printf("  level in dB      left 300 Hz   right 2 kHz\n");
    std::printf("  cutoff 1 kHz     %11.1f   %11.1f\n",
                rmsDb(left.data() + settled, frames / 2 - settled),
                rmsDb(right.data() + settled, frames / 2 - settled));
    std::printf("  cutoff 4 kHz     %11.1f   %11.1f\n",
                rmsDb(left.data() + frames / 2 + settled, frames / 2 - settled),
                rmsDb(right.data() + frames / 2 + settled, frames / 2 - settled));
}

// The peak of the content above 12 kHz, in dB of full scale: what a click or zipper noise adds
// to a low-passed tone (an elliptic high pass at 12 kHz keeps it and removes the tone by over
// 120 dB).
double broadbandDb(const std::vector<double>& x) {
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(sampleRate);
    params->Order(10);
    params->Frequency(12000);
    params->RippleDb(0.1);
    params->StopDb(130);
    FilterNet highPass =
        FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::HighPass, params);
    highPass.SetDenormalOffset(false);
    std::vector<double> above = x;
    highPass.Process(above);
    double peak = 0;
    for (const double v : above) peak = std::max(peak, std::fabs(v));
    return 20 * std::log10(std::max(peak, 1e-12));
}

// A synthesiser's filter envelope: a 440 Hz tone at 0.5 through a 4th-order Butterworth low pass
// whose cutoff rises from 200 Hz to 8 kHz in 0.256 s and falls back as fast, redesigned every
// 64 frames with a 64-frame ramp; then the cutoff stepped from 1 kHz to 4 kHz at once. The same
// calls through the Direct Form II and the state-variable structure.
std::vector<double> sweep(Structure structure, bool step) {
    constexpr std::size_t frames = 24576, block = 64;  // 0.512 s
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(sampleRate);
    params->Order(4);
    params->Frequency(step ? 1000 : 200);
    FilterNet filter = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                      params, 1, structure);
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = 0.5 * std::sin(twoPi * 440 * static_cast<double>(i) / sampleRate);
    for (std::size_t at = 0; at < frames; at += block) {
        auto next = std::make_shared<ParamsNet>(*params);
        if (step) {
            if (at != frames / 2)
                next = nullptr;
            else
                next->Frequency(4000);
        } else {
            const double phase = static_cast<double>(at + block) / (frames / 2);
            next->Frequency(200 * std::pow(40.0, phase <= 1 ? phase : 2 - phase));
        }
        if (next) filter.Redesign(next, step ? 0 : block);
        filter.Process(std::span<double>(x.data() + at, block));
    }
    return x;
}

void sweepThroughTwoStructures() {
    std::printf("\nA 440 Hz tone at 0.5 through a swept 4th-order Butterworth low pass\n");
    std::printf("  %-44s %21s %21s\n", "", "DirectFormII", "StateVariable");
    std::printf("  %-44s %10s %10s %10s %10s\n", "", "peak", "> 12 kHz", "peak", "> 12 kHz");
    for (const bool step : {false, true}) {
        const auto direct = sweep(Structure::DirectFormII, step);
        const auto stateVariable = sweep(Structure::StateVariable, step);
        auto peak = [](const std::vector<double>& y) {
            double p = 0;
            for (const double v : y) p = std::max(p, std::fabs(v));
            return p;
        };
        std::printf(
            "  %-44s %10.3f %7.1f dB %10.3f %7.1f dB\n",
            step ? "cutoff stepped 1 kHz -> 4 kHz" : "cutoff 200 Hz -> 8 kHz -> 200 Hz, ramped",
            peak(direct), broadbandDb(direct), peak(stateVariable), broadbandDb(stateVariable));
    }
}

}  // namespace

int main() {
    const std::vector<Example> examples = {
        {"RBJ low pass 1 kHz, Q 0.707", FamilyType::RBJ, FilterType::LowPass,
         [](ParamsNet& p) {
             p.Frequency(1000);
             p.Q(0.7071);
         }},
        {"RBJ band shelf 2 kHz, +6 dB, 1 oct", FamilyType::RBJ, FilterType::BandShelf,
         [](ParamsNet& p) {
             p.Frequency(2000);
             p.Gain(6);
             p.Bandwidth(1);
         }},
        {"Butterworth low pass 8th order 1 kHz", FamilyType::Butterworth, FilterType::LowPass,
         [](ParamsNet& p) {
             p.Order(8);
             p.Frequency(1000);
         }},
        {"Butterworth band stop 4th order 5 kHz", FamilyType::Butterworth, FilterType::BandStop,
         [](ParamsNet& p) {
             p.Order(4);
             p.Frequency(5000);
             p.BandwidthHz(2000);
         }},
        {"Bessel low pass 4th order, -3 dB 1 kHz", FamilyType::Bessel, FilterType::LowPass,
         [](ParamsNet& p) {
             p.Order(4);
             p.Frequency(1000);
         }},
        {"Chebyshev I low pass 6th, 1 dB, 1 kHz", FamilyType::ChebyshevI, FilterType::LowPass,
         [](ParamsNet& p) {
             p.Order(6);
             p.Frequency(1000);
             p.RippleDb(1);
         }},
        {"Chebyshev II high pass 6th, 60 dB, 500 Hz", FamilyType::ChebyshevII, FilterType::HighPass,
         [](ParamsNet& p) {
             p.Order(6);
             p.Frequency(500);
             p.StopDb(60);
         }},
        {"Elliptic band pass 4th, 0.5 dB, 2 kHz", FamilyType::Elliptic, FilterType::BandPass,
         [](ParamsNet& p) {
             p.Order(4);
             p.Frequency(2000);
             p.BandwidthHz(1000);
             p.RippleDb(0.5);
         }},
        {"Legendre low pass 5th order 2 kHz", FamilyType::Legendre, FilterType::LowPass,
         [](ParamsNet& p) {
             p.Order(5);
             p.Frequency(2000);
         }},
        {"Notch 50 Hz", FamilyType::Notch, FilterType::LowPass,
         [](ParamsNet& p) { p.Frequency(50); }},
        {"Custom one pole 0.9", FamilyType::Custom, FilterType::OnePole,
         [](ParamsNet& p) {
             p.Gain(-20);
             p.PoleReal(0.9);
             p.ZeroReal(-1);
         }},
    };

    std::printf("Magnitude in dB at %.0f Hz sample rate (response / measured on a sine)\n\n",
                sampleRate);
    std::printf("%-44s", "filter");
    for (double f : probeFrequencies) std::printf("%15.0f", f);
    std::printf("\n");

    for (const Example& example : examples) {
        auto params = std::make_shared<ParamsNet>();
        params->SampleRate(sampleRate);
        example.configure(*params);
        FilterNet filter = FilterFactoryNet::CreateFilter(example.family, example.type, params);
        std::printf("%-44s", example.title);
        for (double f : probeFrequencies) {
            const double response = decibels(std::abs(filter.GetFrequencyResponse(f / sampleRate)));
            std::printf("  %6.1f/%6.1f", response, measuredGainDb(filter, f));
        }
        std::printf("\n");
    }

    // The sections of a fixed-point Butterworth low pass, as doubles and as words.
    std::printf("\nFixed-point sections of a 4th-order Butterworth low pass, 1 kHz at 48 kHz\n");
    std::printf(
        "(b words: 18 bits at bits 14..31, binary point at bit 30; a words: 35 bits, point at "
        "33)\n");
    const auto sections =
        Vexa::Quillon::ButterworthFilterLowPass(4, sampleRate, 1000, 1.0).GetBiQuads();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        std::printf("section %zu  b = %.10f %.10f %.10f  a1 = %.10f a2 = %.10f\n", i, s.B0(),
                    s.B1(), s.B2(), s.A1(), s.A2());
        std::printf("           words b 0x%08llX 0x%08llX 0x%08llX  a 0x%09llX 0x%09llX\n",
                    static_cast<unsigned long long>(s.UintB0()),
                    static_cast<unsigned long long>(s.UintB1()),
                    static_cast<unsigned long long>(s.UintB2()),
                    static_cast<unsigned long long>(s.UintA1()),
                    static_cast<unsigned long long>(s.UintA2()));
    }
    const std::vector<Vexa::Quillon::Filter> candidates = {
        Vexa::Quillon::BesselFilterLowPass(4, sampleRate, 1000, 1.0),
        Vexa::Quillon::ButterworthFilterLowPass(4, sampleRate, 1000, 1.0)};
    std::printf("these sections come from candidate %d (0: Bessel, 1: Butterworth)\n",
                Vexa::Quillon::Filter::FindFilter(sections, candidates));
    stereoBlocksWithRedesign();
    sweepThroughTwoStructures();
    wholeSignals();
    return 0;
}
