// Counts heap allocations around redesign and processing.
#if defined(__GNUC__) && !defined(__clang__)
// g++ cannot see that the replaced operator new pairs with the replaced delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/instruction_set.h"
#include "designs.h"
#include "vexa/quillon.h"
#include "vexa/tessel.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(Allocation, RedesignAndProcessingAllocateNothing) {
    for (const char* family :
         {"butterworth", "chebyshev1", "chebyshev2", "elliptic", "bessel", "legendre"})
        for (const char* type : {"lowpass", "highpass", "bandpass", "bandstop", "lowshelf",
                                 "highshelf", "bandshelf"}) {
            auto filter = designs::byName(family, type);
            if (!filter) continue;
            const int maxOrder = static_cast<int>(filter->getParamInfo(1).getMaxValue());
            std::vector<double> data(4096, 0.25);
            std::vector<float> floats(4096, 0.25f);
            std::vector<std::int32_t> ints(4096, 1000);
            double* d = data.data();
            float* f = floats.data();
            std::int32_t* i = ints.data();
            const Dsp::Params p =
                designs::params(family, type, maxOrder, 48000, 5000, 1000, 3, 1, 40, 0);
            const long before = allocations.load();
            filter->setParams(p);
            filter->setParam(2, 6000);          // new frequency, prototype reused
            filter->setParam(1, maxOrder - 1);  // new order, prototype redesigned
            filter->process(4096, &d);
            filter->process(4096, &f);
            filter->process(4096, &i);
            filter->reset();
            EXPECT_EQ(allocations.load() - before, 0) << family << " " << type;
        }
}

namespace {

// The set the handle tests design from: every value any design of the table reads.
std::shared_ptr<Vexa::Tessel::ParamsNet> handleSet(int order, double frequency) {
    auto p = std::make_shared<Vexa::Tessel::ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(frequency);
    p->BandwidthHz(800);
    p->Gain(6);
    return p;
}

}  // namespace

// Every family and type the factory offers, through its handle: redesigning (checks and guard
// included, for a change of order too), processing each sample type one channel at a time,
// planar and interleaved, the response and the reset allocate nothing.
TEST(Allocation, HandlesOfEveryFamilyAndTypeRedesignAndProcessWithoutAllocating) {
    using namespace Vexa::Tessel;
    const auto params = handleSet(7, 3000);
    const auto next = handleSet(11, 4000);
    int handles = 0;
    for (int family = 0; family <= 8; ++family)
        for (int type = 0; type <= 11; ++type) {
            const auto f = static_cast<FamilyType>(family);
            const auto t = static_cast<FilterType>(type);
            FilterNet mono = FilterFactoryNet::CreateFilter(f, t, params);
            if (!mono.HasFilter()) continue;
            ++handles;
            FilterNet stereo = FilterFactoryNet::CreateFilter(f, t, params, 2);
            std::vector<double> data(1024, 0.25);
            std::vector<float> floats(1024, 0.25f);
            std::vector<std::int32_t> ints(1024, 1000);
            double* planar[] = {data.data(), data.data() + 512};
            const long before = allocations.load();
            mono.Redesign(next);
            stereo.Redesign(next);
            mono.Process(data);
            mono.Process(floats);
            mono.Process(ints);
            stereo.ProcessPlanar(planar, 512);
            stereo.ProcessInterleaved(std::span<float>(floats));
            stereo.ProcessInterleaved(std::span<std::int32_t>(ints));
            (void)mono.GetFrequencyResponse(0.1);
            mono.ResetState();
            EXPECT_EQ(allocations.load() - before, 0) << family << " " << type;
        }
    EXPECT_EQ(handles, 46 + 11);  // the notch for every type
}

