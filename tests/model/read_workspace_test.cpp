/*
 * Checks that users, teams, members, projects and whole workspaces read back from JSON as they
 * were written, and that malformed input gives exact error messages. The reader functions of one
 * record type are bundled in a Readers constant, and shared helpers put an input through the
 * bundle. A table row holds the input and the expected message, with further messages where the
 * readers of the bundle differ. The later tests call read_workspace_text directly for positions in
 * errors, the nesting limit and the memory held by node lists.
 */
#include <gtest/gtest.h>

#include "auth/write.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "support/read_cases.h"
#include "support/samples.h"

using namespace model;
using read_cases::Readers;
using read_cases::run;
using read_cases::with;
using read_cases::without;

namespace {

const Readers<User> kUser{read_user_text, read_user_value, read_user_content};
const Readers<Team> kTeam{read_team_text, read_team_value};
const Readers<Member> kMember{read_member_text, read_member_value};
const Readers<Project> kProject{read_project_text, read_project_value};

// Fields are named here because the text reader goes into document, which is declared after value,
// and not into the first slot that the other bundles fill.
const Readers<Workspace> kWorkspace{.value = read_workspace_value, .document = read_workspace_text};

// Expected result for inputs whose lists are empty but whose rev is set, so a rev taken from the
// wrong array position shows as a difference.
Workspace rev_only(uint64_t rev) {
  Workspace ws;
  ws.rev = rev;
  return ws;
}

// Presence, activity and auth are left out on purpose: the readers take them as empty when absent,
// though an explicit null is refused for presence and auth.
const char* const kEmpty = R"({"users":[],"teams":[],"projects":[],"files":[],"rev":0})";

}  // namespace

TEST(PeopleRead, WrittenRecordsReadBack) {
  const Workspace ws = samples::rich_workspace();
  for (const User& u : ws.users) read_cases::expect_round_trip(kUser, write_user_value, u);
  for (const Team& t : ws.teams) read_cases::expect_round_trip(kTeam, write_team_value, t);
  for (const Project& p : ws.projects) read_cases::expect_round_trip(kProject, write_project_value, p);
  // The loops above reach members only through the team reader, so this one goes through the
  // member readers directly.
  read_cases::expect_round_trip(kMember, write_member_value, Member{"u", Role::Commenter});
}

