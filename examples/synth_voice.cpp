// The C++ example of docs/modulation.md: a synthesiser voice whose low pass follows its envelope
// every sample. A sawtooth through a 4th-order Butterworth low pass, the cutoff four octaves
// above the note at the envelope's peak; the filter is designed once, then moved by one control
// value per frame. Prints the cutoff and the level of the voice as the note plays and releases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

// Attack, decay to the sustain level, release: linear segments, one value per sample.
class Envelope {
public:
    Envelope(double sampleRate, double attackS, double decayS, double sustain, double releaseS)
        : attackStep_(1.0 / (attackS * sampleRate)),
          decayStep_((1.0 - sustain) / (decayS * sampleRate)),
          releaseStep_(sustain / (releaseS * sampleRate)),
          sustain_(sustain) {}

    void noteOn() { stage_ = Stage::Attack; }
    void noteOff() { stage_ = Stage::Release; }

    double next() {
        switch (stage_) {
            case Stage::Attack:
                value_ += attackStep_;
                if (value_ >= 1.0) {
                    value_ = 1.0;
                    stage_ = Stage::Decay;
                }
                break;
            case Stage::Decay:
                value_ = std::max(value_ - decayStep_, sustain_);
                break;
            case Stage::Release:
                value_ = std::max(value_ - releaseStep_, 0.0);
                break;
            case Stage::Idle:
                break;
        }
        return value_;
    }

private:
    enum class Stage { Idle, Attack, Decay, Release };
    double attackStep_, decayStep_, releaseStep_, sustain_;
    double value_ = 0.0;
    Stage stage_ = Stage::Idle;
};

class Voice {
public:
    // Everything that allocates happens here, before the audio runs.
    Voice(double sampleRate, std::size_t maxBlock)
        : sampleRate_(sampleRate), envelope_(sampleRate, 0.005, 0.3, 0.4, 0.2), cutoff_(maxBlock) {
        auto params = std::make_shared<ParamsNet>();
        params->SampleRate(sampleRate);
        params->Frequency(1000.0);
        params->Order(4);
        filter_ = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                 params, 1, Structure::StateVariable);
    }

    void noteOn(double pitchHz) {
        pitch_ = pitchHz;
        envelope_.noteOn();
    }
    void noteOff() { envelope_.noteOff(); }

    // One block of the voice: oscillator and envelope per sample, then the filter over the
    // block following the cutoff the envelope drew. Allocates nothing.
    void render(std::span<float> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double level = envelope_.next();
            // The note's pitch, opened four octaves by the envelope, kept below fs/2.
            cutoff_[i] = std::min(pitch_ * std::exp2(4.0 * level), 0.45 * sampleRate_);
            out[i] = static_cast<float>(level * (2.0 * phase_ - 1.0));
            phase_ += pitch_ / sampleRate_;
            phase_ -= std::floor(phase_);
        }
        Modulation m;
        m.frequencyHz = cutoff_.data();
        filter_.ProcessModulated(out, m);
    }

    double cutoff(std::size_t frame) const { return cutoff_[frame]; }

private:
    double sampleRate_;
    Envelope envelope_;
    FilterNet filter_;
    std::vector<double> cutoff_;
    double pitch_ = 110.0, phase_ = 0.0;
};

}  // namespace

int main() {
    constexpr double sampleRate = 48000.0;
    constexpr std::size_t block = 128;
    Voice voice(sampleRate, block);
    std::vector<float> out(block);

    voice.noteOn(110.0);
    float peak = 0.0f;
    for (int b = 0; b < 375; ++b) {  // one second: the note held 0.6 s, then released
        if (b == 225) voice.noteOff();
        voice.render(out);
        for (float s : out) peak = std::max(peak, std::fabs(s));
        if (b % 25 == 0) {
            float rms = 0.0f;
            for (float s : out) rms += s * s;
            std::printf("%6.3f s  cutoff %7.1f Hz  level %6.1f dB\n", b * block / sampleRate,
                        voice.cutoff(block - 1), 10 * std::log10(rms / block + 1e-30f));
        }
    }
    std::printf("peak %.3f\n", peak);
    return std::isfinite(peak) && peak < 2.0f ? 0 : 1;
}
