/*
 * Writes through context before trapping, so a test can see that the body was reached.
 */
#include "guarded_bodies.h"

void execute_undefined_instruction(void* context) {
  *static_cast<int*>(context) = 1;
  __builtin_trap();
}

void add_one(void* context) { *static_cast<int*>(context) += 1; }
