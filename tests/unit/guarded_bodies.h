// Bodies for the illegal-instruction guard's tests: one that faults as a
// refused AVX2 instruction does, one that runs to its end.
#pragma once

// Sets *static_cast<int*>(context) to 1, then executes ud2: #UD, which the
// system delivers as SIGILL or EXCEPTION_ILLEGAL_INSTRUCTION.
void execute_undefined_instruction(void* context);

// Adds one to *static_cast<int*>(context).
void add_one(void* context);
