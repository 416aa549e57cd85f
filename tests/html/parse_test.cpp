#include <gtest/gtest.h>

#include "html/parse.h"

namespace {

// A compact form of a tree: elements as tag[name=value;...](children...), text runs quoted.
std::string dump(const std::vector<html::HNode>& nodes);

std::string dump(const html::HNode& n) {
  if (n.tag == "#text") return "'" + n.text + "'";
  std::string out = n.tag;
  if (!n.attributes.empty()) {
    out += '[';
    for (size_t i = 0; i < n.attributes.size(); ++i) {
      if (i) out += ';';
      out += n.attributes[i].first + "=" + n.attributes[i].second;
    }
    out += ']';
  }
  if (!n.children.empty()) out += "(" + dump(n.children) + ")";
  return out;
}

std::string dump(const std::vector<html::HNode>& nodes) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ',';
    out += dump(nodes[i]);
  }
  return out;
}

TEST(HtmlParse, Trees) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   \n\t ", ""},
      // A run ending in white space before an opening tag keeps one space.
      {"Hello <b>world</b>", "'Hello ',b('world')"},
      // ... but not before a closing tag.
      {"<p>word </p>", "p('word')"},
      // White space between elements adds nothing; a run starting the element gets no space.
      {"<div><b>x</b> <i>y</i></div>", "div(b('x'),i('y'))"},
      {"<p><b>a</b> c</p>", "p(b('a'),' c')"},
      {"<p> c</p>", "p('c')"},
      {"a&nbsp;&nbsp;b", "'a  b'"},
      {"a \t\n  b", "'a b'"},
      {"a\u00a0\u3000b", "'a b'"},
      {"<p title='a>b'>x</p>", "p[title=a>b]('x')"},
      {"<DIV Data-Name=\"Hero Block\">x</DIV>", "div[data-name=Hero Block]('x')"},
      {"<input disabled>x", "input[disabled=],'x'"},
      {"<a href=/home/>Go", "a[href=/home],'Go'"},
      {"<div/>x", "div,'x'"},
      // No implicit closing: a second p nests in the first; closing the div closes both.
      {"<div><p>one<p>two</div>tail", "div(p('one',p('two'))),'tail'"},
      {"</span>", ""},
      {"<p>a</span>b</p>", "p('a','b')"},
      {"<STYLE>p{}</STYLE><p>x</p>", ""},
      {"<style>p{color:red}</style ><p>x</p>", "p('x')"},
      {"<script>if (a<b) x()</script>ok", "'ok'"},
      {"<style/>a</style>b", "'b'"},
      {"<!doctype html><p>x</p>", "p('x')"},
      {"<!-- note --><p>x</p>", "p('x')"},
      {"<!-->x", "'x'"},
      {"<?xml version=\"1.0\"?>x", "'x'"},
      {"a<!-- open", "'a'"},
      {"a<!doctype", "'a'"},
      {"1 < 2", "'1 '"},
      {"<p>x</p><div class=\"unfinished", "p('x')"},
      {"&AMP; &hellip; &amp;lt;", "'&AMP; &hellip; &lt;'"},
      {"&lt;&gt;&quot;&#39;&apos;&mdash;&ndash;&copy;", "'<>\"''\u2014\u2013\u00a9'"},
      {"<a title=\"&lt;&amp;\" x=1 x=2>t</a>", "a[title=<&;x=1;x=2]('t')"},
      {"<p a = \"x\" b c=d e='f'g=h>", "p[a=x;b=;c=d;e=f;g=h]"},
      {"<p =\"x\" id=1>", "p[id=1]"},
      {"<p\u3000class=x>t", "p[class=x]('t')"},
      {"<br>a<br/>b<hr><img src=x>", "br,'a',br,'b',hr,img[src=x]"},
      {"<ul><li>a</li><li>b</li></ul>", "ul(li('a'),li('b'))"},
      {"<p>a</ p>b", "p('a'),'b'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dump(html::parse(in)), out) << in;
}

TEST(HtmlParse, InnerTextJoinsWithoutSeparatorsAndBreaksLines) {
  auto div = html::parse("<div><b>x</b> <i>y</i></div>");
  ASSERT_EQ(div.size(), 1u);
  EXPECT_EQ(div[0].inner_text(), "xy");
  auto p = html::parse("<p>Hello <b>big</b> world<br>two <a>lines</a></p>");
  EXPECT_EQ(p[0].inner_text(), "Hello big world\ntwo lines");
}

