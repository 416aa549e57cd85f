// Random bytes as the body of a sync request, the way a team server receives them: every
// element of "ops" read as an operation and applied in order to the starter workspace as one
// of its members (validation, rights, repair and layout all run). Besides crashes, leaks and
// hangs it checks that the workspace an operation leaves behind still writes to JSON that reads
// back equal: nothing outside may store a value that a later read refuses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "ops/op.h"
#include "starter_ids.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = json::parse(fuzzing::with_ids(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!body.ok() || !body->is_object()) return 0;
  json::Value& list = (*body)["ops"];
  if (!list.is_array()) return 0;

  model::Workspace ws = fuzzing::starter().workspace;
  const model::Actor actor = model::Actor::member(fuzzing::starter().you);
  bool changed = false;
  for (json::Value& element : *list.as_array()) {
    auto op = ops::read_op_value(element);
    if (!op.ok()) continue;
    changed |= ws.apply(actor, std::move(op).value()).ok();
  }
  if (!changed) return 0;

  const std::string written = json::print(model::write_workspace_value(ws));
  auto again = model::read_workspace_text(written);
  if (!again.ok()) broken("the workspace after the operations does not read", again.error());
  if (!(*again == ws)) broken("the workspace after the operations reads differently", written);
  return 0;
}
