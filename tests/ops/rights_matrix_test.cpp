// Every kind against every kind of actor: who may do what, with which refusal, and that a
// refusal changes nothing while a success raises exactly what it should.
#include <gtest/gtest.h>

#include <array>

#include "fixture.h"
#include "ops/op.h"
#include "util/clock.h"

using namespace ops;
using namespace ops_test;

namespace {

// Folds a Status into one string, so a success and a refusal go through the same EXPECT_EQ and a
// wrong outcome prints the actual refusal text.
std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// The actors, in the order of the columns below.
constexpr size_t kActors = 11;
// Position is the only tie between an actor, its name in kActorNames and its entry in Row::want,
// so a new actor goes in at the same index in all three and raises kActors.
std::array<model::Actor, kActors> actors() {
  return {owner(),
          model::Actor::agent("owner", "Claude"),
          editor(),
          agent_for_editor(),
          commenter(),
          viewer(),
          agent_for_viewer(),
          outsider(),
          client_commenting(),
          client_silent(),
          client_of_other_file()};
}
// These feed the failure labels. A name left out would still compile and leave a null pointer at
// the end of the array, which the string concatenation in the test must not be given.
constexpr std::array<const char*, kActors> kActorNames = {
    "owner",  "agent for owner",  "editor",   "agent for editor",     "commenter",         "viewer",
    "agent for viewer", "outsider", "client with comments", "client without comments", "client of F2"};

// Serves both as the expected text of a success and as the value that picks which checks the
// matrix test runs, so it has to equal what result_of returns for a good Status.
const std::string ok = "ok";
const std::string cant_edit = "You can't edit this file";
const std::string cant_comment = "You can't comment on this file";
const std::string not_owner = "Only team owners can manage members";
const std::string manage = "Clients can't manage teams";

// want[a] is the outcome for actors()[a]. An entry left out at the end becomes an empty string,
// which is compared as a refusal text and not as ok.
struct Row {
  Op op;
  std::array<std::string, kActors> want;
};

// The matrix expects the actor "owner" to succeed with this user_id, so Presence does not demand
// that the two match.
model::Presence looking_at(std::string file_id) {
  model::Presence p;
  p.user_id = "someone";
  p.file_id = std::move(file_id);
  p.client = "tab-1";
  return p;
}

// The kind picks the right that is asked for: the matrix wants "edit" refused to a commenter and
// "comment" accepted from one.
model::Activity entry(std::string id, std::string kind, std::string text, std::string file_id = "F1") {
  model::Activity a;
  a.id = std::move(id);
  a.file_id = std::move(file_id);
  a.agent = "Claude";
  a.kind = std::move(kind);
  a.text = std::move(text);
  return a;
}

// Columns: owner, agent for owner, editor, agent for editor, commenter, viewer, agent for
// viewer, outsider (Owner of another team), and three review clients.
std::vector<Row> rows() {
  // Columns 0 to 3 pass, because an agent has the rights of the person it acts for. The outsider
  // owns a team, but not the one F1 belongs to.
  const std::array<std::string, kActors> edit = {ok,         ok,         ok,         ok,         cant_edit, cant_edit,
                                                 cant_edit,  cant_edit,  cant_edit,  cant_edit,  cant_edit};
  const std::array<std::string, kActors> team = {ok,        ok,        not_owner, not_owner, not_owner, not_owner,
                                                 not_owner, not_owner, manage,    manage,    manage};
  // Of the three clients only the one whose link allows comments on F1 passes. The client of F2
  // gets the same text as the one without comments.
  const std::array<std::string, kActors> comment = {ok, ok, ok, ok, ok, cant_comment, cant_comment, cant_comment,
                                                    ok, cant_comment, cant_comment};
  const std::string editors = "Only editors can create projects";
  const std::string proj_owner = "Only the project owner can change it";
  const std::string add_files = "You can't add files to this project";
  const std::string no_log = "Clients can't log agent activity";
  const std::string no_resolve = "Clients can't resolve comments";
  const std::string unseen = "You can't see this file";
  const std::string app_only = "Only a signed-in app passes on its agents";
  const std::string own = "You can only leave your own presence";
  const std::string agents = "Agents can't create teams";
  const std::string no_teams = "Clients can't create teams";

  model::Reply reply;
  reply.id = "R1";
  reply.text = "Agreed";
  model::Comment comment_rec;
  comment_rec.id = "C9";
  comment_rec.text = "Tighter";
  // The AgentPresence row expects some successes, so its entry carries an "agent:" id. The other
  // tests here keep "someone" in theirs and expect refusals only.
  model::Presence agent_entry = looking_at("F1");
  agent_entry.user_id = "agent:session1";

  // The rows may stand in any order, because the test finds a kind by its tag. LogActivity has two
  // rows since its outcome depends on the kind of the entry. Each cell runs on its own workspace,
  // so ids such as "N9" or "tok2" need to be unused in the fixture only, not across rows.
  return {
      {CreateTeam{"T9", "New"}, {ok, agents, ok, agents, ok, ok, agents, ok, no_teams, no_teams, no_teams}},
      {RenameTeam{"T1", "Renamed"}, team},
      {InviteUser{"T1", {"new", "Nia", "nia@example.com", "#336699", ""}, model::Role::Editor}, team},
      {AddMember{"T1", "outsider", model::Role::Viewer}, team},
      {SetRole{"T1", "editor", model::Role::Commenter}, team},
      {RemoveMember{"T1", "viewer"}, team},
      {CreateProject{"PR9", "T1", "New", false},
       {ok, ok, ok, ok, editors, editors, editors, editors, "Clients can't create projects",
        "Clients can't create projects", "Clients can't create projects"}},
      {UpdateProject{"PR1", "Renamed", std::nullopt, std::nullopt},
       {ok, ok, proj_owner, proj_owner, proj_owner, proj_owner, proj_owner, proj_owner,
        "Clients can't change projects", "Clients can't change projects", "Clients can't change projects"}},
      {CreateFile{"F9", "PR1", "New", {}, {}, {}},
       {ok, ok, ok, ok, add_files, add_files, add_files, add_files, "Clients can't create files",
        "Clients can't create files", "Clients can't create files"}},
      {SetPages{"F1", {{"P1", "Home", "", false}}}, edit},
      {DeletePage{"F1", "P2"}, edit},
      {RenameFile{"F1", "Renamed"}, edit},
      {DeleteFile{"F1"}, edit},
      {SetFileArchived{"F1", true}, edit},
      {SetFileKind{"F1", model::FileKind::Prototype}, edit},
      {LogActivity{entry("L1", "edit", "Moved the header")},
       {ok, ok, ok, ok, cant_edit, cant_edit, cant_edit, cant_edit, no_log, no_log, no_log}},
      {LogActivity{entry("L2", "comment", "Left a comment")},
       {ok, ok, ok, ok, ok, cant_comment, cant_comment, cant_comment, no_log, no_log, no_log}},
      {ShareFile{"F1", {"viewer"}}, edit},
      {CreateLink{"F1", {"tok2", "Client", false, 0, false}}, edit},
      {RevokeLink{"F1", "tok1"}, edit},
      {UpsertNodes{"F1", {node("N9", std::string("A"))}}, edit},
      {DeleteNodes{"F1", {"A1"}}, edit},
      {ReorderNode{"F1", "A", true}, edit},
      {AddComment{"F1", comment_rec}, comment},
      {ReplyComment{"F1", "C1", reply}, comment},
      {ResolveComment{"F1", "C1", true},
       {ok, ok, ok, ok, ok, cant_comment, cant_comment, cant_comment, no_resolve, no_resolve, no_resolve}},
      // Moving a pin is editing the design, whoever may comment on it.
      {PinComment{"F1", "C1", std::string("A1"), 1.0f, 2.0f}, edit},
      {Presence{looking_at("F1")},
       {ok, ok, ok, ok, ok, ok, ok, unseen, "Clients can't post presence", "Clients can't post presence",
        "Clients can't post presence"}},
      {AgentPresence{agent_entry},
       {ok, app_only, ok, app_only, ok, ok, app_only, unseen, app_only, app_only, app_only}},
      {LeavePresence{"owner"},
       {ok, ok, own, own, own, own, own, own, "Clients can't leave presence", "Clients can't leave presence",
        "Clients can't leave presence"}},
  };
}

// Enough where the outcome hangs on the file or the rights: the other fields keep their defaults.
model::Comment comment_with_id(std::string id) {
  model::Comment c;
  c.id = std::move(id);
  return c;
}

// The text in rows() is local to that function, so it is spelled again here. The two have to stay
// the same.
std::string app_only_text() { return "Only a signed-in app passes on its agents"; }

// Reads the flag of the kind instead of listing types, so a new transient kind is expected to
// leave rev alone without a change here.
bool is_presence(const Op& op) { return op.kind_info().transient; }

}  // namespace