// Redesign (to another order and frequency, and with ramps, one during another), the steady
// state and every processing call of a several-channel handle allocate nothing, for every
// design of the table in every structure.
TEST(Allocation, RedesignRampsAndSeveralChannelsAllocateNothing) {
    using namespace Vexa::Tessel;
    for (const DesignEntry& e : designTable())
        for (const Structure s : {Structure::DirectFormII, Structure::TransposedDirectFormII,
                                  Structure::StateVariable}) {
            FilterNet filter =
                FilterFactoryNet::CreateFilter(e.family, e.type, handleSet(7, 3000), 3, s);
            const auto lower = handleSet(3, 2000), higher = handleSet(9, 4000),
                       moved = handleSet(9, 5000);
            std::vector<double> d(3 * 256, 0.25);
            std::vector<float> f(3 * 256, 0.25f);
            std::vector<std::int32_t> i(3 * 256, 1000);
            double* planar[] = {d.data(), d.data() + 256, d.data() + 512};
            const long before = allocations.load();
            filter.Redesign(lower);
            filter.ProcessInterleaved(std::span<double>(d));
            filter.ProcessInterleaved(std::span<float>(f));
            filter.ProcessInterleaved(std::span<std::int32_t>(i));
            filter.Redesign(higher);
            filter.Redesign(moved, 300);
            filter.SetDenormalOffset(false);
            filter.ProcessPlanar(std::span<double* const>(planar), 256);
            filter.Redesign(higher, 200);
            filter.ProcessInterleaved(std::span<float>(f));
            filter.SetSteadyState(0.5);
            (void)filter.GetGroupDelay(0.1);
            EXPECT_EQ(allocations.load() - before, 0) << e.make()->getName();
        }
}

// Setting a state read beforehand allocates nothing: one of the handle's own structure with its
// ramp, and one of another structure, converted during the handle's own ramp.
// Modulated processing of every sample type, planar and interleaved, and exponential ramps
// allocate nothing, for every design that can modulate.
TEST(Allocation, ModulationAndExponentialRampsAllocateNothing) {
    using namespace Vexa::Tessel;
    const std::vector<double> frequency(512, 1500), q(512, 0.8), gain(512, 3);
    for (const DesignEntry& e : designTable()) {
        FilterNet filter = FilterFactoryNet::CreateFilter(e.family, e.type, handleSet(7, 3000), 3,
                                                          Structure::StateVariable);
        FilterNet mono = FilterFactoryNet::CreateFilter(e.family, e.type, handleSet(7, 3000), 1,
                                                        Structure::StateVariable);
        if (!filter.CanModulate()) continue;
        const bool rbj = e.family == FamilyType::RBJ;
        const bool shelf = e.type == FilterType::LowShelf || e.type == FilterType::HighShelf ||
                           e.type == FilterType::BandShelf;
        const Modulation m{frequency.data(), rbj ? q.data() : nullptr,
                           rbj && shelf ? gain.data() : nullptr};
        const auto higher = handleSet(7, 4000);
        std::vector<double> d(3 * 512, 0.25);
        std::vector<float> f(3 * 512, 0.25f);
        std::vector<std::int32_t> i(3 * 512, 1000);
        double* planar[] = {d.data(), d.data() + 512, d.data() + 1024};
        const long before = allocations.load();
        filter.ProcessInterleavedModulated(std::span<double>(d), m);
        filter.ProcessInterleavedModulated(std::span<float>(f), m);
        filter.ProcessInterleavedModulated(std::span<std::int32_t>(i), m);
        filter.ProcessPlanarModulated(std::span<double* const>(planar), 512, m);
        filter.Redesign(higher, 300, RampShape::Exponential);
        filter.ProcessInterleaved(std::span<float>(f));
        mono.ProcessModulated(std::span<double>(d.data(), 512), m);
        mono.ProcessModulated(std::span<float>(f.data(), 512), m);
        mono.ProcessModulated(std::span<std::int32_t>(i.data(), 512), m);
        mono.Redesign(higher, 700, RampShape::Exponential);
        mono.Process(std::span<double>(d));
        (void)mono.GetFrequencyResponse(0.1);
        EXPECT_EQ(allocations.load() - before, 0) << e.make()->getName();
    }
}

TEST(Allocation, SettingAStateAllocatesNothing) {
    using namespace Vexa::Tessel;
    for (const Structure s :
         {Structure::DirectFormII, Structure::TransposedDirectFormII, Structure::StateVariable}) {
        const Structure otherStructure =
            s == Structure::StateVariable ? Structure::DirectFormII : Structure::StateVariable;
        FilterNet filter = FilterFactoryNet::CreateFilter(
            FamilyType::Butterworth, FilterType::LowPass, handleSet(7, 3000), 2, s);
        FilterNet other = FilterFactoryNet::CreateFilter(
            FamilyType::Butterworth, FilterType::LowPass, handleSet(7, 3000), 2, otherStructure);
        std::vector<double> d(2 * 256, 0.25), e = d;
        filter.Redesign(handleSet(7, 4000), 300);
        filter.ProcessInterleaved(std::span<double>(d));
        other.ProcessInterleaved(std::span<double>(e));
        const FilterState own = filter.GetState(), foreign = other.GetState();
        const long before = allocations.load();
        filter.SetState(own);
        filter.SetState(foreign);
        EXPECT_EQ(allocations.load() - before, 0);
    }
}