TEST(HtmlParse, TextOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"<p>x</p>", true},
      {"<p>a <b>b</b> <a><em>c</em></a><br></p>", true},
      {"<p></p>", false},
      {"<p><b></b></p>", false},       // an empty inline element is not inline
      {"<p>x <div>y</div></p>", false},
      {"<p>x <img></p>", false},
      {"<p><br></p>", true},
      {"<p><strong>x<i>y</i></strong></p>", true},
      {"<p><label>x</label></p>", false},
  };
  for (const auto& [in, expected] : cases) {
    auto nodes = html::parse(in);
    ASSERT_EQ(nodes.size(), 1u) << in;
    EXPECT_EQ(nodes[0].text_only(), expected) << in;
  }
}

TEST(HtmlParse, DecodeEntitiesInOrder) {
  EXPECT_EQ(html::decode_entities("&amp;amp; &amp;nbsp; a&nbsp;b &Copy;"), "&amp; &nbsp; a b &Copy;");
  EXPECT_EQ(html::decode_entities("no entities"), "no entities");
}

TEST(HtmlParse, DeepNestingStopsAtTheLimit) {
  const size_t n = 1000000;
  std::string text;
  text.reserve(n * 7 + 1);
  for (size_t i = 0; i < n; ++i) text += "<b>";
  text += "x";
  for (size_t i = 0; i < n; ++i) text += "</b>";
  auto nodes = html::parse(text);
  ASSERT_EQ(nodes.size(), 1u);
  size_t depth = 1;
  const html::HNode* deepest = &nodes[0];
  while (!deepest->children.empty() && deepest->children[0].tag == "b" &&
         !deepest->children[0].children.empty()) {
    deepest = &deepest->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, html::kMaxDepth);
  // The deepest open element takes every deeper start tag as an empty child, then the text.
  ASSERT_EQ(deepest->children.size(), n - html::kMaxDepth + 1);
  EXPECT_TRUE(deepest->children[0].children.empty());
  EXPECT_EQ(deepest->children.back().text, "x");
  EXPECT_EQ(nodes[0].inner_text(), "x");
  EXPECT_FALSE(nodes[0].text_only());
}

// However the elements are laid out, the reading stops once what it read makes more nodes
// than asked for, and reads no further; a text that makes few nodes is read whole.
TEST(HtmlParse, ReadingStopsOnceTheCapIsPassed) {
  auto times = [](size_t n, std::string_view piece) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const size_t kCap = 10000;
  const size_t kMillion = 1024 * 1024;
  struct Row {
    std::string text;
    size_t read_at_most;  // bytes
  };
  const Row rows[] = {
      // The 10,001st element is where it stops.
      {times(kMillion, "<i></i>"), kCap * 7 + 3},
      {"<div>" + times(kMillion, "<i></i>") + "</div>", 5 + kCap * 7},
      {times(kMillion, "<div>"), (kCap + 1) * 5},
      {times(kMillion, "<p>x</p>"), kCap * 8 + 3},
      {"<div style=\"display:flex\">" + times(kMillion, "<b>x</b>") + "</div>", 26 + kCap * 8},
      {"<ul>" + times(kMillion, "<li><b>x</b></li>"), 4 + kCap * 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 40));
    const html::Parsed read = html::parse_at_most(row.text, kCap);
    EXPECT_TRUE(read.over);
    EXPECT_LE(read.read, row.read_at_most);
    EXPECT_GT(read.made, kCap);
  }
  // One paragraph of more inline elements than the cap is one node.
  const std::string one = "<p>" + times(2 * kCap, "<b>x</b>") + "</p>";
  const html::Parsed whole = html::parse_at_most(one, kCap);
  EXPECT_FALSE(whole.over);
  EXPECT_EQ(whole.made, 1u);
  EXPECT_EQ(whole.read, one.size());

  // What the reader holds is bounded as well: it stops at the element or text run past the
  // bound, however few nodes they make.
  const size_t kHeld = 20 * kCap;
  const std::string breaks = "<p>" + times(kMillion, "<br>") + "</p>";
  const html::Parsed crowded = html::parse_at_most(breaks, kCap, kHeld);
  EXPECT_FALSE(crowded.over);
  EXPECT_TRUE(crowded.crowded);
  EXPECT_EQ(crowded.made, 1u);
  EXPECT_LE(crowded.read, 3 + kHeld * 4);
  const html::Parsed held = html::parse_at_most(one, kCap, 2 * 2 * kCap + 1);
  EXPECT_FALSE(held.crowded);
  EXPECT_EQ(held.read, one.size());
  EXPECT_TRUE(html::parse_at_most(one, kCap, 2 * 2 * kCap).crowded);
}

}  // namespace
