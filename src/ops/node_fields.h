#pragma once
// A node's fields by name, so that an upsert_nodes can say which of them its sender changed
// ("fields") and applying it sets only those on the node as it stands: two people who change
// different fields of one node within one sync both keep their change. The names are the
// node's JSON keys, and "style." with the key of a style member: "x", "parent", "style.fill".
// A node's id is what names it, and who put it in is the apply's to say: neither is a field.
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "ops/op.h"

namespace ops {

// Every field name, in the order of the node's JSON form.
const std::vector<std::string_view>& node_field_names();

// The names of the fields in which `a` and `b` differ, in the order of `node_field_names`.
std::vector<std::string> changed_fields(const model::Node& a, const model::Node& b);

// Sets on `onto` the named fields of `from`. False, with `onto` unchanged, when a name is not
// a field: the caller then takes `from` whole, as the sender has it.
bool set_fields(model::Node& onto, const model::Node& from, const std::vector<std::string>& names);

// The upsert of `nodes` by a sender who saw the file as `seen`: each node that `seen` holds
// names the fields in which it differs from there (perhaps none); new nodes go in whole.
UpsertNodes upsert_changes(const model::File& seen, std::vector<model::Node> nodes);

}  // namespace ops
