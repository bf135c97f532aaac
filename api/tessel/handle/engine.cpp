/*
 * Gives API callers the name of the core's active instruction set.
 */
#include "vexa/tessel/engine.h"

#include "core/engine/instruction_set.h"

namespace Vexa::Tessel {

const char* InstructionSetName() { return Dsp::instructionSetName(Dsp::activeInstructionSet()); }

}  // namespace Vexa::Tessel
