// The 34 pole-based designs' parameter lists, names and kinds, and which design the factory
// picks for every (family, type) pair of the public enumerations.
#include "designs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "api/tessel/design/designer.h"
#include "vexa/tessel.h"

using namespace Dsp;

namespace {

// One expected design. slots and defaults run in parallel: entry i of each describes parameter
// slot i, while family and type are the keys handed to designs::byName.
struct DesignCase {
    const char* family;
    std::string type;
    std::string name;
    Kind kind;
    std::vector<ParamID> slots;
    std::vector<double> defaults;
};

// Builds the expected cases by crossing each family with the types it offers, and keeps them in a
// static vector, so a later call returns the same list instead of adding to it. A case's slots are
// the type's common list followed by the family's own parameters.
const std::vector<DesignCase>& designCases() {
    using P = ParamID;
    // The four slot layouts by type, in the order designs::params fills them: bandwidth comes
    // before gain, so a band shelf has bandwidth in slot 3 and gain in slot 4. Changing the order
    // here means changing it there.
    const std::vector<ParamID> I = {P::SampleRate, P::Order, P::Frequency};
    const std::vector<ParamID> II = {P::SampleRate, P::Order, P::Frequency, P::BandwidthHz};
    const std::vector<ParamID> III = {P::SampleRate, P::Order, P::Frequency, P::Gain};
    const std::vector<ParamID> IV = {P::SampleRate, P::Order, P::Frequency, P::BandwidthHz,
                                     P::Gain};
    auto with = [](std::vector<ParamID> base, std::initializer_list<ParamID> extra) {
        base.insert(base.end(), extra);
        return base;
    };
    // Looks the values up by id, which keeps them aligned with the slots whatever the layout. at()
    // throws for an id without a value, so a new parameter has to be given its default here rather
    // than silently counting as zero.
    auto defaults = [](const std::vector<ParamID>& slots) {
        const std::map<ParamID, double> byId = {{P::SampleRate, 44100}, {P::Order, 2},
                                                {P::Frequency, 2000},   {P::BandwidthHz, 1720},
                                                {P::Gain, -6},          {P::RippleDb, 0.01},
                                                {P::StopDb, 48},        {P::Rolloff, 0}};
        std::vector<double> out;
        for (ParamID id : slots) out.push_back(byId.at(id));
        return out;
    };
    static std::vector<DesignCase> cases;
    // Without this return a second call would append the 34 cases again, and the size check in the
    // test would fail.
    if (!cases.empty()) return cases;
    struct Family {
        const char *key, *display;
        std::initializer_list<ParamID> extra;
        std::vector<std::string> types;
    } families[] = {
        {"butterworth",
         "Butterworth",
         {},
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"chebyshev1",
         "Chebyshev I",
         {P::RippleDb},
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"chebyshev2",
         "Chebyshev II",
         {P::StopDb},
         {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf", "highshelf", "bandshelf"}},
        {"elliptic",
         "Elliptic",
         {P::RippleDb, P::Rolloff},
         {"lowpass", "highpass", "bandpass", "bandstop"}},
        {"bessel", "Bessel", {}, {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf"}},
        {"legendre", "Legendre", {}, {"lowpass", "highpass", "bandpass", "bandstop"}},
    };
    const std::map<std::string, std::tuple<const char*, Kind, std::vector<ParamID>>> types = {
        {"lowpass", {"Low Pass", Kind::LowPass, I}},
        {"highpass", {"High Pass", Kind::HighPass, I}},
        {"bandpass", {"Band Pass", Kind::HighPass, II}},
        {"bandstop", {"Band Stop", Kind::HighPass, II}},
        {"lowshelf", {"Low Shelf", Kind::LowShelf, III}},
        {"highshelf", {"High Shelf", Kind::HighShelf, III}},
        {"bandshelf", {"Band Shelf", Kind::BandShelf, IV}},
    };
    for (const Family& f : families) {
        for (const std::string& t : f.types) {
            const auto& [typeName, kind, slots] = types.at(t);
            const auto all = with(slots, f.extra);
            // The family's parameters are appended last, so for Chebyshev II the back of values is
            // StopDb. Its general default of 48 is replaced by 3 for shelves, below the default
            // gain's magnitude of 6.
            std::vector<double> values = defaults(all);
            // The Chebyshev II shelves' StopDb is a ripple depth, which must stay below |Gain|.
            if (std::string(f.key) == "chebyshev2" && t.find("shelf") != std::string::npos)
                values.back() = 3;
            cases.push_back({f.key, t, std::string(f.display) + " " + typeName, kind, all, values});
        }
    }
    return cases;
}

}  // namespace

TEST(Designs, ParameterListsNamesAndKinds) {
    const auto& cases = designCases();
    // 7 + 7 + 7 + 4 + 5 + 4 types over the six families.
    ASSERT_EQ(cases.size(), 34u);
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = designs::byName(c.family, c.type);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getName(), c.name);
        EXPECT_EQ(f->getKind(), c.kind);
        // Fatal, because the loop below indexes the design's parameters by the expected count.
        ASSERT_EQ(f->getNumParams(), static_cast<int>(c.slots.size()));
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(f->getParamInfo(static_cast<int>(i)).getId(), c.slots[i]) << "slot " << i;
        // Slot 1 is Order. Bessel and Legendre designs stop at maxRootOrder, the other four
        // families at maxPoleOrder.
        const bool smallFamily =
            std::string(c.family) == "bessel" || std::string(c.family) == "legendre";
        EXPECT_EQ(f->getParamInfo(1).getMaxValue(),
                  smallFamily ? Dsp::maxRootOrder : Dsp::maxPoleOrder);
        EXPECT_THROW(f->getParamInfo(static_cast<int>(c.slots.size())), std::logic_error);
        const Params p = f->getDefaultParams();
        for (std::size_t i = 0; i < c.defaults.size(); ++i)
            EXPECT_EQ(p[static_cast<int>(i)], c.defaults[i]) << i;
        for (int i = static_cast<int>(c.defaults.size()); i < maxParameters; ++i)
            EXPECT_EQ(p[i], 0);
        // Q is in none of the slot lists above, so the search by id has to report -1.
        EXPECT_EQ(f->findParamId(static_cast<int>(ParamID::Q)), -1);
    }
    auto elliptic = designs::byName("elliptic", "lowpass");
    // A low pass has neither bandwidth nor gain, so the elliptic family's own parameters start
    // right after the three common slots.
    const ParamInfo ripple = elliptic->getParamInfo(3), rolloff = elliptic->getParamInfo(4);
    EXPECT_EQ(ripple.getMinValue(), 0.001);
    EXPECT_EQ(ripple.getMaxValue(), 12);
    EXPECT_EQ(rolloff.getMinValue(), -16);
    EXPECT_EQ(rolloff.getMaxValue(), 4);
}

// For every pair of the public enumerations: the factory builds the design of the table (its
// response with the defaults is the core design's at the merged values, exactly), or a handle
// without a filter.
TEST(Designs, FactoryPicksTheDesignOfEachPair) {
    using namespace Vexa::Tessel;
    const std::map<FamilyType, const char*> families = {
        {FamilyType::Butterworth, "butterworth"}, {FamilyType::ChebyshevI, "chebyshev1"},
        {FamilyType::ChebyshevII, "chebyshev2"},  {FamilyType::Elliptic, "elliptic"},
        {FamilyType::Bessel, "bessel"},           {FamilyType::Legendre, "legendre"}};
    const std::map<FilterType, const char*> types = {
        {FilterType::LowPass, "lowpass"},    {FilterType::HighPass, "highpass"},
        {FilterType::BandPass, "bandpass"},  {FilterType::BandStop, "bandstop"},
        {FilterType::LowShelf, "lowshelf"},  {FilterType::HighShelf, "highshelf"},
        {FilterType::BandShelf, "bandshelf"}};
    int built = 0;
    // Walks the enumerations by number. The three families skipped below have no entry in
    // families, where at() would throw.
    for (int family = 0; family <= 8; ++family) {
        for (int type = 0; type <= 11; ++type) {
            const auto fam = static_cast<FamilyType>(family);
            const auto typ = static_cast<FilterType>(type);
            if (fam == FamilyType::RBJ || fam == FamilyType::Custom || fam == FamilyType::Notch)
                continue;
            SCOPED_TRACE(testing::Message() << "family " << family << " type " << type);
            // The Bessel band pass always reads the parameters of its band correction.
            const bool besselBand = fam == FamilyType::Bessel && typ == FilterType::BandPass;
            // Left empty except for the Bessel band pass, so the design rests on the defaults that
            // mergeParams supplies. The three values set below equal the defaults expected in the
            // parameter test.
            auto params = std::make_shared<ParamsNet>();
            if (besselBand) {
                params->Order(2);
                params->Frequency(2000);
                params->BandwidthHz(1720);
            }
            FilterNet h = FilterFactoryNet::CreateFilter(fam, typ, params);
            const auto t = types.find(typ);
            // A type missing from types belongs to no pole-based design, so no filter is expected;
            // otherwise byName returns null where the family lacks the type.
            auto expected =
                t == types.end() ? nullptr : designs::byName(families.at(fam), t->second);
            ASSERT_EQ(h.HasFilter(), expected != nullptr);
            if (!expected) continue;
            // The defaults, and for the Bessel pass and stop designs the frequencies that put
            // the default Frequency where the default Norm asks.
            expected->setParams(mergeParams(*expected, fam, typ, *params));
            for (double f : {0.0, 0.013, 0.045, 0.3, 0.5})
                EXPECT_EQ(h.GetFrequencyResponse(f), expected->response(f));
            ++built;
        }
    }
    EXPECT_EQ(built, 34);
}

// CreateFilter designs once from the merged values; the result must be the design the
// parameter-by-parameter walk of the core reaches (defaults, then each slot in turn), bit for bit.
TEST(Designs, OneDesignFromMergedValuesEqualsTheStepwiseWalk) {
    using namespace Vexa::Tessel;
    struct Set {
        int order;
        double fs, f, bwHz, gain, ripple, stop, rolloff;
    } sets[] = {{4, 48000, 3000, 800, 6, 0.5, 40, 1},
                {7, 44100, 4000, 2500, -9, 1.5, 60, -2},
                {1, 96000, 200, 150, 3, 0.1, 25, 0}};
    int compared = 0;
    for (const DesignEntry& entry : designTable()) {
        for (const Set& s : sets) {
            auto params = std::make_shared<ParamsNet>();
            params->SampleRate(s.fs);
            params->Order(s.order);
            params->Frequency(s.f);
            params->BandwidthHz(s.bwHz);
            params->Gain(s.gain);
            // In all three sets stop exceeds the magnitude of gain, so the designs that are not
            // elliptic get half that magnitude as StopDb: 3, 4.5 and 1.5.
            params->RippleDb(s.ripple);
            // Chebyshev II shelves read StopDb as a depth below |Gain|; elliptic designs take
            // their stop band from Rolloff or StopDb, not both.
            if (entry.family == FamilyType::Elliptic)
                params->Rolloff(s.rolloff);
            else
                params->StopDb(s.stop < std::fabs(s.gain) ? s.stop : std::fabs(s.gain) / 2);
            // One parameter set serves every table entry, so it also holds values that many
            // designs have no slot for.
            params->Q(0.9);
            params->Bandwidth(1.5);
            params->Slope(1);
            params->PoleRho(0.9);
            params->PoleTheta(0.3);
            params->ZeroRho(0.8);
            params->ZeroTheta(1);
            params->PoleReal(0.5);
            params->ZeroReal(-0.3);
            FilterNet handle = FilterFactoryNet::CreateFilter(entry.family, entry.type, params);
            auto stepwise = entry.make();
            const Params merged = mergeParams(*stepwise, entry.family, entry.type, *params);
            stepwise->setParams(stepwise->getDefaultParams());
            // Slot by slot the design passes through mixtures of new values and defaults, such as
            // the new order with the default frequency; the end state must carry no trace of them.
            for (int i = 0; i < stepwise->getNumParams(); ++i) stepwise->setParam(i, merged[i]);
            const auto sections = handle.GetSections();
            // Fatal, since the loop reads section k of stepwise for each section of the handle.
            ASSERT_EQ(sections.size(), static_cast<std::size_t>(stepwise->getNumSections()));
            for (std::size_t k = 0; k < sections.size(); ++k) {
                const auto c = stepwise->getSection(static_cast<int>(k)).normalized();
                SCOPED_TRACE(stepwise->getName() + " section " + std::to_string(k));
                EXPECT_EQ(sections[k].b0, c.b0);
                EXPECT_EQ(sections[k].b1, c.b1);
                EXPECT_EQ(sections[k].b2, c.b2);
                EXPECT_EQ(sections[k].a1, c.a1);
                EXPECT_EQ(sections[k].a2, c.a2);
            }
            for (double f : {0.0, 0.01, 0.2, 0.5})
                EXPECT_EQ(handle.GetFrequencyResponse(f), stepwise->response(f));
            ++compared;
        }
    }
    // 46 table entries times three sets, 138 comparisons; a changed table needs a changed count
    // here.
    EXPECT_EQ(compared, 46 * 3);
}
