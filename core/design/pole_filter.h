// The structure shared by the pole-based families: a cascade loaded from a digital layout that
// a transform fills from an analog prototype, with fixed storage for all three sized by the
// largest order, so that a redesign allocates nothing. A filter object points into itself and
// is neither copied nor moved.
#pragma once

#include "core/design/layout.h"
#include "core/design/transforms.h"
#include "core/engine/cascade.h"

namespace Dsp {

// Throws std::invalid_argument naming the range 0 to maxOrder unless 0 <= order <= maxOrder.
void checkOrder(int order, int maxOrder);
// An order slot value truncated toward zero; non-finite values and values whose truncation
// leaves 0 to maxOrder are refused as checkOrder does.
int orderFromParam(double value, int maxOrder);

// Runs a prototype's design; when it throws, the cache no longer claims the failed arguments,
// so the next setup designs afresh instead of reusing a half-filled layout.
template <class Design>
void designOrForget(int& cachedNumPoles, Design design) {
    try {
        design();
    } catch (...) {
        cachedNumPoles = -1;
        throw;
    }
}

class PoleFilterBase2 : public Cascade {
public:
    // The digital layout's pairs in use, a trailing single pole included.
    std::vector<PoleZeroPair> getPoleZeros() const;

protected:
    LayoutBase digitalProto;
};

template <class AnalogPrototype>
class PoleFilterBase : public PoleFilterBase2 {
protected:
    // The prototype keeps the normal values its constructor set; the digital view is copied.
    void setPrototypeStorage(const LayoutBase& analogStorage, const LayoutBase& digitalStorage) {
        analogProto.setStorage(analogStorage);
        digitalProto = digitalStorage;
    }

    AnalogPrototype analogProto;
};

// How a setup maps the prototype: the transform and its normalised frequencies.
struct LowPassMapping {
    static void map(double fc, LayoutBase& digital, const LayoutBase& analog) {
        LowPassTransform(fc, digital, analog);
    }
};
struct HighPassMapping {
    static void map(double fc, LayoutBase& digital, const LayoutBase& analog) {
        HighPassTransform(fc, digital, analog);
    }
};
struct BandPassMapping {
    static void map(double fc, double fw, LayoutBase& digital, const LayoutBase& analog) {
        BandPassTransform(fc, fw, digital, analog);
    }
};
struct BandStopMapping {
    static void map(double fc, double fw, LayoutBase& digital, const LayoutBase& analog) {
        BandStopTransform(fc, fw, digital, analog);
    }
};
// Unity gain at whichever end of the spectrum lies farther from the band (DC for a NaN centre).
struct BandShelfMapping {
    static void map(double fc, double fw, LayoutBase& digital, const LayoutBase& analog) {
        BandPassTransform(fc, fw, digital, analog);
        digital.setNormal(fc < 0.25 ? doublePi : 0, 1);
    }
};

// The setup of every family and type: validate the order, design the prototype (cached when
// its arguments are unchanged), transform, load the cascade. Arguments: order (analog poles),
// sampleRate (Hz), one cutoff or a centre and a width (Hz), then the prototype's design values.
template <class AnalogPrototype, class Mapping>
class PoleSetup : public PoleFilterBase<AnalogPrototype> {
public:
    template <class... Values>
    void setup(int order, double sampleRate, double frequency, Values&&... values) requires
        requires(LayoutBase& d) {
        Mapping::map(0.0, d, d);
    }
    {
        designPrototype(order, values...);
        Mapping::map(frequency / sampleRate, this->digitalProto, this->analogProto);
        this->setLayout(this->digitalProto);
    }

    template <class... Values>
    void setup(int order, double sampleRate, double centerFrequency, double widthFrequency,
               Values&&... values) requires requires(LayoutBase& d) {
        Mapping::map(0.0, 0.0, d, d);
    }
    {
        designPrototype(order, values...);
        Mapping::map(centerFrequency / sampleRate, widthFrequency / sampleRate, this->digitalProto,
                     this->analogProto);
        this->setLayout(this->digitalProto);
    }

private:
    template <class... Values>
    void designPrototype(int order, Values&... values) {
        checkOrder(order, this->analogProto.getMaxPoles());
        this->analogProto.design(order, values...);
    }
};

// Owns the stages and both layouts. Band transforms need twice the analog poles digitally.
template <class BaseClass, int MaxAnalogPoles, int MaxDigitalPoles = MaxAnalogPoles>
class PoleFilter : public BaseClass {
    static constexpr int MaxStages = (MaxDigitalPoles + 1) / 2;

public:
    template <class StateType>
    using State = typename CascadeStages<MaxStages>::template State<StateType>;

    PoleFilter() {
        this->setCascadeStorage(stages.getCascadeStorage());
        this->setPrototypeStorage(analogStorage, digitalStorage);
    }
    PoleFilter(const PoleFilter&) = delete;
    PoleFilter& operator=(const PoleFilter&) = delete;

private:
    CascadeStages<MaxStages> stages;
    Layout<MaxAnalogPoles> analogStorage;
    Layout<MaxDigitalPoles> digitalStorage;
};

// A pole filter whose prototype needs root-finding scratch: each setup creates a
// Workspace<MaxAnalogPoles> on the stack and passes it last to the base setup, so the large
// arrays are not part of the filter object.
template <class BaseClass, template <int> class Workspace, int MaxAnalogPoles,
          int MaxDigitalPoles = MaxAnalogPoles>
class WorkspacePoleFilter : public PoleFilter<BaseClass, MaxAnalogPoles, MaxDigitalPoles> {
public:
    template <class... Args>
    void setup(int order, double sampleRate, Args... args) {
        Workspace<MaxAnalogPoles> w;
        BaseClass::setup(order, sampleRate, args..., w);
    }
};

}  // namespace Dsp
