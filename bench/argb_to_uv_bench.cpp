// Speed of the AVX2 kernel beside its previous method and the exact
// reference: plain scalar, left to the vectoriser for baseline x86-64
// (SSE2), and left to it with AVX2. argb_to_uv_compare sets kernel and
// previous method against each other round by round.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "argb_to_uv_previous.h"
#include "avx_report/convert/argb_to_uv.h"
#include "convert/argb_to_uv_formula.h"
#include "reference_scalar.h"

namespace {

using namespace avx_report;

// Registers five converters under Google Benchmark, each in two settings: one cached row pair
// repeated, and a frame walked pair by pair. The converters share one signature, so row_pair and
// whole_frame take them as function pointers, with a flag saying whether the code needs AVX2. That
// flag is checked before anything is allocated or converted. Input and output buffers are built
// ahead of the timed loop, and the throughput counters are set after it.
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int row_stride = frame_width * 4;

void reference_sse2(const uint8_t* argb_rows, int stride, uint8_t* u_row, uint8_t* v_row,
                    int width) {
  argb_rows_to_uv_reference_body(argb_rows, stride, u_row, v_row, width);
}

// The same loop, left to the compiler's vectoriser with AVX2 allowed.
__attribute__((target("avx2"))) void reference_avx2(const uint8_t* argb_rows, int stride,
                                                    uint8_t* u_row, uint8_t* v_row, int width) {
  // The shared body is always_inline, so its loop is compiled inside this function and takes on
  // the AVX2 target; an ordinary call would run baseline code instead.
  argb_rows_to_uv_reference_body(argb_rows, stride, u_row, v_row, width);
}

using row_function = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);

std::vector<uint8_t> random_frame(int rows) {
  // The fixed seed gives every converter the same bytes in every run, so timings differ by method
  // and not by input.
  std::mt19937 generator(2024);
  std::vector<uint8_t> frame(static_cast<size_t>(row_stride) * rows);
  for (uint8_t& value : frame) {
    value = static_cast<uint8_t>(generator());
  }
  return frame;
}

// SkipWithError only marks the run as failed and does not leave the benchmark function, so the
// caller must return at once when this gives true.
bool needs_avx2_and_lacks_it(benchmark::State& state, bool needs_avx2) {
  if (needs_avx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("this processor does not run AVX2 code");
    return true;
  }
  return false;
}

// One row pair of 1920 pixels: 15 KiB in, 1920 bytes out, all in L1.
void row_pair(benchmark::State& state, row_function convert, bool needs_avx2) {
  if (needs_avx2_and_lacks_it(state, needs_avx2)) {
    return;
  }
  const std::vector<uint8_t> rows = random_frame(2);
  std::vector<uint8_t> u(frame_width / 2);
  std::vector<uint8_t> v(frame_width / 2);
  for (auto _ : state) {
    convert(rows.data(), row_stride, u.data(), v.data(), frame_width);
    // The escaped pointers and the memory clobber make the output count as read in each iteration;
    // otherwise the compiler could drop stores that nothing uses.
    benchmark::DoNotOptimize(u.data());
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  // Items are source pixels, 2 * 1920 = 3840 per iteration; bytes count the input only, 15360 per
  // iteration.
  state.SetItemsProcessed(state.iterations() * 2 * frame_width);
  state.SetBytesProcessed(state.iterations() * 2 * row_stride);
}

// A whole 1920 x 1080 frame, 540 row pairs, 8 MB from memory.
void whole_frame(benchmark::State& state, row_function convert, bool needs_avx2) {
  if (needs_avx2_and_lacks_it(state, needs_avx2)) {
    return;
  }
  const std::vector<uint8_t> frame = random_frame(frame_height);
  std::vector<uint8_t> u(frame_width * frame_height / 4);
  std::vector<uint8_t> v(frame_width * frame_height / 4);
  for (auto _ : state) {
    for (int pair = 0; pair < frame_height / 2; ++pair) {
      const size_t chroma_offset = static_cast<size_t>(pair) * (frame_width / 2);
      // The source moves two rows per pair while the stride stays one row: pair 1 starts at input
      // byte 15360 and at sample 960 of each plane.
      convert(frame.data() + static_cast<size_t>(pair) * 2 * row_stride, row_stride,
              u.data() + chroma_offset, v.data() + chroma_offset, frame_width);
    }
    benchmark::DoNotOptimize(u.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frame_width * frame_height);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

// The second argument only labels the case; the last two reach the function. The flag must be true
// for any converter built with AVX2, or a processor without it would hit an illegal instruction.
BENCHMARK_CAPTURE(row_pair, avx2_kernel, argb_rows_to_uv_avx2, true);
BENCHMARK_CAPTURE(row_pair, avx2_previous_method, argb_rows_to_uv_previous, true);
BENCHMARK_CAPTURE(row_pair, reference_scalar, reference_scalar, false);
BENCHMARK_CAPTURE(row_pair, reference_autovectorised_sse2, reference_sse2, false);
BENCHMARK_CAPTURE(row_pair, reference_autovectorised_avx2, reference_avx2, true);
BENCHMARK_CAPTURE(whole_frame, avx2_kernel, argb_rows_to_uv_avx2, true);
BENCHMARK_CAPTURE(whole_frame, avx2_previous_method, argb_rows_to_uv_previous, true);
BENCHMARK_CAPTURE(whole_frame, reference_scalar, reference_scalar, false);
BENCHMARK_CAPTURE(whole_frame, reference_autovectorised_sse2, reference_sse2, false);
BENCHMARK_CAPTURE(whole_frame, reference_autovectorised_avx2, reference_avx2, true);

}  // namespace

BENCHMARK_MAIN();
