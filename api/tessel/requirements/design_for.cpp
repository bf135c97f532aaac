#include "vexa/tessel/design_for.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/response_check.h"
#include "api/tessel/requirements/low_pass_equivalent.h"
#include "api/tessel/requirements/order_equations.h"
#include "core/design/orders.h"
#include "core/design/params.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_factory.h"

namespace Vexa::Tessel {

namespace {

using std::numbers::pi;

struct Family {
    FamilyType type;
    const char* name;
    int maxOrder;
    // The closed-form order equation of the family (null: found by search over the order).
    double (*order)(double ratio, const LossLimits& limits);
};

Family familyOf(FamilyType type) {
    switch (type) {
        case FamilyType::Butterworth:
            return {type, "Butterworth", Dsp::maxPoleOrder, butterworthOrder};
        case FamilyType::ChebyshevI:
            return {type, "Chebyshev I", Dsp::maxPoleOrder, chebyshevOrder};
        case FamilyType::ChebyshevII:
            return {type, "Chebyshev II", Dsp::maxPoleOrder, chebyshevOrder};
        case FamilyType::Elliptic:
            return {type, "elliptic", Dsp::maxPoleOrder, ellipticOrder};
        case FamilyType::Bessel:
            return {type, "Bessel", Dsp::maxRootOrder, nullptr};
        case FamilyType::Legendre:
            return {type, "Legendre", Dsp::maxRootOrder, nullptr};
        default:
            throw ArgumentOutOfRangeError(
                "DesignFor designs Butterworth, Chebyshev I, Chebyshev II, elliptic, Bessel and "
                "Legendre filters only");
    }
}

[[noreturn]] void refuse(const std::string& why) {
    throw ArgumentOutOfRangeError("Requirements: " + why);
}

std::string hz(double value) { return formatNumber(value) + " Hz"; }
std::string db(double value) { return formatNumber(value) + " dB"; }

void checkEdge(const char* name, double value, double sampleRate) {
    if (!(value > 0 && value < sampleRate / 2))
        refuse(std::string(name) + ' ' + hz(value) +
               " is outside the range above 0 and below half the sample rate (" +
               hz(sampleRate / 2) + ")");
}

void checkRequirements(const Requirements& r) {
    const bool band = r.filterType == FilterType::BandPass || r.filterType == FilterType::BandStop;
    if (!band && r.filterType != FilterType::LowPass && r.filterType != FilterType::HighPass)
        refuse("filterType must be LowPass, HighPass, BandPass or BandStop");
    if (!(r.sampleRate > 0 && std::isfinite(r.sampleRate)))
        refuse("sampleRate " + hz(r.sampleRate) + " is outside the range of finite values above 0");
    if (!(r.passDb > 0 && std::isfinite(r.passDb)))
        refuse("passDb " + db(r.passDb) + " is outside the range of finite values above 0");
    if (!(r.stopDb > r.passDb && std::isfinite(r.stopDb)))
        refuse("stopDb " + db(r.stopDb) + " is not a finite value above passDb (" + db(r.passDb) +
               ")");
    checkEdge("passHz[0]", r.passHz[0], r.sampleRate);
    checkEdge("stopHz[0]", r.stopHz[0], r.sampleRate);
    if (band) {
        checkEdge("passHz[1]", r.passHz[1], r.sampleRate);
        checkEdge("stopHz[1]", r.stopHz[1], r.sampleRate);
    }
    const auto [p0, p1] = r.passHz;
    const auto [s0, s1] = r.stopHz;
    const std::string edges = " (passHz " + hz(p0) + (band ? " and " + hz(p1) : "") + ", stopHz " +
                              hz(s0) + (band ? " and " + hz(s1) : "") + ")";
    switch (r.filterType) {
        case FilterType::LowPass:
            if (!(p0 < s0)) refuse("a low pass needs passHz[0] < stopHz[0]" + edges);
            break;
        case FilterType::HighPass:
            if (!(s0 < p0)) refuse("a high pass needs stopHz[0] < passHz[0]" + edges);
            break;
        case FilterType::BandPass:
            if (!(s0 < p0 && p0 < p1 && p1 < s1))
                refuse("a band pass needs stopHz[0] < passHz[0] < passHz[1] < stopHz[1]" + edges);
            break;
        default:
            if (!(p0 < s0 && s0 < s1 && s1 < p1))
                refuse("a band stop needs passHz[0] < stopHz[0] < stopHz[1] < passHz[1]" + edges);
            break;
    }
}

// The shape of one candidate at an order: its prototype's edges (in units of the frequency its
// Frequency parameter sets) and the shape parameters the family reads.
struct Shape {
    PrototypeEdges edges;
    double rippleDb = 0;
    double stopDb = 0;
    double rolloff = 0;
};

std::optional<Shape> ellipticShape(int order, const LossLimits& limits, double passDb) {
    const Dsp::ParamInfo range = Dsp::ParamInfo::defaultRolloffParam();
    double rolloff = ellipticRolloffFor(ellipticSelectivityExcess(order, limits));
    // A first-order elliptic filter has no stop-band zeros: its transition width is not read.
    if (order == 1) rolloff = std::min(rolloff, range.getMaxValue());
    // Wider than the widest transition: only a higher order gives the attenuation.
    if (!(rolloff <= range.getMaxValue())) return std::nullopt;
    // Narrower than the narrowest: the narrowest, which attenuates more than needed.
    rolloff = std::max(rolloff, range.getMinValue());
    const double stopEdge = order == 1 ? 1 + ellipticSelectivityExcess(order, limits)
                                       : 1 + ellipticSelectivityExcessOf(rolloff);
    return Shape{{1, stopEdge}, passDb, 0, rolloff};
}

std::shared_ptr<ParamsNet> parametersFor(const Family& family, const Requirements& r, int order,
                                         const Shape& shape, TransformBand band) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(r.sampleRate);
    p->Order(order);
    p->Frequency(band.frequencyHz);
    if (band.bandwidthHz > 0) p->BandwidthHz(band.bandwidthHz);
    if (family.type == FamilyType::ChebyshevI || family.type == FamilyType::Elliptic)
        p->RippleDb(shape.rippleDb);
    if (family.type == FamilyType::ChebyshevII) p->StopDb(shape.stopDb);
    if (family.type == FamilyType::Elliptic) p->Rolloff(shape.rolloff);
    return p;
}

// The edges of a family without an order equation, measured on its low pass of that order: the
// last frequency that loses at most passDb and the first that attenuates stopDb, each found by
// bisection on the monotonic response (both families are all-pole with a monotonic magnitude).
PrototypeEdges measuredEdges(const Family& family, const Requirements& r, int order) {
    // At sample rate 1 and Frequency 0.25 the transform puts 1 rad/s at 0.25 Hz.
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(1.0);
    params->Order(order);
    params->Frequency(0.25);
    const FilterNet lowPass =
        FilterFactoryNet::CreateFilter(family.type, FilterType::LowPass, params);
    const double warp = std::tan(pi * 0.25);
    auto lossDb = [&](double w) {
        return -20 * std::log10(std::abs(lowPass.GetFrequencyResponse(std::atan(w * warp) / pi)));
    };
    // Bisection on the logarithm of the frequency, within [1e-9, 1e9]; `below` returns the side of
    // the crossing that loses less than `db`.
    auto crossing = [&](double db, bool below) {
        double lo = std::log(1e-9), hi = std::log(1e9);
        for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
            const double mid = (lo + hi) * 0.5;
            (lossDb(std::exp(mid)) < db ? lo : hi) = mid;
        }
        return std::exp(below ? lo : hi);
    };
    return {crossing(r.passDb, true), crossing(r.stopDb, false)};
}

