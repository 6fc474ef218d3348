// Every input of each stage of the AVX2 kernel, against the formula:
// - the double rounding, for each channel with the other two at zero: every
//   combination of its four bytes in a block (row 0 even and odd pixel, row 1
//   even and odd pixel), 2^32 blocks per channel;
// - the weighing: every block value (m_B, m_G, m_R), 2^24 blocks of four
//   equal pixels.
// Alpha varies throughout and must change nothing. Run beside the
// benchmark by the test command, on every core; it prints what it checked
// and exits 1 at the first sample that differs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "avx_report/convert/argb_to_uv.h"

namespace {

// The formula, one sample at a time.
int round_up_mean(int x, int y) { return (x + y + 1) >> 1; }
uint8_t u_of(int b, int g, int r) {
  return static_cast<uint8_t>(((112 * b - 74 * g - 38 * r) >> 8) + 128);
}
uint8_t v_of(int b, int g, int r) {
  return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128);
}

std::atomic<bool> failed{false};

void report_mismatch(const char* what, int channel, int a, int b, int c, int d, int got_u,
                     int got_v, int want_u, int want_v) {
  if (!failed.exchange(true)) {
    fprintf(stderr,
            "%s: channel %d, row 0 bytes %d %d, row 1 bytes %d %d: U %d V %d, the formula "
            "gives U %d V %d\n",
            what, channel, a, b, c, d, got_u, got_v, want_u, want_v);
  }
}

// One 256-block row pair per call: row 0 holds the blocks (a, b) for one a
// and every b, row 1 one (c, d) throughout, in the given channel.
constexpr int blocks_per_call = 256;
constexpr int call_width = 2 * blocks_per_call;
constexpr int row_bytes = call_width * 4;

void check_rounding_of_channel(int channel, int first_d, int step) {
  // Row 0 for every a, one after another: 256 row-0s of 2 KiB, and row 1
  // after them, so that every stride fits an int.
  std::vector<uint8_t> rows(static_cast<size_t>(257) * row_bytes);
  uint8_t* const rows0 = rows.data();
  uint8_t* const row1 = rows.data() + static_cast<size_t>(256) * row_bytes;
  for (int a = 0; a < 256; ++a) {
    uint8_t* row0 = rows0 + static_cast<size_t>(a) * row_bytes;
    for (int b = 0; b < 256; ++b) {
      uint8_t* even = row0 + static_cast<size_t>(8) * b;
      even[3] = static_cast<uint8_t>(a * 7 + b);  // alpha: anything
      even[4 + 3] = static_cast<uint8_t>(b * 13 + a);
      even[channel] = static_cast<uint8_t>(a);
      even[4 + channel] = static_cast<uint8_t>(b);
    }
  }
  uint8_t u[blocks_per_call];
  uint8_t v[blocks_per_call];
  // Per d, the samples the formula gives for each rounded even value e and
  // each b: U and V of the block value (e + odd(b, d) + 1) >> 1.
  std::vector<uint8_t> expected_u(size_t{256} * 256);
  std::vector<uint8_t> expected_v(size_t{256} * 256);
  int channel_values[3] = {0, 0, 0};
  for (int d = first_d; d < 256 && !failed.load(); d += step) {
    for (int e = 0; e < 256; ++e) {
      for (int b = 0; b < 256; ++b) {
        channel_values[channel] = round_up_mean(e, round_up_mean(b, d));
        expected_u[e * 256 + b] = u_of(channel_values[0], channel_values[1], channel_values[2]);
        expected_v[e * 256 + b] = v_of(channel_values[0], channel_values[1], channel_values[2]);
      }
    }
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < blocks_per_call; ++k) {
        uint8_t* even = row1 + static_cast<size_t>(8) * k;
        std::memset(even, 0, 8);
        even[3] = static_cast<uint8_t>(k + c);
        even[4 + 3] = static_cast<uint8_t>(k ^ d);
        even[channel] = static_cast<uint8_t>(c);
        even[4 + channel] = static_cast<uint8_t>(d);
      }
      for (int a = 0; a < 256; ++a) {
        const uint8_t* row0 = rows0 + static_cast<size_t>(a) * row_bytes;
        const int stride = static_cast<int>(row1 - row0);
        avx_report::argb_rows_to_uv_avx2(row0, stride, u, v, call_width);
        const int e = round_up_mean(a, c);
        const uint8_t* want_u = expected_u.data() + static_cast<size_t>(e) * 256;
        const uint8_t* want_v = expected_v.data() + static_cast<size_t>(e) * 256;
        if (std::memcmp(u, want_u, blocks_per_call) != 0 ||
            std::memcmp(v, want_v, blocks_per_call) != 0) {
          for (int b = 0; b < 256; ++b) {
            if (u[b] != want_u[b] || v[b] != want_v[b]) {
              report_mismatch("rounding", channel, a, b, c, d, u[b], v[b], want_u[b], want_v[b]);
              return;
            }
          }
        }
      }
    }
  }
}

// Blocks of four equal pixels (m_B, m_G, m_R): every m_B in one call.
void check_weighing(int first_r, int step) {
  std::vector<uint8_t> row(row_bytes);
  uint8_t u[blocks_per_call];
  uint8_t v[blocks_per_call];
  for (int r = first_r; r < 256 && !failed.load(); r += step) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        for (int pixel = 0; pixel < 2; ++pixel) {
          uint8_t* at = row.data() + static_cast<size_t>(8) * b + static_cast<size_t>(4) * pixel;
          at[0] = static_cast<uint8_t>(b);
          at[1] = static_cast<uint8_t>(g);
          at[2] = static_cast<uint8_t>(r);
          at[3] = static_cast<uint8_t>(b ^ g ^ pixel);
        }
      }
      avx_report::argb_rows_to_uv_avx2(row.data(), 0, u, v, call_width);
      for (int b = 0; b < 256; ++b) {
        if (u[b] != u_of(b, g, r) || v[b] != v_of(b, g, r)) {
          report_mismatch("weighing", -1, b, g, r, 0, u[b], v[b], u_of(b, g, r), v_of(b, g, r));
          return;
        }
      }
    }
  }
}

template <typename Work>
void on_every_core(unsigned threads, Work work) {
  std::vector<std::thread> running;
  for (unsigned i = 0; i < threads; ++i) {
    running.emplace_back(
        [i, threads, &work] { work(static_cast<int>(i), static_cast<int>(threads)); });
  }
  for (std::thread& thread : running) {
    thread.join();
  }
}

}  // namespace

int main() {
  if (!__builtin_cpu_supports("avx2")) {
    printf("exhaustive kernel check: this processor runs no AVX2 code, nothing checked\n");
    return 0;
  }
  const unsigned threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
  const auto start = std::chrono::steady_clock::now();
  const char* const channel_names[] = {"B", "G", "R"};
  for (int channel = 0; channel < 3 && !failed.load(); ++channel) {
    on_every_core(threads, [channel](int first, int step) {
      check_rounding_of_channel(channel, first, step);
    });
    if (!failed.load()) {
      printf("exhaustive kernel check: rounding of %s exact for all 4294967296 byte combinations\n",
             channel_names[channel]);
    }
  }
  if (!failed.load()) {
    on_every_core(threads, [](int first, int step) { check_weighing(first, step); });
  }
  if (failed.load()) {
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf(
      "exhaustive kernel check: weighing exact for all 16777216 block values (%u threads, %.1f "
      "s)\n",
      threads, seconds);
  return 0;
}
