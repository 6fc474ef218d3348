// The illegal-instruction guard on every platform: a refused instruction in
// the guarded call becomes an answer, and the process goes on.
#include "cpu/illegal_instruction_guard.h"

#include <gtest/gtest.h>

#include "guarded_bodies.h"

namespace {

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
