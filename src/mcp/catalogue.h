#pragma once
// The tools agents see: each tool's name, the description an agent reads to decide what to
// call, and the JSON Schema of its arguments. What each tool does lives in mcp/tools.h.
#include <string_view>
#include <vector>

#include "json/value.h"

namespace mcp {

// The number of tools in the catalogue.
inline constexpr size_t kToolCount = 24;

// One tool record: {"description", "inputSchema": {"properties", "required", "type": "object"},
// "name"}. `required` is always written, empty or not.
json::Value tool(std::string_view name, std::string_view description, json::Value properties,
                 const std::vector<std::string_view>& required);

// Every tool record, in catalogue order. Built anew on each call.
json::Array tools();

}  // namespace mcp
