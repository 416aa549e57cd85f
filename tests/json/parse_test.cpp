#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "json/reader.h"

using json::Array;
using json::Object;
using json::Value;

TEST(Value, EqualityTellsNumberKindsApart) {
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value::i64(1));
  EXPECT_EQ(Value(uint64_t{1}), Value(1));
  EXPECT_EQ(Value(-1), Value::i64(-1));
  Value a, b;
  a["k"] = Value(Array{Value(1), Value("x")});
  b["k"] = Value(Array{Value(1), Value("x")});
  EXPECT_EQ(a, b);
  (*b["k"].as_array())[0] = Value(1.0);
  EXPECT_NE(a, b);
}

TEST(Parse, ValueKinds) {
  const std::pair<const char*, Value> cases[] = {
      {"null", Value()},
      {" true ", Value(true)},
      {"false", Value(false)},
      {"0", Value(0)},
      {"1", Value(1)},
      {"18446744073709551615", Value(uint64_t{18446744073709551615u})},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(-1)},
      {"-9223372036854775808", Value::i64(INT64_MIN)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"-0", Value(-0.0)},
      {"1.0", Value(1.0)},
      {"1e3", Value(1000.0)},
      {"-2.5E-1", Value(-0.25)},
      {"1e-400", Value(0.0)},
      {R"("a\"\\\/\b\f\n\r\t")", Value("a\"\\/\b\f\n\r\t")},
      {R"("\u00e9\u20AC\ud83d\ude00")", Value("é€😀")},
      {"\"é😀\"", Value("é😀")},
      {"[]", Value(Array{})},
      {"{}", Value(Object{})},
      {"[1, [2], {\"a\": null}]",
       Value(Array{Value(1), Value(Array{Value(2)}), Value(Object{{"a", Value()}})})},
  };
  for (const auto& [text, expected] : cases) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    EXPECT_EQ(*v, expected) << text;
  }
  auto neg_zero = json::parse("-0");
  EXPECT_TRUE(std::signbit(*neg_zero->as_f64()));
}

// Every number reads as the correctly rounded double of its digits (strtod's), on both sides
// of the shortcut taken for short ones: 15 and 16 significant digits, powers of ten up to 22
// and beyond, and the halfway cases that a second rounding would get wrong.
TEST(Parse, NumbersRoundCorrectly) {
  const char* cases[] = {
      "0.1", "0.3", "4.35", "12.5", "0.9", "1e16", "1e22", "1e23", "-1e-22", "1e-23", "0.00001",
      "123456789012345.0", "123456789012345.6", "1234567890123456.7", "9007199254740993.0",
      "9007199254740993e0", "999999999999999e22", "999999999999999e-22", "0.30000000000000004",
      "1.7976931348623157e308", "2.2250738585072014e-308", "5e-324", "-0.0", "0e-500", "0.000e99",
      "3.4028235677973366e38", "1.00000005960464477539", "16777217.0", "2.5e-1", "0.1e1",
      "100000000000000000000000", "1.5e300"};
  for (const char* text : cases) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    ASSERT_TRUE(v->as_f64()) << text;
    const double expected = std::strtod(text, nullptr);
    EXPECT_EQ(std::memcmp(v->as_f64(), &expected, sizeof expected), 0)
        << text << ": " << *v->as_f64() << " beside " << expected;
  }
}

// Strings are read many bytes at a time: an escape, a byte beyond ASCII, a control character
// or the closing quote at any place of a long run is still found where it stands.
TEST(Parse, LongStringsFindEveryByteThatEndsARun) {
  for (size_t at = 0; at < 40; ++at) {
    const std::string before(at, 'a');
    auto escaped = json::parse("\"" + before + "\\n" + before + "\"");
    ASSERT_TRUE(escaped.ok()) << at << ": " << escaped.error();
    EXPECT_EQ(*escaped->as_string(), before + "\n" + before);
    auto wide = json::parse("\"" + before + "é" + before + "\"");
    ASSERT_TRUE(wide.ok()) << at;
    EXPECT_EQ(*wide->as_string(), before + "é" + before);
    auto control = json::parse("\"" + before + "\t" + before + "\"");
    ASSERT_FALSE(control.ok());
    EXPECT_EQ(control.error(), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                   std::to_string(at + 2));
    auto key = json::parse("{\"" + before + "\":1,\"" + before + "\\u0041\":2}");
    ASSERT_TRUE(key.ok()) << at << ": " << key.error();
    EXPECT_EQ(key->find(before + "A") ? *key->find(before + "A")->as_u64() : 0u, 2u);
  }
}

