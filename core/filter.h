// The polymorphic filter interface of the core and the containers that bind a design to it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/design/params.h"
#include "core/engine/biquad.h"
#include "core/engine/cascade.h"

namespace Dsp {

// The response a design produces, as getKind() reports it.
enum class Kind : std::int32_t {
    LowPass = 0,
    HighPass,  // also the band pass and band stop of the pole-based families
    BandPass,
    BandStop,
    LowShelf,
    HighShelf,
    BandShelf,
    Other
};

// The one polymorphic type of the core. Holds the current parameter values; every parameter
// change re-designs at once (doSetParams). The setters give the strong guarantee: when the
// design refuses the values, params and the design stay as they were.
class Filter {
public:
    virtual ~Filter();

    virtual Kind getKind() const = 0;
    virtual std::string getName() const = 0;
    virtual int getNumParams() const = 0;
    // Throws "invalid usage of ParamInfo" for a slot the design does not define.
    virtual ParamInfo getParamInfo(int index) const = 0;
    virtual std::vector<PoleZeroPair> getPoleZeros() const = 0;
    // normalizedFrequency: frequency / sample rate (0 to 0.5).
    virtual complex_t response(double normalizedFrequency) const = 0;
    // The design's sections in processing order; getMaxSections() bounds their count for every
    // parameter value, so storage sized by it never needs to grow.
    virtual int getMaxSections() const = 0;
    virtual int getNumSections() const = 0;
    virtual const BiquadBase& getSection(int index) const = 0;
    virtual int getNumChannels() = 0;
    // Zeroes the history of every channel; the anti-denormal offset keeps alternating.
    virtual void reset() = 0;
    virtual void process(int numSamples, double* const* arrayOfChannels) = 0;
    virtual void process(int numSamples, float* const* arrayOfChannels) = 0;
    virtual void process(int numSamples, std::int32_t* const* arrayOfChannels) = 0;

    double getParam(int paramIndex) const { return params[paramIndex]; }
    // Stores the value unclamped and re-designs.
    void setParam(int paramIndex, double nativeValue);
    Params getDefaultParams() const;
    // Slot index of the parameter with that identity, or -1.
    int findParamId(int paramId);
    // Without a matching slot nothing happens.
    void setParamById(int paramId, double nativeValue);
    // Defaults, then every slot with a counterpart in other, clamped to this filter's range.
    void copyParamsFrom(const Filter* other);
    void setParams(const Params& parameters);

protected:
    virtual void doSetParams(const Params& parameters) = 0;

    Params params{};  // zero until the first setParams

private:
    void apply(const Params& parameters);
};

// Supplies slot 0 (the sample rate) and undefined slots 3 to 7 to every design.
struct DesignBase {
    static ParamInfo getParamInfo_0() { return ParamInfo::defaultSampleRateParam(); }
    static ParamInfo getParamInfo_3() { return ParamInfo(); }
    static ParamInfo getParamInfo_4() { return ParamInfo(); }
    static ParamInfo getParamInfo_5() { return ParamInfo(); }
    static ParamInfo getParamInfo_6() { return ParamInfo(); }
    static ParamInfo getParamInfo_7() { return ParamInfo(); }
};

// A parameter list: slots First, First + 1, ... hold the given standard descriptors, the slots
// after them are undefined. Slot 0 stays the sample rate; a list with First = 2 leaves slot 1 to
// the design (the order of the pole-based families).
template <int First, ParamInfo (*... Slots)()>
struct ParamSlots : DesignBase {
    static constexpr int NumParams = First + static_cast<int>(sizeof...(Slots));
    static_assert(NumParams <= maxParameters, "a design has at most 8 parameter slots");

