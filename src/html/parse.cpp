/*
 * Reads HTML in one forward pass, keeping the open elements on a stack whose entry 0 is an
 * artificial root. A start tag pushes an element or, when it can have no content, attaches it to
 * the top one; an end tag pops elements and moves each into the children of the one below, so an
 * element reaches its parent only when it is closed. At the end run closes what is left and hands
 * out the root's children. Entities are decoded only after the markup is split, so a decoded '<'
 * never starts a tag.
 */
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

// "a=1 b c='x y'" gives a with "1", b with an empty value and c with "x y". Names become lower
// case, as HNode::attr expects.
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
    // A stray "=x" has no name and is dropped, but i has moved past it, so the loop cannot stall.
    if (!name.empty()) out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

bool is_void(std::string_view name) {
  return name == "img" || name == "meta" || name == "link" || name == "input" || name == "br" ||
         name == "hr";
}

class Reader {
 public:
  explicit Reader(std::string_view t, size_t max_nodes = std::numeric_limits<size_t>::max())
      : t_(t), max_nodes_(max_nodes) {
    // Entry 0 is never popped, so stack_.back() exists throughout the reading.
    stack_.emplace_back();
    stack_[0].tag = "#root";
  }

  std::vector<HNode> run() {
    read();
    close_down_to(1);
    return std::move(stack_[0].children);
  }

  bool over() const { return over_; }
  // The bytes read: up to where the reading stopped.
  size_t read_bytes() const { return over_ ? stopped_at_ : t_.size(); }

 private:
  void read() {
    const size_t n = t_.size();
    size_t pos = 0;
    while (pos < n) {
      // Tested before each token, so the node that exceeds the cap is still made: with a cap of 2,
      // reading stops in front of whatever follows the third node.
      if (made_ > max_nodes_) {
        over_ = true;
        stopped_at_ = pos;
        return;
      }
      if (t_[pos] != '<') {
        size_t end = t_.find('<', pos);
        if (end == std::string_view::npos) end = n;
        text_run(pos, end);
        pos = end;
        continue;
      }
      std::string_view at = t_.substr(pos);
      // Must come before the "<!" case, since a comment may contain a '>' that does not end it.
      if (at.starts_with("<!--")) {
        size_t e = t_.find("-->", pos);
        if (e == std::string_view::npos) return;
        pos = e + 3;
        continue;
      }
      if (at.starts_with("<!") || at.starts_with("<?")) {
        size_t e = t_.find('>', pos);
        if (e == std::string_view::npos) return;
        pos = e + 1;
        continue;
      }
      size_t i = pos + 1;
      // A '>' inside quotes does not end the tag, as in title="a > b". A tag with no end drops the
      // rest of the text; run still closes what is open.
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
      if (i >= n) return;
      std::string_view tag = t_.substr(pos + 1, i - pos - 1);
      pos = i + 1;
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
      // Skipped through the end tag without making nodes, since the content may hold a '<' that
      // starts no element.
      if (el.tag == "style" || el.tag == "script") {
        size_t e = t_.find("</" + el.tag, pos);
        if (e == std::string_view::npos) return;
        e = t_.find('>', e);
        if (e == std::string_view::npos) return;
        pos = e + 1;
        continue;
      }
      ++made_;
      // The root counts in the size: with 256 elements open it is 257, and the next element is
      // attached without going on the stack.
      if (self_closing || is_void(el.tag) || stack_.size() > kMaxDepth) {
        stack_.back().children.push_back(std::move(el));
      } else {
        stack_.push_back(std::move(el));
      }
    }
  }

  // Closes the innermost element of that name with all that is open inside it: with ul, li and b
  // open, the end of li closes b too. A name that is not open changes nothing.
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
      // Taken off the stack first, because the parent is the entry that is then on top; k must be
      // at least 1 to keep the root.
      HNode top = std::move(stack_.back());
      stack_.pop_back();
      stack_.back().children.push_back(std::move(top));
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
    // Words are views into run, so comparing addresses shows white space at either end. One space
    // is kept only where it separates something: " two " after a closed element and before an end
    // tag becomes " two".
    bool leading = ws.front().data() != run.data();
    bool trailing = ws.back().data() + ws.back().size() != run.data() + run.size();
    if (leading && !top.children.empty()) text.insert(text.begin(), ' ');
    if (trailing && end < t_.size() && t_.substr(end, 2) != "</") text += ' ';
    ++made_;
    HNode node;
    node.tag = "#text";
    node.text = std::move(text);
    top.children.push_back(std::move(node));
  }

  std::string_view t_;
  std::vector<HNode> stack_;
  const size_t max_nodes_;
  size_t made_ = 0;
  bool over_ = false;
  size_t stopped_at_ = 0;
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
    // Continues behind the match, so replaced text is not searched again; an empty from would
    // never advance.
    i = k + from.size();
  }
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

bool is_inline_tag(std::string_view tag) {
  return tag == "a" || tag == "b" || tag == "i" || tag == "u" || tag == "em" || tag == "span" ||
         tag == "code" || tag == "small" || tag == "strong";
}

}  // namespace

std::vector<HNode> parse(std::string_view text) { return Reader(text).run(); }

Parsed parse_at_most(std::string_view text, size_t max_nodes) {
  Reader reader(text, max_nodes);
  Parsed out;
  // over and read_bytes describe the finished run, so run comes first.
  out.nodes = reader.run();
  out.over = reader.over();
  out.read = reader.read_bytes();
  return out;
}

std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&nbsp;", " "},       {"&lt;", "<"},        {"&gt;", ">"},        {"&quot;", "\""},
      {"&#39;", "'"},        {"&apos;", "'"},      {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"},
      {"&copy;", "\u00a9"}, {"&amp;", "&"},
  };
  std::string s(text);
  if (s.find('&') == std::string::npos) return s;
  // "&amp;" comes last so that "&amp;lt;" ends as "&lt;" and not as "<".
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
    // An empty inline element is not text-only itself, so it makes its parent not text-only
    // either.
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
