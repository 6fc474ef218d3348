// The illegal-instruction guard on every platform: a refused instruction in
// the guarded call becomes an answer, and the process goes on.
#include "report/illegal_instruction_guard.h"

#include <gtest/gtest.h>

namespace {

void execute_undefined_instruction(void* context) {
  *static_cast<int*>(context) = 1;
  __builtin_trap();  // ud2: #UD, as a refused AVX2 instruction raises it
}

void add_one(void* context) { *static_cast<int*>(context) += 1; }

TEST(IllegalInstructionGuard, TurnsAFaultIntoAnAnswerAndTheProcessGoesOn) {
  int reached = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(execute_undefined_instruction, &reached));
  EXPECT_EQ(reached, 1);
  // A second fault is caught as well: nothing of the first is left in the way.
  reached = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(execute_undefined_instruction, &reached));
  EXPECT_EQ(reached, 1);
  int count = 41;
  EXPECT_TRUE(run_catching_illegal_instruction(add_one, &count));
  EXPECT_EQ(count, 42);
}

}  // namespace
