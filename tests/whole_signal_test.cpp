// Whole-signal operations: the steady state for a constant input, and zero-phase filtering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

std::shared_ptr<ParamsNet> everyParameter() {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Frequency(1000);
    p->Order(4);
    p->BandwidthHz(500);
    p->Q(0.7);
    p->Bandwidth(1);
    p->Gain(6);
    p->Slope(1);
    p->RippleDb(1);
    p->Rolloff(0);
    p->PoleRho(0.9);
    p->PoleTheta(0.3);
    p->ZeroRho(0.8);
    p->ZeroTheta(0.5);
    p->PoleReal(0.5);
    p->ZeroReal(-0.5);
    return p;
}

// The call throws the documented error with its message.
void expectRefused(const std::function<void()>& call, bool invalidOperation, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const Vexa::InvalidOperationError& e) {
        EXPECT_TRUE(invalidOperation) << message;
        EXPECT_STREQ(e.what(), message);
    } catch (const Vexa::ArgumentOutOfRangeError& e) {
        EXPECT_FALSE(invalidOperation) << message;
        EXPECT_STREQ(e.what(), message);
    }
}

}  // namespace

// From its steady state a filter fed the constant answers the DC gain times it from the first
// sample. The handle's alternating offset adds the response a second handle gives from rest to
// zeros (the filter is linear), which is taken away.
TEST(SteadyState, ConstantInputGivesTheDcGainFromTheFirstSample) {
    const double value = -3.25;
    for (int family = 0; family <= static_cast<int>(FamilyType::Notch); ++family) {
        for (int type = 0; type <= static_cast<int>(FilterType::OnePole); ++type) {
            auto make = [&] {
                return FilterFactoryNet::CreateFilter(static_cast<FamilyType>(family),
                                                      static_cast<FilterType>(type),
                                                      everyParameter());
            };
            FilterNet settled = make();
            if (!settled.HasFilter()) continue;
            SCOPED_TRACE(::testing::Message() << "family " << family << " type " << type);
            FilterNet offsetOnly = make();
            settled.SetSteadyState(value);
            std::vector<double> constant(400, value), zeros(400, 0.0);
            settled.Process(constant);
            offsetOnly.Process(zeros);
            const double expected = settled.GetFrequencyResponse(0).real() * value;
            const double scale = std::abs(expected) + std::abs(value);
            for (std::size_t n = 0; n < constant.size(); ++n)
                ASSERT_NEAR(constant[n] - zeros[n], expected, 1e-12 * scale) << "sample " << n;
        }
    }
}

TEST(SteadyState, RefusedStates) {
    const Section integrator{1, 0, 0, 1, -1, 0};  // a pole at z = 1
    FilterNet pole = FilterFactoryNet::CreateFromSections(std::span(&integrator, 1));
    FilterNet none = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowShelf,
                                                    everyParameter());
    FilterNet lowPass = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                       everyParameter());
    expectRefused([&] { pole.SetSteadyState(1.0); }, true,
                  "This filter has no steady state for a constant input: a section it passes DC "
                  "to has a pole at z = 1.");
    expectRefused([&] { none.SetSteadyState(1.0); }, true,
                  "This filter handle holds no filter: the family does not offer this filter "
                  "type.");
    expectRefused([&] { lowPass.SetSteadyState(NAN); }, false,
                  "SetSteadyState: the value nan has no finite steady state in this filter");
    expectRefused([&] { lowPass.SetSteadyState(INFINITY); }, false,
                  "SetSteadyState: the value inf has no finite steady state in this filter");
    // Refused, the state is as it was: from rest, zeros in give the offset's response only.
    FilterNet fresh = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                     everyParameter());
    std::vector<double> a(64, 0.0), b(64, 0.0);
    lowPass.Process(a);
    fresh.Process(b);
    EXPECT_EQ(a, b);
}

