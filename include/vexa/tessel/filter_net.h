// The handle the factory returns: owns one core filter and shares the caller's parameter set.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

#include "vexa/export.h"
#include "vexa/tessel/params_net.h"

namespace Dsp {
class Filter;
}

namespace Vexa::Tessel {

class VEXA_EXPORT FilterNet {
public:
    FilterNet(std::unique_ptr<Dsp::Filter> filter, std::shared_ptr<ParamsNet> filterParams);
    FilterNet(FilterNet&&) noexcept;
    FilterNet& operator=(FilterNet&&) noexcept;
    FilterNet(const FilterNet&) = delete;
    FilterNet& operator=(const FilterNet&) = delete;
    ~FilterNet();

    // Filters in place as one channel; the state carries over to the next call, so a signal
    // processed in blocks gives the output of one call. Integer results are truncated toward
    // zero and saturate at the 32-bit ends. An empty array throws Vexa::IndexOutOfRangeError.
    void Process(std::span<std::int32_t> data);
    void Process(std::span<double> data);
    // normalizedFrequency: frequency / sample rate, 0.5 is half the sample rate.
    std::complex<double> GetFrequencyResponse(double normalizedFrequency) const;
    // Zeroes the filter's history; coefficients, parameters and the sign of the alternating
    // anti-denormal offset are kept.
    void ResetState();
    // The very set passed to the factory; later changes to it do not reach the filter.
    std::shared_ptr<const ParamsNet> GetFilterParameters() const;
    // False for a handle of an unsupported family and type: Process and GetFrequencyResponse
    // then throw Vexa::InvalidOperationError and ResetState does nothing.
    bool HasFilter() const;

private:
    struct Processor;

    Dsp::Filter& checkedFilter() const;
    Processor& checkedProcessor();

    std::unique_ptr<Dsp::Filter> filter;
    std::shared_ptr<ParamsNet> filterParams;
    std::unique_ptr<Processor> processor;  // null exactly when filter is
};

}  // namespace Vexa::Tessel
