// Teams, members and projects: membership and role changes, the last owner, and projects.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "ops/op.h"

using namespace ops;
using namespace ops_test;

namespace {

// The unnamed namespace keeps this apart from the function of the same name in the rights matrix,
// so both files link into one program.
std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

using model::Role;

// Returns every entry for the person, so comparing with a one-element list also proves that there
// is no duplicate membership. An empty result means no member. The team must exist, since its
// pointer is followed without a check.
std::vector<Role> roles_of(const model::Workspace& ws, std::string_view team, std::string_view user) {
  std::vector<Role> out;
  for (const model::Member& m : ws.team(team)->members)
    if (m.user_id == user) out.push_back(m.role);
  return out;
}

// A second owner in T1 and a project of team T2, for the cases that need them.
void more(Fixture& fx) {
  // teams[0] has to be T1. With this second owner in place, the refusals that need a lone owner
  // cannot occur in the tables below; they are tested on a plain Fixture in
  // TheLastOwnerCannotLeaveByAnyRoute. All four additions bypass apply, so rev stays at 40.
  fx.ws.teams[0].members.push_back({"owner2", Role::Owner});
  fx.ws.users.push_back({"owner2", "Zoë", "zoë@example.com", "#000000", ""});
  // Belongs to T2, which lets a case show that project ids are unique across teams: "PR2" is
  // refused for a new project in T1.
  fx.ws.projects.push_back({"PR2", "T2", "Other team's", false, "outsider", {"outsider"}});
  // Private and owned by the editor, who is not an owner of T1. That separates the rights of a
  // project's owner from those of a team's owner.
  fx.ws.projects.push_back({"PR3", "T1", "Eddie's", true, "editor", {"editor"}});
}

struct Case {
  std::string name;
  model::Actor actor;
  Op op;
  std::string want;
  // Does nothing by default, so a case may end at its expected text. It runs for a success only;
  // after a refusal the whole workspace is compared instead.
  std::function<void(const model::Workspace&)> check = [](const model::Workspace&) {};
};

}  // namespace