// Sections whose gain at DC overflows double precision in its product (1,390 gains of 2): the
// steady state of 0 is the zero state, and that of 1 is refused for what it is, not for a pole
// at z = 1.
TEST(SteadyState, OverflowingGainAtDc) {
    const std::vector<Section> doubling(1390, Section{2, 0, 0, 1, 0, 0});
    FilterNet f = FilterFactoryNet::CreateFromSections(doubling);
    std::vector<double> rest = f.GetState();
    std::fill(rest.begin(), rest.end(), 1.0);
    f.SetState(rest);
    f.SetSteadyState(0);
    for (double w : f.GetState()) EXPECT_EQ(w, 0.0);
    expectRefused([&] { f.SetSteadyState(1.0); }, false,
                  "SetSteadyState: the value 1 has no finite steady state in this filter: its "
                  "states would overflow double precision (the gain at DC of the sections, times "
                  "the value, is beyond it)");
}

// A pole at z = 1 that no DC reaches (a zero at z = 1 before it) rests at zero; every channel of
// a handle of several takes the state.
TEST(SteadyState, BlockedIntegratorAndEveryChannel) {
    const Section sections[] = {{1, -1, 0, 1, -0.5, 0}, {1, 0, 0, 1, -1, 0}};
    FilterNet f = FilterFactoryNet::CreateFromSections(sections, 3);
    f.SetDenormalOffset(false);
    f.SetSteadyState(2.0);
    std::vector<double> frames(3 * 50, 2.0);
    f.ProcessInterleaved(frames);
    for (double y : frames) EXPECT_EQ(y, 0.0);
}

namespace {

// The test signal of tests/data/forward_backward.py.
std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double saw = static_cast<double>(static_cast<long>((i * 7919) % 101) - 50) / 50.0;
        x[i] = std::sin(0.05 * t) + 0.3 * std::cos(0.31 * t + 0.2) + 0.1 * saw;
    }
    return x;
}

struct ScipyCase {
    std::string name;
    std::size_t length = 0;
    long pad = -1;
    double value = 0;
    std::vector<std::pair<std::size_t, double>> outputs;  // (index, y)
};

struct ScipyTables {
    std::map<std::string, std::vector<Section>> sections;
    std::vector<ScipyCase> filtfilt, steady;
};

const ScipyTables& scipyTables() {
    static const ScipyTables tables = [] {
        ScipyTables t;
        for (const auto& row : reference::readTable("forward_backward.tsv")) {
            const std::string kind = row.str("kind"), name = row.str("name");
            if (kind == "section") {
                std::stringstream in(row.str("y"));
                Section s{};
                in >> s.b0 >> s.b1 >> s.b2 >> s.a0 >> s.a1 >> s.a2;
                t.sections[name].push_back(s);
                continue;
            }
            auto& cases = kind == "filtfilt" ? t.filtfilt : t.steady;
            const auto length = static_cast<std::size_t>(row.num("length"));
            const long pad = static_cast<long>(row.num("pad"));
            if (cases.empty() || cases.back().name != name || cases.back().length != length ||
                cases.back().pad != pad || cases.back().value != row.num("value"))
                cases.push_back({name, length, pad, row.num("value"), {}});
            cases.back().outputs.emplace_back(static_cast<std::size_t>(row.num("index")),
                                              row.num("y"));
        }
        return t;
    }();
    return tables;
}

// Each output within 1e-12 of the case's largest reference output.
void expectOutputs(const std::vector<double>& y, const ScipyCase& c) {
    double scale = 0;
    for (const auto& [i, v] : c.outputs) scale = std::max(scale, std::abs(v));
    for (const auto& [i, v] : c.outputs) ASSERT_NEAR(y[i], v, 1e-12 * scale) << "sample " << i;
}

}  // namespace

constexpr Structure everyStructure[] = {Structure::DirectFormII, Structure::TransposedDirectFormII,
                                        Structure::StateVariable};

// The same sections as scipy (through CreateFromSections, in every structure), the same output:
// lengths from just above the default pad length to 10,000 samples, and explicit pad lengths
// down to 0.
TEST(ForwardBackward, EqualsScipySosfiltfilt) {
    const ScipyTables& t = scipyTables();
    ASSERT_EQ(t.filtfilt.size(), 29u);
    for (const ScipyCase& c : t.filtfilt)
        for (const Structure s : everyStructure) {
            SCOPED_TRACE(c.name + " length " + std::to_string(c.length) + " pad " +
                         std::to_string(c.pad) + " structure " +
                         std::to_string(static_cast<int>(s)));
            const FilterNet f = FilterFactoryNet::CreateFromSections(t.sections.at(c.name), 1, s);
            std::vector<double> y = testSignal(c.length);
            if (c.pad < 0)
                FilterForwardBackward(f, y);
            else
                FilterForwardBackward(f, y, static_cast<std::size_t>(c.pad));
            expectOutputs(y, c);
        }
}

