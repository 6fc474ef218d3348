// The AVX2 kernel against known colours, hand-computed blocks and the exact
// reference, at every width, stride and alignment that matters.
#include "avx_report/convert/argb_to_uv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "convert/argb_to_uv_formula.h"
#include "guarded_memory.h"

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

// Where the kernel's rows and samples lie. Source and outputs each sit in
// memory with an inaccessible page on each side, placed against the page
// after them (and, when aligned, in a second run against the page before
// them), so that reading or writing one byte outside faults. A misaligned
// buffer begins misalignment bytes past a 32-byte boundary and is followed by
// fewer than 32 spare bytes before the page.
struct layout_case {
  const char* name;
  int width;
  int gap;         // bytes between the end of one row and the start of the next
  bool bottom_up;  // row 1 stored before row 0: a negative stride
  int misalignment;
};

void PrintTo(const layout_case& entry, std::ostream* out) { *out << entry.name; }

std::vector<layout_case> layout_cases() {
  std::vector<layout_case> cases = {
      {"Width32", 32, 0, false, 0},         {"Width64", 64, 0, false, 0},
      {"Width96", 96, 0, false, 0},         {"Width128", 128, 0, false, 0},
      {"Width160", 160, 0, false, 0},       {"Width1920", 1920, 0, false, 0},
      {"Width7680", 7680, 0, false, 0},     {"Gap4", 96, 4, false, 0},
      {"Gap100", 160, 100, false, 0},       {"Gap4096", 96, 4096, false, 0},
      {"BottomUp", 96, 0, true, 0},         {"BottomUpGap100", 1920, 100, true, 0},
      {"BottomUpWidth32", 32, 36, true, 0},
  };
  static const char* const misaligned_names[] = {
      "Misaligned1",  "Misaligned2",  "Misaligned3",  "Misaligned4",  "Misaligned5",
      "Misaligned6",  "Misaligned7",  "Misaligned8",  "Misaligned9",  "Misaligned10",
      "Misaligned11", "Misaligned12", "Misaligned13", "Misaligned14", "Misaligned15",
      "Misaligned16", "Misaligned17", "Misaligned18", "Misaligned19", "Misaligned20",
      "Misaligned21", "Misaligned22", "Misaligned23", "Misaligned24", "Misaligned25",
      "Misaligned26", "Misaligned27", "Misaligned28", "Misaligned29", "Misaligned30",
      "Misaligned31"};
  for (int misalignment = 1; misalignment < 32; ++misalignment) {
    cases.push_back({misaligned_names[misalignment - 1], 96, 0, false, misalignment});
  }
  return cases;
}

// bytes of guarded memory whose start is misalignment bytes past a 32-byte
// boundary, as close to the page after it as that allows.
struct placed_buffer {
  placed_buffer(size_t bytes, int misalignment, bool against_end)
      : memory(bytes + slack(bytes, misalignment, against_end), against_end) {}
  static size_t slack(size_t bytes, int misalignment, bool against_end) {
    return against_end ? (64 - (bytes + static_cast<size_t>(misalignment)) % 32) % 32 : 0;
  }
  uint8_t* data() const { return memory.data(); }
  guarded_memory memory;
};

class KernelLayouts : public ::testing::TestWithParam<layout_case> {};

TEST_P(KernelLayouts, MatchTheReferenceAndTouchNothingOutside) {
  REQUIRE_AVX2();
  const layout_case& layout = GetParam();
  const size_t row_bytes = static_cast<size_t>(layout.width) * 4;
  const size_t distance = row_bytes + static_cast<size_t>(layout.gap);
  const size_t source_bytes = distance + row_bytes;
  const size_t samples = static_cast<size_t>(layout.width) / 2;
  const std::vector<uint8_t> content =
      random_bytes(source_bytes, static_cast<uint32_t>(layout.width * 31 + layout.gap));
  for (const bool against_end : {true, false}) {
    if (!against_end && layout.misalignment != 0) {
      continue;  // against the page before, a buffer starts page-aligned
    }
    SCOPED_TRACE(against_end ? "against the page after" : "against the page before");
    const placed_buffer source(source_bytes, layout.misalignment, against_end);
    const placed_buffer u(samples, layout.misalignment, against_end);
    const placed_buffer v(samples, layout.misalignment, against_end);
    ASSERT_NE(source.data(), nullptr);
    ASSERT_NE(u.data(), nullptr);
    ASSERT_NE(v.data(), nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(source.data()) % 32,
              static_cast<uintptr_t>(layout.misalignment));
    std::memcpy(source.data(), content.data(), source_bytes);
    const uint8_t* row0 = layout.bottom_up ? source.data() + distance : source.data();
    const int stride = layout.bottom_up ? -static_cast<int>(distance) : static_cast<int>(distance);

    argb_rows_to_uv_avx2(row0, stride, u.data(), v.data(), layout.width);
    std::vector<uint8_t> expected_u(samples);
    std::vector<uint8_t> expected_v(samples);
    argb_rows_to_uv_reference(row0, stride, expected_u.data(), expected_v.data(), layout.width);
    EXPECT_EQ(std::vector<uint8_t>(u.data(), u.data() + samples), expected_u);
    EXPECT_EQ(std::vector<uint8_t>(v.data(), v.data() + samples), expected_v);
  }
}

INSTANTIATE_TEST_SUITE_P(WidthsStridesAlignments, KernelLayouts,
                         ::testing::ValuesIn(layout_cases()),
                         [](const ::testing::TestParamInfo<layout_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(ArgbRowsToUv, MatchesTheReferenceOnRandomRowsAtEveryWidth) {
  REQUIRE_AVX2();
  for (int width : {32, 64, 96, 128, 1920, 7680}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      const std::vector<uint8_t> rows =
          random_bytes(static_cast<size_t>(width) * 8, seed * 7919 + width);
      const uv_rows out = convert(rows, width);
      uv_rows expected{std::vector<uint8_t>(width / 2), std::vector<uint8_t>(width / 2)};
      argb_rows_to_uv_reference(rows.data(), width * 4, expected.u.data(), expected.v.data(),
                                width);
      EXPECT_EQ(out.u, expected.u) << "width " << width << ", seed " << seed;
      EXPECT_EQ(out.v, expected.v) << "width " << width << ", seed " << seed;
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
  const uv_rows out = convert(rows, 1920);
  uv_rows expected{std::vector<uint8_t>(960), std::vector<uint8_t>(960)};
  argb_rows_to_uv_reference(rows.data(), 1920 * 4, expected.u.data(), expected.v.data(), 1920);
  EXPECT_EQ(out.u, expected.u);
  EXPECT_EQ(out.v, expected.v);
}

TEST(ArgbRowsToUv, ANegativeStrideReadsRowOneFromBelowRowZero) {
  REQUIRE_AVX2();
  const int width = 96;
  const int row_bytes = width * 4;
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

}  // namespace
