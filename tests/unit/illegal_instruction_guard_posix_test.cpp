// The illegal-instruction guard on POSIX systems: what it does to the
// process's SIGILL disposition and signal mask, and what it leaves to others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cpu/illegal_instruction_guard.h"
#include "guarded_bodies.h"

namespace {

void on_sigill_marker(int) {}

// A SIGILL handler of the caller's own, in place for one test and taken away
// after it even when an assertion stops the test early.
class CallersSigillHandler : public ::testing::Test {
 protected:
  void install(void (*handler)(int)) {
    struct sigaction callers {};
    callers.sa_handler = handler;
    sigemptyset(&callers.sa_mask);
    ASSERT_EQ(sigaction(SIGILL, &callers, &original), 0);
    installed = true;
  }
  void TearDown() override {
    if (installed) {
      sigaction(SIGILL, &original, nullptr);
    }
  }
  struct sigaction original {};
  bool installed = false;
};

TEST_F(CallersSigillHandler, PutsThePreviousHandlerBack) {
  ASSERT_NO_FATAL_FAILURE(install(on_sigill_marker));

  int reached = 0;
  run_catching_illegal_instruction(execute_undefined_instruction, &reached);
  struct sigaction now {};
  sigaction(SIGILL, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &on_sigill_marker);

  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_EQ(sigismember(&blocked, SIGILL), 0);
}

// SIGILL blocked, as a parent can hand it down, for one test.
class SigillBlocked : public ::testing::Test {
 protected:
  void SetUp() override {
    sigemptyset(&sigill);
    sigaddset(&sigill, SIGILL);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &sigill, &before), 0);
  }
  void TearDown() override { sigprocmask(SIG_SETMASK, &before, nullptr); }
  sigset_t sigill{};
  sigset_t before{};
};

// A fault while SIGILL is blocked would kill the process whatever the handler.
TEST_F(SigillBlocked, TheGuardCatchesTheFaultAndKeepsTheMask) {
  int reached = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(execute_undefined_instruction, &reached));
  EXPECT_EQ(reached, 1);
  int count = 0;
  EXPECT_TRUE(run_catching_illegal_instruction(add_one, &count));
  sigset_t after;
  sigprocmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGILL), 1) << "the caller's mask is put back";
}

int marker_calls = 0;
void count_sigill(int) { ++marker_calls; }

void send_sigill_to_self(void* context) {
  raise(SIGILL);  // si_code SI_TKILL: sent, not raised by the processor
  *static_cast<int*>(context) += 1;
}

void kill_self_with_sigill(void* context) {
  kill(getpid(), SIGILL);  // si_code SI_USER, which is 0
  *static_cast<int*>(context) += 1;
}

// A SIGILL that some process sent is no illegal instruction, whichever way
// it was sent: the body runs on, and the signal reaches the caller's own
// handler once the guard is gone.
TEST_F(CallersSigillHandler, PassesASentSigillOnToTheCallersHandler) {
  ASSERT_NO_FATAL_FAILURE(install(count_sigill));
  const struct {
    const char* how;
    void (*body)(void*);
  } senders[] = {{"raise", send_sigill_to_self}, {"kill", kill_self_with_sigill}};
  for (const auto& sender : senders) {
    marker_calls = 0;
    int reached = 0;
    EXPECT_TRUE(run_catching_illegal_instruction(sender.body, &reached)) << sender.how;
    EXPECT_EQ(reached, 1) << sender.how;
    EXPECT_EQ(marker_calls, 1) << sender.how;
  }
}

// What one guarded call noted must not reach the next: after a call that
// passed a sent SIGILL on, a quiet call passes nothing on.
TEST_F(CallersSigillHandler, ASentSigillIsPassedOnOnlyOnce) {
  ASSERT_NO_FATAL_FAILURE(install(count_sigill));
  marker_calls = 0;
  int reached = 0;
  EXPECT_TRUE(run_catching_illegal_instruction(send_sigill_to_self, &reached));
  EXPECT_TRUE(run_catching_illegal_instruction(add_one, &reached));
  EXPECT_EQ(reached, 2);
  EXPECT_EQ(marker_calls, 1);
}

TEST_F(SigillBlocked, TheGuardLeavesASentSigillPending) {
  int reached = 0;
  EXPECT_TRUE(run_catching_illegal_instruction(send_sigill_to_self, &reached));
  EXPECT_EQ(reached, 1);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGILL), 1);

  int taken = 0;
  sigwait(&sigill, &taken);  // takes the pending signal without delivering it
  EXPECT_EQ(taken, SIGILL);
}

TEST(IllegalInstructionGuardDeathTest, ASentSigillStillKillsWithTheDefaultDisposition) {
  int reached = 0;
  EXPECT_EXIT(
      {
        signal(SIGILL, SIG_DFL);
        run_catching_illegal_instruction(send_sigill_to_self, &reached);
        fprintf(stderr, "survived\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGILL), "");
}

TEST(IllegalInstructionGuardDeathTest, OutsideTheGuardTheFaultStillKills) {
  int reached = 0;
  run_catching_illegal_instruction(add_one, &reached);
  EXPECT_EXIT(execute_undefined_instruction(&reached), ::testing::KilledBySignal(SIGILL), "");
}

}  // namespace
