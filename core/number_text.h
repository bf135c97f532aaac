// Numbers as the library's messages write them.
#pragma once

#include <string>

namespace Dsp {

// The shortest text that reads back as the same double ("30000", "0.1", "1e+300", "nan").
std::string formatNumber(double value);

}  // namespace Dsp
