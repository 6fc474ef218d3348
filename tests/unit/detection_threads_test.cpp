// Threads racing the first query of the flag set and of the Haswell verdict.
// Under ThreadSanitizer an unguarded access is a finding; everywhere, every
// thread must get the one right answer, and later queries ask nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "capture_stdout.h"
#include "cpu/detection_cells.h"
#include "env_guard.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

constexpr int racing_threads = 8;

// Starts every thread, lets them all go at once, and collects each answer.
std::vector<int> race(int (*query)()) {
  std::vector<int> answers(racing_threads, -1);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  threads.reserve(racing_threads);
  for (int i = 0; i < racing_threads; ++i) {
    threads.emplace_back([&answers, &go, query, i] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      answers[i] = query();
    });
  }
  go.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  return answers;
}

// Each racing thread that found nothing stored prints its own line once.
void expect_line_between_once_and_per_thread(const std::string& printed, const std::string& line) {
  int copies = 0;
  for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1)) {
    ++copies;
  }
  EXPECT_GE(copies, 1) << printed;
  EXPECT_LE(copies, racing_threads) << printed;
  EXPECT_EQ(printed.size(), copies * line.size()) << "stray output: " << printed;
}

class DetectionThreads : public ::testing::Test {
 protected:
  void TearDown() override { set_question_hook(nullptr); }
  env_guard environment;
  diagnostics_on_stdout diagnostics;
};

TEST_F(DetectionThreads, RacingFirstFlagQueriesAllGetTheDetectedWord) {
  load_fake_cpu(haswell_cpu());
  reset_detection_cells();
  std::vector<int> answers;
  const std::string printed = capture_stdout(
      [&] { answers = race([] { return has_cpu_flag(CPU_HAS_AVX | CPU_HAS_AVX2); }); });
  EXPECT_EQ(answers, std::vector<int>(racing_threads, CPU_HAS_AVX | CPU_HAS_AVX2));
  expect_line_between_once_and_per_thread(printed, "Maximum leaf: 13\n");

  const size_t asked = processor_questions().size();
  EXPECT_EQ(capture_stdout([] { EXPECT_NE(has_cpu_flag(CPU_HAS_SSE2), 0); }), "");
  EXPECT_EQ(processor_questions().size(), asked) << "a stored word is never detected again";
}

TEST_F(DetectionThreads, RacingFirstHaswellQueriesAllGetTheVerdict) {
  const struct {
    const char* name;
    fake_cpu cpu;
    int verdict;
    const char* diagnostic;
  } cases[] = {{"Haswell", haswell_cpu(), 1, ""},
               {"WithoutBmi2", with_register(haswell_cpu(), 7, cpuid_ebx, 0x2a9), 0,
                "No avx2_bmi12_mask\n"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    load_fake_cpu(entry.cpu);
    reset_detection_cells();
    std::vector<int> answers;
    const std::string printed = capture_stdout([&] { answers = race(haswell_features_available); });
    EXPECT_EQ(answers, std::vector<int>(racing_threads, entry.verdict));
    if (entry.verdict == 0) {
      expect_line_between_once_and_per_thread(printed, entry.diagnostic);
    } else {
      EXPECT_EQ(printed, "");
    }
    EXPECT_EQ(haswell_verdict.load(), entry.verdict);
  }
}

}  // namespace

namespace {

// The first query stalls inside its detection, after it has asked the
// processor everything and before it stores its word; meanwhile another
// thread restricts the flags. Once the first query goes on, the restriction
// must hold, for that query's own answer and for every later one.
TEST_F(DetectionThreads, RestrictHoldsAgainstARacingFirstQuery) {
  load_fake_cpu(haswell_cpu());
  reset_detection_cells();
  static thread_local bool stall_this_thread = false;
  std::atomic<bool> stalled{false};
  std::atomic<bool> restricted{false};
  std::atomic<bool> first_query_done{false};
  set_question_hook([&](const processor_question& question) {
    if (stall_this_thread && question.is_xcr0) {
      stalled.store(true);
      while (!restricted.load()) {
        std::this_thread::yield();
      }
    }
  });
  int first_answer = -1;
  capture_stdout([&] {
    std::thread first_query([&] {
      stall_this_thread = true;
      first_answer = has_cpu_flag(CPU_HAS_AVX | CPU_HAS_AVX2);
      first_query_done.store(true);
    });
    while (!stalled.load() && !first_query_done.load()) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(stalled.load()) << "the first query never reached XCR0";
    restrict_cpu_flags(~CPU_HAS_AVX2);
    restricted.store(true);
    first_query.join();
  });
  set_question_hook(nullptr);
  EXPECT_EQ(first_answer, CPU_HAS_AVX);
  EXPECT_EQ(has_cpu_flag(CPU_HAS_AVX | CPU_HAS_AVX2), CPU_HAS_AVX);
  EXPECT_EQ(cpu_flags.load() & CPU_HAS_AVX2, 0);
}

}  // namespace
