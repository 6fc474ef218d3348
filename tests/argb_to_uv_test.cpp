// The AVX2 kernel against known colours, hand-computed blocks and the exact
// reference, at every width, stride and alignment that matters.
#include "avx_report/convert/argb_to_uv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "uv_reference.h"

namespace {

using namespace avx_report;

// Checked without the project's own detection, so a fault there cannot hide
// a kernel test.
#define REQUIRE_AVX2()                                                     \
  do {                                                                     \
    if (!__builtin_cpu_supports("avx2")) {                                 \
      GTEST_SKIP() << "this processor (or its OS) does not run AVX2 code"; \
    }                                                                      \
  } while (0)

struct pixel {
  uint8_t b, g, r, a;
};

// Two rows of width pixels, stored one after another.
std::vector<uint8_t> uniform_rows(pixel colour, int width) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * 8);
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i] = colour.b;
    rows[i + 1] = colour.g;
    rows[i + 2] = colour.r;
    rows[i + 3] = colour.a;
  }
  return rows;
}

std::vector<uint8_t> black_rows(int width) { return uniform_rows({0, 0, 0, 0}, width); }

struct uv_rows {
  std::vector<uint8_t> u, v;
};

uv_rows convert(const std::vector<uint8_t>& rows, int width) {
  uv_rows out{std::vector<uint8_t>(width / 2), std::vector<uint8_t>(width / 2)};
  argb_rows_to_uv_avx2(rows.data(), width * 4, out.u.data(), out.v.data(), width);
  return out;
}

struct colour_case {
  const char* name;
  pixel colour;
  int u, v;
};

void PrintTo(const colour_case& entry, std::ostream* out) { *out << entry.name; }

const colour_case colour_cases[] = {
    {"Black", {0, 0, 0, 0}, 128, 128},       {"White", {255, 255, 255, 255}, 128, 128},
    {"Red", {0, 0, 255, 255}, 90, 239},      {"Green", {0, 255, 0, 255}, 54, 34},
    {"Blue", {255, 0, 0, 255}, 239, 110},    {"Yellow", {0, 255, 255, 255}, 16, 145},
    {"Cyan", {255, 255, 0, 255}, 165, 16},   {"Magenta", {255, 0, 255, 255}, 201, 221},
    {"AlphaOnly", {0, 0, 0, 255}, 128, 128},
};

class UniformColour : public ::testing::TestWithParam<colour_case> {};

TEST_P(UniformColour, GivesItsChromaEverywhere) {
  REQUIRE_AVX2();
  const uv_rows out = convert(uniform_rows(GetParam().colour, 64), 64);
  EXPECT_EQ(out.u, std::vector<uint8_t>(32, static_cast<uint8_t>(GetParam().u)));
  EXPECT_EQ(out.v, std::vector<uint8_t>(32, static_cast<uint8_t>(GetParam().v)));
}

INSTANTIATE_TEST_SUITE_P(Colours, UniformColour, ::testing::ValuesIn(colour_cases),
                         [](const ::testing::TestParamInfo<colour_case>& info) {
                           return std::string(info.param.name);
                         });

// Sets one byte of pixel x in row y (0 or 1) of a two-row buffer.
void set_channel(std::vector<uint8_t>& rows, int width, int y, int x, int channel, uint8_t value) {
  rows[static_cast<size_t>(y) * width * 4 + static_cast<size_t>(x) * 4 + channel] = value;
}

TEST(ArgbRowsToUv, OneBlueOfOneRoundsVDownToMinusOne) {
  REQUIRE_AVX2();
  std::vector<uint8_t> rows = black_rows(32);
  set_channel(rows, 32, 0, 0, 0, 1);
  const uv_rows out = convert(rows, 32);
  // Block B = 1: U = (112 >> 8) + 128, V = (-18 >> 8) + 128, and -18 >> 8 is -1.
  EXPECT_EQ(out.u[0], 128);
  EXPECT_EQ(out.v[0], 127);
}

