/*
 * Pins down how numbers are read from text and written back, and how the clock helpers count.
 * Reading has a strict form that answers bad or out-of-range input with an empty optional, and a
 * lenient one that also takes infinities, NaN and exponents too large or too small. Writing is
 * checked against fixed tables and by reading the text back with the C library. The clock is
 * tested within a scope that fixes the time, so exact values can be expected.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/clock.h"
#include "util/number.h"

TEST(ParseDecimal, Table) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"5", 5.0},        {"-1.25", -1.25}, {"+2", 2.0},         {".5", 0.5},    {"5.", 5.0},
      {"1e3", 1000.0},   {"1E-2", 0.01},   {"2.5e+1", 25.0},    {"", std::nullopt},
      {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"1.2.3", std::nullopt},
      {" 1", std::nullopt}, {"1px", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e400", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::parse_decimal(in), out) << in;
}

TEST(ParseFloat, AcceptsInfinityNanAndOverflow) {
  EXPECT_EQ(util::parse_float("inf"), INFINITY);
  EXPECT_EQ(util::parse_float("-Infinity"), -INFINITY);
  // NaN is unequal even to itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(*util::parse_float("NaN")));
  EXPECT_EQ(util::parse_float("1e400"), INFINITY);
  EXPECT_EQ(util::parse_float("1e-400"), 0.0);
  EXPECT_EQ(util::parse_float("infx"), std::nullopt);
}

TEST(F32Text, ShortestWithoutExponent) {
  const std::pair<float, const char*> cases[] = {
      {100.0f, "100"}, {0.5f, "0.5"}, {-16.0f, "-16"}, {1.3f, "1.3"}, {0.0f, "0"},
      {20.8f, "20.8"}, {0.1f, "0.1"}, {1e-7f, "0.0000001"}, {1e10f, "10000000000"},
      {16777216.0f, "16777216"}, {1e20f, "100000000000000000000"}, {-1.5e-10f, "-0.00000000015"},
      {3.4028235e38f, "340282350000000000000000000000000000000"}, {-0.0f, "-0"}, {NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::f32_text(in), out) << out;
}

// Whole numbers take a shorter way than the others: both read back as the same float, and
// appending keeps what the text held.
TEST(F32Text, ReadsBackAcrossTheRange) {
  uint32_t bits = 0x9e3779b9u;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned overflow wraps modulo 2^32, so the fixed seed gives the same bit patterns on every
    // run.
    bits = bits * 1664525u + 1013904223u;
    float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) continue;
    // Even rounds become whole numbers below 30 million in size, on both sides of 2^24 = 16777216,
    // past which a float no longer holds every integer.
    if (i % 2 == 0) v = std::trunc(std::fmod(v, 3.0e7f));
    const std::string text = util::f32_text(v);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    // Odd rounds get here too: a float of 2^23 or more has no bits left for a fraction.
    if (v == std::trunc(v)) {
      EXPECT_EQ(text.find('.'), std::string::npos) << text;
    }
  }
  std::string out = "w=";
  util::append_f32(out, 16777215.0f);
  out += ',';
  util::append_f32(out, -12.5f);
  EXPECT_EQ(out, "w=16777215,-12.5");
}

TEST(FixedText, RoundsToNearest) {
  EXPECT_EQ(util::fixed_text(0.5, 3), "0.500");
  EXPECT_EQ(util::fixed_text(31.4, 2), "31.40");
  EXPECT_EQ(util::fixed_text(static_cast<double>(128.0f / 255.0f), 3), "0.502");
  EXPECT_EQ(util::fixed_text(2.675, 2), "2.67");  // 2.675 is stored just below the tie
}

TEST(Clock, FixedClockAndCheckedArithmetic) {
  {
    util::ScopedClock clock(1700000000);
    EXPECT_EQ(util::now(), 1700000000);
    // 1700000000 s plus 1500 ms is 1700000001.5 s: now() drops the half second, now_ms() keeps it.
    util::advance_clock_ms(1500);
    EXPECT_EQ(util::now(), 1700000001);
    EXPECT_EQ(util::now_ms(), 1700000001500);
  }
  EXPECT_GT(util::now(), 1700000000);
  // A result outside the int64 range comes back empty; a negative one such as 5 - 7 is an ordinary
  // value.
  EXPECT_EQ(util::checked_sub(INT64_MIN, 1), std::nullopt);
  EXPECT_EQ(util::checked_sub(5, 7), -2);
  EXPECT_EQ(util::checked_add(INT64_MAX, 1), std::nullopt);
}