TEST(Parse, LaterRepeatedKeyWins) {
  auto v = json::parse(R"({"a":1,"b":2,"a":{"x":3}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::print(*v), R"({"a":{"x":3},"b":2})");
}

// Objects come out sorted by byte with each key once, however the text ordered or repeated
// them: the later of a repeated key stays.
TEST(Parse, MembersSortedOnceEachWhateverTheTextsOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
      {R"({"c":3,"b":2,"a":1})", R"({"a":1,"b":2,"c":3})"},
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"z":0,"a":1,"z":2,"a":3,"m":4,"z":5})", R"({"a":3,"m":4,"z":5})"},
      {R"({"a":[1],"a":{"x":1,"x":2},"b":null})", R"({"a":{"x":2},"b":null})"},
      {R"({"a":{"y":1,"x":2},"b":[{"d":1,"c":2}]})", R"({"a":{"x":2,"y":1},"b":[{"c":2,"d":1}]})"},
      {R"({"\u0062":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"é":1,"z":2,"":3,"Z":4,"ab":5,"a":6})", R"({"":3,"Z":4,"a":6,"ab":5,"z":2,"é":1})"},
  };
  for (const auto& [text, printed] : cases) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    EXPECT_EQ(json::print(*v), printed) << text;
  }
}

// An object answers as a map of its keys would, in byte order, after inserts in any order.
TEST(Value, ObjectEditsKeepKeysSortedAndSingle) {
  Object o{{"m", Value(1)}, {"c", Value(2)}, {"m", Value(3)}};  // of a repeated key the first stays
  EXPECT_EQ(json::print(Value(o)), R"({"c":2,"m":1})");
  o["x"] = Value(4);
  o["a"] = Value(5);
  EXPECT_FALSE(o.emplace("a", Value(6)).second);
  EXPECT_FALSE(o.try_emplace(std::string("c"), Value(7)).second);
  EXPECT_TRUE(o.try_emplace("d", Value(8)).second);
  EXPECT_FALSE(o.insert_or_assign("m", Value(9)).second);
  EXPECT_TRUE(o.insert({"b", Value(10)}).second);
  EXPECT_FALSE(o.insert({"b", Value(11)}).second);
  EXPECT_EQ(json::print(Value(o)), R"({"a":5,"b":10,"c":2,"d":8,"m":9,"x":4})");
  EXPECT_EQ(o.erase("c"), 1u);
  EXPECT_EQ(o.erase("c"), 0u);
  o.erase(o.find("a"));
  EXPECT_EQ(json::print(Value(o)), R"({"b":10,"d":8,"m":9,"x":4})");
  EXPECT_EQ(o.count("d"), 1u);
  EXPECT_FALSE(o.contains("a"));
  EXPECT_EQ(o.at("x"), Value(4));
  EXPECT_THROW(o.at("zz"), std::out_of_range);
  EXPECT_TRUE(o["n"].is_null());
  EXPECT_EQ(o.size(), 5u);

  // Many keys in falling order end up rising, each once.
  Value big;
  for (int i = 999; i >= 0; --i) big[std::to_string(i)] = Value(i);
  for (int i = 0; i < 1000; i += 2) big[std::to_string(i)] = Value(-i);
  const Object& b = *big.as_object();
  ASSERT_EQ(b.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end(), [](const auto& x, const auto& y) { return x.first < y.first; }));
  EXPECT_EQ(*big.find("998"), Value(-998));
  EXPECT_EQ(*big.find("999"), Value(999));
}

