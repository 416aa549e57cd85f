/*
 * Fixes the JSON that operations are written as, since its text is compared byte for byte. Most
 * checks build the value tree with write_op_value and look at its keys, its printed text or its
 * nested records. The last test compares that printed tree with print_op_to, which writes the text
 * directly, so a change to one path has to be made in the other as well.
 */
#include <gtest/gtest.h>

#include "json/print.h"
#include "model/write.h"
#include "ops/json.h"
#include "samples.h"

using namespace ops;

namespace {

std::string printed(const Op& op) { return json::print(write_op_value(op)); }

// The object's keys in printed order.
std::vector<std::string> keys(const Op& op) {
  std::vector<std::string> out;
  // The tree needs a name: as_object() returns a pointer into it, and a temporary would be gone
  // before the loop ran.
  const json::Value v = write_op_value(op);
  for (const auto& member : *v.as_object()) out.push_back(member.first);
  return out;
}

}  // namespace

TEST(WriteOp, KeysComeOutSorted) {
  using V = std::vector<std::string>;
  // The tag gets no special place: `op` is sorted in among the fields, here between `file_id` and
  // `reply`.
  EXPECT_EQ(keys(ReplyComment{"F1", "C1", model::Reply{}}), (V{"comment_id", "file_id", "op", "reply"}));
  EXPECT_EQ(keys(UpdateProject{"P1", std::string("n"), std::nullopt, std::nullopt}),
            (V{"access", "id", "name", "op", "private"}));
  EXPECT_EQ(keys(CreateFile{"F", "P", "N", {}, {}, {}}),
            (V{"comments", "id", "name", "nodes", "op", "pages", "project_id"}));
}

TEST(WriteOp, ExactTexts) {
  // Absent optionals are written as null, not left out, so the set of keys stays the same whatever
  // is filled in.
  EXPECT_EQ(printed(UpdateProject{"P1", std::string("Web"), std::nullopt, std::nullopt}),
            R"({"access":null,"id":"P1","name":"Web","op":"update_project","private":null})");
  EXPECT_EQ(printed(UpdateProject{"P1", std::nullopt, true, std::vector<std::string>{"U1"}}),
            R"({"access":["U1"],"id":"P1","name":null,"op":"update_project","private":true})");
  EXPECT_EQ(printed(CreateFile{"F", "P", "N", {}, {}, {}}),
            R"({"comments":[],"id":"F","name":"N","nodes":[],"op":"create_file","pages":[],"project_id":"P"})");
  EXPECT_EQ(printed(DeleteFile{"F1"}), R"({"id":"F1","op":"delete_file"})");
  EXPECT_EQ(printed(SetFileKind{"F1", model::FileKind::Prototype}), R"({"id":"F1","kind":"Prototype","op":"set_file_kind"})");
  EXPECT_EQ(printed(SetRole{"T1", "U1", model::Role::Commenter}),
            R"({"op":"set_role","role":"Commenter","team_id":"T1","user_id":"U1"})");
  EXPECT_EQ(printed(ReorderNode{"F1", "N1", false}), R"({"file_id":"F1","id":"N1","op":"reorder_node","to_front":false})");
  EXPECT_EQ(printed(RevokeLink{"F1", "t"}), R"({"file_id":"F1","op":"revoke_link","token":"t"})");
}

TEST(WriteOp, EveryKindNamesItselfAndNestsTheRecordWriters) {
  for (const Op& op : ops_test::sample_ops()) {
    const json::Value v = write_op_value(op);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(*v.find("op")->as_string(), op.name());
  }
  const json::Value upsert = write_op_value(ops_test::sample_of<UpsertNodes>());
  EXPECT_EQ(upsert.find("nodes")->as_array()->at(0), model::write_node_value(ops_test::sample_node("N1")));
  // Kept in a variable because get_if below points into the operation.
  const Op invite_op = ops_test::sample_of<InviteUser>();
  const json::Value invite = write_op_value(invite_op);
  EXPECT_EQ(*invite.find("user"), model::write_user_value(invite_op.get_if<InviteUser>()->user));
}

// The journal prints every operation without its tree: the text must be the tree's, byte for byte.
TEST(WriteOp, EveryKindPrintsWithoutItsTreeAsTheTreePrints) {
  for (const Op& op : ops_test::sample_ops()) {
    // Starting from "x" shows that print_op_to appends to the string and leaves what was there.
    std::string direct = "x";
    print_op_to(direct, op);
    EXPECT_EQ(direct, "x" + printed(op)) << op.name();
  }
  UpsertNodes hostile{"F\"1", {ops_test::sample_node("N\n1")}};
  // The text holds a NUL and a byte that is not valid UTF-8. The length of 4 is needed, as the
  // string would otherwise end at the NUL after "a".
  hostile.nodes[0].text = std::string("a\0b\xff", 4);
  std::string direct;
  print_op_to(direct, Op(hostile));
  EXPECT_EQ(direct, printed(Op(hostile)));
}
