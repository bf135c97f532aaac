// Compiled below C++20 by the consumer test: the library's headers must stop it with their one
// line saying what the library needs, and nothing else.
#include "vexa/quillon.h"
#include "vexa/tessel.h"

int main() { return 0; }
