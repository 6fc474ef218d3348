// Runs a piece of code that may execute an instruction the processor or the
// operating system refuses, and turns the resulting SIGILL into an answer.
#pragma once

// Returns true when body(context) ran to its end, false when it raised an
// illegal-instruction fault. The previous SIGILL disposition is put back.
bool run_catching_illegal_instruction(void (*body)(void*), void* context);
