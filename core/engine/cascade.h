// A chain of biquads loaded from a digital layout, and the storage of its stages and states.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "core/design/layout.h"
#include "core/engine/biquad.h"

namespace Dsp {

// Views an array of stages held by the owning filter. After setLayout the chain has the
// layout's normal gain at its normal frequency.
class Cascade {
public:
    struct Stage : Biquad {};

    struct Storage {
        Storage(int maxStages_, Stage* stageArray_)
            : maxStages(maxStages_), stageArray(stageArray_) {}
        int maxStages;
        Stage* stageArray;
    };

    // One channel's running state: the alternating offset and one state per stage.
    template <class StateType>
    class StateBase : public DenormalPrevention {
    public:
        explicit StateBase(StateType* stateArray_) : stateArray(stateArray_) {}

        // One sample through every stage in turn; the offset goes to stage 0 only.
        template <class Sample>
        Sample process(Sample in, const Cascade& c) {
            const double vsa = ac();
            double x = static_cast<double>(in);
            if (c.getNumStages() > 0) {
                x = directFormIIStep(c[0].normalized(), stateArray[0].delay1, stateArray[0].delay2,
                                     x, vsa);
                for (int i = 1; i < c.getNumStages(); ++i)
                    x = directFormIIStep(c[i].normalized(), stateArray[i].delay1,
                                         stateArray[i].delay2, x, 0.0);
            }
            return fromDouble<Sample>(x);
        }

    protected:
        StateType* stateArray;
    };

    Cascade() : numStages(0), maxStages(0), stageArray(nullptr) {}

    int getNumStages() const { return numStages; }
    int getMaxStages() const { return maxStages; }
    const Stage& operator[](int index) const { return stageArray[index]; }

    // normalizedFrequency: frequency / sample rate.
    complex_t response(double normalizedFrequency) const;
    std::vector<PoleZeroPair> getPoleZeros() const;
    // Spreads a gain factor evenly: each stage's numerator times scale^(1 / numStages).
    void applyScale(double scale);
    void setLayout(const LayoutBase& proto);

    template <class StateType, class Sample>
    void process(int numSamples, Sample* dest, StateType& state) const {
        state.process(numSamples, dest, *this);
    }

protected:
    void setCascadeStorage(const Storage& storage);

private:
    int numStages;
    int maxStages;
    Stage* stageArray;
};

template <int MaxStages>
class CascadeStages {
public:
    // The running state of one channel for up to MaxStages stages. reset() zeroes the history
    // and keeps the alternating offset with its sign.
    template <class StateType>
    class State : public Cascade::StateBase<StateType> {
    public:
        State() : Cascade::StateBase<StateType>(states) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void reset() {
            for (StateType& s : states) s.reset();
        }

        using Cascade::StateBase<StateType>::process;

        // A block in place through the stages in use.
        template <class Sample>
        void process(int numSamples, Sample* dest, const Cascade& c) {
            if (numSamples <= 0) return;
            const int n = c.getNumStages();
            if (n == 0) {  // no stages: samples pass unchanged, the offset keeps its rhythm
                if (numSamples % 2) this->amount = -this->amount;
                return;
            }
            runDirectFormIIChain<MaxStages>(n, &c[0], states, *this, dest, numSamples);
        }

    private:
        StateType states[MaxStages];
    };

    CascadeStages() = default;
    CascadeStages(const CascadeStages&) = delete;
    CascadeStages& operator=(const CascadeStages&) = delete;

    Cascade::Storage getCascadeStorage() { return Cascade::Storage(MaxStages, stages); }

private:
    Cascade::Stage stages[MaxStages];
};

}  // namespace Dsp