TEST(PeopleRead, UserRules) {
  // The token may be left out in either form, object or array, but the table below refuses an
  // explicit null for it.
  read_cases::expect_reads(kUser, R"({"id":"u","name":"N","email":"e","color":"c"})", User{"u", "N", "e", "c", ""});
  read_cases::expect_reads(kUser, R"(["u","N","e","c"])", User{"u", "N", "e", "c", ""});
  read_cases::expect_reads(kUser, R"(["u","N","e","c","k"])", User{"u", "N", "e", "c", "k"});
  // With both id and email missing, the error names id, which comes first in key order. Email with
  // a capital is just an unknown key, so the complaint is about the missing email. Six array
  // elements are one too many: the text reader stops at the extra one with trailing characters,
  // while the other two readers report the whole length, 6.
  run(kUser, {
      {R"({"id":"u","name":"N","email":"e","color":"c","token":null})", "invalid type: null, expected a string"},
      {R"({"id":"u","name":"N","Email":"e","color":"c"})", "missing field `email`"},
      {R"({"name":"N","color":"c"})", "missing field `id`"},
      {R"({"id":"u","name":"N","email":"e","color":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"u","name":"N","email":"e","color":"c","kind":"x"})", ""},
      {R"(["u","N","e"])", "invalid length 3, expected struct User with 5 elements"},
      {R"(["u","N","e","c","k","x"])", "trailing characters", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {"5", "invalid type: integer `5`, expected struct User"},
  });
}

TEST(PeopleRead, TeamAndMemberRules) {
  read_cases::expect_reads(kTeam, R"({"id":"t","name":"T","members":[]})", Team{"t", "T", {}});
  // Both forms can be mixed in one input: the first member is an array with its role as a string,
  // the second an object with its role as a one-key object holding null.
  read_cases::expect_reads(kTeam, R"(["t","T",[["u","Owner"],{"user_id":"u","role":{"Viewer":null}}]])",
                           Team{"t", "T", {{"u", Role::Owner}, {"u", Role::Viewer}}});
  // An error inside a nested member is reported in the member's own terms, without naming the
  // team. Role names match by exact case, so owner is unknown.
  run(kTeam, {
      {R"({"id":"t","name":"T"})", "missing field `members`"},
      {R"({"id":"t","name":"T","members":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"t","name":"T","members":[5]})", "invalid type: integer `5`, expected struct Member"},
      {R"({"id":"t","name":"T","members":[{"user_id":"u","role":"owner"}]})",
       "unknown variant `owner`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`"},
      {R"(["t","T"])", "invalid length 2, expected struct Team with 3 elements"},
  });
  // A role written as an object has to hold null; an empty object is refused as a map even though
  // it carries no data either.
  run(kMember, {
      {R"({"role":"Owner"})", "missing field `user_id`"},
      {R"({"user_id":"u"})", "missing field `role`"},
      {R"({"user_id":"u","role":"Admin"})",
       "unknown variant `Admin`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`"},
      {R"({"user_id":"u","role":{"Owner":{}}})", "invalid type: map, expected unit"},
      {R"(["u"])", "invalid length 1, expected struct Member with 2 elements"},
      {R"(["u","Owner","x"])", "trailing characters", "invalid length 3, expected fewer elements in array"},
      {R"(["u","Owner"])", ""},
  });
}

TEST(ProjectRead, Rules) {
  const char* const team_wide = R"({"id":"p1","team_id":"t1","name":"Web","private":false,"owner_id":"u1"})";
  read_cases::expect_reads(kProject, team_wide, Project{"p1", "t1", "Web", false, "u1", {}});
  // The key extra belongs to no project field, so its value is skipped, nested content included.
  read_cases::expect_reads(kProject, with(read_cases::tree(team_wide), {{"access", R"(["u2","u3"])"}, {"extra", R"([1,{"a":null}])"}}),
                           Project{"p1", "t1", "Web", false, "u1", {"u2", "u3"}});
  // The array form may stop after the fifth element because access has a default. Stopping after
  // the fourth is an error in the table below, as owner_id is required.
  read_cases::expect_reads(kProject, R"(["p1","t1","Web",true,"u1"])", Project{"p1", "t1", "Web", true, "u1", {}});
  read_cases::expect_reads(kProject, R"(["p1","t1","Web",true,"u1",["u2"]])",
                           Project{"p1", "t1", "Web", true, "u1", {"u2"}});
  const json::Value p = read_cases::tree(team_wide);
  // When several required fields are missing, the earliest in key order is named: private before
  // owner_id, name before owner_id. The last row splits the readers. The text reader meets the
  // second name while reading and stops there, whereas the parsed tree holds name once, so the
  // value reader gets as far as noticing that team_id is missing.
  run(kProject, {
      {with(p, {{"access", "null"}}), "invalid type: null, expected a sequence"},
      {without(p, {"private"}), "missing field `private`"},
      {without(p, {"private", "owner_id"}), "missing field `private`"},
      {without(p, {"name", "owner_id"}), "missing field `name`"},
      {with(p, {{"private", "0"}}), "invalid type: integer `0`, expected a boolean"},
      {with(p, {{"private", R"("true")"}}), R"(invalid type: string "true", expected a boolean)"},
      {R"(["p1","t1","Web",true])", "invalid length 4, expected struct Project with 6 elements"},
      {"[]", "invalid length 0, expected struct Project with 6 elements"},
      {R"(["p1","t1","Web",true,"u1",[],7])", "trailing characters", "invalid length 7, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Project"},
      {R"({"id":"p1","name":"a","name":"b"})", "duplicate field `name`", "missing field `team_id`"},
  });
}

TEST(WorkspaceRead, RichWorkspaceReadsBack) {
  const Workspace ws = samples::rich_workspace();
  read_cases::expect_round_trip(kWorkspace, write_workspace_value, ws);
  // Without an account store the writer leaves "auth" out, and the reader gives the empty store.
  Workspace bare = ws;
  bare.auth = {};
  // Makes sure the next round trip really starts from a value without the key; an empty store
  // written out would not exercise the default.
  ASSERT_EQ(write_workspace_value(bare).find("auth"), nullptr);
  read_cases::expect_round_trip(kWorkspace, write_workspace_value, bare);
  read_cases::expect_round_trip(kWorkspace, write_workspace_value, Workspace{});
}

TEST(WorkspaceRead, Rules) {
  read_cases::expect_reads(kWorkspace, kEmpty, Workspace{});
  // Spaces around the value are accepted. The sixth element is rev, and the two after it, activity
  // and auth, may be left off.
  read_cases::expect_reads(kWorkspace, R"( [[], [], [], [], [], 7] )", rev_only(7));
  read_cases::expect_reads(kWorkspace, R"([[], [], [], [], [], 7, [], {}])", rev_only(7));
  const json::Value w = read_cases::tree(kEmpty);
  read_cases::expect_reads(kWorkspace, with(w, {{"theme", R"({"a":[[],[{}]]})"}}), Workspace{});
  // The length reported for a short array is the position of the first required element not found,
  // not the number of elements given. Four lists end before presence, which has a default, so
  // reading goes on to rev at position 5 and reports 5, the same as for five lists. In the row
  // with a second value after the object there is no tree for the value reader, so the parser's
  // own error is expected: 56 characters and a space put the brace at column 58.
  run(kWorkspace, {
      {"{}", "missing field `users`"},
      {without(w, {"teams", "rev"}), "missing field `teams`"},
      {without(w, {"rev"}), "missing field `rev`"},
      {with(w, {{"presence", "null"}}), "invalid type: null, expected a sequence"},
      {with(w, {{"auth", "null"}}), "invalid type: null, expected struct Auth"},
      {with(w, {{"rev", "-1"}}), "invalid value: integer `-1`, expected u64"},
      {with(w, {{"rev", "1.5"}}), "invalid type: floating point `1.5`, expected u64"},
      {with(w, {{"rev", R"("3")"}}), R"(invalid type: string "3", expected u64)"},
      {with(w, {{"users", R"([{"id":"u","name":"N","color":"c"}])"}}), "missing field `email`"},
      {with(w, {{"files", R"([{"id":"f"}])"}}), "missing field `project_id`"},
      {with(w, {{"activity", "[[]]"}}), "invalid length 0, expected struct Activity with 8 elements"},
      {with(w, {{"auth", R"({"sessions":[{}]})"}}), "missing field `id`"},
      {"[[], [], [], []]", "invalid length 5, expected struct Workspace with 8 elements"},
      {"[[], [], [], [], []]", "invalid length 5, expected struct Workspace with 8 elements"},
      {"[[]]", "invalid length 1, expected struct Workspace with 8 elements"},
      {"[]", "invalid length 0, expected struct Workspace with 8 elements"},
      {"[[], [], [], [], [], 0, [], {}, 1]", "trailing characters", "invalid length 9, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Workspace"},
      {std::string(kEmpty) + " {}", "trailing characters", "NOT PARSED: trailing characters at line 1 column 58"},
      {R"({"users":[],"rev":1,"rev":2})", "duplicate field `rev`", "missing field `teams`"},
  });
}

TEST(WorkspaceRead, TextErrorsCarryThePosition) {
  // Column 0 says that the input ended before a first character was read.
  EXPECT_EQ(read_workspace_text("").error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_workspace_text("5").error(), "invalid type: integer `5`, expected struct Workspace at line 1 column 1");
  EXPECT_EQ(read_workspace_text(std::string(kEmpty) + "\nx").error(), "trailing characters at line 2 column 1");
  // The duplicate is noticed at the key, before its value is read: on the fourth line the key's
  // closing quote is column 5.
  EXPECT_EQ(read_workspace_text("{\n\"users\": [],\n\"rev\": 1,\n\"rev\": 2}").error(),
            "duplicate field `rev` at line 4 column 5");
  // Nesting inside a skipped member counts against the budget of the text.
  std::string deep = R"({"users":[],"teams":[],"projects":[],"files":[],"rev":0,"x":)";
  // The outer object is a level too, so 126 arrays make 127 levels and still read, while the 127
  // arrays below make 128 and go over.
  deep += std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(read_workspace_text(deep).ok());
  deep = R"({"users":[],"teams":[],"projects":[],"files":[],"rev":0,"x":)";
  deep += std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(read_cases::strip_position(read_workspace_text(deep).error()), "recursion limit exceeded");
}

// What a data file's nodes cost in memory: each file's node list, whatever its length, holds
// room for its nodes and no more once read (a list grown by doubling would keep up to as much
// again, most files being a few dozen nodes).
TEST(WorkspaceRead, NodeListsHoldNoRoomBeyondTheirNodes) {
  Workspace ws;
  // A list doubled from one is exactly full at 1 and 256, so those lengths alone would prove
  // nothing; 53 would end with room for 64, and 257 with room for 512.
  for (size_t n : {size_t{1}, size_t{3}, size_t{53}, size_t{255}, size_t{256}, size_t{257}, size_t{600}}) {
    File f;
    f.id = "file-" + std::to_string(n);
    for (size_t i = 0; i < n; ++i) {
      Node node;
      node.id = f.id + "-node-" + std::to_string(i);
      node.name = "Frame " + std::to_string(i);
      f.nodes.push_back(node);
    }
    ws.files.push_back(std::move(f));
  }
  // Reading from printed text builds new lists, so spare room left by push_back in ws has no
  // effect on the result.
  auto read = read_workspace_text(print_workspace(ws));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->files.size(), ws.files.size());
  for (size_t k = 0; k < ws.files.size(); ++k) {
    const std::vector<Node>& nodes = read->files[k].nodes;
    EXPECT_EQ(nodes.size(), ws.files[k].nodes.size());
    EXPECT_EQ(nodes.capacity(), nodes.size()) << "a file of " << nodes.size() << " nodes";
  }
}

// The positions returned by the matchers agree with the element order of the array form, so keys
// and array elements have to stay in step when a field is added or moved.
TEST(KeyMatchers, PositionsOfTheWorkspaceRecords) {
  struct Row {
    std::optional<size_t> (*key)(std::string_view);
    std::vector<std::string_view> keys;
  };
  const Row rows[] = {
      {read_user_key, {"id", "name", "email", "color", "token"}},
      {read_member_key, {"user_id", "role"}},
      {read_team_key, {"id", "name", "members"}},
      {read_project_key, {"id", "team_id", "name", "private", "owner_id", "access"}},
      {read_workspace_key, {"users", "teams", "projects", "files", "presence", "rev", "activity", "auth"}},
  };
  for (const Row& row : rows) {
    // An unmatched key gives nullopt, which equals no number, so it fails even where the expected
    // position is 0.
    for (size_t i = 0; i < row.keys.size(); ++i) EXPECT_EQ(row.key(row.keys[i]), i) << row.keys[i];
    EXPECT_EQ(row.key("kind"), std::nullopt);
    EXPECT_EQ(row.key("ID"), std::nullopt);
  }
}
