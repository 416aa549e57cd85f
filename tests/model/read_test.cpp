/*
 * Checks the readers for a file's records and the types around them, from styles and nodes to
 * comments, links and roles. Samples are written and read back, short documents check defaults and
 * number ranges, and tables of rows check error messages. The same document goes to a record's
 * text reader and to those that take a parsed tree. Only the text reader knows positions and
 * notices a repeated key, so expectations split there. The last test ties each key to its
 * position, which is also its place in the array shape.
 */
#include "model/read.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/write.h"
#include "support/read_cases.h"
#include "support/samples.h"

using namespace model;
using read_cases::Case;
using read_cases::Readers;
using read_cases::run;
using read_cases::with;
using read_cases::without;

namespace {

// The order is text, value, content, and the messages in the rows passed to run() follow it. A
// nullptr message keeps the one before it, so `"invalid type: map, expected unit", nullptr, ""`
// says that text and value fail alike while content succeeds.
const Readers<Style> kStyle{read_style_text, read_style_value, read_style_content};
const Readers<Node> kNode{read_node_text, read_node_value, read_node_content};
const Readers<Page> kPage{read_page_text, read_page_value, read_page_content};
// File is bound without a content reader, as is Editor below, so their rows need no third message.
const Readers<File> kFile{read_file_text, read_file_value};
const Readers<Comment> kComment{read_comment_text, read_comment_value, read_comment_content};
const Readers<Reply> kReply{read_reply_text, read_reply_value, read_reply_content};
const Readers<ShareLink> kLink{read_share_link_text, read_share_link_value, read_share_link_content};
const Readers<Editor> kEditor{read_editor_text, read_editor_value};
const Readers<Activity> kActivity{read_activity_text, read_activity_value, read_activity_content};
const Readers<Role> kRole{read_role_text, read_role_value, read_role_content};
const Readers<FileKind> kFileKind{read_file_kind_text, read_file_kind_value, read_file_kind_content};

// The text readers' message when an array goes on after the last field. It has no count, whereas
// the tree readers know the whole length and report it, such as 18 for a style with one element
// too many.
constexpr const char* kSurplus = "trailing characters";

// A style with every field written, as the node writer leaves it.
json::Value style_json() { return write_style_value(samples::styled()); }

// The eight required keys of a node and nothing else.
const char* const kBareNode =
    R"({"id":"n","kind":"Rect","name":"R","x":1,"y":2,"w":3,"h":4,"style":)"
    R"({"stroke_width":0,"radius":0,"opacity":1,"color":"#111111","font_size":16,"font_weight":400,)"
    R"("text_align":"Start","layout":"Free","align_items":"Start","gap":0,"padding":0,)"
    R"("fill_width":false,"hug_width":false,"hug_height":false,"absolute":false}})";

// Sets only what differs from a fresh Node. The zeros, false flags, Start and Free spelled out in
// kBareNode are therefore compared with the defaults of Node and Style, and a changed default
// breaks the tests that use this.
Node bare_node() {
  Node n;
  n.id = "n";
  n.kind = NodeKind::Rect;
  n.name = "R";
  n.x = 1;
  n.y = 2;
  n.w = 3;
  n.h = 4;
  n.style.opacity = 1;
  n.style.color = "#111111";
  n.style.font_size = 16;
  n.style.font_weight = 400;
  return n;
}

json::Value bare_node_json() { return read_cases::tree(kBareNode); }

// The elements of a node's array shape, the first `n` of them.
std::string node_array(size_t n) {
  // Fifteen elements follow the order of the node's fields; the sixteenth belongs to no field and
  // serves the surplus case. The style is at index 8, so node_array(9) is the shortest complete
  // node. `n` must not exceed 16, as the loop below does not check it.
  const std::string elements[] = {R"("n")", "null", R"("Rect")", R"("R")", "1", "2", "3", "4",
                                  json::print(write_style_value(bare_node().style)),
                                  R"("")", "true", "false", R"("")", R"("")", R"("")", "0"};
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

}  // namespace

TEST(StyleRead, WrittenStylesReadBack) {
  read_cases::expect_round_trip(kStyle, write_style_value, samples::styled());
  read_cases::expect_round_trip(kStyle, write_style_value, samples::child_node().style);
  // A default style covers the case where fill and stroke are not set.
  read_cases::expect_round_trip(kStyle, write_style_value, Style{});
}

TEST(StyleRead, FieldRules) {
  const json::Value s = style_json();
  // Fields are checked for absence in declaration order, so dropping gap and color reports color.
  // Fill and stroke are the two that may be absent or null. The font weight has to be an integer
  // from 0 to 65535: 65536 and -1 are out of range, and 400.0 is refused for its type although its
  // value would fit.
  run(kStyle, {
      {"{}", "missing field `stroke_width`"},
      {without(s, {"gap", "color"}), "missing field `color`"},
      {without(s, {"absolute"}), "missing field `absolute`"},
      {without(s, {"fill", "stroke"}), ""},
      {with(s, {{"fill", "null"}}), ""},
      {with(s, {{"color", "null"}}), "invalid type: null, expected a string"},
      {with(s, {{"hug_width", "0"}}), "invalid type: integer `0`, expected a boolean"},
      {with(s, {{"font_weight", "65535"}}), ""},
      {with(s, {{"font_weight", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {with(s, {{"font_weight", "-1"}}), "invalid value: integer `-1`, expected u16"},
      {with(s, {{"font_weight", "400.0"}}), "invalid type: floating point `400.0`, expected u16"},
      {with(s, {{"opacity", R"("1")"}}), R"(invalid type: string "1", expected f32)"},
      {with(s, {{"layout", R"("row")"}}), "unknown variant `row`, expected one of `Free`, `Row`, `Column`"},
      {with(s, {{"text_align", R"("Middle")"}}),
       "unknown variant `Middle`, expected one of `Start`, `Center`, `End`"},
      {with(s, {{"align_items", R"({"End":null})"}}), ""},
      {with(s, {{"layout", R"({"Column":{}})"}}), "invalid type: map, expected unit", nullptr, ""},
      {with(s, {{"layout", R"({"Row":null,"Column":null})"}}), "expected value",
       "invalid value: map, expected map with a single key"},
      {with(s, {{"layout", "1"}}), "expected value", "invalid type: integer `1`, expected string or map"},
      {with(s, {{"layout", "null"}}), "expected value", "invalid type: null, expected string or map"},
      // Keys that are not the style's, a node's key included, are skipped.
      {with(s, {{"font-size", "[1]"}, {"Fill", "{}"}, {"x", "null"}}), ""},
      {"null", "invalid type: null, expected struct Style"},
  });
}

TEST(StyleRead, ValuesAsGiven) {
  // Numbers are stored without clamping: an opacity of 2.5 and a stroke width of -3 come through
  // unchanged. The last argument of with() names keys to drop, here the fill, which then reads as
  // unset.
  Style want = samples::styled();
  want.fill = std::nullopt;
  want.opacity = 2.5f;
  want.stroke_width = -3.0f;
  want.layout = Layout::Row;
  read_cases::expect_reads(
      kStyle, with(style_json(), {{"opacity", "2.5"}, {"stroke_width", "-3"}, {"layout", R"({"Row":null})"}}, {"fill"}),
      want);
  // An empty fill string is a value of its own and differs from an absent fill. The second
  // document starts again from style_json(), so the stroke width goes back to the sample's 1.5.
  want.fill = "";
  want.opacity = 1.0f;
  want.stroke_width = 1.5f;
  read_cases::expect_reads(kStyle, with(style_json(), {{"opacity", "1"}, {"fill", R"("")"}, {"layout", R"("Row")"}}),
                           want);
}

TEST(StyleRead, ArrayShape) {
  // The writer's values in declaration order.
  const std::string full =
      R"([null,null,0,0,1,"#111111",16,400,"Start","Free","Start",0,0,false,false,false,false)";
  // The closing bracket is left off `full` so that the cases below can cut elements from the end
  // or add one before closing it.
  read_cases::expect_reads(kStyle, full + "]", bare_node().style);
  // Sixteen and fifteen elements: the last elements are required too.
  const std::string sixteen = full.substr(0, full.rfind(','));
  // Each step cuts at the last comma, which works because the final elements are plain `false`
  // values with no comma inside.
  const std::string fifteen = sixteen.substr(0, sixteen.rfind(','));
  run(kStyle, {
      {sixteen + "]", "invalid length 16, expected struct Style with 17 elements"},
      {fifteen + "]", "invalid length 15, expected struct Style with 17 elements"},
      // Leaving out the two optional elements shifts a number into the fill.
      {"[0,0,1" + full.substr(full.find(",\"#111111\"")) + "]", "invalid type: integer `0`, expected a string"},
      {full + ",1]", kSurplus, "invalid length 18, expected fewer elements in array",
       "invalid length 18, expected 17 elements in sequence"},
      {"[]", "invalid length 0, expected struct Style with 17 elements"},
  });
}

TEST(StyleRead, RepeatedKeyInTextOnly) {
  const std::string text = with(style_json(), {{"gap", "1"}}) ;
  // Replaces the closing brace with a second gap, so the key occurs once with 1 and once with 2.
  const std::string twice = text.substr(0, text.size() - 1) + R"(,"gap":2})";
  auto t = read_cases::read_text_document(kStyle, twice);
  EXPECT_EQ(read_cases::strip_position(t.error()), "duplicate field `gap`");
  auto v = read_style_value(read_cases::tree(twice));
  ASSERT_TRUE(v.ok()) << v.error();
  // The parsed tree keeps the later of the two values, so the value reader sees a single gap and
  // has nothing to refuse.
  EXPECT_EQ(v->gap, 2.0f);
}

TEST(NodeRead, WrittenNodesReadBack) {
  read_cases::expect_round_trip(kNode, write_node_value, samples::root_node());
  read_cases::expect_round_trip(kNode, write_node_value, samples::child_node());
}

TEST(NodeRead, DefaultsOfAbsentFields) {
  // The absent keys take the values of a fresh Node. The 15-element array below, which gives
  // `visible` as true and compares equal to the same node, shows that visibility defaults to true.
  read_cases::expect_reads(kNode, kBareNode, bare_node());
  Node hidden = bare_node();
  hidden.visible = false;
  hidden.parent = "p";
  read_cases::expect_reads(kNode, with(bare_node_json(), {{"visible", "false"}, {"parent", R"("p")"}}), hidden);
  // For the parent, null means the same as leaving the key out. Most other fields do not allow
  // this: null for text or visible is an error in FieldRules.
  read_cases::expect_reads(kNode, with(bare_node_json(), {{"parent", "null"}}), bare_node());
  // A style key on the node itself is skipped and does not reach the style.
  read_cases::expect_reads(kNode, with(bare_node_json(), {{"opacity", "0.5"}, {"Kind", "1"}}), bare_node());
  // Nine elements end with the style, after which the other six fields take their defaults.
  // Fifteen elements spell out those same defaults.
  read_cases::expect_reads(kNode, node_array(9), bare_node());
  read_cases::expect_reads(kNode, node_array(15), bare_node());
}

TEST(NodeRead, FieldRules) {
  const json::Value n = bare_node_json();
  // A failure inside the style is passed up with its own message and no mention of the node, so
  // `"style":{}` gives "missing field `stroke_width`". In the array shape the parent needs its
  // place even though its key is optional: node_array(1) has only the id and fails with length 1.
  // node_array(8) stops just before the style and fails with length 8.
  run(kNode, {
      {"{}", "missing field `id`"},
      {without(n, {"x", "name"}), "missing field `name`"},
      {without(n, {"style"}), "missing field `style`"},
      {with(n, {{"text", "null"}}), "invalid type: null, expected a string"},
      {with(n, {{"visible", "null"}}), "invalid type: null, expected a boolean"},
      {with(n, {{"style", "null"}}), "invalid type: null, expected struct Style"},
      {with(n, {{"style", "{}"}}), "missing field `stroke_width`"},
      {with(n, {{"kind", R"("text")"}}),
       "unknown variant `text`, expected one of `Artboard`, `Frame`, `Text`, `Rect`, `Ellipse`, `Image`"},
      {with(n, {{"kind", R"({"Text":null})"}}), ""},
      {with(n, {{"kind", R"({"Text":{}})"}}), "invalid type: map, expected unit", nullptr, ""},
      {with(n, {{"x", R"("1")"}}), R"(invalid type: string "1", expected f32)"},
      {with(n, {{"parent", "7"}}), "invalid type: integer `7`, expected a string"},
      {node_array(1), "invalid length 1, expected struct Node with 15 elements"},
      {node_array(8), "invalid length 8, expected struct Node with 15 elements"},
      {node_array(16), kSurplus, "invalid length 16, expected fewer elements in array",
       "invalid length 16, expected 15 elements in sequence"},
      {R"("n1")", R"(invalid type: string "n1", expected struct Node)"},
  });
}

TEST(NodeRead, Numbers) {
  const json::Value n = bare_node_json();
  auto x_of = [&](const char* raw) {
    auto r = read_node_value(read_cases::tree(with(n, {{"x", raw}})));
    EXPECT_TRUE(r.ok()) << raw;
    // NAN equals nothing, itself included, so a failed read also fails the comparison that called
    // this.
    return r.ok() ? r->x : NAN;
  };
  EXPECT_EQ(x_of("10"), 10.0f);
  // 16777217 is 2^24 + 1, which a float cannot hold. It lies halfway between 16777216 and 16777218
  // and rounds to the one with the even last bit.
  EXPECT_EQ(x_of("16777217"), 16777216.0f);
  EXPECT_EQ(x_of("0.1000000000000000055511151231257827"), 0.1f);
  // The largest finite float is about 3.4e38, so 1e39 becomes infinity, with no range error such
  // as the integer fields give.
  EXPECT_EQ(x_of("1e39"), INFINITY);
  EXPECT_EQ(x_of("-1e39"), -INFINITY);
  // The sign is tested by itself because -0.0 == 0.0 would hold even if the minus had been lost.
  EXPECT_TRUE(std::signbit(x_of("-0.0")));
}

TEST(NodeRead, RepeatedKeyInTextOnly) {
  // Drops the closing brace and appends a second x, which follows the first value of 1.
  const std::string twice = std::string(kBareNode).substr(0, std::string(kBareNode).size() - 1) + R"(,"x":9})";
  auto t = read_cases::read_text_document(kNode, twice);
  EXPECT_EQ(read_cases::strip_position(t.error()), "duplicate field `x`");
  // The key twice fails before its second value is read, even a malformed one.
  const std::string broken = std::string(kBareNode).substr(0, std::string(kBareNode).size() - 1) + R"(,"x":[})";
  EXPECT_EQ(read_cases::strip_position(read_cases::read_text_document(kNode, broken).error()),
            "duplicate field `x`");
  auto v = read_node_value(read_cases::tree(twice));
  ASSERT_TRUE(v.ok()) << v.error();
  // The tree holds the later x, so 9 replaces 1.
  EXPECT_EQ(v->x, 9.0f);
}

TEST(NodeRead, TextErrorsCarryThePosition) {
  json::TextReader r(R"({"id":"n"})");
  // A missing field is only known once the object ends, so the position is that of the closing
  // brace, the 10th character. The parent comes before the kind but is optional, so the kind is
  // named.
  EXPECT_EQ(read_node_text(r).error(), "missing field `kind` at line 1 column 10");
  json::TextReader r2("{\"id\": \"n\",\n \"kind\": \"Box\"}");
  // A bad value is reported where it ends. On the second line the space, `"kind":` and another
  // space take nine characters, so the closing quote of "Box" is at column 14.
  EXPECT_EQ(read_node_text(r2).error(),
            "unknown variant `Box`, expected one of `Artboard`, `Frame`, `Text`, `Rect`, `Ellipse`, `Image` "
            "at line 2 column 14");
}

TEST(NodeRead, TextReaderStopsAfterTheNode) {
  // The same node comes first as an object and then as an array, so both shapes are tested for
  // where they leave the reader.
  const std::string two = "[" + std::string(kBareNode) + ", " + node_array(9) + "]";
  json::TextReader r(two);
  ASSERT_TRUE(r.begin_array().ok());
  std::vector<Node> got;
  for (;;) {
    // next_element() has to run before each node: it moves to the next element and gives false at
    // the end of the array. If read_node_text took too little or too much, this call or the next
    // read would fail.
    auto more = r.next_element();
    ASSERT_TRUE(more.ok()) << more.error();
    if (!*more) break;
    auto n = read_node_text(r);
    ASSERT_TRUE(n.ok()) << n.error();
    got.push_back(*n);
  }
  // Succeeds only if the two nodes and the brackets used up the whole text.
  EXPECT_TRUE(r.finish().ok());
  EXPECT_EQ(got, (std::vector<Node>{bare_node(), bare_node()}));
}

TEST(PageRead, Rules) {
  read_cases::expect_round_trip(kPage, write_page_value, Page{"pg1", "Page 1", "\U0001F4C4", false});
  // Icon and divider may be absent and then read as an empty string and false. A key such as
  // "emoji" is not taken for the icon but skipped.
  read_cases::expect_reads(kPage, R"({"id":"a","name":"B"})", Page{"a", "B", "", false});
  read_cases::expect_reads(kPage, R"({"id":"d","name":"","divider":true,"emoji":"x"})", Page{"d", "", "", true});
  read_cases::expect_reads(kPage, R"({"id":"a","name":"B","icon":"x"})", Page{"a", "B", "x", false});
  read_cases::expect_reads(kPage, R"(["a","B"])", Page{"a", "B", "", false});
  read_cases::expect_reads(kPage, R"(["a","B","i"])", Page{"a", "B", "i", false});
  // Optional here means absent, not null: a null icon or divider is a type error. The first two
  // elements of the array shape are required, so `["a"]` fails with length 1. In the last row the
  // text reader refuses the second name, while the tree readers accept the document.
  run(kPage, {
      {R"({"icon":"x","divider":false})", "missing field `id`"},
      {R"({"id":"a","Name":"B"})", "missing field `name`"},
      {R"({"id":"a","name":"B","icon":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","name":"B","divider":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"id":"a","name":"B","divider":null})", "invalid type: null, expected a boolean"},
      {R"(["a"])", "invalid length 1, expected struct Page with 4 elements"},
      {"[]", "invalid length 0, expected struct Page with 4 elements"},
      {R"(["a","B","",false,1])", kSurplus, "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"("page")", R"(invalid type: string "page", expected struct Page)"},
      {"3", "invalid type: integer `3`, expected struct Page"},
      {R"({"id":"a","name":"B","name":"C"})", "duplicate field `name`", ""},
  });
}

TEST(FileRead, WrittenFilesReadBack) {
  read_cases::expect_round_trip(kFile, write_file_value, samples::rich_file());
  // The empty file checks that empty lists and strings are read back as such.
  read_cases::expect_round_trip(kFile, write_file_value, File{});
}

TEST(FileRead, DefaultsOfAbsentFields) {
  File want;
  want.id = "f";
  want.project_id = "p";
  want.name = "F";
  want.created_by = "u";
  want.version = 3;
  want.updated = -4;
  const char* const bare =
      R"({"id":"f","project_id":"p","name":"F","created_by":"u","nodes":[],"comments":[],"version":3,"updated":-4})";
  // Pages, shared_with, links, archived, kind and editors are absent here and take the defaults of
  // a fresh File.
  read_cases::expect_reads(kFile, bare, want);
  // Keys the file does not have are skipped: "Kind" leaves the kind at Design.
  read_cases::expect_reads(kFile, with(read_cases::tree(bare), {{"icon", R"("x")"}, {"Kind", R"("Prototype")"}}), want);
  // Eleven elements end with `updated`, the last required field. Archived, kind and editors come
  // after it and may be left off.
  read_cases::expect_reads(kFile, R"(["f","p","F","u",[],[],[],[],[],3,-4])", want);
  // `want` stays a prototype from here on, so the editors case below has to give the kind again.
  want.kind = FileKind::Prototype;
  read_cases::expect_reads(kFile, with(read_cases::tree(bare), {{"kind", R"({"Prototype":null})"}}), want);
  // Seven editors stay seven, in the order given.
  std::string editors;
  for (int i = 0; i < 7; ++i) {
    // The agent is left out of each object, which matches the empty string in the expected editor.
    editors += (i ? "," : "") + std::string(R"({"user_id":"u)") + std::to_string(i) + R"(","at":)" + std::to_string(i) + "}";
    want.editors.push_back({"u" + std::to_string(i), "", i});
  }
  read_cases::expect_reads(kFile, with(read_cases::tree(bare), {{"kind", R"("Prototype")"}, {"editors", "[" + editors + "]"}}),
                           want);
}

TEST(FileRead, FieldRules) {
  const json::Value f = read_cases::tree(
      R"({"id":"f","project_id":"p","name":"F","created_by":"u","nodes":[],"comments":[],"version":3,"updated":-4})");
  // Array lengths again name the first required index not reached. With four elements, pages at
  // index 4 defaults and nodes at index 5 is missed, so the length is 5. With seven or eight,
  // shared_with and links default and version at index 9 is missed. The version is unsigned and
  // takes the full 64-bit range, while `updated` is signed and stops at 9223372036854775807.
  // Errors in nested records come up unchanged. In the last row the tree reader gets past the
  // repeated name and then misses the project id.
  run(kFile, {
      {without(f, {"nodes", "version", "updated"}), "missing field `nodes`"},
      {without(f, {"updated"}), "missing field `updated`"},
      {"{}", "missing field `id`"},
      {with(f, {{"kind", R"("prototype")"}}), "unknown variant `prototype`, expected `Design` or `Prototype`"},
      {with(f, {{"kind", R"({"Prototype":{}})"}}), "invalid type: map, expected unit"},
      {with(f, {{"kind", "null"}}), "expected value", "invalid type: null, expected string or map"},
      {with(f, {{"pages", "null"}}), "invalid type: null, expected a sequence"},
      {with(f, {{"archived", "null"}}), "invalid type: null, expected a boolean"},
      {with(f, {{"version", "-1"}}), "invalid value: integer `-1`, expected u64"},
      {with(f, {{"version", "3.0"}}), "invalid type: floating point `3.0`, expected u64"},
      {with(f, {{"version", "18446744073709551615"}}), ""},
      {with(f, {{"updated", "9223372036854775808"}}), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(f, {{"updated", "-9223372036854775808"}}), ""},
      {with(f, {{"shared_with", "[1]"}}), "invalid type: integer `1`, expected a string"},
      {with(f, {{"pages", R"([{"id":"a"}])"}}), "missing field `name`"},
      {with(f, {{"nodes", R"([{"id":"n","kind":"Frame"}])"}}), "missing field `name`"},
      {with(f, {{"links", R"([{"token":"t"}])"}}), "missing field `label`"},
      {with(f, {{"editors", R"([["u"]])"}}), "invalid length 2, expected struct Editor with 3 elements"},
      {with(f, {{"comments", R"([{"id":"c","x":0,"y":0,"author":"a","author_kind":"Member","text":"",)"
                             R"("created":0,"resolved":false,"replies":[{"id":"r"}]}])"}}),
       "missing field `author`"},
      {R"(["f","p","F","u",[],[],[],[],[],3])", "invalid length 10, expected struct File with 14 elements"},
      {R"(["f","p","F","u"])", "invalid length 5, expected struct File with 14 elements"},
      {R"(["f","p","F","u",[],[],[]])", "invalid length 9, expected struct File with 14 elements"},
      {R"(["f","p","F","u",[],[],[],[]])", "invalid length 9, expected struct File with 14 elements"},
      {R"(["f","p","F","u",[],[],[],[],[],3,-4,false,"Design",[],1])", kSurplus,
       "invalid length 15, expected fewer elements in array"},
      {R"({"id":"f","name":"a","name":"b"})", "duplicate field `name`", "missing field `project_id`"},
  });
}

TEST(FileKindRead, ContentTakesAnEmptyObjectAsUnit) {
  run(kFileKind, {
      {R"("Prototype")", ""},
      {R"({"Prototype":{}})", "invalid type: map, expected unit", nullptr, ""},
      {R"("Sketch")", "unknown variant `Sketch`, expected `Design` or `Prototype`"},
  });
  // The rows above carry no expected value, so an empty message only says that the read succeeded;
  // this checks which variant came out.
  EXPECT_EQ(*read_file_kind_content(read_cases::tree(R"({"Prototype":{}})")), FileKind::Prototype);
  EXPECT_EQ(*read_file_kind_name("Design"), FileKind::Design);
}

TEST(CommentRead, WrittenCommentsReadBack) {
  read_cases::expect_round_trip(kComment, write_comment_value, samples::comment());
  // Takes a second comment from the sample file, so that more than one combination of fields is
  // written and read.
  read_cases::expect_round_trip(kComment, write_comment_value, samples::rich_file().comments[1]);
  read_cases::expect_round_trip(kReply, write_reply_value, samples::comment().replies[1]);
}

TEST(CommentRead, Rules) {
  const char* const bare =
      R"({"id":"c","x":1,"y":2,"author":"","author_kind":"Client","text":"","created":-3,"resolved":true})";
  // The optional node id is unset and the replies are empty, which is what their absence from
  // `bare` has to give.
  const Comment want{"c", std::nullopt, 1, 2, "", AuthorKind::Client, "", -3, true, {}};
  read_cases::expect_reads(kComment, bare, want);
  // A null node id counts as absent. The unknown key "url" is skipped along with the array and
  // object inside it.
  read_cases::expect_reads(kComment, with(read_cases::tree(bare), {{"node_id", "null"}, {"url", "[{}]"}}), want);
  // Nine elements are enough because only the replies at the end may be left off. The node id has
  // to be held by null so that the later elements keep their places.
  read_cases::expect_reads(kComment, R"(["c",null,1,2,"","Client","",-3,true])", want);
  read_cases::expect_reads(kComment, R"(["c",null,1,2,"",{"Client":null},"",-3,true,[]])", want);
  const json::Value c = read_cases::tree(bare);
  // x is declared before the author, so with both gone x is the one reported. The replies may be
  // absent but not null. The last row fails for two different reasons: the text reader stops at
  // the second text, while the tree readers accept it and then find no x.
  run(kComment, {
      {"{}", "missing field `id`"},
      {without(c, {"resolved"}), "missing field `resolved`"},
      {without(c, {"author_kind"}), "missing field `author_kind`"},
      {without(c, {"author", "x"}), "missing field `x`"},
      {with(c, {{"replies", "null"}}), "invalid type: null, expected a sequence"},
      {with(c, {{"author_kind", R"("agent")"}}), "unknown variant `agent`, expected one of `Member`, `Client`, `Agent`"},
      {with(c, {{"author_kind", R"({"Agent":{}})"}}), "invalid type: map, expected unit", nullptr, ""},
      {with(c, {{"author_kind", "null"}}), "expected value", "invalid type: null, expected string or map"},
      {with(c, {{"created", "1.0"}}), "invalid type: floating point `1.0`, expected i64"},
      {with(c, {{"x", "null"}}), "invalid type: null, expected f32"},
      {with(c, {{"replies", R"([{"id":"r","author":"a","author_kind":"Member","text":"t"}])"}}),
       "missing field `created`"},
      {with(c, {{"replies", R"([["r","a","Member","t"]])"}}), "invalid length 4, expected struct Reply with 5 elements"},
      {R"(["c",null,1,2,"","Client","",-3])", "invalid length 8, expected struct Comment with 10 elements"},
      {R"(["c"])", "invalid length 1, expected struct Comment with 10 elements"},
      {R"(["c",null,1,2,"","Client","",-3,true,[],0])", kSurplus, "invalid length 11, expected fewer elements in array",
       "invalid length 11, expected 10 elements in sequence"},
      {R"({"id":"c","text":"a","text":"b"})", "duplicate field `text`", "missing field `x`"},
  });
  // A reply has no defaults, so each of its five fields must be given in either shape. Four
  // elements fail with length 4, and an object without author_kind fails by name.
  run(kReply, {
      {"{}", "missing field `id`"},
      {R"({"id":"r","author":"a","text":"t","created":1})", "missing field `author_kind`"},
      {R"(["r","a","Member","t"])", "invalid length 4, expected struct Reply with 5 elements"},
      {R"(["r","a","Member","t",1,2])", kSurplus, "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {R"(["r","a",{"Agent":null},"t",1])", ""},
      {"[]", "invalid length 0, expected struct Reply with 5 elements"},
  });
}

TEST(ShareLinkEditorActivityRead, WrittenRecordsReadBack) {
  for (const ShareLink& l : samples::rich_file().links) read_cases::expect_round_trip(kLink, write_share_link_value, l);
  for (const Editor& e : samples::rich_file().editors) read_cases::expect_round_trip(kEditor, write_editor_value, e);
  for (const Activity& a : samples::rich_workspace().activity)
    read_cases::expect_round_trip(kActivity, write_activity_value, a);
}

TEST(ShareLinkEditorActivityRead, Rules) {
  // The revoked flag is absent and reads as false; "url" is not a key of a link and is skipped.
  read_cases::expect_reads(kLink, R"({"token":"t","label":"","can_comment":true,"created":1,"url":"x"})",
                           ShareLink{"t", "", true, 1, false});
  read_cases::expect_reads(kLink, R"(["t","",true,1])", ShareLink{"t", "", true, 1, false});
  // Fields are checked in declaration order and not in the order of the document: with can_comment
  // first and the label and created absent, the label is named. Keys have to match exactly, so
  // "Token" is skipped as unknown and `token` counts as missing.
  run(kLink, {
      {R"({"token":"t","label":"","can_comment":true,"created":1,"revoked":null})",
       "invalid type: null, expected a boolean"},
      {R"({"can_comment":true,"token":"t"})", "missing field `label`"},
      {R"({"Token":"t","label":"","can_comment":true,"created":1})", "missing field `token`"},
      {R"(["t","",true])", "invalid length 3, expected struct ShareLink with 5 elements"},
      {R"(["t","",true,1,false,0])", kSurplus, "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"token":"t","label":"","can_comment":true,"created":1.5})", "invalid type: floating point `1.5`, expected i64"},
  });

  // The agent may be absent as a key. In the array shape it is in the middle, so it has to be
  // given for the time after it to be reached.
  read_cases::expect_reads(kEditor, R"({"user_id":"u","at":5})", Editor{"u", "", 5});
  read_cases::expect_reads(kEditor, R"(["u","a",5])", Editor{"u", "a", 5});
  // Both `["u"]` and `["u","a"]` report length 2: the agent at index 1 defaults when absent, and
  // the required `at` at index 2 is the one missed.
  run(kEditor, {
      {R"({"agent":"a","at":5})", "missing field `user_id`"},
      {R"({"user_id":"u","agent":null,"at":5})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct Editor with 3 elements"},
      {R"(["u"])", "invalid length 2, expected struct Editor with 3 elements"},
      {R"(["u","a"])", "invalid length 2, expected struct Editor with 3 elements"},
      {R"(["u","a",5,6])", kSurplus, "invalid length 4, expected fewer elements in array"},
      {"{\"user_id\":\"u\",\"at\":1,\"at\":2}", "duplicate field `at`", ""},
  });

  // Only kind and team_id have defaults. The agent may be an empty string, but its key must be
  // there, as the first row below shows.
  read_cases::expect_reads(kActivity, R"({"id":"a","file_id":"f","user_id":"u","agent":"","text":"t","at":-1})",
                           Activity{"a", "f", "u", "", "t", "", -1, ""});
  read_cases::expect_reads(kActivity, R"(["a","f","u","","t","k",2])", Activity{"a", "f", "u", "", "t", "k", 2, ""});
  // Four elements fail at the text, index 4. Five and six both fail with length 6, since the kind
  // at index 5 defaults and the time at index 6 does not.
  run(kActivity, {
      {R"({"id":"a","file_id":"f","user_id":"u","text":"t","at":1})", "missing field `agent`"},
      {R"({"id":"a","file_id":"f","user_id":"u","agent":"","text":"t","at":12.0})",
       "invalid type: floating point `12.0`, expected i64"},
      {R"({"id":"a","file_id":"f","user_id":"u","agent":"","text":"t","at":1,"team_id":null})",
       "invalid type: null, expected a string"},
      {R"(["a","f","u",""])", "invalid length 4, expected struct Activity with 8 elements"},
      {R"(["a","f","u","","t"])", "invalid length 6, expected struct Activity with 8 elements"},
      {R"(["a","f","u","","t","k"])", "invalid length 6, expected struct Activity with 8 elements"},
      {R"(["a","f","u","","t","k",1,"","x"])", kSurplus, "invalid length 9, expected fewer elements in array",
       "invalid length 9, expected 8 elements in sequence"},
  });
}

TEST(RoleRead, EveryShapeAndSource) {
  read_cases::expect_reads(kRole, R"("Commenter")", Role::Commenter);
  read_cases::expect_reads(kRole, R"({"Commenter":null})", Role::Commenter);
  // Where no variant name can be read, the text reader only says "expected value", while the tree
  // readers name the type they found. Content differs from value in one row, the empty object
  // given as the unit value.
  run(kRole, {
      {R"("commenter")", "unknown variant `commenter`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`"},
      {R"({"Viewer":{}})", "invalid type: map, expected unit", nullptr, ""},
      {R"({"Viewer":1})", "invalid type: integer `1`, expected unit"},
      {"{}", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"Owner":null,"Viewer":null})", "expected value", "invalid value: map, expected map with a single key"},
      {"2", "expected value", "invalid type: integer `2`, expected string or map"},
      {"null", "expected value", "invalid type: null, expected string or map"},
  });
  // A bare name goes through no JSON, so its error has no position, and the letter case must match
  // here too.
  EXPECT_EQ(read_role_name("owner").error(),
            "unknown variant `owner`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`");
  EXPECT_EQ(*read_role_name("Viewer"), Role::Viewer);
}

TEST(KeyMatchers, PositionsOfTheDocumentRecords) {
  struct Row {
    // All key matchers share this signature, so one loop can check them all: a known key gives its
    // position and any other gives nullopt.
    std::optional<size_t> (*key)(std::string_view);
    std::vector<std::string_view> keys;
  };
  const Row rows[] = {
      {read_style_key,
       {"fill", "stroke", "stroke_width", "radius", "opacity", "color", "font_size", "font_weight", "text_align",
        "layout", "align_items", "gap", "padding", "fill_width", "hug_width", "hug_height", "absolute"}},
      {read_node_key,
       {"id", "parent", "kind", "name", "x", "y", "w", "h", "style", "text", "visible", "locked", "tag", "updated_by",
        "page"}},
      {read_page_key, {"id", "name", "icon", "divider"}},
      {read_file_key,
       {"id", "project_id", "name", "created_by", "pages", "nodes", "comments", "shared_with", "links", "version",
        "updated", "archived", "kind", "editors"}},
      {read_comment_key,
       {"id", "node_id", "x", "y", "author", "author_kind", "text", "created", "resolved", "replies"}},
      {read_reply_key, {"id", "author", "author_kind", "text", "created"}},
      {read_share_link_key, {"token", "label", "can_comment", "created", "revoked"}},
      {read_editor_key, {"user_id", "agent", "at"}},
      {read_activity_key, {"id", "file_id", "user_id", "agent", "text", "kind", "at", "team_id"}},
  };
  for (const Row& row : rows) {
    // The keys above are listed in the order of the elements in the array shape, so the index is
    // the expected position. A field added in the middle of a record moves those after it and
    // changes its array form.
    for (size_t i = 0; i < row.keys.size(); ++i) EXPECT_EQ(row.key(row.keys[i]), i) << row.keys[i];
    EXPECT_EQ(row.key(""), std::nullopt);
    // Near misses have to stay unknown: a key is compared with its case and without trimming, so
    // "ID" and "id " do not match even in records that have an id.
    EXPECT_EQ(row.key("ID"), std::nullopt);
    EXPECT_EQ(row.key("Text"), std::nullopt);
    EXPECT_EQ(row.key("id "), std::nullopt);
  }
}
