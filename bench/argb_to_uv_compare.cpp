// Where the kernel stands: against the previous method, in one process, in
// interleaved rounds (each round times every contender once, in an order
// that turns from round to round), judged by the median of the per-round
// ratios, so that a machine that slows down or speeds up in the middle
// touches both alike.
//   argb_to_uv_compare [ROUNDS]   (default 31)
// Two regimes: one 1920-pixel row pair again and again (L1-resident), and
// whole 1920 x 1080 frames fresh from memory (12 random frames cycled,
// 100 MB, beyond the last-level cache). Beside them the same access pattern
// with nothing computed (both rows loaded, the outputs stored) gives the
// read bandwidth the kernel can at best reach, and a chain of dependent
// adds gives the clock, for cycles per 32 pixels (32 columns of the row
// pair: one step of the previous method, half a step of the kernel).
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "argb_to_uv_previous.h"
#include "avx_report/convert/argb_to_uv.h"

namespace {

constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int row_stride = frame_width * 4;
constexpr size_t frame_bytes = static_cast<size_t>(row_stride) * frame_height;
constexpr int frames_cycled = 12;

using row_function = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);

// The kernel's loads and stores and nothing between them.
__attribute__((target("avx2"))) void loads_and_stores_only(const uint8_t* argb_rows, int stride,
                                                           uint8_t* u_row, uint8_t* v_row,
                                                           int width) {
  const uint8_t* row0 = argb_rows;
  const uint8_t* row1 = argb_rows + stride;
  for (int left = width; left > 0; left -= 32) {
    __m256i folded = _mm256_setzero_si256();
    for (int offset = 0; offset < 128; offset += 32) {
      folded = _mm256_xor_si256(
          folded,
          _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + offset)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + offset))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u_row), _mm256_castsi256_si128(folded));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v_row), _mm256_extracti128_si256(folded, 1));
    row0 += 128;
    row1 += 128;
    u_row += 16;
    v_row += 16;
  }
}

struct contender {
  const char* name;
  row_function convert;
};
const contender contenders[] = {{"previous method", argb_rows_to_uv_previous},
                                {"kernel", avx_report::argb_rows_to_uv_avx2},
                                {"loads and stores only", loads_and_stores_only}};
constexpr int contender_count = 3;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds per call of each contender in each round.
using timings = std::vector<double>[contender_count];

// One 1920-pixel row pair of random bytes.
std::vector<uint8_t> random_row_pair(uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> rows(2 * static_cast<size_t>(row_stride));
  for (uint8_t& value : rows) {
    value = static_cast<uint8_t>(generator());
  }
  return rows;
}

void time_row_pair(int rounds, timings& seconds) {
  const std::vector<uint8_t> rows = random_row_pair(2024);
  std::vector<uint8_t> u(frame_width / 2);
  std::vector<uint8_t> v(frame_width / 2);
  constexpr int calls = 2000;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < contender_count; ++turn) {
      const int which = (turn + round) % contender_count;
      double best = 1e9;
      for (int repeat = 0; repeat < 5; ++repeat) {
        const double start = seconds_now();
        for (int call = 0; call < calls; ++call) {
          contenders[which].convert(rows.data(), row_stride, u.data(), v.data(), frame_width);
          __asm__ volatile("" : : "r"(u.data()), "r"(v.data()) : "memory");
        }
        best = std::min(best, seconds_now() - start);
      }
      seconds[which].push_back(best / calls);
    }
  }
}

