// Where the kernel stands, as each build makes it (bench/kernel_builds.txt
// and this build's own): against the previous method compiled the same way,
// in one process, in interleaved rounds (each round times every contender
// once, in an order that turns from round to round), judged by the median
// of the per-round ratios, so that a machine that slows down or speeds up
// in the middle touches all alike.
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
#include "kernel_builds.h"

namespace {

constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int row_stride = frame_width * 4;
constexpr size_t frame_bytes = static_cast<size_t>(row_stride) * frame_height;
constexpr int frames_cycled = 12;

using row_function = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);

// The kernel's loads and stores and nothing between them, 64 pixels a step
// as the kernel goes: the read bandwidth it can at best reach.
__attribute__((target("avx2"))) void loads_and_stores_only(const uint8_t* argb_rows, int stride,
                                                           uint8_t* u_row, uint8_t* v_row,
                                                           int width) {
  const uint8_t* row0 = argb_rows;
  const uint8_t* row1 = argb_rows + stride;
  for (int left = width; left > 0; left -= 64) {
    const int step = left >= 64 ? 256 : 128;
    __m256i folded = _mm256_setzero_si256();
    for (int offset = 0; offset < step; offset += 32) {
      folded = _mm256_xor_si256(
          folded,
          _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + offset)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + offset))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u_row), _mm256_castsi256_si128(folded));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v_row), _mm256_extracti128_si256(folded, 1));
    if (step == 256) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(u_row + 16), _mm256_castsi256_si128(folded));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v_row + 16), _mm256_extracti128_si256(folded, 1));
    }
    row0 += step;
    row1 += step;
    u_row += step / 8;
    v_row += step / 8;
  }
}

// Every build's previous method and kernel, then the bare loads and stores.
struct contender {
  const char* build;
  row_function convert;
};

std::vector<contender> all_contenders() {
  std::vector<contender> contenders;
  for (const kernel_build& build : kernel_builds) {
    contenders.push_back({build.name, build.previous});
    contenders.push_back({build.name, build.kernel});
  }
  contenders.push_back({"loads and stores only", loads_and_stores_only});
  return contenders;
}
const std::vector<contender> contenders = all_contenders();
const int contender_count = static_cast<int>(contenders.size());

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds per call of each contender in each round.
using timings = std::vector<std::vector<double>>;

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
  seconds.assign(contender_count, {});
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
  seconds.assign(contender_count, {});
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

// Per-round ratios of one contender's time to another's.
double median_speed_up(const timings& seconds, int baseline, int which) {
  std::vector<double> ratios;
  for (size_t round = 0; round < seconds[baseline].size(); ++round) {
    ratios.push_back(seconds[baseline][round] / seconds[which][round]);
  }
  return median(ratios);
}

// A chain of dependent adds, eight per iteration: one cycle each.
double estimate_clock_hz() {
  std::vector<double> estimates;
  for (int attempt = 0; attempt < 9; ++attempt) {
    constexpr uint64_t iterations = 20000000;
    uintptr_t chain = 0;  // a register wide on every platform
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

// Each build's kernel must give what its previous method gives before
// either is timed (the tests check each against the formula).
bool kernels_agree_with_previous() {
  const std::vector<uint8_t> rows = random_row_pair(7);
  bool agree = true;
  for (const kernel_build& build : kernel_builds) {
    std::vector<uint8_t> u(frame_width / 2);
    std::vector<uint8_t> v(frame_width / 2);
    std::vector<uint8_t> previous_u(u.size());
    std::vector<uint8_t> previous_v(v.size());
    build.kernel(rows.data(), row_stride, u.data(), v.data(), frame_width);
    build.previous(rows.data(), row_stride, previous_u.data(), previous_v.data(), frame_width);
    if (u != previous_u || v != previous_v) {
      fprintf(stderr, "%s: the kernel and the previous method disagree\n", build.name);
      agree = false;
    }
  }
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 31;
  if (!__builtin_cpu_supports("avx2")) {
    printf("this processor runs no AVX2 code: nothing to compare\n");
    return 0;
  }
  if (!kernels_agree_with_previous()) {
    return 1;
  }
  timings row_pair;
  timings frames;
  time_row_pair(rounds, row_pair);
  time_frames(rounds, frames);
  const double clock_hz = estimate_clock_hz();
  const int bare = contender_count - 1;
  const double read_seconds = median(frames[bare]);

  printf(
      "ARGB to UV, each build's kernel against its previous method; %d interleaved rounds,\n"
      "speed-up = median of per-round ratios; clock %.2f GHz (a chain of dependent adds)\n",
      rounds, clock_hz / 1e9);
  printf("row pair: 1920 px in L1; frames: 1920 x 1080 from memory, %.1f GB/s read bandwidth\n",
         frame_bytes / read_seconds / 1e9);
  printf("%-28s %11s %11s %9s %11s %8s %9s\n", "build", "cycles/32px", "previous", "L1", "frames",
         "of read", "frames");
  printf("%-28s %11s %11s %9s %11s %8s %9s\n", "", "kernel (L1)", "(L1)", "speed-up", "GB/s", "bw",
         "speed-up");
  for (int previous = 0; previous < bare; previous += 2) {
    const int kernel = previous + 1;
    const double cycles_per_32 = clock_hz / (frame_width / 32.0);
    const double kernel_frame_seconds = median(frames[kernel]);
    printf("%-28s %11.2f %11.2f %8.2fx %11.1f %7.0f%% %8.2fx\n", contenders[kernel].build,
           median(row_pair[kernel]) * cycles_per_32, median(row_pair[previous]) * cycles_per_32,
           median_speed_up(row_pair, previous, kernel), frame_bytes / kernel_frame_seconds / 1e9,
           100.0 * read_seconds / kernel_frame_seconds, median_speed_up(frames, previous, kernel));
  }
  return 0;
}
