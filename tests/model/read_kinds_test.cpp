/*
 * Checks how enum values are read from JSON text, from a parsed tree, from content and from a bare
 * name, mostly with Role. A variant may be written as a string or as an object with one key, and
 * the sources differ in how they word errors and in what they accept inside that object. The last
 * test reads enums as fields of a record declared on the spot, so the table has to find the right
 * reader from the member's type.
 */
#include <gtest/gtest.h>

#include "json/parse.h"
#include "kinds/read_kinds.h"

using model::Role;

namespace {

// For literals that are valid JSON only, since value() is taken without looking at the parse
// result.
json::Value tree(const char* text) { return json::parse(text).value(); }

}  // namespace

TEST(ReadRole, EverySourceAndShape) {
  for (const char* text : {R"("Commenter")", R"({"Commenter":null})"}) {
    json::TextReader r(text);
    EXPECT_EQ(*model::read_role_text(r), Role::Commenter) << text;
    EXPECT_EQ(*model::read_role_value(tree(text)), Role::Commenter) << text;
    EXPECT_EQ(*model::read_role_content(tree(text)), Role::Commenter) << text;
  }
  EXPECT_EQ(*model::read_role_name("Viewer"), Role::Viewer);
  const std::string listed = "unknown variant `commenter`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`";
  EXPECT_EQ(model::read_role_name("commenter").error(), listed);
  EXPECT_EQ(model::read_role_value(tree(R"("commenter")")).error(), listed);
  json::TextReader lower(R"("commenter")");
  // Only the text reader adds a position. It is that of the last character read: the closing quote
  // of "commenter" is the 11th.
  EXPECT_EQ(model::read_role_text(lower).error(), listed + " at line 1 column 11");
}

TEST(ReadRole, UnitValueAndWrongShapes) {
  // Content takes an empty object for the unit value, while the value reader insists on null.
  EXPECT_EQ(*model::read_role_content(tree(R"({"Viewer":{}})")), Role::Viewer);
  EXPECT_EQ(model::read_role_value(tree(R"({"Viewer":{}})")).error(), "invalid type: map, expected unit");
  EXPECT_EQ(model::read_role_value(tree(R"({"Viewer":1})")).error(), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(model::read_role_value(tree("{}")).error(), "invalid value: map, expected map with a single key");
  EXPECT_EQ(model::read_role_content(tree(R"({"Owner":null,"Viewer":null})")).error(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(model::read_role_value(tree("3")).error(), "invalid type: integer `3`, expected string or map");
  json::TextReader number("3");
  EXPECT_EQ(model::read_role_text(number).error(), "expected value at line 1 column 1");
  json::TextReader empty("{}");
  // Column 2 is the closing brace, met where the variant's name should begin.
  EXPECT_EQ(model::read_role_text(empty).error(), "expected value at line 1 column 2");
}

TEST(ReadKinds, DeducedInRecordTables) {
  struct Holder {
    model::Layout layout = model::Layout::Free;
    std::vector<model::NodeKind> kinds;
  };
  static const json::Record<Holder> holder{"Holder", {
      json::field("layout", &Holder::layout),
      json::field("kinds", &Holder::kinds).or_default(),
  }};
  auto h = json::read_document(holder, R"({"layout":"Row","kinds":["Frame",{"Image":null}]})");
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h->layout, model::Layout::Row);
  EXPECT_EQ(h->kinds, (std::vector<model::NodeKind>{model::NodeKind::Frame, model::NodeKind::Image}));
  // In {"layout":"row"} the closing quote of "row" is character 15, so the error points at the
  // enum value and not at the end of the record.
  EXPECT_EQ(json::read_document(holder, R"({"layout":"row"})").error(),
            "unknown variant `row`, expected one of `Free`, `Row`, `Column` at line 1 column 15");
  EXPECT_EQ(model::kFileKindEnum.name("prototype").error(),
            "unknown variant `prototype`, expected `Design` or `Prototype`");
}
