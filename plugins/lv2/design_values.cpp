#include "design_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numbers>

namespace VexaLv2 {

using Vexa::Tessel::ParamsNet;

namespace {

int rounded(float value, int low, int high) {
    if (!std::isfinite(value)) return low;
    return static_cast<int>(
        std::lround(std::clamp(value, static_cast<float>(low), static_cast<float>(high))));
}

// A non-finite control value (a host's fault) falls back to the port's default.
double clamped(float value, double low, double high, double fallback) {
    return std::isfinite(value) ? std::clamp(static_cast<double>(value), low, high) : fallback;
}

bool isBand(FilterType type) {
    return type == FilterType::BandPass || type == FilterType::BandStop ||
           type == FilterType::BandShelf;
}

bool isShelf(FilterType type) {
    return type == FilterType::LowShelf || type == FilterType::HighShelf ||
           type == FilterType::BandShelf;
}

// Above, an elliptic design's transition gets so narrow that double precision no longer keeps
// its promises at the ends of the plugin's ranges.
constexpr int highestEllipticOrder = 12, highestEllipticBandOrder = 8;

// The band types of the pole-based families are Frequency / q wide; narrower than this the
// band's lower edge would approach 0 Hz.
constexpr double lowestBandQ = 0.6;

// The stop-band attenuations (dB) an elliptic design reaches at each order from 2 to 16 and at
// ripples from 0.01 to 6 dB, found once from the factory: the lowest and the highest it accepts,
// 0.5 dB inside. Both grow with the ripple, so a ripple between two rows takes the lowest of the
// larger ripple and the highest of the smaller one.
class EllipticStopRange {
public:
    EllipticStopRange() {
        for (int order = 2; order <= 16; ++order)
            for (std::size_t r = 0; r < ripples.size(); ++r) {
                auto& [low, high] = bounds[order - 2][r];
                low = search(order, ripples[r], 0.1, 200, true) + 0.5;
                high = search(order, ripples[r], low, 200, false) - 0.5;
            }
    }
    double clamp(int order, double ripple, double stop) const {
        if (order < 2) return stop;  // not read
        const auto above = std::lower_bound(ripples.begin(), ripples.end(), ripple);
        const std::size_t upper =
            std::min<std::size_t>(above - ripples.begin(), ripples.size() - 1);
        const std::size_t lower = upper > 0 && *above != ripple ? upper - 1 : upper;
        return std::clamp(stop, bounds[order - 2][upper].first, bounds[order - 2][lower].second);
    }

private:
    static bool accepted(int order, double ripple, double stop) {
        auto set = std::make_shared<ParamsNet>();
        set->SampleRate(48000);
        set->Frequency(1000);
        set->Order(order);
        set->RippleDb(ripple);
        set->StopDb(stop);
        try {
            Vexa::Tessel::FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass,
                                                         set);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The lowest (or highest) attenuation in [from, to] the factory accepts, by bisection from
    // an accepted middle (the accepted attenuations form one interval, which holds 60 dB).
    static double search(int order, double ripple, double from, double to, bool lowest) {
        double inside = std::clamp(60.0, from, to), outside = lowest ? from : to;
        if (accepted(order, ripple, outside)) return outside;
        for (int i = 0; i < 12; ++i) {  // to 0.05 dB, well inside the 0.5 dB kept
            const double middle = 0.5 * (inside + outside);
            (accepted(order, ripple, middle) ? inside : outside) = middle;
        }
        return inside;
    }

    static constexpr std::array<double, 11> ripples = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                                       1,    2,    3,    4,   6};
    std::array<std::array<std::pair<double, double>, ripples.size()>, 15> bounds;
};

const EllipticStopRange& ellipticStopRange() {
    static const EllipticStopRange range;
    return range;
}

}  // namespace

void prepareRanges() { ellipticStopRange(); }

FrequencyRange frequencyRange(const DesignKind& kind, double q, double sampleRate) {
    FrequencyRange range{std::max(10.0, 1e-4 * sampleRate), 0.45 * sampleRate};
    if (kind.family != FamilyType::RBJ && isBand(kind.type)) {
        const double half = 0.5 / q;  // each edge's distance from Frequency, over Frequency
        // The lower edge as low as another design's frequency, the band at least 2e-5 of the
        // sample rate wide (narrower, its poles come so near the unit circle that the response
        // at 0 Hz moves).
        range.low = std::max(range.low / (1 - half), 2e-5 * sampleRate * q);
        range.high = std::min(range.high, 0.49 * sampleRate / (1 + half));
    }
    return range;
}

FrequencyRange designRange(const DesignKind& kind, double q, double sampleRate) {
    auto range = frequencyRange(kind, q, sampleRate);
    range.low = std::min(std::max(range.low, 0.005 * sampleRate), range.high);
    return range;
}

DesignKind kindOf(const Controls& controls) {
    DesignKind kind;
    kind.family = static_cast<FamilyType>(rounded(controls.family, 0, familyCount - 1));
    kind.type = static_cast<FilterType>(rounded(controls.type, 0, typeCount - 1));
    kind.order = rounded(controls.order, 1, 16);
    const bool bandPass = kind.type == FilterType::BandPass || kind.type == FilterType::BandPass1 ||
                          kind.type == FilterType::BandPass2;
    if (kind.family == FamilyType::RBJ) {
        kind.order = 2;
        if (kind.type == FilterType::BandPass) kind.type = FilterType::BandPass2;  // 0 dB peak
    } else if (bandPass) {
        kind.type = FilterType::BandPass;
    }
    if (kind.family == FamilyType::Elliptic)
        kind.order = std::min(kind.order,
                              isBand(kind.type) ? highestEllipticBandOrder : highestEllipticOrder);
    return kind;
}

std::size_t slotOf(const DesignKind& kind) {
    return static_cast<std::size_t>(kind.family) * typeCount + static_cast<std::size_t>(kind.type);
}

DesignValues valuesOf(const Controls& controls, const DesignKind& kind, double sampleRate) {
    DesignValues values;
    values.q = clamped(controls.q, 0.1, 40, values.q);
    values.frequency = clamped(controls.frequency, 0, sampleRate, values.frequency);
    values.gain = clamped(controls.gain, -30, 30, values.gain);
    values.ripple = clamped(controls.ripple, 0.01, 6, values.ripple);
    values.stop = clamped(controls.stop, 10, 100, values.stop);
    return inRange(kind, values, sampleRate);
}

DesignValues inRange(const DesignKind& kind, DesignValues values, double sampleRate) {
    if (kind.family != FamilyType::RBJ && isBand(kind.type))
        values.q = std::max(values.q, lowestBandQ);
    const auto range = frequencyRange(kind, values.q, sampleRate);
    values.frequency = std::clamp(values.frequency, range.low, range.high);
    // The Chebyshev shelves reach Gain within their ripple depth, which must be smaller than
    // |Gain|: at most half of it.
    if (isShelf(kind.type)) {
        const double depth = std::max(0.5 * std::fabs(values.gain), 1e-6);
        if (kind.family == FamilyType::ChebyshevI) values.ripple = std::min(values.ripple, depth);
        if (kind.family == FamilyType::ChebyshevII) values.stop = std::min(values.stop, depth);
    }
    if (kind.family == FamilyType::Elliptic)
        values.stop = ellipticStopRange().clamp(kind.order, values.ripple, values.stop);
    return values;
}

std::shared_ptr<ParamsNet> makeSet(double sampleRate) {
    auto set = std::make_shared<ParamsNet>();
    set->SampleRate(sampleRate);
    set->Frequency(1000);
    set->Order(4);
    set->Q(0.7071);
    set->Bandwidth(1);
    set->BandwidthHz(1000);
    set->Gain(6);
    set->Slope(1);
    set->RippleDb(0.5);
    set->StopDb(60);
    return set;
}

void writeSet(ParamsNet& set, const DesignKind& kind, const DesignValues& values) {
    set.Frequency(values.frequency);
    set.Order(kind.order);
    set.Q(values.q);
    set.BandwidthHz(values.frequency / values.q);
    set.Gain(values.gain);
    set.RippleDb(values.ripple);
    set.StopDb(values.stop);
    if (kind.family != FamilyType::RBJ) return;
    if (kind.type == FilterType::BandShelf) {
        // The cookbook's width in octaves of the peaking filter of this Q at this frequency.
        const double w0 = 2 * std::numbers::pi * values.frequency / set.SampleRate();
        set.Bandwidth(2 / std::numbers::ln2 * std::asinh(0.5 / values.q) * std::sin(w0) / w0);
    } else {
        set.Bandwidth(values.q);  // the band passes and the band stop read their Q so
    }
}

}  // namespace VexaLv2