TEST(RightsMatrix, EveryKindByEveryActor) {
  // Stays in scope for the whole test, so every apply below runs under the same clock.
  util::ScopedClock clock(1700000000);
  std::vector<bool> covered(kKindCount, false);
  for (const Row& row : rows()) {
    // Marks that a row exists, not that it passed. The tag is the index, which the last loop walks
    // from 0 to kKindCount.
    covered[row.op.tag()] = true;
    for (size_t a = 0; a < kActors; ++a) {
      // A new fixture for each cell: after DeleteFile by the owner there would be no F1 left for
      // the next actor, and a second success would take rev to 42 instead of 41.
      Fixture fx;
      const std::string before = written(fx.ws);
      const std::string label = std::string(row.op.name()) + " by " + kActorNames[a];
      EXPECT_EQ(result_of(fx.ws.apply_tracked(actors()[a], row.op)), row.want[a]) << label;
      if (row.want[a] != ok) {
        EXPECT_EQ(written(fx.ws), before) << label;  // byte for byte
        continue;
      }
      // The fixture starts at rev 40. A stored change raises it by one, while presence succeeds
      // without counting as a change.
      EXPECT_EQ(fx.ws.rev, is_presence(row.op) ? 40u : 41u) << label;
      // F2 starts at version 3 and none of the rows names it, so a different number means a change
      // leaked into another file.
      EXPECT_EQ(fx.f2().version, 3u) << label;
      // The kinds that name F1 raise its version once; the others leave it.
      const std::string* named = row.op.file_id();
      // F1 may be gone by now, so the lookup decides which checks apply. Where it remains,
      // RenameFile takes it from 7 to 8 and RenameTeam leaves it at 7.
      if (const model::File* f1 = fx.ws.file("F1")) {
        EXPECT_EQ(f1->version, named && *named == "F1" ? 8u : 7u) << label;
        // The kinds that change what F1 holds note who did it (a log entry has rules of its own).
        if (!row.op.get_if<LogActivity>()) {
          // All three conditions have to hold. A client whose AddComment succeeds still leaves
          // editors empty, because a client is not noted as an editor even when the file changes.
          const bool noted = row.op.kind_info().content && named && *named == "F1" && !actors()[a].as_client();
          EXPECT_EQ(!f1->editors.empty(), noted) << label;
        }
      } else {
        // A missing F1 is right after DeleteFile only. Any other kind that lost the file fails
        // here instead of skipping the checks above.
        EXPECT_EQ(row.op.tag(), tag_of<DeleteFile>()) << label;
      }
    }
  }
  // Fails by name for a kind without a row, so a kind added to the program cannot slip past the
  // matrix.
  for (size_t k = 0; k < kKindCount; ++k) EXPECT_TRUE(covered[k]) << kKindNames[k];
}

