// The mathematical constants of the design code, each written once, rounded to double.
#pragma once

namespace Dsp {

constexpr double doublePi = 3.141592653589793;
constexpr double doublePi_2 = 1.5707963267948966;
constexpr double doubleLn10 = 2.302585092994046;
constexpr double doubleTwoPi = 6.283185307179586;

}  // namespace Dsp
