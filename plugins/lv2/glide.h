// A value that moves evenly to its target over a given number of frames, then holds it.
#pragma once

#include <algorithm>
#include <cstddef>

namespace VexaLv2 {

class Glide {
public:
    void jump(double to) {
        value = target = to;
        left = 0;
    }
    // A move of no frames still takes one, so that moving() tells the next frame to follow.
    void moveTo(double to, std::size_t frames) {
        if (to == target) return;
        frames = std::max<std::size_t>(frames, 1);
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