TEST(ArgbRowsToUv, OneBlueOf255InAnyPixelOfTheBlockRoundsTwice) {
  REQUIRE_AVX2();
  // (255 + 0 + 1) >> 1 = 128, then (128 + 0 + 1) >> 1 = 64, not the mean 63.75.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      std::vector<uint8_t> rows = black_rows(32);
      set_channel(rows, 32, y, x, 0, 255);
      const uv_rows out = convert(rows, 32);
      EXPECT_EQ(out.u[0], 156) << "pixel " << x << " of row " << y;
      EXPECT_EQ(out.v[0], 123) << "pixel " << x << " of row " << y;
    }
  }
}

TEST(ArgbRowsToUv, MixedBlock) {
  REQUIRE_AVX2();
  std::vector<uint8_t> rows = black_rows(32);
  const uint8_t values[2][2][3] = {{{10, 20, 30}, {11, 21, 31}}, {{12, 22, 32}, {13, 23, 33}}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        set_channel(rows, 32, y, x, channel, values[y][x][channel]);
      }
    }
  }
  const uv_rows out = convert(rows, 32);
  EXPECT_EQ(out.u[0], 122);
  EXPECT_EQ(out.v[0], 133);
}

TEST(ArgbRowsToUv, RedBlockChangesOnlyItsOwnSamples) {
  REQUIRE_AVX2();
  std::vector<uint8_t> rows = black_rows(32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 2; x < 4; ++x) {
      set_channel(rows, 32, y, x, 2, 255);
    }
  }
  const uv_rows out = convert(rows, 32);
  std::vector<uint8_t> expected_u(16, 128);
  std::vector<uint8_t> expected_v(16, 128);
  expected_u[1] = 90;
  expected_v[1] = 239;
  EXPECT_EQ(out.u, expected_u);
  EXPECT_EQ(out.v, expected_v);
}

// Every block of a step lands in its own place: blocks 0..15 of a group each
// get a distinct colour, so a wrong lane order cannot go unnoticed.
TEST(ArgbRowsToUv, EveryBlockOfAStepKeepsItsPlace) {
  REQUIRE_AVX2();
  std::vector<uint8_t> rows = black_rows(64);
  for (int block = 0; block < 32; ++block) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 2 * block; x < 2 * block + 2; ++x) {
        set_channel(rows, 64, y, x, 0, static_cast<uint8_t>(block * 8));
        set_channel(rows, 64, y, x, 2, static_cast<uint8_t>(255 - block * 8));
      }
    }
  }
  const uv_rows out = convert(rows, 64);
  uv_rows expected{std::vector<uint8_t>(32), std::vector<uint8_t>(32)};
  argb_rows_to_uv_reference(rows.data(), 64 * 4, expected.u.data(), expected.v.data(), 64);
  EXPECT_EQ(out.u, expected.u);
  EXPECT_EQ(out.v, expected.v);
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& value : bytes) {
    value = static_cast<uint8_t>(byte(generator));
  }
  return bytes;
}

// Runs kernel and reference on the same rows: source exactly as large as
// the two rows need, each output with guard bytes on both sides.
void expect_matches_reference(const uint8_t* argb_rows, int row_stride, int width,
                              size_t out_offset) {
  constexpr size_t guard = 32;
  constexpr uint8_t guard_value = 0xa5;
  const size_t samples = static_cast<size_t>(width) / 2;
  std::vector<uint8_t> u(guard + out_offset + samples + guard, guard_value);
  std::vector<uint8_t> v(u.size(), guard_value);
  argb_rows_to_uv_avx2(argb_rows, row_stride, u.data() + guard + out_offset,
                       v.data() + guard + out_offset, width);

  std::vector<uint8_t> expected_u(samples);
  std::vector<uint8_t> expected_v(samples);
  argb_rows_to_uv_reference(argb_rows, row_stride, expected_u.data(), expected_v.data(), width);

  for (size_t i = 0; i < u.size(); ++i) {
    const bool inside = i >= guard + out_offset && i < guard + out_offset + samples;
    const uint8_t want_u = inside ? expected_u[i - guard - out_offset] : guard_value;
    const uint8_t want_v = inside ? expected_v[i - guard - out_offset] : guard_value;
    if (u[i] != want_u || v[i] != want_v) {
      ADD_FAILURE() << "width " << width << ", stride " << row_stride << ", output offset "
                    << out_offset << ": byte " << i << " (" << (inside ? "sample" : "guard")
                    << ") is U " << int(u[i]) << " V " << int(v[i]) << ", expected U "
                    << int(want_u) << " V " << int(want_v);
      return;
    }
  }
}

