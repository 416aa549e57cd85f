// The layout compared, on random well-formed files, with a plain transcription of its rules:
// nodes found by searching the list, every child laid out as often as the rules say. The
// library's index, its skipping of settled measurements and its guards must not change any
// result on such files, neither on a first layout nor on a file laid out before.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fonts.h"
#include "layout.h"
#include "model/records.h"

namespace {

using model::Node;

// Works straight on the file's nodes and looks each one up by id every time. It has no guard
// against repeated ids or parent cycles, so it needs files like those of random_file, with unique
// ids and no cycles.
class Reference {
 public:
  explicit Reference(model::File& file) : nodes_(file.nodes) {}

  // Collects the root ids first, then lays out each root with its own width as the one on offer.
  // Hidden roots are included.
  void layout_file() {
    std::vector<std::string> roots;
    for (const Node& n : nodes_) {
      if (!n.parent) roots.push_back(n.id);
    }
    for (const std::string& id : roots) layout_node(id, 0, find(id)->w);
  }

 private:
  // The pointer stays good during a layout because nodes are changed in place, never added or
  // removed.
  Node* find(const std::string& id) {
    for (Node& n : nodes_) {
      if (n.id == id) return &n;
    }
    return nullptr;
  }

  // Keeps list order, which is the flow order, and drops hidden children. Absolute ones stay in,
  // so each kind of layout has to pass over them itself.
  std::vector<std::string> children(const std::string& id) {
    std::vector<std::string> out;
    for (const Node& n : nodes_) {
      if (n.parent == id && n.visible) out.push_back(n.id);
    }
    return out;
  }

  // If a is not a number the comparison is false and b is returned, so the argument order matters.
  // Equal values also give b, which decides between 0 and -0.
  static float max(float a, float b) { return a > b ? a : b; }

