// Sums of the impulse responses of a chain of rows (the words' values): sum |h| to each row's
// output and sum h^2 to the last, for poles as close to the unit circle as the words allow.
#pragma once

#include <span>
#include <vector>

#include "api/quillon/fixed_point/rows.h"

namespace Vexa::Quillon {

// sum |h| of the impulse response from the input to each row's output; every row stable.
std::vector<double> absoluteSums(std::span<const Row> chain);

// sum h^2 of the impulse response from the input to the last row's output; every row stable.
double squaredSum(std::span<const Row> chain);

}  // namespace Vexa::Quillon
