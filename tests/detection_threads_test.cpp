// Threads racing the first query of the flag set and of the Haswell verdict.
// Under ThreadSanitizer an unguarded access is a finding; everywhere, every
// thread must get the one right answer, and later queries ask nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/cpu_id.h"
#include "capture_stdout.h"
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
  env_guard environment;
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
