#include <gtest/gtest.h>

#include "fixture.h"
#include "json/parse.h"
#include "json/print.h"
#include "ops/json.h"
#include "ops/node_fields.h"
#include "ops/op.h"

using namespace ops;
using namespace ops_test;

namespace {

// A node that differs from `node(id)` in every field but its id and who put it in.
model::Node changed_everywhere(const model::Node& n) {
  model::Node c = n;
  c.parent = std::string("elsewhere");
  c.kind = model::NodeKind::Text;
  c.name += "!";
  c.x += 1;
  c.y += 1;
  c.w += 1;
  c.h += 1;
  c.style.fill = "#ff0000";
  c.style.stroke = "#00ff00";
  c.style.stroke_width += 1;
  c.style.radius += 1;
  c.style.opacity = 0.5f;
  c.style.color = "#222222";
  c.style.font_size += 1;
  c.style.font_weight += 100;
  c.style.text_align = model::Align::End;
  c.style.layout = model::Layout::Row;
  c.style.align_items = model::Align::Center;
  c.style.gap += 1;
  c.style.padding += 1;
  c.style.fill_width = !c.style.fill_width;
  c.style.hug_width = !c.style.hug_width;
  c.style.hug_height = !c.style.hug_height;
  c.style.absolute = !c.style.absolute;
  c.text += "?";
  c.visible = !c.visible;
  c.locked = !c.locked;
  c.tag = "section";
  c.page = "P2";
  return c;
}

// Who last put a node in is the apply's to say; the rest of the node is compared.
model::Node without_editor(model::Node n) {
  n.updated_by.clear();
  return n;
}

std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

}  // namespace

TEST(NodeFields, EveryFieldHasANameAndIsCopiedByIt) {
  const model::Node a = node("N", std::nullopt, "P1");
  const model::Node b = changed_everywhere(a);
  const std::vector<std::string> names = changed_fields(a, b);
  EXPECT_EQ(names.size(), node_field_names().size());
  EXPECT_EQ(names.front(), "parent");
  EXPECT_NE(std::find(names.begin(), names.end(), "style.fill"), names.end());
  EXPECT_TRUE(changed_fields(a, a).empty());

  model::Node onto = a;
  ASSERT_TRUE(set_fields(onto, b, names));
  EXPECT_EQ(onto, b);

  // One field at a time: that field alone moves.
  for (std::string_view name : node_field_names()) {
    model::Node one = a;
    ASSERT_TRUE(set_fields(one, b, {std::string(name)}));
    EXPECT_EQ(changed_fields(a, one), std::vector<std::string>{std::string(name)}) << name;
  }

  // A name that is no field changes nothing, and says so.
  model::Node kept = a;
  EXPECT_FALSE(set_fields(kept, b, {"x", "style.shadow"}));
  EXPECT_EQ(kept, a);
}

TEST(NodeFields, UpsertChangesNamesWhatDiffersFromWhatTheSenderSaw) {
  Fixture fx;
  model::Node a1 = *fx.f1().node("A1");
  a1.x = 50.0f;
  a1.style.fill = "#ff0000";
  model::Node a1_again = *fx.f1().node("A1");
  a1_again.name = "renamed";
  const UpsertNodes op = upsert_changes(fx.f1(), {a1, node("New", std::nullopt, "P1"), a1_again});
  EXPECT_EQ(op.file_id, "F1");
  ASSERT_EQ(op.nodes.size(), 3u);
  // New nodes are not named: they go in whole. A node listed twice names what either copy changed.
  EXPECT_EQ(op.fields, (NodeFields{{"A1", {"x", "style.fill", "name"}}}));
}

// Two people change different fields of one node, each from the copy they both saw: both changes stay.
TEST(UpsertNodes, NamedFieldsAreSetOnTheNodeAsItStands) {
  Fixture fx;
  const model::File seen = fx.f1();
  model::Node moved = *seen.node("A2");
  moved.x = 70.0f;
  moved.parent = std::string("A1");  // the drag also put it into A1
  model::Node filled = *seen.node("A2");
  filled.style.fill = "#00ff00";
  filled.text = "hello";

  ASSERT_TRUE(fx.ws.apply(editor(), upsert_changes(seen, {moved})).ok());
  ASSERT_TRUE(fx.ws.apply(agent_for_editor(), upsert_changes(seen, {filled})).ok());
  const model::Node& stored = *fx.f1().node("A2");
  EXPECT_EQ(stored.x, 70.0f);
  EXPECT_EQ(stored.parent, std::optional<std::string>("A1"));
  EXPECT_EQ(stored.style.fill, std::optional<std::string>("#00ff00"));
  EXPECT_EQ(stored.text, "hello");
  EXPECT_EQ(stored.updated_by, "Claude (for Eddie)");
  // Its place in the list stays where it stood.
  EXPECT_EQ(ids(fx.f1()), (std::vector<std::string>{"A", "A1", "A2", "A1x", "B"}));

  // The same two changes as whole nodes: the later one puts back the earlier one's field.
  Fixture whole;
  ASSERT_TRUE(whole.ws.apply(editor(), UpsertNodes{"F1", {moved}}).ok());
  ASSERT_TRUE(whole.ws.apply(agent_for_editor(), UpsertNodes{"F1", {filled}}).ok());
  EXPECT_EQ(whole.f1().node("A2")->x, seen.node("A2")->x);
}

