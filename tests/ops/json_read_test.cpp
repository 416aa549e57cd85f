/*
 * Pins down how an operation is read from JSON: which shapes are accepted, and the exact error
 * text for those that are not. Text goes through read(), which parses it into a value tree and
 * passes that to read_op_value; error_of() flattens the outcome into one string, so a table row
 * needs just the input and the expected message. Sample operations are written and read back
 * first, then tags, field errors and the array form are checked on literal text. Messages are
 * compared whole, so new wording in the reader has to be repeated here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/parse.h"
#include "json/print.h"
#include "model/write.h"
#include "ops/json.h"
#include "samples.h"

using namespace ops;

namespace {

// Reads the operation from JSON text through a value tree, as the sync route does.
util::Result<Op> read(std::string_view text) {
  auto v = json::parse(text);
  // The prefix keeps a typo in a test's own JSON from being taken for an error of the operation
  // reader.
  if (!v) return util::err("test input does not parse: " + v.error());
  return read_op_value(*v);
}

// An input that is read against expectation gives "read as " and the operation's debug text, so
// the failed comparison shows what came out.
std::string error_of(std::string_view text) {
  auto r = read(text);
  return r ? "read as " + r->fmt() : r.error();
}

// The order matters as well as the names. Counted from 0, the positions match the tag numbers
// checked below: `delete_file` is at 12, `leave_presence` at 27 and `pin_comment` at 28.
const std::string kAllNames =
    "`create_team`, `rename_team`, `invite_user`, `add_member`, `set_role`, `remove_member`, "
    "`create_project`, `update_project`, `create_file`, `set_pages`, `delete_page`, `rename_file`, "
    "`delete_file`, `set_file_archived`, `set_file_kind`, `log_activity`, `share_file`, `create_link`, "
    "`revoke_link`, `upsert_nodes`, `delete_nodes`, `reorder_node`, `add_comment`, `reply_comment`, "
    "`resolve_comment`, `presence`, `agent_presence`, `leave_presence`, `pin_comment`";

std::string unknown(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected one of " + kAllNames;
}

}  // namespace

TEST(ReadOp, EveryKindRoundTrips) {
  for (const Op& op : ops_test::sample_ops()) {
    // Through the tree, and through printed text as it travels.
    auto back = read_op_value(write_op_value(op));
    // This has to stop the test, because the next line dereferences the result, and a failed read
    // holds no operation.
    ASSERT_TRUE(back.ok()) << op.fmt() << ": " << back.error();
    EXPECT_EQ(*back, op) << op.fmt();
    auto via_text = read(json::print(write_op_value(op)));
    ASSERT_TRUE(via_text.ok()) << via_text.error();
    EXPECT_EQ(*via_text, op);
  }
  // Optional fields absent round-trip as absent.
  const Op bare = UpdateProject{"P1", std::nullopt, std::nullopt, std::nullopt};
  // The writer puts null for each absent optional and the reader turns null back into nullopt, so
  // the two sides have to agree on this for the comparison to hold.
  EXPECT_EQ(*read_op_value(write_op_value(bare)), bare);
}

TEST(ReadOp, UnknownTagListsAllKinds) {
  EXPECT_EQ(read_op_tag("delete_file").value(), 12u);
  EXPECT_EQ(read_op_tag("leave_presence").value(), 27u);
  EXPECT_EQ(read_op_tag("pin_comment").value(), 28u);
  // Names are matched exactly: case is not folded and spaces are not trimmed. The message quotes
  // the name as it was sent, so the trailing space below shows up in it.
  EXPECT_EQ(read_op_tag("Delete_file").error(), unknown("Delete_file"));
  EXPECT_EQ(error_of(R"({"op": "Delete_file", "id": "F1"})"), unknown("Delete_file"));
  EXPECT_EQ(error_of(R"({"op": "delete_file ", "id": "F1"})"), unknown("delete_file "));
  // In the array form the first element is the tag, and a bad one gives the same message as a bad
  // `op` member.
  EXPECT_EQ(error_of(R"(["nope", 1, 2])"), unknown("nope"));
  // Tag errors come before any field is read.
  EXPECT_EQ(error_of(R"({"op": "nope", "id": 5})"), unknown("nope"));
}

TEST(ReadOp, EdgeCases) {
  // Lengths in the array errors leave out the tag: `["rename_file", "F1"]` counts as 1 of 2. Too
  // few elements name the struct variant, too many say "in sequence". Where a row has several
  // faults, the text also fixes which one is reported: `rename_file` with id 5 and no name
  // complains of the 5.
  const std::pair<const char*, std::string> errors[] = {
      {R"({"id": "F1", "name": "Plan"})", "missing field `op`"},
      {R"({"Op": "rename_file", "id": "F1", "name": "Plan"})", "missing field `op`"},
      {R"([])", "missing field `op`"},
      {R"({"op": 12, "id": "F1"})", "invalid type: integer `12`, expected variant identifier"},
      {R"({"op": ["delete_file"], "id": "F1"})", "invalid type: sequence, expected variant identifier"},
      {R"({"op": {"delete_file": null}, "id": "F1"})", "invalid type: map, expected variant identifier"},
      {R"([12, "F1"])", "invalid type: integer `12`, expected variant identifier"},
      {R"("delete_file")", "invalid type: string \"delete_file\", expected internally tagged enum Op"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Op"},
      {R"(null)", "invalid type: null, expected internally tagged enum Op"},
      {R"({"op": "create_file", "id": "F", "project_id": "P", "name": "N", "nodes": [], "pages": null})",
       "invalid type: null, expected a sequence"},
      {R"({"op": "create_project", "id": "P", "team_id": "T", "name": "N"})", "missing field `private`"},
      {R"({"op": "create_project", "id": "P", "team_id": "T", "name": "N", "private": null})",
       "invalid type: null, expected a boolean"},
      {R"({"op": "reorder_node"})", "missing field `file_id`"},
      {R"({"op": "reply_comment", "file_id": "F"})", "missing field `comment_id`"},
      {R"({"op": "rename_file", "id": 5})", "invalid type: integer `5`, expected a string"},
      {R"(["rename_file", "F1"])", "invalid length 1, expected struct variant Op::RenameFile with 2 elements"},
      {R"(["rename_file", "F1", "Plan", "x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["delete_file", "F1", "x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["delete_file"])", "invalid length 0, expected struct variant Op::DeleteFile with 1 element"},
      {R"(["update_project", "P1"])",
       "invalid length 1, expected struct variant Op::UpdateProject with 4 elements"},
      {R"(["create_file", "F", "P"])", "invalid length 2, expected struct variant Op::CreateFile with 6 elements"},
      {R"({"op": "set_role", "team_id": "T", "user_id": "U", "role": "Admin"})",
       "unknown variant `Admin`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`"},
      {R"({"op": "set_file_kind", "id": "F", "kind": "Slides"})",
       "unknown variant `Slides`, expected `Design` or `Prototype`"},
      {R"({"op": "share_file", "file_id": "F", "user_ids": "U1"})",
       "invalid type: string \"U1\", expected a sequence"},
      {R"({"op": "share_file", "file_id": "F", "user_ids": ["U1", 2]})", "invalid type: integer `2`, expected a string"},
      {R"({"op": "set_file_archived", "id": "F", "archived": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"op": "update_project", "id": "P1", "private": 1})", "invalid type: integer `1`, expected a boolean"},
      // A wrong shape is reported before an absent field, whatever the key order.
      {R"({"op": "reply_comment", "reply": 3, "file_id": "F"})",
       "invalid type: integer `3`, expected struct Reply"},
      {R"({"op": "presence", "presence": null})", "invalid type: null, expected struct Presence"},
      {R"({"op": "add_comment", "file_id": "F", "comment": {"id": "C1"}})", "missing field `x`"},
  };
  for (const auto& [text, want] : errors) EXPECT_EQ(error_of(text), want) << text;

  // The same operation whatever the members' order; other members are ignored.
  const Op del = DeleteFile{"F1"};
  // `file_id` is not a field of this kind, so the 7 is skipped without a check of its type.
  for (const char* text : {R"({"op": "delete_file", "id": "F1"})", R"({"id": "F1", "op": "delete_file"})",
                           R"({"id": "F1", "op": "delete_file", "name": {"deep": [1, 2]}, "file_id": 7})",
                           R"(["delete_file", "F1"])"}) {
    auto r = read(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(*r, del) << text;
  }

  // After the tag, the elements fill the fields by position, in the order the struct declares
  // them.
  auto r = read(R"(["rename_file", "F1", "Plan"])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(RenameFile{"F1", "Plan"}));

  r = read(R"({"op": "update_project", "id": "P1"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(UpdateProject{"P1", std::nullopt, std::nullopt, std::nullopt}));
  // For an optional field, null means the same as leaving the member out; for a required one such
  // as create_project's `private`, the table above expects an error.
  r = read(R"({"op": "update_project", "id": "P1", "name": null, "private": true, "access": null})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(UpdateProject{"P1", std::nullopt, true, std::nullopt}));
  // Here each absent optional needs a null to hold its place: `["update_project", "P1"]` is
  // refused above as 1 of 4.
  r = read(R"(["update_project", "P1", null, null, null])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(UpdateProject{"P1", std::nullopt, std::nullopt, std::nullopt}));

  r = read(R"({"op": "create_file", "id": "F", "project_id": "P", "name": "N", "nodes": []})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(CreateFile{"F", "P", "N", {}, {}, {}}));
  // Unlike update_project, this kind lets its last two lists be left off the end: four of six
  // elements are enough, and the other two read as empty.
  r = read(R"(["create_file", "F", "P", "N", []])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Op(CreateFile{"F", "P", "N", {}, {}, {}}));

  // Record fields may use the record's own array form.
  r = read(R"({"op": "invite_user", "team_id": "T", "user": ["U1", "Ann", "a@x", "#fff"], "role": {"Editor": null}})");
  // The user array gives four of the record's five elements, and the fifth reads as an empty
  // string. A role sent as a map with one key and a null value means the same as the plain string.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Op(InviteUser{"T", model::User{"U1", "Ann", "a@x", "#fff", ""}, model::Role::Editor}));
  // A record inside an operation is buffered content: its surplus text says "in sequence".
  EXPECT_EQ(error_of(R"({"op": "invite_user", "team_id": "T", "user": ["U1", "Ann", "a@x", "#fff", "", 6], "role": "Editor"})"),
            "invalid length 6, expected 5 elements in sequence");
}

TEST(ReadOp, NonFiniteNumbersReadAsInfinity) {
  // The reader takes 1e39 as it is; the node kinds clean it before it is stored.
  json::Value v = write_op_value(UpsertNodes{"F1", {ops_test::sample_node("N1")}});
  (*v["nodes"].as_array())[0]["x"] = json::Value(1e39);
  // 1e39 fits a double but is above the largest float, about 3.4e38, so the node's x becomes
  // infinity and the read still succeeds.
  auto r = read_op_value(v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::isinf(r->get_if<UpsertNodes>()->nodes[0].x));
}