// Fixes the order of two checks: a viewer who renames F404 hears that the file is missing, not
// that editing is refused.
TEST(RightsMatrix, MissingFileComesBeforeTheRights) {
  // The kinds whose first question is whether the file exists. The comment "C1" in some of them
  // does not matter, as the missing file is reported first.
  const std::vector<Op> ops = {
      SetPages{"F404", {{"P1", "Home", "", false}}},
      DeletePage{"F404", "P1"},
      RenameFile{"F404", "x"},
      DeleteFile{"F404"},
      SetFileArchived{"F404", true},
      SetFileKind{"F404", model::FileKind::Design},
      ShareFile{"F404", {}},
      CreateLink{"F404", {"t", "", true, 0, false}},
      RevokeLink{"F404", "t"},
      AddComment{"F404", comment_with_id("C9")},
      ReplyComment{"F404", "C1", model::Reply{"R9", "", model::AuthorKind::Member, "", 0}},
      PinComment{"F404", "C1", std::nullopt, 0.0f, 0.0f},
      Presence{looking_at("F404")},
      AgentPresence{looking_at("F404")},
  };
  for (const Op& op : ops) {
    // One actor with full rights, one with few and one from another team, so the answer is shown
    // not to depend on rights.
    for (const model::Actor& actor : {owner(), viewer(), outsider()}) {
      Fixture fx;
      const std::string before = written(fx.ws);
      EXPECT_EQ(result_of(fx.ws.apply_tracked(actor, op)), "No such file") << op.name();
      EXPECT_EQ(written(fx.ws), before);
    }
  }
  // A review client learns the same, except where it may not use the kind at all.
  Fixture fx;
  // This client may not rename even an existing file, yet the missing file is what it is told.
  EXPECT_EQ(result_of(fx.ws.apply(client_commenting(), RenameFile{"F404", "x"})), "No such file");
  EXPECT_EQ(result_of(fx.ws.apply(client_commenting(), AddComment{"F404", comment_with_id("C9")})),
            "No such file");
  // Kinds closed to clients altogether are refused before the file is looked up, so F404 is not
  // mentioned here or in the next check.
  EXPECT_EQ(result_of(fx.ws.apply(client_commenting(), ResolveComment{"F404", "C1", true})),
            "Clients can't resolve comments");
  EXPECT_EQ(result_of(fx.ws.apply(client_commenting(), LogActivity{entry("L", "edit", "x", "F404")})),
            "Clients can't log agent activity");
  // The counterpart to the check below: the same actor succeeds on F1, so the refusal that follows
  // comes from the file. It uses up the id "L", hence "L9" next.
  EXPECT_EQ(result_of(fx.ws.apply(owner(), LogActivity{entry("L", "edit", "x")})), "ok");
  EXPECT_EQ(result_of(fx.ws.apply(owner(), LogActivity{entry("L9", "edit", "x", "F404")})),
            "No such file");
}