// The family's candidate at an order.
std::optional<Shape> shapeAt(const Family& family, const Requirements& r, int order) {
    const LossLimits limits(r.passDb, r.stopDb);
    switch (family.type) {
        case FamilyType::Butterworth:
            return Shape{butterworthEdges(order, limits)};
        case FamilyType::ChebyshevI:
            return Shape{chebyshevOneEdges(order, limits), r.passDb};
        case FamilyType::ChebyshevII:
            return Shape{chebyshevTwoEdges(order, limits), 0, r.stopDb};
        case FamilyType::Elliptic:
            return ellipticShape(order, limits, r.passDb);
        default:
            return Shape{measuredEdges(family, r, order)};
    }
}

// The set of the order's design if that design, measured, meets the requirements; else null.
std::shared_ptr<ParamsNet> designAt(const Family& family, const Requirements& r,
                                    const LowPassEquivalent& equivalent, int order) {
    const std::optional<Shape> shape = shapeAt(family, r, order);
    if (!shape) return nullptr;
    // The equivalent low pass's cutoffs that serve both edges; the geometric middle leaves each
    // edge the same margin.
    const double lowest = equivalent.passEdge() / shape->edges.pass;
    const double highest = equivalent.stopEdge() / shape->edges.stop;
    if (!(lowest <= highest)) return nullptr;
    auto params =
        parametersFor(family, r, order, *shape, equivalent.bandFor(std::sqrt(lowest * highest)));
    try {
        const FilterNet design = FilterFactoryNet::CreateFilter(family.type, r.filterType, params);
        return measureBands(design, r).meets(r) ? params : nullptr;
    } catch (const ArgumentOutOfRangeError&) {
        return nullptr;  // a band this design's parameters cannot express
    }
}

}  // namespace

std::shared_ptr<ParamsNet> DesignFor(FamilyType familyType, const Requirements& r) {
    const Family family = familyOf(familyType);
    checkRequirements(r);
    const LowPassEquivalent equivalent(r);

    int first = 1;
    if (family.order) {
        const double ratio = equivalent.stopEdge() / equivalent.passEdge();
        // A shortfall of a billionth of an order is rounding: the measured response decides.
        const double needed = std::ceil(family.order(ratio, LossLimits(r.passDb, r.stopDb)) - 1e-9);
        // Not finite: edges so close, or levels so far apart, that no order is enough.
        if (!(needed <= family.maxOrder))
            throw ArgumentOutOfRangeError("These requirements need " +
                                          (std::isfinite(needed) ? "order " + formatNumber(needed)
                                                                 : std::string("an order")) +
                                          " of the " + family.name +
                                          " family, above its largest order " +
                                          std::to_string(family.maxOrder));
        first = std::max(1, static_cast<int>(needed));
    }
    for (int order = first; order <= family.maxOrder; ++order)
        if (auto params = designAt(family, r, equivalent, order)) return params;
    throw ArgumentOutOfRangeError("No " + std::string(family.name) +
                                  " filter up to the family's largest order " +
                                  std::to_string(family.maxOrder) + " meets these requirements");
}

}  // namespace Vexa::Tessel