// SetSteadyState holds scipy's sosfilt_zi times the value, in each structure's own state layout:
// from it both give the same output for any input.
TEST(SteadyState, EqualsScipySosfiltZi) {
    const ScipyTables& t = scipyTables();
    ASSERT_EQ(t.steady.size(), 6u);
    for (const ScipyCase& c : t.steady)
        for (const Structure s : everyStructure) {
            SCOPED_TRACE(c.name + " structure " + std::to_string(static_cast<int>(s)));
            FilterNet f = FilterFactoryNet::CreateFromSections(t.sections.at(c.name), 1, s);
            f.SetDenormalOffset(false);
            f.SetSteadyState(c.value);
            std::vector<double> y = testSignal(c.length);
            f.Process(y);
            expectOutputs(y, c);
        }
}

// Zero phase: an impulse in the middle of silence comes out symmetric about it, and the handle's
// own state is neither used nor changed.
TEST(ForwardBackward, ZeroPhaseAndHandleUntouched) {
    auto p = everyParameter();
    FilterNet used = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::BandPass, p);
    FilterNet fresh = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::BandPass, p);
    std::vector<double> before = testSignal(100), after = testSignal(100);
    std::vector<double> before2 = before, after2 = after;
    used.Process(before);
    fresh.Process(before2);

    // Long enough for the ringing to die out before either end (whose padding is not symmetric
    // about the impulse).
    const std::size_t middle = 10000;
    std::vector<double> impulse(2 * middle + 1, 0.0);
    impulse[middle] = 1;
    FilterForwardBackward(used, impulse);
    double peak = 0;
    for (double v : impulse) peak = std::max(peak, std::abs(v));
    for (std::size_t k = 1; k <= middle; ++k)
        ASSERT_NEAR(impulse[middle - k], impulse[middle + k], 1e-13 * peak) << k;

    used.Process(after);
    fresh.Process(after2);
    EXPECT_EQ(after, after2);
}

TEST(ForwardBackward, Refused) {
    const Section integrator{1, 0, 0, 1, -1, 0};  // a pole at z = 1
    const Section lowPass{0.5, 0.5, 0, 1, 0, 0};  // first order
    const FilterNet two = FilterFactoryNet::CreateFromSections(std::span(&lowPass, 1), 2);
    const FilterNet one = FilterFactoryNet::CreateFromSections(std::span(&lowPass, 1));
    const FilterNet pole = FilterFactoryNet::CreateFromSections(std::span(&integrator, 1));
    const FilterNet none = FilterFactoryNet::CreateFilter(FamilyType::Elliptic,
                                                          FilterType::LowShelf, everyParameter());
    std::vector<double> nine(9, 1.0), many(100, 1.0);
    // One section with b2 == a2 == 0: 3 * (2 + 1 - 1) = 6 samples of padding.
    std::vector<double> six(6, 1.0), seven(7, 1.0);
    EXPECT_NO_THROW(FilterForwardBackward(one, seven));
    expectRefused([&] { FilterForwardBackward(one, six); }, false,
                  "FilterForwardBackward: the signal of 6 samples must be longer than the pad "
                  "length (6 samples)");
    expectRefused([&] { FilterForwardBackward(one, nine, 9); }, false,
                  "FilterForwardBackward: the signal of 9 samples must be longer than the pad "
                  "length (9 samples)");
    expectRefused([&] { FilterForwardBackward(two, many); }, true,
                  "FilterForwardBackward filters one channel; this handle has 2.");
    expectRefused([&] { FilterForwardBackward(pole, many); }, true,
                  "FilterForwardBackward needs a steady state to start from: a section it passes "
                  "DC to has a pole at z = 1.");
    expectRefused([&] { FilterForwardBackward(none, many); }, true,
                  "This filter handle holds no filter: the family does not offer this filter "
                  "type.");
}