void time_frames(int rounds, timings& seconds) {
  std::vector<uint8_t> frames(frames_cycled * frame_bytes);
  uint32_t state = 1;
  for (uint8_t& value : frames) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<uint8_t>(state >> 24);
  }
  std::vector<uint8_t> u(static_cast<size_t>(frame_width) * frame_height / 4);
  std::vector<uint8_t> v(u.size());
  int next_frame = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < contender_count; ++turn) {
      const int which = (turn + round) % contender_count;
      const double start = seconds_now();
      for (int frame = 0; frame < frames_cycled; ++frame) {
        const uint8_t* pixels = frames.data() + (next_frame++ % frames_cycled) * frame_bytes;
        for (int pair = 0; pair < frame_height / 2; ++pair) {
          const size_t chroma = static_cast<size_t>(pair) * (frame_width / 2);
          contenders[which].convert(pixels + static_cast<size_t>(pair) * 2 * row_stride, row_stride,
                                    u.data() + chroma, v.data() + chroma, frame_width);
        }
      }
      seconds[which].push_back((seconds_now() - start) / frames_cycled);
    }
  }
}

// Per-round ratios of the previous method's time to another contender's.
double median_speed_up(const timings& seconds, int which) {
  std::vector<double> ratios;
  for (size_t round = 0; round < seconds[0].size(); ++round) {
    ratios.push_back(seconds[0][round] / seconds[which][round]);
  }
  return median(ratios);
}

// A chain of dependent adds, eight per iteration: one cycle each.
double estimate_clock_hz() {
  std::vector<double> estimates;
  for (int attempt = 0; attempt < 9; ++attempt) {
    constexpr uint64_t iterations = 20000000;
    uint64_t chain = 0;
    const double start = seconds_now();
    for (uint64_t i = 0; i < iterations; ++i) {
      __asm__ volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(chain));
    }
    estimates.push_back(8.0 * iterations / (seconds_now() - start));
  }
  return median(estimates);
}

bool kernel_agrees_with_previous() {
  const std::vector<uint8_t> rows = random_row_pair(7);
  std::vector<uint8_t> u(frame_width / 2);
  std::vector<uint8_t> v(frame_width / 2);
  std::vector<uint8_t> previous_u(u.size());
  std::vector<uint8_t> previous_v(v.size());
  avx_report::argb_rows_to_uv_avx2(rows.data(), row_stride, u.data(), v.data(), frame_width);
  argb_rows_to_uv_previous(rows.data(), row_stride, previous_u.data(), previous_v.data(),
                           frame_width);
  return u == previous_u && v == previous_v;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 31;
  if (!__builtin_cpu_supports("avx2")) {
    printf("this processor runs no AVX2 code: nothing to compare\n");
    return 0;
  }
  if (!kernel_agrees_with_previous()) {
    fprintf(stderr, "the kernel and the previous method disagree\n");
    return 1;
  }
  timings row_pair;
  timings frames;
  time_row_pair(rounds, row_pair);
  time_frames(rounds, frames);
  const double clock_hz = estimate_clock_hz();
  const double pixels_per_frame = static_cast<double>(frame_width) * frame_height;

  printf("ARGB to UV, %s, %d interleaved rounds; speed-up = median of per-round ratios\n",
         __VERSION__, rounds);
  printf("%-22s %16s %16s %22s\n", "", "row pair (L1)", "whole frame", "cycles per 32 px (L1)");
  for (int which = 0; which < contender_count; ++which) {
    const double pair_seconds = median(row_pair[which]);
    const double frame_seconds = median(frames[which]);
    printf("%-22s %13.1f ns %13.1f us %22.2f\n", contenders[which].name, pair_seconds * 1e9,
           frame_seconds * 1e6, pair_seconds * clock_hz / (frame_width / 32.0));
  }
  printf("kernel speed-up: %.2fx on the row pair in L1, %.2fx on whole frames from memory\n",
         median_speed_up(row_pair, 1), median_speed_up(frames, 1));
  const double bandwidth = frame_bytes / median(frames[2]);
  printf(
      "read bandwidth of the same access pattern: %.1f GB/s; the kernel reads at %.1f GB/s (%.0f "
      "%%),"
      " %.2f Gpx/s\n",
      bandwidth / 1e9, frame_bytes / median(frames[1]) / 1e9,
      100.0 * median(frames[2]) / median(frames[1]), pixels_per_frame / median(frames[1]) / 1e9);
  printf("clock, from a chain of dependent adds: %.2f GHz\n", clock_hz / 1e9);
  return 0;
}
