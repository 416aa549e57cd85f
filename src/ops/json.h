#pragma once
// The JSON form of edit operations, the only form in which they travel between programs.
//
// Written: one object, "op" holding the kind's name and each field under its own name; the
// optional fields of update_project as null when absent, create_file's "pages" and "comments"
// always. Read: that object form with the members in any order (other members are ignored),
// or an array whose element 0 is the kind's name and whose further elements are the fields in
// declaration order. Errors are single messages without a position.
#include <cstddef>
#include <string_view>

#include "json/value.h"
#include "ops/op.h"
#include "util/result.h"

namespace ops {

json::Value write_op_value(const Op& op);
// `json::print(write_op_value(op))`, appended, made without building the tree.
void print_op_to(std::string& out, const Op& op);

// Never gives an operation read in part.
util::Result<Op> read_op_value(const json::Value& v);

// The tag of a kind's name, byte for byte; otherwise "unknown variant `x`, expected one of"
// and the 28 names in tag order.
util::Result<size_t> read_op_tag(std::string_view name);

// The fields of the kind with that tag from buffered content: an object of the operation's
// members (its "op" is no field of any kind, so it is passed over as any unknown member is), or
// an array of the elements after the tag.
util::Result<Op> read_op_fields_content(size_t tag, const json::Value& content);

}  // namespace ops
