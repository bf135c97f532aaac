/*
 * Owns a filter, its parameter set and the processor that runs it, and forwards calls to them. In
 * an empty handle filter and processor are both null: processing or asking for a response throws,
 * while ResetState does nothing.
 */
#include "vexa/tessel/filter_net.h"

#include "api/tessel/processor.h"
#include "core/filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

// The processor is built from the filter member, since the argument is already moved from; filter
// must therefore stay declared before processor.
FilterNet::FilterNet(std::unique_ptr<Dsp::Filter> filter_, std::shared_ptr<ParamsNet> filterParams_)
    : filter(std::move(filter_)),
      filterParams(std::move(filterParams_)),
      processor(filter ? std::make_unique<Processor>(*filter, 1) : nullptr) {}
FilterNet::FilterNet(FilterNet&&) noexcept = default;
FilterNet& FilterNet::operator=(FilterNet&&) noexcept = default;
FilterNet::~FilterNet() = default;

Dsp::Filter& FilterNet::checkedFilter() const {
    if (!filter)
        throw InvalidOperationError(
            "This filter handle holds no filter: the family does not offer this filter type.");
    return *filter;
}

FilterNet::Processor& FilterNet::checkedProcessor() {
    // Covers the processor too, as it is null exactly when the filter is.
    checkedFilter();
    return *processor;
}

void FilterNet::Process(std::span<std::int32_t> data) {
    checkedProcessor().processOneChannel(data);
}
void FilterNet::Process(std::span<double> data) { checkedProcessor().processOneChannel(data); }

std::complex<double> FilterNet::GetFrequencyResponse(double normalizedFrequency) const {
    return checkedFilter().response(normalizedFrequency);
}

void FilterNet::ResetState() {
    if (processor) processor->states.reset();
}

std::shared_ptr<const ParamsNet> FilterNet::GetFilterParameters() const { return filterParams; }

bool FilterNet::HasFilter() const { return filter != nullptr; }

}  // namespace Vexa::Tessel
