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

#include "designs.h"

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
    for (const char* family : {"butterworth"}) {
        auto filter = designs::byName(family, "bandpass");
        std::vector<double> data(4096, 0.25);
        std::vector<float> floats(4096, 0.25f);
        std::vector<std::int32_t> ints(4096, 1000);
        double* d = data.data();
        float* f = floats.data();
        std::int32_t* i = ints.data();
        const Dsp::Params p =
            designs::params(family, "bandpass", 50, 48000, 5000, 1000, 0, 1, 40, 0);
        const long before = allocations.load();
        filter->setParams(p);
        filter->setParam(2, 6000);  // new centre, prototype reused
        filter->setParam(1, 49);    // new order, prototype redesigned
        filter->process(4096, &d);
        filter->process(4096, &f);
        filter->process(4096, &i);
        filter->reset();
        EXPECT_EQ(allocations.load() - before, 0) << family;
    }
}
