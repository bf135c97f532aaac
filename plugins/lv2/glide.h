// A value that moves evenly to its target over a given number of frames, then holds it.
#pragma once

#include <cstddef>

namespace VexaLv2 {

class Glide {
public:
    void jump(double to) {
        value = target = to;
        left = 0;
    }
    void moveTo(double to, std::size_t frames) {
        if (to == target) return;
        if (frames == 0) return jump(to);
        target = to;
        step = (to - value) / static_cast<double>(frames);
        left = frames;
    }
    bool moving() const { return left > 0; }
    double current() const { return value; }
    // The value after `frames` more frames; the last frame lands on the target exactly.
    double advance(std::size_t frames = 1) {
        if (frames >= left) {
            jump(target);
        } else {
            left -= frames;
            value += step * static_cast<double>(frames);
        }
        return value;
    }

private:
    double value = 0, target = 0, step = 0;
    std::size_t left = 0;
};

}  // namespace VexaLv2