// Runs each case on its own workspace, so the order of the table carries no meaning.
TEST(Teams, Cases) {
  const std::string not_owner = "Only team owners can manage members";
  auto user = [](std::string id, std::string email) { return model::User{id, "New", email, "#abc", ""}; };
  // A missing team gives the same refusal as a lack of rights, so the answer does not reveal which
  // it was. Removing oneself as an owner is refused even though owner2 would remain, while
  // stepping down to another role is allowed in the same situation.
  const std::vector<Case> cases = {
      {"new team", commenter(), CreateTeam{"T9", ""}, "ok",
       [](const model::Workspace& ws) {
         // ASSERT leaves only this lambda, which keeps the null pointer from being followed below
         // while the loop goes on to the next case. It needs a lambda that returns nothing.
         ASSERT_NE(ws.team("T9"), nullptr);
         EXPECT_EQ(ws.team("T9")->name, "");
         // Whoever creates a team becomes its sole member and Owner, whatever their role in
         // another team: here a commenter of T1.
         EXPECT_EQ(ws.team("T9")->members, (std::vector<model::Member>{{"commenter", Role::Owner}}));
       }},
      {"team id taken", outsider(), CreateTeam{"T1", "Mine"}, "Team exists"},
      {"rename", owner(), RenameTeam{"T1", "Atelier"}, "ok",
       [](const model::Workspace& ws) { EXPECT_EQ(ws.team("T1")->name, "Atelier"); }},
      {"rename missing team", owner(), RenameTeam{"T404", "x"}, not_owner},
      {"rename by another team's owner", outsider(), RenameTeam{"T1", "x"}, not_owner},
      {"invite", owner(), InviteUser{"T1", user("new", " New@Example.com "), Role::Commenter}, "ok",
       [](const model::Workspace& ws) {
         ASSERT_NE(ws.user("new"), nullptr);
         EXPECT_EQ(ws.user("new")->email, " New@Example.com ");  // stored as given
         EXPECT_EQ(roles_of(ws, "T1", "new"), std::vector<Role>{Role::Commenter});
       }},
      {"invite known address", owner(), InviteUser{"T1", user("new", "  OLGA@example.COM\t"), Role::Viewer},
       "Someone with this email is already here"},
      {"invite known address in other letters", owner(),
       InviteUser{"T1", user("new", "ZOË@Example.com"), Role::Viewer}, "Someone with this email is already here"},
      {"invite known id", owner(), InviteUser{"T1", user("editor", "fresh@example.com"), Role::Viewer},
       "User exists"},
      {"invite by editor", editor(), InviteUser{"T1", user("new", "fresh@example.com"), Role::Viewer}, not_owner},
      {"add member", owner(), AddMember{"T1", "outsider", Role::Viewer}, "ok",
       [](const model::Workspace& ws) { EXPECT_EQ(roles_of(ws, "T1", "outsider"), std::vector<Role>{Role::Viewer}); }},
      {"add member twice keeps the role", owner(), AddMember{"T1", "editor", Role::Viewer}, "ok",
       [](const model::Workspace& ws) {
         // The request asked for Viewer, but adding an existing member neither changes the role
         // nor makes a second entry. SetRole is the way to change it.
         EXPECT_EQ(roles_of(ws, "T1", "editor"), std::vector<Role>{Role::Editor});
         EXPECT_EQ(ws.rev, 41u);
       }},
      {"add unknown person", owner(), AddMember{"T1", "ghost", Role::Viewer}, "No such person"},
      {"last owner stays owner", owner(), SetRole{"T1", "owner", Role::Owner}, "ok"},
      {"owner steps down beside another", model::Actor::member("owner2"), SetRole{"T1", "owner2", Role::Viewer},
       "ok",
       [](const model::Workspace& ws) {
         // owner2 gives up the role by their own hand, which is accepted because "owner" still
         // holds it.
         EXPECT_EQ(roles_of(ws, "T1", "owner2"), std::vector<Role>{Role::Viewer});
         EXPECT_EQ(roles_of(ws, "T1", "owner"), std::vector<Role>{Role::Owner});
       }},
      {"owner demotes another owner", owner(), SetRole{"T1", "owner2", Role::Viewer}, "ok"},
      {"role of a non-member", owner(), SetRole{"T1", "ghost", Role::Editor}, "ok",
       [](const model::Workspace& ws) { EXPECT_TRUE(roles_of(ws, "T1", "ghost").empty()); }},
      {"role by editor", editor(), SetRole{"T1", "editor", Role::Owner}, not_owner},
      {"remove oneself", owner(), RemoveMember{"T1", "owner"}, "Owners can't remove themselves"},
      {"remove non-member", owner(), RemoveMember{"T1", "outsider"}, "ok"},
      {"remove member", owner(), RemoveMember{"T1", "editor"}, "ok",
       [](const model::Workspace& ws) {
         EXPECT_TRUE(roles_of(ws, "T1", "editor").empty());
         EXPECT_NE(ws.user("editor"), nullptr);                                      // still a person here
         EXPECT_EQ(ws.project("PR3")->access, std::vector<std::string>{"editor"});  // access untouched
       }},
      {"remove by agent of the owner", model::Actor::agent("owner", "Claude"), RemoveMember{"T1", "viewer"}, "ok"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    more(fx);
    // Taken after more(), so that its additions are not mistaken for a change made by a refused
    // operation.
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, c.op)), c.want) << c.name;
    if (c.want == "ok") {
      // A success counts as one change even when nothing differs afterwards, as when a person who
      // is not a member is removed.
      EXPECT_EQ(fx.ws.rev, 41u) << c.name;
      c.check(fx.ws);
    } else {
      // Compares the whole written workspace, which also covers rev and parts the case does not
      // mention.
      EXPECT_EQ(written(fx.ws), before) << c.name;
    }
  }
}

TEST(Teams, EmptyAddressesAreNeverCompared) {
  Fixture fx;
  // Gives the workspace an existing person without an address, so the first invitation already has
  // an empty one it could collide with.
  fx.ws.users[1].email = "";
  ASSERT_TRUE(fx.ws.apply(owner(), InviteUser{"T1", {"n1", "A", "", "#abc", ""}, Role::Viewer}).ok());
  // Two spaces trim down to nothing, so this address must count as empty too and not match the
  // blank ones already there.
  ASSERT_TRUE(fx.ws.apply(owner(), InviteUser{"T1", {"n2", "B", "  ", "#abc", ""}, Role::Viewer}).ok());
  // Five people from the fixture and the two invited. A total of 7 shows that both were stored as
  // separate people.
  EXPECT_EQ(fx.ws.users.size(), 7u);
}

