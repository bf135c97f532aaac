// The error types of the public interfaces; what() is the library's message text.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <stdexcept>

#include "vexa/export.h"

namespace Vexa {

// A call that the object's state does not allow, e.g. reading a parameter never written:
// "Sample rate has not been set!".
class VEXA_EXPORT InvalidOperationError : public std::logic_error {
    using std::logic_error::logic_error;
};

// An argument outside what the operation accepts, e.g. "Invalid sample rate!".
class VEXA_EXPORT ArgumentOutOfRangeError : public std::out_of_range {
    using std::out_of_range::out_of_range;
};

// An index outside an array, e.g. processing an empty array.
class VEXA_EXPORT IndexOutOfRangeError : public std::out_of_range {
    using std::out_of_range::out_of_range;
};

}  // namespace Vexa

#endif  // VEXA_LANGUAGE_SUPPORTED
