#include "stereo_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <span>

namespace VexaLv2 {

using namespace Vexa::Tessel;

namespace {

bool readsQ(FilterType rbjType) {
    return rbjType != FilterType::LowShelf && rbjType != FilterType::HighShelf;
}

bool readsGain(FilterType type) {
    return type == FilterType::LowShelf || type == FilterType::HighShelf ||
           type == FilterType::BandShelf;
}

// The kinds that have a slot: the pole-based families name their band pass BandPass, the RBJ
// designs theirs BandPass1 and BandPass2 (kindOf maps the other names).
bool hasSlot(FamilyType family, FilterType type) {
    const bool rbj = family == FamilyType::RBJ;
    if (type == FilterType::BandPass) return !rbj;
    if (type == FilterType::BandPass1 || type == FilterType::BandPass2) return rbj;
    return true;
}

}  // namespace

StereoFilter::StereoFilter(double rate) : sampleRate(rate), slots(2 * familyCount * typeCount) {
    prepareRanges();
    for (int bank = 0; bank < 2; ++bank)
        for (std::size_t f = 0; f < familyCount; ++f)
            for (std::size_t t = 0; t < typeCount; ++t) {
                const DesignKind kind{static_cast<FamilyType>(f), static_cast<FilterType>(t),
                                      f == 0 ? 2 : 4};
                if (!hasSlot(kind.family, kind.type)) continue;
                Slot& slot = slotFor(bank, kind);
                slot.sets[0] = makeSet(rate);
                slot.sets[1] = makeSet(rate);
                writeSet(*slot.sets[0], kind, valuesOf(Controls{}, kind, rate));
                try {
                    slot.filter = FilterFactoryNet::CreateFilter(
                        kind.family, kind.type, slot.sets[0], 2, Structure::StateVariable);
                    slot.spare = 1;
                    if (slot.filter.HasFilter() && !slot.filter.CanModulate())
                        slot.filter = FilterNet();
                } catch (const std::exception&) {
                    slot.filter = FilterNet();  // a kind this plugin does not offer
                }
            }
}

bool StereoFilter::design(Running& running, Slot& slot, const DesignKind& kind,
                          const DesignValues& values, std::size_t rampFrames) {
    DesignValues designed = values;
    const auto range = designRange(kind, values.q, sampleRate);
    designed.frequency = std::clamp(values.frequency, range.low, range.high);
    auto& set = slot.sets[slot.spare];
    writeSet(*set, kind, designed);
    try {
        slot.filter.Redesign(set, rampFrames);
    } catch (const std::exception&) {
        return false;
    }
    slot.spare ^= 1;
    // Designed where asked, the frequency the glide gave stays the one it runs at; else the next
    // frames modulate the design to the frequency asked.
    const double logFrequency =
        running.slot == &slot && designed.frequency == running.values.frequency
            ? running.logFrequency
            : std::log2(designed.frequency);
    running = {&slot, kind, designed, logFrequency};
    return true;
}

void StereoFilter::start(const DesignKind& kind, const DesignValues& values) {
    fading = false;
    currentBank = 0;
    Slot& slot = slotFor(currentBank, kind);
    current.slot = nullptr;
    kindAccepted = slot.filter.HasFilter() && design(current, slot, kind, values, 0);
    if (!kindAccepted) {  // the default design, which the factory always accepts
        const DesignKind fallback;
        design(current, slotFor(currentBank, fallback), fallback,
               valuesOf(Controls{}, fallback, sampleRate), 0);
    }
    current.slot->filter.ResetState();
    logFrequency.jump(std::log2(kindAccepted ? values.frequency : current.values.frequency));
    logQ.jump(std::log2(current.values.q));
    ripple.jump(current.values.ripple);
    stop.jump(current.values.stop);
    gain.jump(current.values.gain);
    fresh = false;
}

void StereoFilter::beginFade(const DesignKind& kind, const Controls& controls) {
    Slot& slot = slotFor(1 - currentBank, kind);
    const DesignValues values = valuesOf(controls, kind, sampleRate);
    if (!slot.filter.HasFilter() || (refused && kind == refusedKind && values == refusedValues)) {
        kindAccepted = false;
        return;
    }
    // The new design starts where the frequency's glide stands, which goes on through both.
    DesignValues first = values;
    first.frequency = std::exp2(logFrequency.current());
    first = inRange(kind, first, sampleRate);
    incoming.slot = nullptr;
    refused = !design(incoming, slot, kind, first, 0);
    kindAccepted = !refused;
    if (refused) {
        refusedKind = kind;
        refusedValues = values;
        return;
    }
    slot.filter.ResetState();
    fading = true;
    fadeDone = 0;
    fadeFrames = std::max(glideFrames, static_cast<std::size_t>(0.005 * sampleRate) + 1);
    // The crossfade is the new design's glide: its other values start at their targets.
    logQ.jump(std::log2(values.q));
    ripple.jump(values.ripple);
    stop.jump(values.stop);
    gain.jump(values.gain);
}

void StereoFilter::follow(const DesignKind& kind, const Controls& controls) {
    Running& target = fading ? incoming : current;
    if (kind == target.kind)
        kindAccepted = true;
    else if (!fading)
        beginFade(kind, controls);  // during a crossfade, the change waits for its end
    const Running& glider = fading ? incoming : current;
    const DesignValues values = valuesOf(controls, glider.kind, sampleRate);
    logFrequency.moveTo(std::log2(values.frequency), glideFrames);
    logQ.moveTo(std::log2(values.q), glideFrames);
    ripple.moveTo(values.ripple, glideFrames);
    stop.moveTo(values.stop, glideFrames);
    gain.moveTo(values.gain, glideFrames);
}

// The values a pole-based design cannot follow per frame move by a redesign each chunk: ramped
// over the chunk when the frequency holds (a ramp in straight pieces), else at the chunk's start,
// as modulated processing ends a ramp at its target first.
void StereoFilter::glideDesign(std::size_t frames) {
    Running& target = fading ? incoming : current;
    if (!logQ.moving() && !ripple.moving() && !stop.moving() && !gain.moving()) return;
    DesignValues values = target.values;
    values.q = std::exp2(logQ.advance(frames));
    values.ripple = ripple.advance(frames);
    values.stop = stop.advance(frames);
    values.gain = gain.advance(frames);
    values = inRange(target.kind, values, sampleRate);
    const auto range = designRange(target.kind, values.q, sampleRate);
    const bool holds = std::all_of(logFrequencies.begin(), logFrequencies.begin() + frames,
                                   [&](double f) { return f == target.logFrequency; }) &&
                       values.frequency == target.values.frequency &&
                       values.frequency >= range.low && values.frequency <= range.high;
    if (!design(target, *target.slot, target.kind, values, holds ? frames : 0)) {
        // Not met in practice (the values stay in range); the glide stops rather than throw again.
        kindAccepted = false;
        for (Glide* glide : {&logQ, &ripple, &stop, &gain}) glide->jump(glide->current());
    }
}

void StereoFilter::filter(Running& running, float* left, float* right, std::size_t frames,
                          bool qFrames, bool gainFrames) {
    Modulation m;
    if (running.kind.family == FamilyType::RBJ) {
        if (qFrames && readsQ(running.kind.type)) m.q = qs.data();
        if (gainFrames && readsGain(running.kind.type)) m.gainDb = gains.data();
    }
    float* const channels[] = {left, right};
    const std::span<float* const> planar(channels);
    auto& handle = running.slot->filter;
    const bool steady = std::all_of(logFrequencies.begin(), logFrequencies.begin() + frames,
                                    [&](double f) { return f == running.logFrequency; });
    if (steady && !m.q && !m.gainDb) {
        handle.ProcessPlanar(planar, frames);
    } else {
        const auto range = frequencyRange(running.kind, running.values.q, sampleRate);
        for (std::size_t i = 0; i < frames; ++i)
            frequencies[i] = std::clamp(std::exp2(logFrequencies[i]), range.low, range.high);
        m.frequencyHz = frequencies.data();
        handle.ProcessPlanarModulated(planar, frames, m);
        running.values.frequency = frequencies[frames - 1];
        running.logFrequency = logFrequencies[frames - 1];
        if (m.q) running.values.q = qs[frames - 1];
        if (m.gainDb) running.values.gain = gains[frames - 1];
    }
}

void StereoFilter::processChunk(float* left, float* right, const float* cv, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i)
        logFrequencies[i] = logFrequency.advance() + (cv ? static_cast<double>(cv[i]) : 0.0);
    Running& target = fading ? incoming : current;
    // The band shelf holds its width in octaves as its frequency moves unless given its Q each
    // frame: given, its Q holds, as the control says.
    const bool qMoves = logQ.moving() || (target.kind.family == FamilyType::RBJ &&
                                          target.kind.type == FilterType::BandShelf),
               gainMoves = gain.moving();
    if (target.kind.family == FamilyType::RBJ) {
        if (qMoves)
            for (std::size_t i = 0; i < frames; ++i) qs[i] = std::exp2(logQ.advance());
        if (gainMoves)
            for (std::size_t i = 0; i < frames; ++i) gains[i] = gain.advance();
        ripple.advance(frames);  // not read
        stop.advance(frames);
    } else {
        glideDesign(frames);
    }
    if (!fading) {
        filter(current, left, right, frames, qMoves, gainMoves);
        return;
    }
    std::memcpy(fadeLeft.data(), left, frames * sizeof(float));
    std::memcpy(fadeRight.data(), right, frames * sizeof(float));
    filter(current, left, right, frames, false, false);
    filter(incoming, fadeLeft.data(), fadeRight.data(), frames, qMoves, gainMoves);
    for (std::size_t i = 0; i < frames; ++i) {
        const float w = static_cast<float>(
            std::min(1.0, static_cast<double>(fadeDone + i + 1) / static_cast<double>(fadeFrames)));
        left[i] += w * (fadeLeft[i] - left[i]);
        right[i] += w * (fadeRight[i] - right[i]);
    }
    fadeDone += frames;
    if (fadeDone >= fadeFrames) {
        current = incoming;
        currentBank = 1 - currentBank;
        fading = false;
    }
}

