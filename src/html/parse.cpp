#include "html/parse.h"

#include <limits>

#include "util/text.h"

namespace html {
namespace {

// Byte length of the white-space character at s[i], or 0 when there is none.
size_t ws_len(std::string_view s, size_t i) {
  size_t j = i;
  char32_t cp = util::utf8_next(s, j);
  return util::is_white_space(cp) ? j - i : 0;
}

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t l = ws_len(s, i);
    if (l == 0) break;
    i += l;
  }
  return i;
}

// Position of the first white-space character at or after `i`, or the end of `s`.
size_t find_ws(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t j = i;
    char32_t cp = util::utf8_next(s, j);
    if (util::is_white_space(cp)) return i;
    i = j;
  }
  return s.size();
}

std::string_view trim_end(std::string_view s) {
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    char32_t cp = util::utf8_next(s, j);
    if (!util::is_white_space(cp)) end = j;
    i = j;
  }
  return s.substr(0, end);
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = skip_ws(s, 0);
  while (i < s.size()) {
    size_t e = find_ws(s, i);
    out.push_back(s.substr(i, e - i));
    i = skip_ws(s, e);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view rest) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (true) {
    i = skip_ws(rest, i);
    if (i >= rest.size()) break;
    size_t name_start = i;
    while (i < rest.size() && rest[i] != '=' && ws_len(rest, i) == 0) {
      size_t j = i;
      util::utf8_next(rest, j);
      i = j;
    }
    std::string name = util::ascii_lower(rest.substr(name_start, i - name_start));
    i = skip_ws(rest, i);
    std::string value;
    if (i < rest.size() && rest[i] == '=') {
      i = skip_ws(rest, i + 1);
      if (i < rest.size() && (rest[i] == '"' || rest[i] == '\'')) {
        size_t close = rest.find(rest[i], i + 1);
        if (close == std::string_view::npos) close = rest.size();
        value = decode_entities(rest.substr(i + 1, close - i - 1));
        i = close < rest.size() ? close + 1 : close;
      } else {
        size_t e = find_ws(rest, i);
        value = decode_entities(rest.substr(i, e - i));
        i = e;
      }
    }
    if (!name.empty()) out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

bool is_void(std::string_view name) {
  return name == "img" || name == "meta" || name == "link" || name == "input" || name == "br" ||
         name == "hr";
}

bool is_inline_tag(std::string_view tag) {
  return tag == "a" || tag == "b" || tag == "i" || tag == "u" || tag == "em" || tag == "span" ||
         tag == "code" || tag == "small" || tag == "strong";
}

class Reader {
 public:
  explicit Reader(std::string_view t, size_t max_nodes = std::numeric_limits<size_t>::max(),
                  size_t max_held = std::numeric_limits<size_t>::max())
      : t_(t), max_nodes_(max_nodes), max_held_(max_held) {
    stack_.emplace_back();
    stack_[0].tag = "#root";
    // The top level passes on every node made below it.
    tally_.push_back(Tally{Form{}, false, true, true, 0, 0});
  }

  std::vector<HNode> run() {
    read();
    close_down_to(1);
    if (made_ > max_nodes_) over_ = true;
    return std::move(stack_[0].children);
  }

  bool over() const { return over_; }
  bool crowded() const { return crowded_; }
  size_t made() const { return made_; }
  size_t read_bytes() const { return pos_; }

 private:
  // What an open element has shown so far of the nodes it makes, beside stack_.
  struct Tally {
    Form form;
    bool inline_tag = false;
    // It holds a child that is not inline, so it is never a text-only element.
    bool committed = false;
    // Every element above it passes its children's nodes on, so its own node is counted in made_.
    bool reached = false;
    size_t elements = 0;  // its element children
    size_t sum = 0;       // the nodes its closed children make
  };

  // Whether the nodes of an element's children are nodes of the import: a text-only element
  // becomes one text (or a frame with one label) unless it is a flex row of two elements or more.
  static bool passes_on(const Tally& t) { return !t.form.single && (t.committed || (t.form.flex && t.elements >= 2)); }

  void read() {
    const size_t n = t_.size();
    while (pos_ < n) {
      if (made_ > max_nodes_) {
        over_ = true;
        return;
      }
      if (held_ > max_held_) {
        crowded_ = true;
        return;
      }
      if (t_[pos_] != '<') {
        size_t end = t_.find('<', pos_);
        if (end == std::string_view::npos) end = n;
        text_run(pos_, end);
        pos_ = end;
        continue;
      }
      std::string_view at = t_.substr(pos_);
      if (at.starts_with("<!--")) {
        size_t e = t_.find("-->", pos_);
        if (e == std::string_view::npos) return stop();
        pos_ = e + 3;
        continue;
      }
      if (at.starts_with("<!") || at.starts_with("<?")) {
        size_t e = t_.find('>', pos_);
        if (e == std::string_view::npos) return stop();
        pos_ = e + 1;
        continue;
      }
      size_t i = pos_ + 1;
      char quote = 0;
      for (; i < n; ++i) {
        char c = t_[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (i >= n) return stop();
      std::string_view tag = t_.substr(pos_ + 1, i - pos_ - 1);
      pos_ = i + 1;
      if (!tag.empty() && tag[0] == '/') {
        close_tag(util::ascii_lower(util::trim(tag.substr(1))));
        continue;
      }
      std::string_view tail = trim_end(tag);
      bool self_closing = !tail.empty() && tail.back() == '/';
      while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
      std::string_view content = util::trim(tail);
      size_t name_end = find_ws(content, 0);
      HNode el;
      el.tag = util::ascii_lower(content.substr(0, name_end));
      el.attributes = read_attributes(content.substr(name_end));
      if (el.tag == "style" || el.tag == "script") {
        size_t e = t_.find("</" + el.tag, pos_);
        if (e == std::string_view::npos) return stop();
        e = t_.find('>', e);
        if (e == std::string_view::npos) return stop();
        pos_ = e + 1;
        continue;
      }
      if (self_closing || is_void(el.tag) || stack_.size() > kMaxDepth) {
        // An element without children: one node, inline only when it is a line break.
        const bool is_inline = el.tag == "br";
        ++held_;
        stack_.back().children.push_back(std::move(el));
        add_closed(stack_.size() - 1, 1, true, is_inline);
      } else {
        open(std::move(el));
      }
    }
  }

  // What is left unread (an unclosed comment or tag) makes nothing.
  void stop() { pos_ = t_.size(); }

  void open(HNode el) {
    const size_t k = stack_.size() - 1;
    Tally t;
    t.form = form_of(el);
    t.inline_tag = is_inline_tag(el.tag);
    t.reached = tally_[k].reached && passes_on(tally_[k]);
    if (t.reached) ++made_;
    ++held_;
    stack_.push_back(std::move(el));
    tally_.push_back(t);
    const bool was = passes_on(tally_[k]);
    ++tally_[k].elements;
    settle(k, was);
    // An element that is not inline makes its parent a frame of children, whatever follows.
    if (!t.inline_tag) commit(k);
  }

  // Adds the nodes of a closed child (an element or a text run) to the open element `k`.
  void add_closed(size_t k, size_t nodes, bool new_element, bool is_inline) {
    Tally& t = tally_[k];
    const bool was = passes_on(t);
    t.sum += nodes;
    if (new_element) ++t.elements;
    if (t.reached && was) made_ += nodes;
    if (is_inline) {
      settle(k, was);
    } else {
      const bool had = t.committed;
      t.committed = true;
      settle(k, was);
      if (!had && t.inline_tag) commit(k - 1);
    }
  }

  // Element `k` holds a child that is not inline: an inline element that does is not inline
  // either, so its parent learns the same.
  void commit(size_t k) {
    Tally& t = tally_[k];
    if (t.committed) return;
    const bool was = passes_on(t);
    t.committed = true;
    settle(k, was);
    if (t.inline_tag) commit(k - 1);
  }

  // Counts what element `k` passes on from now, when it did not before.
  void settle(size_t k, bool was) {
    if (was || !passes_on(tally_[k]) || !tally_[k].reached) return;
    made_ += tally_[k].sum;
    if (k + 1 < tally_.size()) reach(k + 1);
  }

  // Every element above `k` passes its children on: its node and what it passes on count.
  void reach(size_t k) {
    for (; k < tally_.size(); ++k) {
      Tally& t = tally_[k];
      t.reached = true;
      ++made_;
      if (!passes_on(t)) return;
      made_ += t.sum;
    }
  }

  void close_tag(const std::string& name) {
    for (size_t k = stack_.size() - 1; k >= 1; --k) {
      if (stack_[k].tag == name) {
        close_down_to(k);
        return;
      }
    }
  }

  // Closes every open element at stack index `k` and above.
  void close_down_to(size_t k) {
    while (stack_.size() > k) {
      HNode top = std::move(stack_.back());
      stack_.pop_back();
      const Tally t = tally_.back();
      tally_.pop_back();
      // The nodes the import makes of it, now that all of it is known.
      const bool text_only = !t.committed && !top.children.empty();
      size_t nodes = 1;
      if (passes_on(t)) nodes += t.sum;
      else if (text_only && t.form.box && !t.form.single) nodes = 2;  // a frame and its label
      if (t.reached) made_ -= 1 + (passes_on(t) ? t.sum : 0);
      stack_.back().children.push_back(std::move(top));
      // Counted with the parent's other children; its place among the elements was counted
      // when it opened, and its parent learnt then whether its tag is inline.
      add_closed(stack_.size() - 1, nodes, false, t.inline_tag && text_only);
    }
  }

  void text_run(size_t begin, size_t end) {
    std::string_view run = t_.substr(begin, end - begin);
    auto ws = words(run);
    if (ws.empty()) return;
    std::string joined;
    for (size_t k = 0; k < ws.size(); ++k) {
      if (k) joined += ' ';
      joined += ws[k];
    }
    std::string text = decode_entities(joined);
    HNode& top = stack_.back();
    bool leading = ws.front().data() != run.data();
    bool trailing = ws.back().data() + ws.back().size() != run.data() + run.size();
    if (leading && !top.children.empty()) text.insert(text.begin(), ' ');
    if (trailing && end < t_.size() && t_.substr(end, 2) != "</") text += ' ';
    // A run that is only white space once decoded makes no node of its own.
    const size_t nodes = util::trim(text).empty() ? 0 : 1;
    ++held_;
    HNode node;
    node.tag = "#text";
    node.text = std::move(text);
    top.children.push_back(std::move(node));
    add_closed(stack_.size() - 1, nodes, false, true);
  }

  std::string_view t_;
  std::vector<HNode> stack_;
  std::vector<Tally> tally_;  // beside stack_, one for each open element
  const size_t max_nodes_;
  const size_t max_held_;
  size_t held_ = 0;  // elements and text runs read
  bool crowded_ = false;
  size_t pos_ = 0;
  // The nodes of what has closed, exactly; and for every open element whose ancestors all pass
  // their children on, its own node and, once it passes its children on, the nodes of its closed
  // children. It never counts more than the import builds, and once the text is read it is what
  // the import builds, so a cap on it refuses no text that fits.
  size_t made_ = 0;
  bool over_ = false;
};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (true) {
    size_t k = s.find(from, i);
    if (k == std::string::npos) break;
    out.append(s, i, k - i);
    out += to;
    i = k + from.size();
  }
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

}  // namespace

std::vector<HNode> parse(std::string_view text) { return Reader(text).run(); }

Parsed parse_at_most(std::string_view text, size_t max_nodes, size_t max_held) {
  Reader reader(text, max_nodes, max_held);
  Parsed out;
  out.nodes = reader.run();
  out.made = reader.made();
  out.read = reader.read_bytes();
  out.over = reader.over();
  out.crowded = reader.crowded();
  return out;
}

Declarations parse_css(std::string_view style) {
  Declarations out;
  size_t start = 0;
  while (start <= style.size()) {
    size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    std::string_view piece = style.substr(start, end - start);
    size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      std::string prop = util::ascii_lower(util::trim(piece.substr(0, colon)));
      std::string_view value = util::trim(piece.substr(colon + 1));
      if (!prop.empty()) out.emplace_back(std::move(prop), std::string(value));
    }
    start = end + 1;
  }
  return out;
}

Form form_of(const HNode& element) {
  Form form;
  form.single = element.tag == "hr" || element.tag == "img" || element.tag == "svg";
  const std::string* style = element.attr("style");
  if (!style) return form;
  for (const auto& [k, v] : parse_css(*style)) {
    if (k == "width" || k == "border" || k == "height" || k == "padding" || k == "display" || k == "position" ||
        k == "background" || k == "border-radius" || k == "background-color") {
      form.box = true;
    }
    if (k == "display" && v.find("flex") != std::string::npos) form.flex = true;
  }
  return form;
}

std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&nbsp;", " "},       {"&lt;", "<"},        {"&gt;", ">"},        {"&quot;", "\""},
      {"&#39;", "'"},        {"&apos;", "'"},      {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"},
      {"&copy;", "\u00a9"}, {"&amp;", "&"},
  };
  std::string s(text);
  if (s.find('&') == std::string::npos) return s;
  for (const auto& [from, to] : kEntities) replace_all(s, from, to);
  return s;
}

std::string HNode::inner_text() const {
  std::string out;
  for (const HNode& c : children) {
    if (c.tag == "br") {
      out += '\n';
    } else if (c.tag == "#text") {
      out += c.text;
    } else {
      out += c.inner_text();
    }
  }
  return out;
}

bool HNode::text_only() const {
  if (children.empty()) return false;
  for (const HNode& c : children) {
    bool inline_child = c.tag == "#text" || c.tag == "br" || (is_inline_tag(c.tag) && c.text_only());
    if (!inline_child) return false;
  }
  return true;
}

const std::string* HNode::attr(std::string_view name) const {
  for (const auto& [k, v] : attributes) {
    if (k == name) return &v;
  }
  return nullptr;
}

}  // namespace html
