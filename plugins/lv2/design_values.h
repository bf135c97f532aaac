// The plugin's control values turned into designs the factory accepts.
#pragma once

#include <cstddef>
#include <memory>

#include "vexa/tessel.h"

namespace VexaLv2 {

using Vexa::Tessel::FamilyType;
using Vexa::Tessel::FilterType;

// The control ports' values as the host sets them (the ports' units: Hz, dB, milliseconds).
struct Controls {
    float family = 2, type = 0, order = 4;
    float frequency = 1000, q = 0.7071f, ripple = 0.5f, stop = 60, gain = 6;
    float glideMs = 20;
};

// The family and type the controls name, as the factory names them (the RBJ designs keep
// order 2, which they do not read).
struct DesignKind {
    FamilyType family = FamilyType::Butterworth;
    FilterType type = FilterType::LowPass;
    int order = 4;
    bool operator==(const DesignKind&) const = default;
};

// What a design reads, inside the ranges the factory accepts for the kind: frequency in Hz, the
// rest in dB but q.
struct DesignValues {
    double frequency = 1000, q = 0.7071, ripple = 0.5, stop = 60, gain = 6;
    bool operator==(const DesignValues&) const = default;
};

// The frequencies (Hz) a design of the kind is kept within, designed or modulated: from 10 Hz
// (1e-4 of the sample rate at high rates) to 0.45 of the sample rate, where every design stays
// bounded under any trajectory; band types of the pole-based families keep their edges
// Frequency (1 -+ 1 / (2 q)) above that low limit and below 0.49 of the sample rate.
struct FrequencyRange {
    double low, high;
};
FrequencyRange frequencyRange(const DesignKind& kind, double q, double sampleRate);
// The part of it where the factory designs every kind at every value of the other controls:
// from 0.005 of the sample rate up. Below, the plugin designs at its low end and modulates the
// design down to the frequency asked (the modulated path keeps any frequency of the range
// bounded, where some high-order designs near 0 Hz miss their promises by more than rounding).
FrequencyRange designRange(const DesignKind& kind, double q, double sampleRate);

// The kinds the plugin offers: family 0 to 6 (FamilyType's values from RBJ to Legendre), type
// 0 to 9 (FilterType's values from LowPass to AllPass), order 1 to 16.
constexpr std::size_t familyCount = 7, typeCount = 10;
DesignKind kindOf(const Controls& controls);
std::size_t slotOf(const DesignKind& kind);  // below familyCount * typeCount
DesignValues valuesOf(const Controls& controls, const DesignKind& kind, double sampleRate);
// The values moved into the kind's ranges (valuesOf's clamping, for values between two that are).
DesignValues inRange(const DesignKind& kind, DesignValues values, double sampleRate);

// Finds the ranges that depend on the design's mathematics (the elliptic stop band's, from the
// factory: a few thousand designs, allocating); valuesOf does it on first use otherwise.
void prepareRanges();

// A set holding every parameter any kind reads, so that writeSet later allocates nothing.
std::shared_ptr<Vexa::Tessel::ParamsNet> makeSet(double sampleRate);
// Writes what the kind reads from the values into a set from makeSet.
void writeSet(Vexa::Tessel::ParamsNet& set, const DesignKind& kind, const DesignValues& values);

}  // namespace VexaLv2