    template <int Index>
    static ParamInfo slot() {
        if constexpr (Index >= First && Index < NumParams)
            return std::get<Index - First>(std::make_tuple(Slots...))();
        else
            return ParamInfo();
    }
    static ParamInfo getParamInfo_1() { return slot<1>(); }
    static ParamInfo getParamInfo_2() { return slot<2>(); }
    static ParamInfo getParamInfo_3() { return slot<3>(); }
    static ParamInfo getParamInfo_4() { return slot<4>(); }
    static ParamInfo getParamInfo_5() { return slot<5>(); }
    static ParamInfo getParamInfo_6() { return slot<6>(); }
    static ParamInfo getParamInfo_7() { return slot<7>(); }
};

// The static kind and display name of a design.
template <Kind K, const char* Name>
struct Description {
    static Kind getKind() { return K; }
    static const char* getName() { return Name; }
};

// Binds a design (parameter list, setParams and the filter class's response, poles and State)
// to the filter interface, without processing state.
template <class Design>
class FilterDesignBase : public Filter {
public:
    Kind getKind() const override { return Design::getKind(); }
    std::string getName() const override { return Design::getName(); }
    int getNumParams() const override { return Design::NumParams; }
    ParamInfo getParamInfo(int index) const override {
        switch (index) {
            case 0:
                return Design::getParamInfo_0();
            case 1:
                return Design::getParamInfo_1();
            case 2:
                return Design::getParamInfo_2();
            case 3:
                return Design::getParamInfo_3();
            case 4:
                return Design::getParamInfo_4();
            case 5:
                return Design::getParamInfo_5();
            case 6:
                return Design::getParamInfo_6();
            case 7:
                return Design::getParamInfo_7();
            default:
                return ParamInfo();
        }
    }
    std::vector<PoleZeroPair> getPoleZeros() const override { return design.getPoleZeros(); }
    complex_t response(double normalizedFrequency) const override {
        return design.response(normalizedFrequency);
    }
    int getMaxSections() const override {
        if constexpr (isCascade)
            return design.getMaxStages();
        else
            return 1;
    }
    int getNumSections() const override {
        if constexpr (isCascade)
            return design.getNumStages();
        else
            return 1;
    }
    const BiquadBase& getSection(int index) const override {
        if constexpr (isCascade)
            return design[index];
        else
            return design;
    }

protected:
    void doSetParams(const Params& parameters) override { design.setParams(parameters); }

    Design design;

private:
    // A pole-based design is a cascade of stages; every other design is one biquad.
    static constexpr bool isCascade = std::is_base_of_v<Cascade, Design>;
};

// The processing state of Channels channels; channel[c] belongs to channel c.
template <int Channels, class StateType>
struct ChannelsState {
    void reset() {
        for (StateType& s : channel) s.reset();
    }

    // Each channel's block in place; the design is the coefficient source.
    template <class Design, class Sample>
    void process(int numSamples, Sample* const* arrayOfChannels, const Design& filter) {
        if (numSamples <= 0) return;
        for (int c = 0; c < Channels; ++c)
            channel[c].process(numSamples, arrayOfChannels[c], filter);
    }

    StateType channel[Channels];
};

// No state: a design carried for its coefficients only.
template <class StateType>
struct ChannelsState<0, StateType> {};

template <class Design, int Channels, class StateType>
class FilterDesign : public FilterDesignBase<Design> {
public:
    int getNumChannels() override { return Channels; }
    void reset() override { state.reset(); }
    void process(int numSamples, double* const* arrayOfChannels) override {
        state.process(numSamples, arrayOfChannels, this->design);
    }
    void process(int numSamples, float* const* arrayOfChannels) override {
        state.process(numSamples, arrayOfChannels, this->design);
    }
    void process(int numSamples, std::int32_t* const* arrayOfChannels) override {
        state.process(numSamples, arrayOfChannels, this->design);
    }

private:
    ChannelsState<Channels, typename Design::template State<StateType>> state;
};

// A design used directly, with channel state and no dispatch.
template <class Design, int Channels, class StateType>
class SimpleFilter : public Design,
                     public ChannelsState<Channels, typename Design::template State<StateType>> {
public:
    template <class Sample>
    void process(int numSamples, Sample* const* arrayOfChannels) {
        ChannelsState<Channels, typename Design::template State<StateType>>::process(
            numSamples, arrayOfChannels, static_cast<const Design&>(*this));
    }
};

}  // namespace Dsp
