// The plugin's processing: a stereo filter whose design follows the controls without
// allocating, and whose frequency follows a control signal every sample.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "design_values.h"
#include "glide.h"
#include "vexa/tessel.h"

namespace VexaLv2 {

// Every kind's handle is built up front, twice, so that run() only redesigns (which allocates
// nothing). A change of family, type or order crossfades from the running handle to the other
// copy, designed anew; changes of frequency, Q, ripple, stop band and gain glide over the
// glide time: the frequency (and the RBJ designs' Q and gain) through per-frame modulation, the
// others through ramped redesigns.
class StereoFilter {
public:
    explicit StereoFilter(double sampleRate);  // allocates every handle

    // Starts from silence at the next run's controls, without gliding there.
    void restart() { fresh = true; }

    // One block, planar; outputs may be the inputs. cv: octaves around the frequency control,
    // one value a frame, or null for none. Allocates nothing (but for a set the factory refuses,
    // whose exception allocates; the controls are clamped so that none is refused).
    void run(const Controls& controls, const float* const in[2], float* const out[2],
             const float* cv, std::size_t frames);

    // False while the controls ask for a kind the family does not offer (or one refused): the
    // last design then keeps running.
    bool accepted() const { return kindAccepted; }

private:
    static constexpr std::size_t chunkFrames = 64;

    struct Slot {
        Vexa::Tessel::FilterNet filter;  // no filter for a kind the family does not offer
        std::shared_ptr<Vexa::Tessel::ParamsNet> sets[2];
        int spare = 0;  // the set the filter does not hold, free to write
    };
    // A handle in use and the design it runs.
    struct Running {
        Slot* slot = nullptr;
        DesignKind kind;
        DesignValues values;
        // log2 of the frequency it runs at, as the frequency's glide last gave it (before
        // clamping): the frames that repeat it need no modulation.
        double logFrequency = 0;
    };

    Slot& slotFor(int bank, const DesignKind& kind) {
        return slots[bank * familyCount * typeCount + slotOf(kind)];
    }
    bool design(Running& running, Slot& slot, const DesignKind& kind, const DesignValues& values,
                std::size_t rampFrames);
    void start(const DesignKind& kind, const DesignValues& values);
    void follow(const DesignKind& kind, const Controls& controls);
    void beginFade(const DesignKind& kind, const Controls& controls);
    void glideDesign(std::size_t frames);
    void filter(Running& running, float* left, float* right, std::size_t frames, bool qFrames,
                bool gainFrames);
    void processChunk(float* left, float* right, const float* cv, std::size_t frames);

    double sampleRate;
    std::vector<Slot> slots;  // two banks of familyCount * typeCount
    Running current, incoming;
    int currentBank = 0;
    bool fading = false, fresh = true, kindAccepted = true;
    std::size_t fadeDone = 0, fadeFrames = 0, glideFrames = 0;
    // The frequency and Q glide in octaves (log2), the others in dB.
    Glide logFrequency, logQ, ripple, stop, gain;
    DesignKind refusedKind;
    DesignValues refusedValues;
    bool refused = false;
    std::array<double, chunkFrames> logFrequencies, frequencies, qs, gains;
    std::array<float, chunkFrames> fadeLeft, fadeRight;
};

}  // namespace VexaLv2
