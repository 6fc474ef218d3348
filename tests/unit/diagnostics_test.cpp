// Where the detection code's lines go: nowhere unless the program asks, and
// then to the stream it named, in the order detection computes them.
#include "avx_report/cpu/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "avx_report/avx_report.h"
#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "capture_stdout.h"
#include "env_guard.h"
#include "processor_models.h"
#include "test_environment.h"

namespace {

using namespace avx_report;

// Every query that can print, on a processor where each of them does: the
// Haswell check fails at its first mask, the flag set detects (and detects
// again for a restriction).
void query_everything() {
  EXPECT_EQ(haswell_features_available(), 0);
  EXPECT_EQ(has_cpu_flag(CPU_HAS_SSE2), CPU_HAS_SSE2);
  restrict_cpu_flags(-1);
  EXPECT_EQ(check_haswell_features(), 0);
  EXPECT_EQ(detect_cpu_flags() & CPU_HAS_AVX, 0);
}

const char* const nehalem_lines =
    "No fma_movbe_osxsave_mask\n"
    "Maximum leaf: 11\n"
    "Maximum leaf: 11\n"
    "No fma_movbe_osxsave_mask\n"
    "Maximum leaf: 11\n";

std::string contents(FILE* file) {
  fflush(file);
  rewind(file);
  std::string text;
  char chunk[512];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
  }
  return text;
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    load_fake_cpu(nehalem_cpu());
    reset_detection_cells();
  }
  void TearDown() override { set_diagnostics_stream(nullptr); }
  env_guard environment;
};

TEST_F(Diagnostics, GoNowhereUnlessAsked) { EXPECT_EQ(capture_stdout(query_everything), ""); }

TEST_F(Diagnostics, GoToTheStreamTheProgramSets) {
  FILE* stream = open_scratch_file();
  ASSERT_NE(stream, nullptr);
  set_diagnostics_stream(stream);
  EXPECT_EQ(capture_stdout(query_everything), "");
  EXPECT_EQ(contents(stream), nehalem_lines);
  fclose(stream);
}

TEST_F(Diagnostics, CanBeSentBackToNowhere) {
  set_diagnostics_stream(stdout);
  set_diagnostics_stream(nullptr);
  EXPECT_EQ(capture_stdout(query_everything), "");
}

TEST_F(Diagnostics, TheCInterfaceSetsTheSameStream) {
  avx_report_set_diagnostics_stream(stdout);
  EXPECT_EQ(capture_stdout(query_everything), nehalem_lines);
}

// A sink for programs without a FILE*: every line, with its user data.
struct collected {
  std::string lines;
  int calls = 0;
};
void collect(const char* line, void* user) {
  collected* into = static_cast<collected*>(user);
  into->lines += line;
  ++into->calls;
}

TEST_F(Diagnostics, GoToTheCallbackTheProgramSets) {
  collected lines;
  avx_report_set_diagnostics_callback(collect, &lines);
  EXPECT_EQ(capture_stdout(query_everything), "");
  EXPECT_EQ(lines.lines, nehalem_lines);
  EXPECT_EQ(lines.calls, 5);
  avx_report_set_diagnostics_callback(nullptr, nullptr);
  query_everything();
  EXPECT_EQ(lines.calls, 5);
}

// A logging sink that asks the library what it found, as a sink of a
// program's own logger may: each question is answered and the sink is not
// entered again (it used to detect again, print again, and so on until the
// stack was gone).
struct asking {
  std::string lines;
  int flags_seen = -1;
  int verdict_seen = -1;
};
void ask_while_printing(const char* line, void* user) {
  asking* sink = static_cast<asking*>(user);
  sink->lines += line;
  sink->flags_seen = avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_SSE2);
  sink->verdict_seen = avx_report_haswell_features_available();
  avx_report_restrict_cpu_flags(-1);
  check_haswell_features();
}

TEST_F(Diagnostics, ASinkMayQueryTheLibrary) {
  asking sink;
  avx_report_set_diagnostics_callback(ask_while_printing, &sink);
  EXPECT_EQ(has_cpu_flag(CPU_HAS_SSE2), CPU_HAS_SSE2);
  EXPECT_EQ(haswell_features_available(), 0);
  // The verdict was computed inside the sink, whose own calls print nothing.
  EXPECT_EQ(sink.lines, "Maximum leaf: 11\n");
  EXPECT_EQ(sink.flags_seen, CPU_HAS_SSE2);
  EXPECT_EQ(sink.verdict_seen, 0);
  avx_report_set_diagnostics_callback(nullptr, nullptr);
}

TEST_F(Diagnostics, AStreamReplacedMayBeClosed) {
  FILE* stream = open_scratch_file();
  ASSERT_NE(stream, nullptr);
  set_diagnostics_stream(stream);
  set_diagnostics_stream(nullptr);  // replaced first: now the stream may be closed
  fclose(stream);
  EXPECT_EQ(capture_stdout(query_everything), "");
}

}  // namespace