  // Lays out the children before the node's own size is final and writes that size last. A node's
  // position is set by its parent, so a root never moves.
  void layout_node(const std::string& id, uint32_t depth, float avail) {
    if (depth > 64) return;
    Node* node = find(id);
    if (!node) return;
    const model::Style s = node->style;
    float W = (node->parent && s.fill_width) ? max(avail, 1) : node->w;
    float H = node->h;
    const float pad = s.padding, gap = s.gap, pad2 = pad + pad;
    const std::vector<std::string> kids = children(id);
    if (node->kind == model::NodeKind::Text) {
      if (s.hug_width && !s.fill_width) {
        W = max(std::ceil(fonts::text_width(node->text, s.font_weight, s.font_size)), 4);
      }
      if (H <= 0 || s.hug_height) {
        const size_t n = fonts::wrap_lines(node->text, max(W, 4), s.font_weight, s.font_size).size();
        // Counts at least one line, so an empty text at size 16 is ceil(20.8) = 21 high.
        H = std::ceil(s.font_size * static_cast<float>(n > 1 ? n : 1) * 1.3f);
      }
    } else if (s.layout == model::Layout::Free) {
      if (!kids.empty()) {
        const float inner = max(W - pad2, 1);
        // A hugging frame gets its width from its children afterwards, so it offers each one its
        // own width and not an inner width that is about to change.
        for (const auto& c : kids) layout_node(c, depth + 1, s.hug_width ? find(c)->w : inner);
      }
      if (s.hug_width || s.hug_height) {
        float right = 0, bottom = 0;
        for (const auto& c : kids) {
          right = max(right, find(c)->x + find(c)->w);
          bottom = max(bottom, find(c)->y + find(c)->h);
        }
        if (s.hug_width) W = pad + right;
        if (s.hug_height) H = pad + bottom;
      }
    } else if (s.layout == model::Layout::Row) {
      std::vector<std::string> flow;
      size_t f = 0;
      for (const auto& c : kids) {
        if (find(c)->style.absolute) continue;
        flow.push_back(c);
        if (find(c)->style.fill_width) ++f;
      }
      const size_t n = flow.size();
      // Gaps count for the whole flow, fill children included. Their number is guarded for an
      // empty flow, where n - 1 would wrap around.
      float fixed = static_cast<float>(n > 0 ? n - 1 : 0) * gap + pad2;
      for (const auto& c : flow) {
        if (find(c)->style.fill_width) continue;
        // Children that do not fill go first, because the share depends on their final, rounded
        // widths.
        layout_node(c, depth + 1, find(c)->w);
        fixed = fixed + find(c)->w;
      }
      const float share = f > 0 ? max((W - fixed) / static_cast<float>(f), 20) : 0;
      float cursor = pad, cross = 0;
      for (const auto& c : flow) {
        if (find(c)->style.fill_width) layout_node(c, depth + 1, share);
        find(c)->x = cursor;
        cross = max(cross, find(c)->h);
        // The grouping of these sums is part of the rule: another order can round differently, and
        // the results are compared bit by bit.
        cursor = cursor + (find(c)->w + gap);
      }
      for (const auto& c : kids) {
        // Absolute children are offered the width from before any hugging, with no padding taken
        // off.
        if (find(c)->style.absolute) layout_node(c, depth + 1, W);
      }
      bool align = true;
      if (s.hug_width && !s.fill_width) {
        if (n == 0) {
          W = pad2;
          if (s.hug_height) H = pad2;
          align = false;
        } else {
          // Takes back the gap added after the last child. With padding 10, gap 8 and widths 50
          // and 30 the cursor ends at 106, so the width is 106 - 8 + 10 = 108.
          cursor = cursor - gap;
          if (s.hug_height) H = cross + pad2;
          W = cursor + pad;
        }
      } else if (s.hug_height) {
        H = cross + pad2;
      }
      if (align && n > 0) {
        // Uses the height after hugging, so children align within the row's new height.
        const float inner = H - pad2;
        for (const auto& c : flow) {
          Node* k = find(c);
          if (s.align_items == model::Align::Start) k->y = pad;
          if (s.align_items == model::Align::Center) k->y = (inner - k->h) * 0.5f + pad;
          if (s.align_items == model::Align::End) k->y = (pad + inner) - k->h;
        }
      }
    } else {
      // A first pass offers 0 so that fill children shrink to 1 and do not set the width. Absolute
      // children do count towards the widest here.
      if (s.hug_width && !s.fill_width) {
        float widest = 0;
        for (const auto& c : kids) {
          layout_node(c, depth + 1, 0);
          widest = max(widest, find(c)->w);
        }
        W = widest + pad2;
      }
      bool placed = false;
      float cursor = pad;
      if (!kids.empty()) {
        const float inner = max(W - pad2, 1);
        for (const auto& c : kids) {
          // Lays out each child again, now with the real inner width. An absolute child is sized
          // by this too, but then skipped, so it takes no place in the column.
          layout_node(c, depth + 1, inner);
          Node* k = find(c);
          if (k->style.absolute) continue;
          if (s.align_items == model::Align::Start) k->x = pad;
          if (s.align_items == model::Align::Center) k->x = (inner - k->w) * 0.5f + pad;
          if (s.align_items == model::Align::End) k->x = (pad + inner) - k->w;
          k->y = cursor;
          cursor = (k->h + gap) + cursor;
          placed = true;
        }
      }
      if (s.hug_height) H = placed ? pad + (cursor - gap) : pad2;
    }
    node = find(id);
    // The minimum is applied before rounding, and std::round takes halves away from zero, so 10.5
    // becomes 11. The parent reads these rounded values.
    node->w = std::round(max(W, 1));
    node->h = std::round(max(H, 1));
  }

