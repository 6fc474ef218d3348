// The report at the edges of the process: a refused instruction in the
// trial, and standard output that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "report/illegal_instruction_guard.h"

namespace {

void execute_undefined_instruction(void* context) {
  *static_cast<int*>(context) = 1;
  __builtin_trap();  // ud2: #UD, delivered as SIGILL
}

void add_one(void* context) { *static_cast<int*>(context) += 1; }

void on_sigill_marker(int) {}

TEST(IllegalInstructionGuard, TurnsAFaultIntoAnAnswerAndTheProcessGoesOn) {
  int reached = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(execute_undefined_instruction, &reached));
  EXPECT_EQ(reached, 1);
  // A second fault is caught as well: SIGILL is not left blocked.
  reached = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(execute_undefined_instruction, &reached));
  EXPECT_EQ(reached, 1);
  int count = 41;
  EXPECT_TRUE(run_catching_illegal_instruction(add_one, &count));
  EXPECT_EQ(count, 42);
}

TEST(IllegalInstructionGuard, PutsThePreviousHandlerBack) {
  struct sigaction marker {};
  marker.sa_handler = on_sigill_marker;
  sigemptyset(&marker.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGILL, &marker, &original), 0);

  int reached = 0;
  run_catching_illegal_instruction(execute_undefined_instruction, &reached);
  struct sigaction now {};
  sigaction(SIGILL, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &on_sigill_marker);

  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_EQ(sigismember(&blocked, SIGILL), 0);
  sigaction(SIGILL, &original, nullptr);
}

TEST(IllegalInstructionGuardDeathTest, OutsideTheGuardTheFaultStillKills) {
  int reached = 0;
  run_catching_illegal_instruction(add_one, &reached);
  EXPECT_EXIT(execute_undefined_instruction(&reached), ::testing::KilledBySignal(SIGILL), "");
}

}  // namespace
