#include "vexa/tessel/filter_net.h"

#include "api/tessel/blocks.h"
#include "core/filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

template <class Sample>
void processAll(Dsp::Filter& filter, std::span<Sample> data) {
    forEachBlock(data, [&filter](int count, Sample** channel) { filter.process(count, channel); });
}

}  // namespace

FilterNet::FilterNet(std::unique_ptr<Dsp::Filter> filter_, std::shared_ptr<ParamsNet> filterParams_)
    : filter(std::move(filter_)), filterParams(std::move(filterParams_)) {}
FilterNet::FilterNet(FilterNet&&) noexcept = default;
FilterNet& FilterNet::operator=(FilterNet&&) noexcept = default;
FilterNet::~FilterNet() = default;

Dsp::Filter& FilterNet::checkedFilter() const {
    if (!filter)
        throw InvalidOperationError(
            "This filter handle holds no filter: the family does not offer this filter type.");
    return *filter;
}

void FilterNet::Process(std::span<std::int32_t> data) { processAll(checkedFilter(), data); }
void FilterNet::Process(std::span<double> data) { processAll(checkedFilter(), data); }

std::complex<double> FilterNet::GetFrequencyResponse(double normalizedFrequency) const {
    return checkedFilter().response(normalizedFrequency);
}

void FilterNet::ResetState() {
    if (filter) filter->reset();
}

std::shared_ptr<const ParamsNet> FilterNet::GetFilterParameters() const { return filterParams; }

bool FilterNet::HasFilter() const { return filter != nullptr; }

}  // namespace Vexa::Tessel
