/*
 * Pins down the exact text the JSON printer produces, from single numbers and strings up to whole
 * documents. Number and string formatting are checked against tables of expected text, and numbers
 * also against the standard library on random input. One mixed tree from `sample()` feeds both the
 * compact and the indented layout, so the two expectations describe the same data. The streaming
 * `Writer` is checked separately, as it keeps the order of its calls where a tree sorts its keys.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "json/print.h"

using json::Array;
using json::Object;
using json::Value;

// The switch to exponent form lies between 1e15 and 1e16 at the top, and between 0.00001 and 1e-6
// at the bottom. A float is widened before printing, so 0.1f shows the digits of the double it
// becomes.
TEST(FormatF64, PositionTable) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {1440.0, "1440.0"},
      {-16.0, "-16.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {2e16, "2e16"},
      {12.5, "12.5"},
      {2.5, "2.5"},
      {-12.5, "-12.5"},
      {1234567890123456.7, "1234567890123456.8"},
      {0.5, "0.5"},
      {0.0625, "0.0625"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {-1.5e-7, "-1.5e-7"},
      {1.5e300, "1.5e300"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.2f), "0.20000000298023224"},
      {static_cast<double>(1.0f / 3.0f), "0.3333333432674408"},
      {static_cast<double>(1e16f), "1.0000000272564224e16"},
      {static_cast<double>(1e-6f), "9.999999974752427e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {NAN, "null"},
      {INFINITY, "null"},
      {-INFINITY, "null"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(json::format_f64(in), out) << out;
}

// Every widened 32-bit float and random 64-bit patterns read back exactly, with as many
// digits as the shortest form has.
TEST(FormatF64, ShortestAndExactOnRandomValues) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 200000; ++k) {
    double d;
    if (k % 2) {
      uint32_t bits = static_cast<uint32_t>(rng());
      float f;
      std::memcpy(&f, &bits, sizeof f);
      d = f;
    } else {
      uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    }
    // Infinities and NaN print as `null`, which leaves no number to read back.
    if (!std::isfinite(d)) continue;
    std::string text = json::format_f64(d);
    double back = std::strtod(text.c_str(), nullptr);
    // Comparing bytes also tells -0.0 from 0.0, which `==` would take as equal.
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    char sci[40];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    size_t shortest = 0;
    // Stopping at `e` keeps the exponent out of the count: 1440 gives `1.44e+03`, so three digits.
    for (const char* c = sci; c < r.ptr && *c != 'e'; ++c) shortest += (*c >= '0' && *c <= '9');
    // Plain layouts add leading or trailing zeros; strip them before comparing.
    std::string mant = text.substr(0, text.find('e'));
    std::string digits;
    for (char c : mant)
      if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    // 1440.0 arrives here as `14400` and ends as `144`. Zero is already empty by now; `npos + 1`
    // wraps to 0 and it stays empty.
    digits.erase(digits.find_last_not_of('0') + 1);
    ASSERT_LE(digits.size(), shortest) << text;
  }
}

TEST(PrintString, Escapes) {
  // Bytes that form no valid UTF-8 are replaced one by one with U+FFFD (EF BF BD): the cut-off `e2
  // 82` gives two, the encoded surrogate `ed a0 80` three. The null byte needs the explicit length
  // 3, as a plain literal would end there.
  const std::pair<std::string, const char*> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"é😀", "\"é😀\""},
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xe2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    json::append_quoted(s, in);
    EXPECT_EQ(s, out);
  }
}

namespace {

Value sample() {
  Value v;
  v["zeta"] = Value(Array{Value(1.5), Value(2.0f), Value(-5), Value(uint64_t{18446744073709551615u})});
  v["é"] = "x";
  v["author_kind"] = "Member";
  v["author"] = Value(nullptr);
  v["empty_list"] = Value(Array{});
  v["empty_map"] = Value(Object{});
  v["nested"]["b"] = true;
  v["nested"]["a"] = false;
  return v;
}

}  // namespace

// `author` precedes `author_kind` as its prefix, and `é` follows `zeta` because its first UTF-8
// byte, 0xC3, is above `z`, 0x7A.
TEST(Print, CompactSortsKeysByByte) {
  EXPECT_EQ(json::print(sample()),
            R"({"author":null,"author_kind":"Member","empty_list":[],"empty_map":{},)"
            R"("nested":{"a":false,"b":true},"zeta":[1.5,2.0,-5,18446744073709551615],"é":"x"})");
  EXPECT_EQ(json::print(Value()), "null");
  EXPECT_EQ(json::print(Value(0.1f)), "0.10000000149011612");
  EXPECT_EQ(json::print(Value(NAN)), "null");
}

// Empty containers stay on one line at any depth shown here, and no newline follows the closing
// brace.
TEST(Print, Indented) {
  EXPECT_EQ(json::print_pretty(sample()),
            "{\n"
            "  \"author\": null,\n"
            "  \"author_kind\": \"Member\",\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"nested\": {\n"
            "    \"a\": false,\n"
            "    \"b\": true\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1.5,\n"
            "    2.0,\n"
            "    -5,\n"
            "    18446744073709551615\n"
            "  ],\n"
            "  \"é\": \"x\"\n"
            "}");
  EXPECT_EQ(json::print_pretty(Value(Array{})), "[]");
  EXPECT_EQ(json::print_pretty(Value("s")), "\"s\"");
}

TEST(Writer, KeepsCallOrder) {
  for (bool pretty : {false, true}) {
    json::Writer w(pretty);
    w.begin_object();
    w.key("zoom");
    w.value(1.5);
    w.key("recent");
    w.begin_array();
    w.value("b");
    w.value("a");
    w.end_array();
    w.key("none");
    w.begin_array();
    w.end_array();
    w.key("tree");
    Value t;
    t["y"] = 1;
    t["x"] = Value(Object{});
    // A tree handed over whole still prints its own keys sorted, `x` before `y`, inside the
    // writer's call order.
    w.value(t);
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
    if (!pretty) {
      EXPECT_EQ(w.take(), R"({"zoom":1.5,"recent":["b","a"],"none":[],"tree":{"x":{},"y":1},"empty":{}})");
    } else {
      EXPECT_EQ(w.take(),
                "{\n"
                "  \"zoom\": 1.5,\n"
                "  \"recent\": [\n"
                "    \"b\",\n"
                "    \"a\"\n"
                "  ],\n"
                "  \"none\": [],\n"
                "  \"tree\": {\n"
                "    \"x\": {},\n"
                "    \"y\": 1\n"
                "  },\n"
                "  \"empty\": {}\n"
                "}");
    }
  }
}