TEST(ArgbRowsToUv, MatchesTheReferenceOnRandomRowsAtEveryWidth) {
  REQUIRE_AVX2();
  for (int width : {32, 64, 96, 1920, 7680}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      // new[] of exactly the two rows, so the sanitizer build sees any over-read.
      const size_t bytes = static_cast<size_t>(width) * 8;
      const std::vector<uint8_t> random = random_bytes(bytes, seed * 7919 + width);
      std::unique_ptr<uint8_t[]> rows(new uint8_t[bytes]);
      std::memcpy(rows.get(), random.data(), bytes);
      expect_matches_reference(rows.get(), width * 4, width, 0);
    }
  }
}

TEST(ArgbRowsToUv, ExtremeRowsSaturateNothing) {
  REQUIRE_AVX2();
  // Each byte 0 or 255 at random: the largest partial sums the weights allow.
  std::vector<uint8_t> rows = random_bytes(size_t{1920} * 8, 42);
  for (uint8_t& value : rows) {
    value = (value & 1) ? 255 : 0;
  }
  expect_matches_reference(rows.data(), 1920 * 4, 1920, 0);
}

TEST(ArgbRowsToUv, HonoursStridesLargerThanTheRowAndNegative) {
  REQUIRE_AVX2();
  const int width = 96;
  const int row_bytes = width * 4;
  for (int gap : {4, 100, 4096}) {
    const std::vector<uint8_t> rows = random_bytes(2 * static_cast<size_t>(row_bytes) + gap, gap);
    expect_matches_reference(rows.data(), row_bytes + gap, width, 0);
  }
  // Row 1 stored before row 0, as in a bottom-up image.
  const std::vector<uint8_t> rows = random_bytes(2 * static_cast<size_t>(row_bytes), 99);
  expect_matches_reference(rows.data() + row_bytes, -row_bytes, width, 0);
  // And a negative stride really reads row 1 from below row 0.
  std::vector<uint8_t> split(static_cast<size_t>(2 * row_bytes), 0);
  for (int i = 0; i < row_bytes; i += 4) {
    split[i + 2] = 255;  // red in the row stored first, which is row 1 here
  }
  uv_rows out{std::vector<uint8_t>(width / 2), std::vector<uint8_t>(width / 2)};
  argb_rows_to_uv_avx2(split.data() + row_bytes, -row_bytes, out.u.data(), out.v.data(), width);
  // Block R = (0 + 255 + 1) >> 1 = 128 twice: U = (-38*128 >> 8) + 128 = 109.
  EXPECT_EQ(out.u, std::vector<uint8_t>(width / 2, 109));
  EXPECT_EQ(out.v, std::vector<uint8_t>(width / 2, 184));
}

TEST(ArgbRowsToUv, NeedsNoAlignment) {
  REQUIRE_AVX2();
  const int width = 64;
  const size_t row_bytes = size_t{width} * 4;
  const std::vector<uint8_t> random = random_bytes(2 * row_bytes + 64, 5);
  for (size_t misalignment = 0; misalignment < 32; ++misalignment) {
    // The source block sits misalignment bytes past a 64-byte boundary.
    alignas(64) static uint8_t source[2 * 64 * 4 + 64];
    std::memcpy(source + misalignment, random.data(), 2 * row_bytes);
    expect_matches_reference(source + misalignment, static_cast<int>(row_bytes), width,
                             misalignment);
  }
}

}  // namespace
