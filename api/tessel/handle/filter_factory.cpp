/*
 * Builds filter handles from a family and type with parameters, or from ready-made sections. The
 * shorter overloads fill in one channel and DirectFormII and end in the longest one, where the
 * arguments are checked. A designed filter is made, then designed, then handed to the handle,
 * whose constructor reads the finished design.
 */
#include "vexa/tessel/filter_factory.h"

#include <stdexcept>
#include <utility>

#include "api/tessel/design/design_table.h"
#include "api/tessel/design/designer.h"
#include "api/tessel/design/section_analysis.h"
#include "api/tessel/handle/blocks.h"
#include "core/design/rbj.h"
#include "core/filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

// Counts are unsigned, so 0 is the one value refused here.
void checkChannelCount(std::size_t channelCount) {
    if (channelCount < 1)
        throw ArgumentOutOfRangeError("A filter handle needs at least one channel.");
}

}  // namespace

FilterNet FilterFactoryNet::CreateFilter(FamilyType familyType, FilterType filterType,
                                         std::shared_ptr<ParamsNet> filterParams) {
    return CreateFilter(familyType, filterType, std::move(filterParams), 1);
}

FilterNet FilterFactoryNet::CreateFilter(FamilyType familyType, FilterType filterType,
                                         std::shared_ptr<ParamsNet> filterParams,
                                         std::size_t channelCount) {
    return CreateFilter(familyType, filterType, std::move(filterParams), channelCount,
                        Structure::DirectFormII);
}

FilterNet FilterFactoryNet::CreateFilter(FamilyType familyType, FilterType filterType,
                                         std::shared_ptr<ParamsNet> filterParams,
                                         std::size_t channelCount, Structure structure) {
    if (!filterParams) throw std::invalid_argument("CreateFilter: filterParams must not be null");
    checkChannelCount(channelCount);
    const DesignEntry* entry = findDesign(familyType, filterType);
    // A pair without a design entry is not an error at this point: the handle is built without a
    // filter, HasFilter tells the caller, and processing it throws.
    if (!entry)
        return FilterNet(familyType, filterType, nullptr, std::move(filterParams), channelCount,
                         structure);
    std::unique_ptr<Dsp::Filter> filter = entry->make();
    // This must come before the handle is built, since its processor is constructed from the
    // designed filter. The parameters are read here, before the next statement moves them away.
    designFilter(*filter, familyType, filterType, *filterParams);
    return FilterNet(familyType, filterType, std::move(filter), std::move(filterParams),
                     channelCount, structure);
}

FilterNet FilterFactoryNet::CreateFromSections(std::span<const Section> sections,
                                               std::size_t channelCount) {
    return CreateFromSections(sections, channelCount, Structure::DirectFormII);
}

FilterNet FilterFactoryNet::CreateFromSections(std::span<const Section> sections,
                                               std::size_t channelCount, Structure structure) {
    checkChannelCount(channelCount);
    return FilterNet(sections, channelCount, structure);
}

void FilterFactoryNet::CreateFilterAndTestFilter(std::span<double> data) {
    // One filter object serves the whole span: the lambda captures it by reference, so its state
    // carries over from block to block.
    Dsp::SimpleFilter<Dsp::RBJ::LowPass, 1, Dsp::DirectFormII> f;
    f.setup(4000.0, 30.0, 1.25);
    forEachBlock(data, [&f](int count, double** channel) { f.process(count, channel); });
}

}  // namespace Vexa::Tessel
