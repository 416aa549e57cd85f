// Reading operations from JSON value trees. The tag is found first; the other members (or the
// elements after the tag) are moved into buffered content, which the kind's field table
// (ops/fields.cpp) reads with the record readers of what it carries.
#include <utility>

#include "json/errors.h"
#include "ops/json.h"

namespace ops {

namespace {

// The tag's value: a string naming one of the kinds.
util::Result<size_t> read_tag(const json::Value& v) {
  const json::String* name = v.as_string();
  if (!name) return util::err(json::invalid_type(json::describe(v), "variant identifier"));
  return read_op_tag(*name);
}

}  // namespace

util::Result<size_t> read_op_tag(std::string_view name) {
  for (size_t i = 0; i < kKindCount; ++i)
    if (kKindNames[i] == name) return i;
  return util::err(json::unknown_variant(name, kKindNames));
}

util::Result<Op> read_op_value(json::Value&& v) {
  std::optional<size_t> tag;
  json::Value content;
  if (json::Object* o = v.as_object()) {
    json::Object rest;
    for (auto& [key, member] : *o) {
      if (key == "op") {
        auto t = read_tag(member);
        if (!t) return std::move(t).take_error();
        tag = *t;
        continue;
      }
      rest.emplace(key, std::move(member));
    }
    if (!tag) return util::err(json::missing_field("op"));
    content = json::Value(std::move(rest));
  } else if (json::Array* a = v.as_array()) {
    if (a->empty()) return util::err(json::missing_field("op"));
    auto t = read_tag((*a)[0]);
    if (!t) return std::move(t).take_error();
    tag = *t;
    json::Array rest;
    rest.reserve(a->size() - 1);
    for (size_t i = 1; i < a->size(); ++i) rest.push_back(std::move((*a)[i]));
    content = json::Value(std::move(rest));
  } else {
    return util::err(json::invalid_type(json::describe(v), "internally tagged enum Op"));
  }
  return read_op_fields_content(*tag, std::move(content));
}

}  // namespace ops
