/*
 * Checks the complex response of the designs against a table of reference values. A filter is
 * designed when the row id changes and reused while the id stays the same, so the rows of one
 * design must stand together; the counts at the end show how many designs of each family were
 * really compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "designs.h"
#include "reference.h"

namespace {

// Relative tolerance |H - H_ref| / |H_ref|, the same for every family and order.
constexpr double tolerance = 1e-8;

}  // namespace

TEST(DigitalResponse, AgreesWithReference) {
    const auto rows = reference::readTable("digital_response.tsv");
    std::map<std::string, int> designsChecked;
    std::string currentId;
    std::unique_ptr<Dsp::Filter> filter;
    for (const auto& r : rows) {
        if (r.str("id") != currentId) {
            currentId = r.str("id");
            filter = designs::byName(r.str("family"), r.str("type"));
            // The null filter stays in place for the remaining rows of this id, which are then
            // skipped and not counted.
            if (!filter) continue;
            filter->setParams(designs::params(r));
            ++designsChecked[r.str("family")];
        }
        if (!filter) continue;
        // -20 dB becomes a magnitude of 0.1. Dividing the error by it holds deep stop bands to the
        // same relative precision as pass bands.
        const double magnitude = std::pow(10.0, r.num("mag_db") / 20);
        const std::complex<double> expected = std::polar(magnitude, r.num("phase"));
        const std::complex<double> got = filter->response(r.num("f_norm"));
        EXPECT_LE(std::abs(got - expected) / magnitude, tolerance)
            << "id " << currentId << " " << r.str("family") << " " << r.str("type") << " order "
            << r.str("order") << " f " << r.str("f_norm");
    }
    EXPECT_EQ(designsChecked["butterworth"], 32);
    EXPECT_EQ(designsChecked["bessel"], 23);
    EXPECT_EQ(designsChecked["chebyshev1"], 30);
    EXPECT_EQ(designsChecked["chebyshev2"], 30);
    EXPECT_EQ(designsChecked["elliptic"], 16);
    EXPECT_EQ(designsChecked["legendre"], 19);
}
