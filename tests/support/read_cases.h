#pragma once
// Shared by the record-reader tests: one input read through every source a record has, and
// tables of (input, expected error per source).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "json/reader.h"
#include "json/value.h"
#include "util/result.h"

namespace read_cases {

// The named readers of one record; `content` is null for a record that no operation carries.
// A record read only as a whole text (the workspace) gives `document` instead of `text`.
template <class R>
struct Readers {
  util::Result<R> (*text)(json::TextReader&) = nullptr;
  util::Result<R> (*value)(const json::Value&) = nullptr;
  util::Result<R> (*content)(const json::Value&) = nullptr;
  util::Result<R> (*document)(std::string_view) = nullptr;
};

// The tree of a text that must parse.
inline json::Value tree(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << v.error();
  return v.ok() ? std::move(v).value() : json::Value();
}

// A text-source error without its position, which must be there.
inline std::string strip_position(const std::string& e) {
  auto at = e.rfind(" at line ");
  if (at == std::string::npos) return "NO POSITION: " + e;
  return e.substr(0, at);
}

// Reads `input` as one whole text with the text reader.
template <class R>
util::Result<R> read_text_document(const Readers<R>& rd, std::string_view input) {
  if (rd.document) return rd.document(input);
  json::TextReader r(input);
  auto out = rd.text(r);
  if (!out) return out;
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return out;
}

struct Outcome {
  std::string text, value, content;  // "" = read without error
};

template <class R>
Outcome read_all(const Readers<R>& rd, std::string_view input) {
  Outcome o;
  if (auto t = read_text_document(rd, input); !t) o.text = strip_position(t.error());
  auto tree = json::parse(input);
  if (!tree) {
    o.value = o.content = "NOT PARSED: " + tree.error();
    return o;
  }
  if (auto v = rd.value(*tree); !v) o.value = v.error();
  if (rd.content) {
    if (auto c = rd.content(*tree); !c) o.content = c.error();
  }
  EXPECT_EQ(o.value.find(" at line "), std::string::npos) << o.value;
  EXPECT_EQ(o.content.find(" at line "), std::string::npos) << o.content;
  return o;
}

struct Case {
  std::string input;
  const char* text;               // "" = reads
  const char* value = nullptr;    // nullptr: as the text source
  const char* content = nullptr;  // nullptr: as the value tree
};

template <class R>
void run(const Readers<R>& rd, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Outcome o = read_all(rd, c.input);
    const char* value = c.value ? c.value : c.text;
    const char* content = c.content ? c.content : value;
    EXPECT_EQ(o.text, c.text) << "text: " << c.input;
    EXPECT_EQ(o.value, value) << "value: " << c.input;
    if (rd.content) {
      EXPECT_EQ(o.content, content) << "content: " << c.input;
    }
  }
}

// `input` reads as `expected` from every source.
template <class R>
void expect_reads(const Readers<R>& rd, std::string_view input, const R& expected) {
  auto t = read_text_document(rd, input);
  ASSERT_TRUE(t.ok()) << t.error() << "\n" << input;
  EXPECT_EQ(*t, expected) << "text: " << input;
  auto tree = json::parse(input);
  ASSERT_TRUE(tree.ok()) << tree.error();
  auto v = rd.value(*tree);
  ASSERT_TRUE(v.ok()) << v.error() << "\n" << input;
  EXPECT_EQ(*v, expected) << "value: " << input;
  if (rd.content) {
    auto c = rd.content(*tree);
    ASSERT_TRUE(c.ok()) << c.error() << "\n" << input;
    EXPECT_EQ(*c, expected) << "content: " << input;
  }
}

// What the writer makes of `record` reads back equal from every source, compact and indented.
template <class R, class Write>
void expect_round_trip(const Readers<R>& rd, Write write, const R& record) {
  const json::Value written = write(record);
  expect_reads(rd, json::print(written), record);
  auto t = read_text_document(rd, json::print_pretty(written));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t, record);
}

// The object text of `base` without the members `drop` and those that `add` replaces, followed
// by the members `add` given as raw JSON (so faults stand last in document order).
inline std::string with(const json::Value& base, const std::vector<std::pair<std::string, std::string>>& add,
                        const std::vector<std::string>& drop = {}) {
  std::string out = "{";
  for (const auto& [k, v] : *base.as_object()) {
    bool dropped = false;
    for (const auto& d : drop) dropped = dropped || d == k;
    for (const auto& a : add) dropped = dropped || a.first == k;
    if (dropped) continue;
    if (out.size() > 1) out += ',';
    json::append_quoted(out, k);
    out += ':';
    out += json::print(v);
  }
  for (const auto& [k, raw] : add) {
    if (out.size() > 1) out += ',';
    json::append_quoted(out, k);
    out += ':';
    out += raw;
  }
  return out + "}";
}
inline std::string without(const json::Value& base, const std::vector<std::string>& drop) {
  return with(base, {}, drop);
}

}  // namespace read_cases
