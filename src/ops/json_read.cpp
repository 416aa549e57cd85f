// Reading operations from JSON value trees. The tag is found first; the kind's field table
// (ops/fields.cpp) then reads the operation's members (or the elements after the tag) as
// buffered content, with the record readers of what it carries.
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

util::Result<Op> read_op_value(const json::Value& v) {
  if (v.is_object()) {
    const json::Value* op = v.find("op");
    if (!op) return util::err(json::missing_field("op"));
    auto tag = read_tag(*op);
    if (!tag) return std::move(tag).take_error();
    // Read where it stands: the kinds' field tables pass over the "op" member as they pass
    // over any member they do not name.
    return read_op_fields_content(*tag, v);
  }
  if (const json::Array* a = v.as_array()) {
    if (a->empty()) return util::err(json::missing_field("op"));
    auto tag = read_tag((*a)[0]);
    if (!tag) return std::move(tag).take_error();
    return read_op_fields_content(*tag, json::Value(json::Array(a->begin() + 1, a->end())));
  }
  return util::err(json::invalid_type(json::describe(v), "internally tagged enum Op"));
}

}  // namespace ops