// A tree read from a text keeps its contents in one arena its root owns. Whatever is done with
// it, as with any tree, must neither reach freed memory nor leak (the sanitized build checks
// both).
TEST(Value, AParsedTreeEditsMovesAndCopiesAsAnyOther) {
  const std::string text =
      R"({"list":[1,"a text longer than thirteen bytes",{"deep":["x","another long text, in a list"]}],)"
      R"("name":"thirteen byte","short":"fourteen bytes","zero":0})";
  auto parse = [&] { return json::parse(text).value(); };

  {  // A part moved or copied out outlives the tree.
    Value moved, copied;
    {
      Value root = parse();
      moved = std::move((*root.as_object())["list"]);
      copied = *root.find("short");
      EXPECT_EQ(json::print(*root.find("list")), json::print(moved)) << "a part moved out is copied";
    }
    EXPECT_EQ(json::print(moved),
              R"([1,"a text longer than thirteen bytes",{"deep":["x","another long text, in a list"]}])");
    EXPECT_EQ(*copied.as_string(), "fourteen bytes");
  }
  {  // Whole trees move and copy, in and out of a growing vector.
    std::vector<Value> trees;
    for (int i = 0; i < 40; ++i) trees.push_back(parse());
    Value copy = trees[7];
    trees.clear();
    EXPECT_EQ(json::print(copy), json::print(parse()));
  }
  {  // Edits at every depth, then the tree freed with its own and the arena's blocks.
    Value root = parse();
    Object& o = *root.as_object();
    Array& list = *o["list"].as_array();
    list[1] = "replaced by a text that is also longer than thirteen bytes";
    (*list[2].as_object())["deep"].push_back(Value("one more long text at the deep end"));
    list.insert(list.begin(), Value("first"));
    o.erase("zero");
    o["added"] = Value(Array{Value("a long text in an added list"), Value(2)});
    EXPECT_EQ(json::print(root),
              R"({"added":["a long text in an added list",2],"list":["first",1,)"
              R"("replaced by a text that is also longer than thirteen bytes",)"
              R"({"deep":["x","another long text, in a list","one more long text at the deep end"]}],)"
              R"("name":"thirteen byte","short":"fourteen bytes"})");
    // A part moved over its own root.
    root = std::move(o["list"]);
    EXPECT_EQ(root.as_array()->size(), 4u);
    EXPECT_EQ(*(*root.as_array())[2].as_string(), "replaced by a text that is also longer than thirteen bytes");
  }
  {  // A text that fails half way leaves nothing behind, in a tree or in a value read alone.
    const std::string cut = R"({"a":["a text longer than thirteen bytes",{"b":"another long text here"},)";
    EXPECT_FALSE(json::parse(cut).ok());
    EXPECT_FALSE(json::parse_fields(R"({"a":"a text longer than thirteen bytes","b":[1,)").ok());
    Value kept = Value("kept as it was, a long text");
    json::TextReader r(cut);
    EXPECT_FALSE(r.value(kept).ok());
    EXPECT_EQ(*kept.as_string(), "kept as it was, a long text");
  }
}

