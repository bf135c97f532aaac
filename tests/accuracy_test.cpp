// Every family against its true prototype, computed at 50 digits by make_exact_designs.py:
// the analog poles and zeros, the pass band of the digital low pass, and the elliptic
// stop-band attenuation that the degree equation gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "core/design/bessel.h"
#include "core/design/butterworth.h"
#include "core/design/chebyshev_one.h"
#include "core/design/chebyshev_two.h"
#include "core/design/elliptic.h"
#include "core/design/legendre.h"
#include "designs.h"
#include "reference.h"
#include "roots.h"

using namespace Dsp;

namespace {

// Two table-driven tests share the helpers below. The first designs each analog prototype in one
// reusable object and measures how far its roots lie from the listed ones; the second sets up
// digital low passes and compares their response in dB, point by point. Both keep the largest
// error per family and order range in a map, written out as test properties once the loops are
// done.
const char* const families[] = {"butterworth", "chebyshev1", "chebyshev2",
                                "elliptic",    "bessel",     "legendre"};

// One storage serves all six designs, so each call of design() overwrites the roots of the one
// before; read a returned layout before designing again. The workspaces limit bessel and legendre
// to order 25, while the storage is sized for 50.
struct Prototypes {
    Layout<50> storage;
    Butterworth::AnalogLowPass butterworth;
    ChebyshevI::AnalogLowPass chebyshev1;
    ChebyshevII::AnalogLowPass chebyshev2;
    Elliptic::AnalogLowPass elliptic;
    Bessel::AnalogLowPass bessel;
    Legendre::AnalogLowPass legendre;
    Bessel::Workspace<25> besselWork;
    Legendre::Workspace<25> legendreWork;

    Prototypes() {
        // The list names its element type because the six pointers have different types, from
        // which none could be deduced.
        for (LayoutBase* p : std::initializer_list<LayoutBase*>{
                 &butterworth, &chebyshev1, &chebyshev2, &elliptic, &bessel, &legendre})
            p->setStorage(storage);
    }

    // The comma operator runs the design, then yields the object as the returned reference.
    // Parameters a family has no use for are ignored, and a name that matches none of the tests
    // falls through to legendre.
    const LayoutBase& design(const std::string& family, int order, double p1, double p2) {
        if (family == "butterworth") return butterworth.design(order), butterworth;
        if (family == "chebyshev1") return chebyshev1.design(order, p1), chebyshev1;
        if (family == "chebyshev2") return chebyshev2.design(order, p1), chebyshev2;
        if (family == "elliptic") return elliptic.design(order, p1, p2), elliptic;
        if (family == "bessel") return bessel.design(order, besselWork), bessel;
        return legendre.design(order, legendreWork), legendre;
    }
};

// The worst error of each family over the order ranges of the accuracy table, kept as test
// properties (see the XML output).
std::string range(const std::string& family, int order) {
    // Order 18 is reported as "bessel 11-20" but as "elliptic 11-25".
    const bool short_ = family == "bessel" || family == "legendre";
    if (order <= 10) return family + " 1-10";
    if (order <= (short_ ? 20 : 25)) return family + (short_ ? " 11-20" : " 11-25");
    return family + (short_ ? " 21-25" : " 26-50");
}

std::string format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", value);
    return text;
}

}  // namespace

// Poles and zeros within 1e-13 of their magnitude.
TEST(Accuracy, PrototypesEqualTheTrueOnes) {
    Prototypes p;
    std::map<std::string, double> worst;
    for (const char* family : families) {
        int groups = 0;
        for (const auto& [key, listed] : roots::prototypes(family, "exact_prototypes.tsv")) {
            const auto& [order, p1, p2, kind] = key;
            const LayoutBase& layout = p.design(family, order, p1, p2);
            // The layout's roots are compared with the listed ones after these are completed with
            // their conjugates.
            const double error = roots::worstRelativeDistance(
                roots::ofLayout(layout, kind == "zero"), roots::withConjugates(listed), 0);
            EXPECT_LE(error, 1e-13)
                << family << " order " << order << " " << p1 << " " << p2 << " " << kind;
            // A new key starts at 0, so the first error always replaces it or equals it.
            double& w = worst[range(family, order) + " " + kind];
            w = std::max(w, error);
            ++groups;
        }
        // Without a minimum, a family with no rows in the table would pass unchecked.
        EXPECT_GE(groups, 7) << family;
    }
    for (const auto& [name, value] : worst) RecordProperty(name, format(value));
}

// The digital low pass at fc = 0.1 fs within 1e-10 dB in its pass band.
TEST(Accuracy, PassBandsEqualTheTrueOnes) {
    std::map<std::string, double> worst;
    std::string last;
    std::unique_ptr<Filter> f;
    int points = 0;
    for (const auto& r : reference::readTable("exact_passband.tsv")) {
        const std::string family = r.str("family");
        const int order = static_cast<int>(r.num("order"));
        const std::string design = family + r.str("order") + r.str("p1") + r.str("p2");
        // Consecutive rows of one design reuse the filter. The empty start value differs from the
        // first key, so f is set before its first use.
        if (design != last) {
            last = design;
            f = designs::byName(family, "lowpass");
            // A sample rate of 1 makes fc a fraction of the sample rate, the same unit as f_norm.
            // p1 fills two neighbouring arguments, so one column serves whichever the family
            // reads.
            f->setParams(designs::params(family, "lowpass", order, 1.0, r.num("fc"), 0, 0,
                                         r.num("p1"), r.num("p1"), r.num("p2")));
        }
        const double db = 20 * std::log10(std::abs(f->response(r.num("f_norm"))));
        const double error = std::fabs(db - r.num("mag_db"));
        EXPECT_LE(error, 1e-10) << design << " at " << r.str("f_norm");
        double& w = worst[range(family, order)];
        w = std::max(w, error);
        ++points;
    }
    EXPECT_GT(points, 500);
    for (const auto& [name, value] : worst) RecordProperty(name, format(value));
}