// The engine on every instruction set this processor has: each kernel (one channel with its
// sections side by side, channels side by side, a few channels one at a time, more sections
// than one call holds) and the scalar kernel, planar and interleaved, with and without the
// offset.
TEST(Allocation, EngineAllocatesNothingOnAnyInstructionSet) {
    std::vector<Dsp::BiquadBase::Coefficients> sections(70, {0.5, 0.1, 0.05, -0.3, 0.2});
    std::vector<double> d(16 * 512, 0.25);
    std::vector<float> f(16 * 512, 0.25f);
    for (const auto set : Dsp::instructionSets) {
        if (!Dsp::forceInstructionSet(set)) continue;
        for (const std::size_t channels : {1u, 2u, 16u}) {
            Dsp::ChannelStates states(channels, 70);
            std::vector<double*> planar;
            for (std::size_t c = 0; c < channels; ++c) planar.push_back(d.data() + c * 512);
            const long before = allocations.load();
            for (const std::size_t n : {2u, 25u, 70u})
                for (const bool offset : {true, false}) {
                    const Dsp::SectionCoefficients s(sections.data(), n);
                    Dsp::processPlanar<double>(s, states, planar.data(), 512, offset);
                    Dsp::processInterleaved<float>(s, states, f.data(), 512, offset);
                    Dsp::processInterleaved<double>(s, states, d.data(), 7, offset);
                }
            EXPECT_EQ(allocations.load() - before, 0)
                << Dsp::instructionSetName(set) << ", " << channels << " channels";
        }
    }
    Dsp::useBestInstructionSet();
}

TEST(Allocation, FixedPointCascadeProcessesWithoutAllocating) {
    using namespace Vexa::Quillon;
    const std::vector<Vexa::Tessel::Section> rows = {{0.2, 0.4, 0.2, 1, -0.5, 0.25},
                                                     {0.3, 0.1, 0.3, 1, 0.2, 0.1}};
    for (int bits : {16, 24, 32})
        for (Rounding rounding : {Rounding::Truncate, Rounding::HalfUp, Rounding::HalfEven})
            for (bool saturate : {true, false}) {
                FixedPointCascade cascade(ToFixedPoint(rows), {bits, 48, rounding, saturate});
                std::vector<std::int32_t> x(4096, 100);
                const long before = allocations.load();
                cascade.Process(x);
                cascade.ResetState();
                cascade.Process(x);
                EXPECT_EQ(allocations.load() - before, 0) << bits;
            }
}

// The parallel calls allocate the pool's threads and the scratch in their first call (and in one
// that asks for more); later calls of the same shape allocate nothing, in any sample type.
TEST(Allocation, ParallelCallsAfterTheFirstAllocateNothing) {
    auto p = std::make_shared<Vexa::Tessel::ParamsNet>();
    p->SampleRate(48000);
    p->Order(4);
    p->Frequency(2000);
    using Vexa::Tessel::FilterFactoryNet;
    for (const int channels : {1, 6}) {
        Vexa::Tessel::FilterNet f = FilterFactoryNet::CreateFilter(
            Vexa::Tessel::FamilyType::Butterworth, Vexa::Tessel::FilterType::LowPass, p,
            static_cast<std::size_t>(channels));
        std::vector<double> data(static_cast<std::size_t>(channels) * 100000, 0.25);
        std::vector<float> floats(data.size(), 0.25f);
        std::vector<std::int32_t> ints(data.size(), 1000);
        auto run = [&] {
            std::vector<double*> d;
            std::vector<float*> fl;
            std::vector<std::int32_t*> in;
            for (int c = 0; c < channels; ++c) {
                d.push_back(data.data() + c * 100000);
                fl.push_back(floats.data() + c * 100000);
                in.push_back(ints.data() + c * 100000);
            }
            const long before = allocations.load();
            f.ProcessPlanarParallel(std::span<double* const>(d), 100000, {4, 0});
            f.ProcessPlanarParallel(std::span<float* const>(fl), 100000, {4, 0});
            f.ProcessPlanarParallel(std::span<std::int32_t* const>(in), 100000, {4, 0});
            return allocations.load() - before;
        };
        run();
        EXPECT_EQ(run(), 0) << channels << " channels";
    }
}