  std::vector<Node>& nodes_;
};

// Builds 2 to 41 nodes from the generator alone. Every draw shifts the ones after it, so adding or
// moving one changes the file behind each seed.
model::File random_file(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto chance = [&](int percent) { return pick(100) < percent; };
  auto length = [&]() {
    // Zero, fractions and a negative value reach the minimum sizes and the rounding. The pick
    // below has to match the number of entries.
    static const float values[] = {0, 1, 4.5f, 10, 10.5f, 20, 33.25f, 50, 120, 200.5f, -3};
    return values[pick(11)];
  };
  static const char* texts[] = {"", "A", "Hello world", "a b  c ", "Sign in\nor register",
                                "\u265A \u2A00 wide words here", "x"};
  model::File file;
  const int count = 2 + pick(40);
  std::vector<int> depth_of;
  for (int i = 0; i < count; ++i) {
    Node n;
    n.id = "n" + std::to_string(i);
    int depth = 0;
    if (i > 0 && !chance(10)) {
      // A parent among the frames before this node, so the file is a forest.
      const int p = pick(i);
      // A text or a frame already at depth 7 is refused as a parent, and the node then becomes a
      // root. The low depth also bounds the work: two layouts per level make at most 2^7 = 128 for
      // one node.
      if (file.nodes[static_cast<size_t>(p)].kind != model::NodeKind::Text && depth_of[p] < 7) {
        n.parent = file.nodes[static_cast<size_t>(p)].id;
        depth = depth_of[p] + 1;
      }
    }
    // Indexed by order of creation, so it matches the list only until the shuffle; parents are
    // kept by id and survive it.
    depth_of.push_back(depth);
    n.kind = chance(30) ? model::NodeKind::Text : model::NodeKind::Frame;
    n.text = n.kind == model::NodeKind::Text ? texts[pick(7)] : "";
    n.x = length(), n.y = length(), n.w = length(), n.h = length();
    n.visible = !chance(10);
    model::Style& s = n.style;
    s.layout = static_cast<model::Layout>(pick(3));
    s.align_items = static_cast<model::Align>(pick(3));
    s.gap = chance(50) ? 0 : length();
    s.padding = chance(40) ? 0 : length();
    s.fill_width = chance(25);
    s.hug_width = chance(45);
    s.hug_height = chance(45);
    s.absolute = chance(10);
    s.font_size = chance(50) ? 16.0f : 13.5f;
    s.font_weight = static_cast<uint16_t>(chance(50) ? 400 : 700);
    file.nodes.push_back(std::move(n));
  }
  // Siblings in a shuffled list order, parents not always first.
  std::shuffle(file.nodes.begin(), file.nodes.end(), rng);
  return file;
}

void expect_same(const model::File& got, const model::File& want, int seed, int round) {
  ASSERT_EQ(got.nodes.size(), want.nodes.size());
  for (size_t i = 0; i < got.nodes.size(); ++i) {
    const Node& g = got.nodes[i];
    const Node& w = want.nodes[i];
    const float gv[] = {g.x, g.y, g.w, g.h}, wv[] = {w.x, w.y, w.w, w.h};
    for (int k = 0; k < 4; ++k) {
      // Comparing bits also tells 0 from -0, which an ordinary float comparison treats as equal.
      EXPECT_EQ(std::bit_cast<uint32_t>(gv[k]), std::bit_cast<uint32_t>(wv[k]))
          << "seed " << seed << " round " << round << " node " << g.id << " field " << k << ": "
          << gv[k] << " vs " << wv[k];
    }
  }
}

TEST(LayoutReference, RandomFilesMatchTheRules) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    model::File mine = random_file(rng);
    model::File theirs = mine;
    // Refers to theirs and edits it in place, so each round starts from what the last one left,
    // just as it does for mine.
    Reference ref(theirs);
    // Three rounds: a first layout, then layouts of files already laid out.
    for (int round = 0; round < 3; ++round) {
      layout::layout_file(mine);
      ref.layout_file();
      expect_same(mine, theirs, seed, round);
      // Stops at the first differing file, since later rounds would only repeat the difference.
      // The check is needed because an ASSERT inside expect_same leaves only that function.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
