#pragma once
// Printing JSON values as text. Nothing here throws or fails: a float that JSON cannot hold
// (NaN, an infinity) prints as null, and bytes that are not UTF-8 print as U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace json {

// Compact form: no whitespace at all ({"a":[1,2.5]}).
std::string print(const Value& v);
// Indented form: one member or element per line, two spaces per level, ": " after keys,
// the closing bracket on its own line; empty containers stay "[]" and "{}".
std::string print_pretty(const Value& v);

// The same, appended to `out`.
void print_to(std::string& out, const Value& v);
void print_pretty_to(std::string& out, const Value& v);

// A 64-bit float as the records' JSON writes it: the shortest digits that read back the same
// value, laid out by the decimal point's position p (100.0, 12.5, 0.00001, 1e16, 1.5e-7,
// -0.0). NaN and the infinities give "null".
std::string format_f64(double d);
void append_f64(std::string& out, double d);
// A string between double quotes with JSON escapes: \" \\ \b \t \n \f \r and \u00xx for the
// other control characters; everything else (/, U+007F, non-ASCII) as it is.
void append_quoted(std::string& out, std::string_view s);

// Writes JSON in the order of the calls, for texts whose members keep a fixed order of their
// own (the settings file) instead of the value tree's sorted keys. Commas, line breaks and
// indentation are placed by the writer:
//   json::Writer w(true);
//   w.begin_object();
//   w.key("zoom");  w.value(1.5);
//   w.key("recent"); w.begin_array(); w.value("a"); w.end_array();
//   w.end_object();
//   std::string text = w.take();
// A value tree given to `value` prints with its own keys sorted, in the writer's layout.
class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's key; the member's value follows with `value` or a begin_ call.
  void key(std::string_view k);
  void value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char bracket);

  std::string out_;
  std::vector<uint32_t> counts_;  // members or elements written so far, per open container
  bool pretty_;
  bool after_key_ = false;
};

}  // namespace json
