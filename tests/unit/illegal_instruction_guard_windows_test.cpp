// The illegal-instruction guard on Windows: it is first in line for the
// fault while the guarded call runs, answers nothing else, and leaves no
// handler behind.
#include <gtest/gtest.h>
#include <windows.h>

#include "cpu/illegal_instruction_guard.h"

namespace {

constexpr DWORD test_exception = 0xe0000001;  // an application's own code
int own_handler_calls = 0;

// The test's own handler, last in line: steps over a ud2 and continues after
// a RaiseException of the test's own code.
LONG CALLBACK own_handler(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_ILLEGAL_INSTRUCTION) {
    ++own_handler_calls;
    exception->ContextRecord->Rip += 2;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (code == test_exception) {
    ++own_handler_calls;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void ud2_between_two_steps(void* context) {
  *static_cast<int*>(context) += 1;
  __asm__ volatile("ud2");
  *static_cast<int*>(context) += 1;
}

void raise_own_exception(void* context) {
  RaiseException(test_exception, 0, 0, nullptr);
  *static_cast<int*>(context) += 1;
}

class GuardBesideOwnHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    own_handler_calls = 0;
    own = AddVectoredExceptionHandler(0, own_handler);
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override { RemoveVectoredExceptionHandler(own); }
  PVOID own = nullptr;
};

TEST_F(GuardBesideOwnHandler, TakesTheFaultFirstAndLeavesNoHandlerBehind) {
  int steps = 0;
  EXPECT_FALSE(run_catching_illegal_instruction(ud2_between_two_steps, &steps));
  EXPECT_EQ(steps, 1) << "the guard resumes after the call, not after the instruction";
  EXPECT_EQ(own_handler_calls, 0);

  // Once the guard has returned, a fault reaches the program's own handler.
  steps = 0;
  ud2_between_two_steps(&steps);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(own_handler_calls, 1);
}

TEST_F(GuardBesideOwnHandler, AnswersNoOtherException) {
  int steps = 0;
  EXPECT_TRUE(run_catching_illegal_instruction(raise_own_exception, &steps));
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(own_handler_calls, 1);
}

}  // namespace
