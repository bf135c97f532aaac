/*
 * Turns the number of failed checks into exit status 0 or 1.
 */
#include "checks.h"

int main() { return RunConsumerChecks() == 0 ? 0 : 1; }
