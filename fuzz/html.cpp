// Random bytes as design HTML, the way agents and pastes bring it in: parsed, imported into
// nodes with their inline CSS, laid out, and written back as HTML and SVG. Besides crashes,
// leaks and hangs it checks that no imported or laid-out number is stored non-finite (every
// later view of the file would fail to read), that HTML written from the nodes imports again, and
// that the reader's count of the nodes a text makes is what the import makes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export.h"
#include "html/export.h"
#include "html/import.h"
#include "html/parse.h"
#include "layout.h"
#include "seed.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

void check_finite(const model::File& file) {
  for (const model::Node& n : file.nodes) {
    const float numbers[] = {n.x,         n.y,           n.w,
                             n.h,         n.style.font_size, n.style.gap,
                             n.style.padding, n.style.stroke_width, n.style.radius,
                             n.style.opacity};
    for (float f : numbers)
      if (!std::isfinite(f)) broken("a node holds a number that is not finite", n.id);
  }
}

model::File file_of(std::vector<model::Node> nodes) {
  model::File file;
  file.id = "F";
  file.pages.push_back(model::Page::make("Page 1", ""));
  for (model::Node& n : nodes)
    if (!n.parent) n.page = file.pages.front().id;
  file.nodes = std::move(nodes);
  file.normalize();
  layout::layout_file(file);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const html::Parsed read = html::parse_at_most(text, SIZE_MAX);
  std::vector<model::Node> made;
  html::to_nodes(read.nodes, html::base_node(model::NodeKind::Artboard, std::nullopt, "Board", ""), made);
  if (made.size() != read.made)
    broken("the reader counts other nodes than the import makes",
           std::to_string(read.made) + " counted, " + std::to_string(made.size()) + " made");
  model::File file = file_of(seed::artboard_with("Board", text, 0, 390, 844));
  check_finite(file);

  const std::string root = file.nodes.front().id;
  (void)export_::node_svg(file, root);
  const std::string written = html::export_(file, root, false, 0);
  // The written HTML imports again, and what it gives lays out to finite numbers too.
  model::File again = file_of(seed::artboard_with("Board", written, 0, 390, 844));
  check_finite(again);
  return 0;
}
