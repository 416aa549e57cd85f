#include "hub/file_texts.h"

#include <bit>
#include <functional>

#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "web/views.h"

namespace hub {

namespace {

// A digest of everything a node's text shows: a run of nodes is printed again only when its
// digest changed. Numbers go in by their bits, since 0 and -0 are printed apart; two different
// runs share a digest by chance once in about 2^64.
class Digest {
 public:
  // Each value is folded in with one full 64×64→128-bit multiply whose halves are mixed back
  // together: every bit of the value and of what came before reaches every bit of the result.
  // Digesting every node of a large file after each change happens under the hub's lock, so
  // one multiply per value matters.
  void add(uint64_t v) {
    const unsigned __int128 r = static_cast<unsigned __int128>(h_ ^ kA) * (v ^ kB);
    h_ = static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  }
  void add(std::string_view s) {
    add(uint64_t{s.size()});
    add(uint64_t{std::hash<std::string_view>{}(s)});
  }
  void add(const std::optional<std::string>& s) {
    add(uint64_t{s.has_value()});
    if (s) add(std::string_view(*s));
  }
  // Two numbers in one step.
  void add(float a, float b) { add(uint64_t{std::bit_cast<uint32_t>(a)} << 32 | std::bit_cast<uint32_t>(b)); }
  uint64_t value() const { return h_; }

 private:
  static constexpr uint64_t kA = 0xa0761d6478bd642fULL;
  static constexpr uint64_t kB = 0xe7037ed1a0b428dbULL;
  uint64_t h_ = 0;
};

// A new field of a node or its style must join `add_node` below.
static_assert(sizeof(model::Style) == 152 && sizeof(model::Node) == 408,
              "a node's fields changed: make add_node take every field the node's text shows");

void add_node(Digest& d, const model::Node& n) {
  d.add(std::string_view(n.id));
  d.add(n.parent);
  d.add(uint64_t{static_cast<uint64_t>(n.kind)});
  d.add(uint64_t{n.visible} | uint64_t{n.locked} << 1);
  d.add(n.x, n.y);
  d.add(n.w, n.h);
  d.add(std::string_view(n.text));
  const model::Style& s = n.style;
  d.add(s.font_size, s.gap);
  d.add(s.padding, s.stroke_width);
  d.add(s.radius, s.opacity);
  d.add(uint64_t{s.font_weight} | uint64_t{static_cast<uint8_t>(s.text_align)} << 16 |
        uint64_t{static_cast<uint8_t>(s.layout)} << 24 | uint64_t{static_cast<uint8_t>(s.align_items)} << 32 |
        uint64_t{s.fill_width} << 40 | uint64_t{s.hug_width} << 41 | uint64_t{s.hug_height} << 42 |
        uint64_t{s.absolute} << 43);
  d.add(s.fill);
  d.add(s.stroke);
  d.add(std::string_view(s.color));
  d.add(std::string_view(n.name));
  d.add(std::string_view(n.tag));
  d.add(std::string_view(n.updated_by));
  d.add(std::string_view(n.page));
}

// A new field of a file must join `shell_of` below.
static_assert(sizeof(model::File) == 584, "a file's fields changed: make shell_of copy every field but the nodes");

// The file with every field but its nodes.
model::File shell_of(const model::File& f) {
  model::File s;
  s.id = f.id;
  s.project_id = f.project_id;
  s.name = f.name;
  s.created_by = f.created_by;
  s.pages = f.pages;
  s.comments = f.comments;
  s.shared_with = f.shared_with;
  s.links = f.links;
  s.version = f.version;
  s.updated = f.updated;
  s.archived = f.archived;
  s.kind = f.kind;
  s.editors = f.editors;
  return s;
}

// The text before the node list's elements (with `head`) or after them, from the file printed
// without nodes.
std::string around_nodes(const model::File& shell, bool head) {
  std::string all = model::print_file(shell);
  // Quotes inside texts are escaped, so the unescaped key can only be the file's own.
  static constexpr std::string_view kKey = "\"nodes\":[";
  const size_t at = all.find(kKey);
  const size_t cut = at == std::string::npos ? all.size() : at + kKey.size();
  return head ? all.substr(0, cut) : all.substr(cut);
}

}  // namespace

FileTexts::Entry& FileTexts::entry(const model::File& file) {
  auto it = entries_.find(file.id);
  if (it == entries_.end()) it = entries_.emplace(file.id, Entry{}).first;
  Entry& e = it->second;
  if (!e.fresh || e.version != file.version) {
    e.version = file.version;
    e.fresh = true;
    e.json.clear();
    e.data = {};
  }
  return e;
}

void FileTexts::json(const model::File& file, std::vector<PieceRef>& out) {
  Entry& e = entry(file);
  if (e.json.empty()) {
    // The file's other fields are few beside its nodes: each side prints them for itself.
    auto shell = std::make_shared<const model::File>(shell_of(file));
    auto side = [&shell](bool head) {
      return std::make_shared<const Piece>([shell, head] { return around_nodes(*shell, head); });
    };
    const std::vector<model::Node>& nodes = file.nodes;
    const size_t count = (nodes.size() + kRun - 1) / kRun;
    std::vector<Run> runs(count);
    for (size_t k = 0; k < count; ++k) {
      const auto first = nodes.begin() + static_cast<std::ptrdiff_t>(k * kRun);
      const auto last = nodes.begin() + static_cast<std::ptrdiff_t>(std::min(nodes.size(), (k + 1) * kRun));
      Digest d;
      d.add(uint64_t{static_cast<uint64_t>(last - first)});
      for (auto n = first; n != last; ++n) add_node(d, *n);
      runs[k].digest = d.value();
      if (k < e.runs.size() && e.runs[k].digest == runs[k].digest) {
        runs[k].text = e.runs[k].text;
        continue;
      }
      auto copy = std::make_shared<const std::vector<model::Node>>(first, last);
      runs[k].text = std::make_shared<const Piece>([copy, comma = k > 0] {
        std::string text;
        for (size_t i = 0; i < copy->size(); ++i) {
          if (comma || i > 0) text.push_back(',');
          model::node_record().print_to(text, (*copy)[i]);
        }
        return text;
      });
    }
    e.runs = std::move(runs);
    e.json.reserve(count + 2);
    e.json.push_back(side(true));
    for (const Run& r : e.runs) e.json.push_back(r.text);
    e.json.push_back(side(false));
  }
  out.insert(out.end(), e.json.begin(), e.json.end());
}

PieceRef FileTexts::data(const model::File& file, std::optional<model::Role> role) {
  const bool comment = role && *role != model::Role::Viewer;
  const bool edit = role == model::Role::Owner || role == model::Role::Editor;
  PieceRef& kept = entry(file).data[edit ? 2 : comment ? 1 : 0];
  if (!kept) {
    kept = std::make_shared<const Piece>([copy = std::make_shared<const model::File>(file), role] {
      return json::print(web::file_data(*copy, role));
    });
  }
  return kept;
}

void FileTexts::changed(const model::Workspace& workspace, const std::string* file_id) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (file_id && it->first != *file_id) {
      ++it;
    } else if (!workspace.file(it->first)) {
      it = entries_.erase(it);
    } else {
      it->second.fresh = false;
      ++it;
    }
  }
}

}  // namespace hub
