// Runs a piece of code that may execute an instruction the processor or the
// operating system refuses, and turns the resulting fault into an answer.
#pragma once

// Returns true when body(context) ran to its end, false when it raised an
// illegal-instruction fault. The caller's SIGILL disposition and signal mask
// are put back; a SIGILL sent by another process while body ran is passed on
// afterwards, as if it had arrived then. One call at a time per process.
bool run_catching_illegal_instruction(void (*body)(void*), void* context);
