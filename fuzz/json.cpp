// Random bytes against the JSON text reader, the tree parser and printer, and the record
// engine. Besides crashes, leaks and hangs it checks that the ways of reading one text agree:
//   - the parser accepts exactly what skipping a value accepts, with the same error;
//   - a parsed tree prints, compact and indented, to texts that parse back to the same tree;
//   - a record that reads from the text reads equal from the tree and the buffered content.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "json/reader.h"
#include "json/record.h"

namespace {

enum class Shade : uint8_t { Light, Dark, Dim };
constexpr std::array<std::string_view, 3> kShadeNames{"Light", "Dark", "Dim"};
constexpr json::Enum<Shade> kShade{kShadeNames};

struct Item {
  std::string name;
  int64_t at = 0;
  bool operator==(const Item&) const = default;
};

const json::Record<Item>& item_record() {
  static const json::Record<Item> r{"Item", {
      json::field("name", &Item::name),
      json::field("at", &Item::at).or_default(),
  }};
  return r;
}

struct Toy {
  std::string id;
  std::optional<std::string> parent;
  bool visible = true;
  float x = 0;
  uint16_t weight = 0;
  uint64_t rev = 0;
  std::vector<Item> items;
  Shade shade = Shade::Light;
  std::optional<std::pair<float, float>> cursor;
  std::map<std::string, std::string> tags;
  double ratio = 0;
  bool operator==(const Toy&) const = default;
};

const json::Record<Toy>& toy_record() {
  static const json::Record<Toy> r{"Toy", {
      json::field("id", &Toy::id).or_default(),
      json::field("parent", &Toy::parent),
      json::field("visible", &Toy::visible).or_default(true),
      json::field("x", &Toy::x).or_default(),
      json::field("weight", &Toy::weight).or_default(),
      json::field("rev", &Toy::rev).or_default(),
      json::field("items", &Toy::items, json::as::list(item_record())).or_default(),
      json::field("shade", &Toy::shade, kShade).or_default(),
      json::field("cursor", &Toy::cursor).or_default(),
      json::field("tags", &Toy::tags).or_default(),
      json::field("ratio", &Toy::ratio).or_default(),
  }};
  return r;
}

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto tree = json::parse(text);
  json::TextReader skipper(text);
  util::Status skipped = skipper.skip_value();
  if (skipped) skipped = skipper.finish();
  if (tree.ok() != skipped.ok()) broken("parse and skip disagree", tree.ok() ? skipped.error() : tree.error());
  if (!tree.ok() && tree.error() != skipped.error()) broken("parse and skip differ", tree.error() + " / " + skipped.error());

  if (tree.ok()) {
    for (const std::string& printed : {json::print(*tree), json::print_pretty(*tree)}) {
      auto again = json::parse(printed);
      if (!again.ok()) broken("printed text does not parse", again.error());
      if (!(*again == *tree)) broken("printed text parses to another tree", printed);
    }
  }

  auto from_text = json::read_document(toy_record(), text);
  if (tree.ok()) {
    json::Value copy = *tree;
    auto from_value = json::read_value(toy_record(), std::move(*tree));
    auto from_content = json::read_content(toy_record(), std::move(copy));
    if (from_text.ok() && !from_value.ok()) broken("text reads, tree does not", from_value.error());
    if (from_text.ok() && !(*from_text == *from_value)) broken("text and tree read differently", std::string(text));
    if (from_value.ok() && !from_content.ok()) broken("tree reads, content does not", from_content.error());
    if (from_value.ok() && !(*from_value == *from_content)) broken("tree and content read differently", std::string(text));
  } else if (from_text.ok()) {
    broken("record reads from a text that does not parse", tree.error());
  }

  json::TextReader list_reader(text);
  (void)json::read_text(json::as::list(kShade), list_reader);
  return 0;
}
