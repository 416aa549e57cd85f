// Random bytes against the workspace readers and the document readers that operations use.
// Besides crashes, leaks and hangs it checks that:
//   - a workspace that reads from the text reads equal from the value tree;
//   - a workspace that reads is written and read back equal, unless it holds a float that
//     JSON cannot hold (written as null, which no float field takes);
//   - the value tree and the buffered content read a node, a comment and a presence alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

template <class R>
void same_from_tree_and_content(const json::Value& tree, util::Result<R> (*value)(const json::Value&),
                                util::Result<R> (*content)(const json::Value&)) {
  auto v = value(tree);
  auto c = content(tree);
  if (v.ok() && !c.ok()) broken("tree reads, content does not", c.error());
  if (v.ok() && !(*v == *c)) broken("tree and content read differently", json::print(tree));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto from_text = model::read_workspace_text(text);
  auto tree = json::parse(text);
  if (!tree.ok()) {
    if (from_text.ok()) broken("workspace reads from a text that does not parse", tree.error());
    return 0;
  }

  same_from_tree_and_content(*tree, model::read_node_value, model::read_node_content);
  same_from_tree_and_content(*tree, model::read_comment_value, model::read_comment_content);
  same_from_tree_and_content(*tree, model::read_presence_value, model::read_presence_content);

  auto from_value = model::read_workspace_value(*tree);
  if (from_text.ok()) {
    if (!from_value.ok()) broken("text reads, tree does not", from_value.error());
    if (!(*from_text == *from_value)) broken("text and tree read differently", std::string(text));
  }
  if (from_value.ok()) {
    const std::string written = json::print(model::write_workspace_value(*from_value));
    auto again = model::read_workspace_text(written);
    if (!again.ok()) {
      if (again.error().find("invalid type: null, expected f32") == std::string::npos)
        broken("written workspace does not read", again.error());
    } else if (!(*again == *from_value)) {
      broken("written workspace reads differently", written);
    }
  }
  return 0;
}