void StereoFilter::run(const Controls& controls, const float* const in[2], float* const out[2],
                       const float* cv, std::size_t frames) {
    const double glideMs = std::isfinite(controls.glideMs) ? controls.glideMs : Controls{}.glideMs;
    glideFrames =
        static_cast<std::size_t>(std::lround(std::clamp(glideMs, 0.0, 500.0) * 1e-3 * sampleRate));
    const DesignKind kind = kindOf(controls);
    if (fresh)
        start(kind, valuesOf(controls, kind, sampleRate));
    else
        follow(kind, controls);
    for (int c = 0; c < 2; ++c)
        if (out[c] != in[c]) std::memmove(out[c], in[c], frames * sizeof(float));
    // At rest (no glide, no crossfade, the CV at 0 or unconnected), the whole block in one call.
    const bool still = !fading && !logFrequency.moving() && !logQ.moving() && !ripple.moving() &&
                       !stop.moving() && !gain.moving() &&
                       current.logFrequency == logFrequency.current() &&
                       (!cv || std::all_of(cv, cv + frames, [](float v) { return v == 0; }));
    if (still) {
        current.slot->filter.ProcessPlanar(std::span<float* const>(out, 2), frames);
        return;
    }
    for (std::size_t done = 0; done < frames; done += chunkFrames) {
        const std::size_t n = std::min(chunkFrames, frames - done);
        processChunk(out[0] + done, out[1] + done, cv ? cv + done : nullptr, n);
    }
}

}  // namespace VexaLv2
