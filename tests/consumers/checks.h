// The checks every consumer program runs against the library it was built with.
#pragma once

// Prints each failed check to stderr; returns the number of failures.
int RunConsumerChecks();