// Uses the plain Fixture, where "owner" is the only Owner of T1; more() would add another and let
// the first step succeed.
TEST(Teams, TheLastOwnerCannotLeaveByAnyRoute) {
  Fixture fx;
  EXPECT_EQ(result_of(fx.ws.apply(owner(), SetRole{"T1", "owner", Role::Editor})), "A team needs at least one owner");
  // A second owner makes stepping down possible once; after that the remaining owner is stuck.
  ASSERT_TRUE(fx.ws.apply(owner(), SetRole{"T1", "editor", Role::Owner}).ok());
  // The editor acts as an Owner here. This works because rights are read from the team as it
  // stands, including the promotion just made.
  ASSERT_TRUE(fx.ws.apply(editor(), SetRole{"T1", "editor", Role::Editor}).ok());
  EXPECT_EQ(result_of(fx.ws.apply(owner(), SetRole{"T1", "owner", Role::Commenter})),
            "A team needs at least one owner");
  // Removal has a refusal of its own, which does not depend on how many owners the team has.
  EXPECT_EQ(result_of(fx.ws.apply(owner(), RemoveMember{"T1", "owner"})), "Owners can't remove themselves");
  // The refused attempts above left the single Owner entry as it was.
  EXPECT_EQ(roles_of(fx.ws, "T1", "owner"), std::vector<Role>{Role::Owner});
}

TEST(Projects, Cases) {
  const std::string editors = "Only editors can create projects";
  const std::string proj_owner = "Only the project owner can change it";
  // The id is checked before the rights: a commenter who reuses "PR1" hears that it is taken, not
  // that only editors create projects. For a missing team the order does not show, since it gives
  // the same text as a missing role.
  const std::vector<Case> cases = {
      {"by agent for an editor", agent_for_editor(), CreateProject{"PR9", "T1", "Agents' work", true}, "ok",
       [](const model::Workspace& ws) {
         const model::Project& p = *ws.project("PR9");
         // The project belongs to the person the agent acts for, not to the agent, and that owner
         // is on the access list from the start.
         EXPECT_EQ(p, (model::Project{"PR9", "T1", "Agents' work", true, "editor", {"editor"}}));
       }},
      {"by a commenter", commenter(), CreateProject{"PR9", "T1", "x", false}, editors},
      {"in a missing team", owner(), CreateProject{"PR9", "T404", "x", false}, editors},
      {"in another team", outsider(), CreateProject{"PR9", "T1", "x", false}, editors},
      {"id used by another team", owner(), CreateProject{"PR2", "T1", "x", false}, "That project is already here"},
      {"id used, by a commenter", commenter(), CreateProject{"PR1", "T1", "x", false},
       "That project is already here"},
      {"team owner changes another's project", owner(), UpdateProject{"PR3", "Renamed", false, std::nullopt}, "ok",
       [](const model::Workspace& ws) {
         // An owner of the team may change a project that belongs to somebody else. The false
         // turns it public.
         EXPECT_EQ(ws.project("PR3")->name, "Renamed");
         EXPECT_FALSE(ws.project("PR3")->private_);
       }},
      {"project owner changes it", editor(), UpdateProject{"PR3", std::nullopt, std::nullopt, std::nullopt}, "ok",
       [](const model::Workspace& ws) {
         // A field left out means keep it. With all three left out the update still succeeds and
         // raises rev, but the project stays equal to what more() set up.
         EXPECT_EQ(*ws.project("PR3"), (model::Project{"PR3", "T1", "Eddie's", true, "editor", {"editor"}}));
       }},
      {"editor changes the owner's project", editor(), UpdateProject{"PR1", "x", std::nullopt, std::nullopt},
       proj_owner},
      {"other team's owner", outsider(), UpdateProject{"PR1", "x", std::nullopt, std::nullopt}, proj_owner},
      {"missing project", owner(), UpdateProject{"PR404", "x", std::nullopt, std::nullopt}, "No such project"},
      {"access without the owner", owner(),
       UpdateProject{"PR3", std::nullopt, std::nullopt, std::vector<std::string>{"viewer", "commenter", "viewer"}},
       "ok",
       [](const model::Workspace& ws) {
         // The list is stored as given, with its order and the repeated "viewer". Only the missing
         // owner is added, at the end, so three entries become four.
         EXPECT_EQ(ws.project("PR3")->access, (std::vector<std::string>{"viewer", "commenter", "viewer", "editor"}));
       }},
      {"access with the owner", editor(),
       UpdateProject{"PR3", std::nullopt, std::nullopt, std::vector<std::string>{"editor", "viewer"}}, "ok",
       [](const model::Workspace& ws) {
         // The owner is already in the list, so nothing is added and the order stays.
         EXPECT_EQ(ws.project("PR3")->access, (std::vector<std::string>{"editor", "viewer"}));
       }},
      {"access emptied", editor(), UpdateProject{"PR3", std::nullopt, std::nullopt, std::vector<std::string>{}},
       "ok",
       [](const model::Workspace& ws) { EXPECT_EQ(ws.project("PR3")->access, std::vector<std::string>{"editor"}); }},
  };
  for (const Case& c : cases) {
    Fixture fx;
    more(fx);
    // As in the team cases, the snapshot has to follow more(), or each refusal would seem to have
    // changed the workspace.
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, c.op)), c.want) << c.name;
    if (c.want == "ok") {
      EXPECT_EQ(fx.ws.rev, 41u) << c.name;
      c.check(fx.ws);
    } else {
      EXPECT_EQ(written(fx.ws), before) << c.name;
    }
  }
}