// A tree read from a large text leaves its memory, once freed, to the next tree read: a program
// that reads such a text now and then (the sync client, every second) takes pages it was given
// already, rather than asking the system for fresh ones each time.
TEST(Value, ATreeReadAfterAnotherWasFreedTakesItsMemory) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i) text += ',';
    text += R"({"id":"an id long enough to stand apart )" + std::to_string(i) + R"(","list":[1,2.5,"x"],"x":1.5})";
  }
  text += ']';
  // Where the blocks of a tree's lists and objects stand, read without changing the tree.
  const auto blocks = [](const Value& root) {
    std::vector<uintptr_t> out;
    std::vector<const Value*> todo{&root};
    while (!todo.empty()) {
      const Value* v = todo.back();
      todo.pop_back();
      if (const Array* a = v->as_array(); a && !a->empty()) {
        out.push_back(reinterpret_cast<uintptr_t>(a->data()));
        for (const Value& e : *a) todo.push_back(&e);
      } else if (const Object* o = v->as_object(); o && !o->empty()) {
        out.push_back(reinterpret_cast<uintptr_t>(o->data()));
        for (const auto& m : *o) todo.push_back(&m.second);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<uintptr_t> before;
  {
    const Value tree = json::parse(text).value();
    before = blocks(tree);
  }
  const Value again = json::parse(text).value();
  const std::vector<uintptr_t> after = blocks(again);
  ASSERT_EQ(after.size(), before.size());
  // A block stands in the memory of the tree before when one of that tree's blocks lies near it.
  constexpr uintptr_t kNear = 64 << 10;
  size_t reused = 0;
  for (uintptr_t b : after) {
    auto it = std::lower_bound(before.begin(), before.end(), b > kNear ? b - kNear : 0);
    if (it != before.end() && *it <= b + kNear) ++reused;
  }
  EXPECT_GE(reused, after.size() * 9 / 10) << "of " << after.size() << " blocks";
}

TEST(Parse, ErrorsWithPositions) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,\n  x]", "expected value at line 2 column 3"},
      {"{\n\"a\":\n\n  ]", "expected value at line 4 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"+1", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe9t\xe9\"", "invalid unicode code point at line 1 column 2"},
      {"NaN", "expected value at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) {
    auto v = json::parse(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error(), message) << text;
  }
}

namespace {

std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nested_objects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(levels, '}');
  return s;
}

}  // namespace

TEST(Parse, NestingBudget) {
  EXPECT_TRUE(json::parse(nested_arrays(127)).ok());
  EXPECT_TRUE(json::parse(nested_objects(127)).ok());
  EXPECT_EQ(json::parse(nested_arrays(128)).error(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(json::parse(nested_objects(128)).error(), "recursion limit exceeded at line 1 column 636");
  // Levels are given back: many siblings at depth 127 are fine.
  std::string wide = "[" + nested_arrays(126) + "," + nested_arrays(126) + "]";
  EXPECT_TRUE(json::parse(wide).ok());
}

TEST(Parse, HugeOpenBracketBodyFailsAtOnce) {
  std::string body(8 << 20, '[');
  // The error's place says where the reading stopped: at the budget, not at the body's end.
  auto v = json::parse(body);
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(Parse, PrintRoundTrip) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,1e16,0.00001,"x\n\u0001"],"b":{"c":null,"d":true},"e":18446744073709551615})",
      R"([[],{},[[]],{"":""}])",
      R"(-0.0)",
  };
  for (const char* t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v.ok()) << t;
    EXPECT_EQ(json::print(*v), t);
    auto again = json::parse(json::print_pretty(*v));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *v);
  }
}

namespace {

// A bound on the values a parse builds: a text of more fails before it costs more.
TEST(Parse, ValueBudget) {
  EXPECT_TRUE(json::parse("[0,0,0]", 4));
  auto over = json::parse("[0,0,0,0]", 4);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too many values at line 1 column 8");
  EXPECT_FALSE(json::parse(R"({"a":{"b":[1]}})", 3));
  EXPECT_TRUE(json::parse(R"({"a":{"b":[1]}})", 4));
  // Unbounded as before.
  std::string many = "[0";
  for (int i = 0; i < 100000; ++i) many += ",0";
  EXPECT_TRUE(json::parse(many + "]"));
}

// Only the plain members of an object are built; nested values are read past.
TEST(Parse, PlainFields) {
  auto fields = json::parse_fields(R"({"b":"2","a":1,"nested":{"x":[1,2]},"list":[0,0],"n":null,"t":true,"b":"3"})");
  ASSERT_TRUE(fields) << fields.error();
  const json::Object want = {{"a", json::Value(1)}, {"b", json::Value("3")}, {"n", json::Value()}, {"t", json::Value(true)}};
  EXPECT_EQ(*fields, want);
  // A later array or object drops an earlier plain value of the same key.
  auto dropped = json::parse_fields(R"({"a":"1","a":[1]})");
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty());
  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad bad[] = {
      {"[0,0]", "invalid type: sequence, expected a map at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected a map at line 1 column 3"},
      {R"({"a":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
  };
  for (const Bad& b : bad) {
    auto r = json::parse_fields(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error(), b.error) << b.text;
  }
}

}  // namespace