TEST(UpsertNodes, FieldsTable) {
  struct Row {
    std::string name;
    NodeFields fields;
    model::Node sent;
    model::Node want;  // the stored node, who put it in aside
  };
  Fixture fx;
  const model::Node a2 = *fx.f1().node("A2");
  model::Node other = changed_everywhere(a2);
  other.parent = std::string("A");  // a parent the file holds
  other.page = "";
  model::Node only_x = a2;
  only_x.x = other.x;
  model::Node only_parent = a2;
  only_parent.parent = std::string("A1");
  model::Node fresh = node("Fresh", std::string("A"));
  fresh.x = 9.0f;
  const std::vector<Row> rows = {
      {"only x", {{"A2", {"x"}}}, other, only_x},
      {"nothing named", {{"A2", {}}}, other, a2},
      {"parent", {{"A2", {"parent"}}}, [&] { model::Node n = a2; n.parent = std::string("A1"); return n; }(),
       only_parent},
      {"an unknown name puts it whole", {{"A2", {"x", "style.shadow"}}}, other, other},
      {"not named: whole", {{"A1", {"x"}}}, other, other},
      {"no fields: whole", {}, other, other},
      {"a new node goes in whole", {{"Fresh", {"name"}}}, fresh, fresh},
  };
  for (const Row& row : rows) {
    Fixture f;
    ASSERT_EQ(result_of(f.ws.apply(editor(), UpsertNodes{"F1", {row.sent}, row.fields})), "ok") << row.name;
    const model::Node* stored = f.f1().node(row.sent.id);
    ASSERT_NE(stored, nullptr) << row.name;
    EXPECT_EQ(without_editor(*stored), without_editor(row.want)) << row.name;
    EXPECT_EQ(stored->updated_by, "Eddie") << row.name;
  }
}

// Named fields are cleaned as whole nodes are.
TEST(UpsertNodes, NamedFieldsAreCleaned) {
  Fixture fx;
  model::Node n = *fx.f1().node("A2");
  n.style.fill = "url(javascript:alert(1))";
  n.x = std::numeric_limits<float>::infinity();
  fx.f1().node_mut("A2")->style.fill = "#123456";
  ASSERT_TRUE(fx.ws.apply(editor(), UpsertNodes{"F1", {n}, {{"A2", {"style.fill", "x"}}}}).ok());
  EXPECT_EQ(fx.f1().node("A2")->style.fill, std::nullopt);
  EXPECT_EQ(fx.f1().node("A2")->x, 0.0f);
}

TEST(UpsertNodesJson, FieldsAreWrittenOnlyWhenGivenAndReadBack) {
  const Op plain = UpsertNodes{"F1", {node("N1")}};
  const json::Value written = write_op_value(plain);
  EXPECT_EQ(written.find("fields"), nullptr);
  auto back = read_op_value(json::Value(written));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, plain);

  const Op named = UpsertNodes{"F1", {node("N1")}, {{"N1", {"x", "style.fill"}}}};
  const json::Value w2 = write_op_value(named);
  EXPECT_EQ(json::print(*w2.find("fields")), R"({"N1":["x","style.fill"]})");
  auto back2 = read_op_value(json::Value(w2));
  ASSERT_TRUE(back2.ok()) << back2.error();
  EXPECT_EQ(*back2, named);

  struct Row {
    std::string text;
    std::string want;  // "ok" or the error
  };
  const std::vector<Row> rows = {
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":{}})", "ok"},
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":{"N1":[]}})", "ok"},
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":null})", "invalid type: null, expected a map"},
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":["x"]})", "invalid type: sequence, expected a map"},
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":{"N1":"x"}})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"op":"upsert_nodes","file_id":"F1","nodes":[],"fields":{"N1":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"(["upsert_nodes","F1",[]])", "ok"},
      {R"(["upsert_nodes","F1",[],{"N1":["x"]}])", "ok"},
      {R"(["upsert_nodes","F1",[],{},1])", "invalid length 4, expected 3 elements in sequence"},
  };
  for (const Row& row : rows) {
    auto op = read_op_value(json::parse(row.text).value());
    EXPECT_EQ(op.ok() ? "ok" : op.error(), row.want) << row.text;
  }
}