// One workspace goes through all the steps, so their order matters: each update of PRX sets up the
// checks after it.
TEST(Projects, PrivateProjectsAndTheirFiles) {
  // A private project admits its owner, its access list and the team's owners; nobody else
  // may add files to it, editor or not.
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(editor(), CreateProject{"PRX", "T1", "Secret", true}).ok());
  EXPECT_TRUE(fx.ws.apply(editor(), CreateFile{"FX1", "PRX", "a", {}, {}, {}}).ok());
  // Gets in as an owner of T1, without being on the access list of PRX.
  EXPECT_TRUE(fx.ws.apply(owner(), CreateFile{"FX2", "PRX", "b", {}, {}, {}}).ok());
  // Added as a plain Editor, who is neither the owner of PRX nor on its list. This is the person
  // whose rights follow the project's settings below.
  fx.ws.teams[0].members.push_back({"editor2", Role::Editor});
  const model::Actor editor2 = model::Actor::member("editor2");
  EXPECT_EQ(result_of(fx.ws.apply(editor2, CreateFile{"FX3", "PRX", "c", {}, {}, {}})),
            "You can't add files to this project");
  EXPECT_EQ(result_of(fx.ws.apply(editor2, RenameFile{"FX1", "x"})), "You can't edit this file");
  // Let in through the access list; then the project turns public, which admits the team.
  ASSERT_TRUE(fx.ws.apply(editor(), UpdateProject{"PRX", std::nullopt, std::nullopt,
                                                  std::vector<std::string>{"editor2"}})
                  .ok());
  // "FX3" is still free, because the refused attempt above stored nothing.
  EXPECT_TRUE(fx.ws.apply(editor2, CreateFile{"FX3", "PRX", "c", {}, {}, {}}).ok());
  // Clears the list in the same step, leaving just the owner on it. The rename that follows can
  // therefore succeed only because the project is public.
  ASSERT_TRUE(fx.ws.apply(editor(), UpdateProject{"PRX", std::nullopt, false, std::vector<std::string>{}}).ok());
  EXPECT_TRUE(fx.ws.apply(editor2, RenameFile{"FX1", "x"}).ok());
  // Private again with the access list emptied: only the owner and the team's owners remain.
  ASSERT_TRUE(fx.ws.apply(owner(), UpdateProject{"PRX", std::nullopt, true, std::nullopt}).ok());
  // Rights follow the project as it is now. Having renamed this file before, or created FX3 in the
  // same project, gives editor2 nothing to keep.
  EXPECT_EQ(result_of(fx.ws.apply(editor2, RenameFile{"FX1", "y"})), "You can't edit this file");
  // The project's owner and, next, the team's owner still get through, so the refusal above is not
  // one that hits everybody.
  EXPECT_TRUE(fx.ws.apply(editor(), RenameFile{"FX1", "y"}).ok());
  EXPECT_TRUE(fx.ws.apply(owner(), RenameFile{"FX1", "z"}).ok());
}