TEST(RightsMatrix, SharedFileGivesRightsOutsideTheProject) {
  // F1 moves into a private project that only its owner sees, and is shared with two people:
  // a team Editor, who becomes an editor of the file, and someone outside the team, who
  // becomes a commenter.
  Fixture fx;
  // Written straight into the workspace, so no operation's rules apply and rev stays put. The
  // access list is empty, which leaves the sharing of F1 as the only way in for the editor.
  fx.ws.projects.push_back({"PRX", "T1", "Secret", true, "owner", {}});
  fx.f1().project_id = "PRX";
  fx.f1().shared_with = {"editor", "outsider"};
  const std::string unseen = "You can't see this file";
  struct Case {
    model::Actor actor;
    Op op;
    std::string want;
  };
  // Sharing opens the file and not its project: the editor may rename F1 but not create a file in
  // PRX. The commenter belongs to the team but is not on the list, and so loses F1. An agent for
  // the commenter hears that only an app passes on agents, although the commenter cannot see the
  // file either, so that check comes first.
  const Case cases[] = {
      {editor(), RenameFile{"F1", "x"}, ok},
      {editor(), Presence{looking_at("F1")}, ok},
      {editor(), CreateFile{"F9", "PRX", "x", {}, {}, {}}, "You can't add files to this project"},
      {outsider(), RenameFile{"F1", "x"}, cant_edit},
      {outsider(), AddComment{"F1", comment_with_id("C9")}, ok},
      {outsider(), Presence{looking_at("F1")}, ok},
      {commenter(), AddComment{"F1", comment_with_id("C9")}, cant_comment},
      {commenter(), Presence{looking_at("F1")}, unseen},
      {model::Actor::agent("commenter", "Claude"), AgentPresence{looking_at("F1")}, app_only_text()},
      {commenter(), AgentPresence{looking_at("F1")}, unseen},
      {owner(), RenameFile{"F1", "x"}, ok},
  };
  for (const Case& c : cases) {
    // A copy of the prepared fixture for each case, so that the rename or comment of one case does
    // not reach the next.
    Fixture copy = fx;
    EXPECT_EQ(result_of(copy.ws.apply(c.actor, c.op)), c.want) << c.op.name();
  }
}
