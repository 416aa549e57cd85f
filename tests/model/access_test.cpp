/*
 * Checks who may see, edit and comment on what in a model::Workspace, and how its lookups treat
 * unknown, duplicate and revoked entries. The tests start from the shared fixture workspace, or
 * from a bare one where ids must clash, and each works on its own copy, so changes do not reach
 * other tests. Roles come from the team or from sharing a file, and the rights to edit and comment
 * follow from the role, while seeing a file is decided separately. The larger tests are tables
 * with one row per person and target.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/fixture.h"
#include "model/records.h"

using model::Role;
using namespace fixture;

namespace {

TEST(Access, RightsPerPersonAndFile) {
  const model::Workspace ws = workspace();
  struct Case {
    std::string user;
    std::string file;
    std::optional<Role> role;
    bool see, edit, comment;
  };
  const std::optional<Role> none;
  // Owner and Editor may edit, Commenter may only comment, and Viewer may only look. Sharing can
  // raise a role for one file: kViewer is a Viewer on kPub but a Commenter on kPriv.
  const std::vector<Case> cases = {
      {kOwner, kPub, Role::Owner, true, true, true},
      {kOwner, kPriv, Role::Owner, true, true, true},  // an Owner sees a private project
      {kOwner, kPriv2, Role::Owner, true, true, true},
      {kEditor, kPub, Role::Editor, true, true, true},
      {kEditor, kPriv, Role::Editor, true, true, true},  // kept out, but given the file
      {kEditor, kPriv2, none, false, false, false},
      {kCommenter, kPub, Role::Commenter, true, false, true},
      {kCommenter, kPriv, none, false, false, false},
      {kViewer, kPub, Role::Viewer, true, false, false},
      {kViewer, kPriv, Role::Commenter, true, false, true},  // shared: a Viewer may comment
      {kInsider, kPriv2, Role::Editor, true, true, true},    // on the access list
      {kOutsider, kPriv, Role::Commenter, true, false, true},
      {kOutsider, kOrphan, none, true, false, false},  // sees it, but no project gives no role
      {kOutsider, kPub, none, false, false, false},
      {kLeaver, kPriv2, none, false, false, false},  // owns the project but left the team
      {kStranger, kOther, Role::Owner, true, true, true},
      {kStranger, kPub, none, false, false, false},
      {"nobody", kPub, none, false, false, false},
      {"OWNER", kPub, none, false, false, false},  // ids are exact bytes
  };
  for (const Case& c : cases) {
    const model::File& f = *ws.file(c.file);
    SCOPED_TRACE(c.user + " on " + c.file);
    // Role and sight are checked apart because one does not imply the other: kOutsider sees
    // kOrphan with no role at all.
    EXPECT_EQ(ws.file_role(c.user, f), c.role);
    EXPECT_EQ(ws.can_see_file(c.user, f), c.see);
    EXPECT_EQ(ws.can_edit_file(c.user, f), c.edit);
    EXPECT_EQ(ws.can_comment_file(c.user, f), c.comment);
    EXPECT_EQ(ws.actor_can_see(model::Actor::member(c.user), f), c.see);
    // An agent sees exactly what the person it acts for sees, no more and no less.
    EXPECT_EQ(ws.actor_can_see(model::Actor::agent(c.user, "claude"), f), c.see);
  }
}

TEST(Access, ProjectVisibility) {
  const model::Workspace ws = workspace();
  struct Case {
    std::string user, project;
    bool see;
  };
  const std::vector<Case> cases = {
      {kOwner, "priv", true},     {kEditor, "priv", false},  {kInsider, "priv", true},
      {kViewer, "pub", true},     {kLeaver, "priv", false},  {kStranger, "priv", false},
      {kStranger, "other", true}, {kOutsider, "pub", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ws.can_see_project(c.user, *ws.project(c.project)), c.see) << c.user << " " << c.project;

  model::Workspace with_owner_id = ws;
  // Owning the project lets in a team member who was kept out before. Ownership alone is not
  // enough, as kLeaver shows in the rights table.
  with_owner_id.projects[1].owner_id = kCommenter;  // the owner of a private project sees it
  EXPECT_TRUE(with_owner_id.can_see_project(kCommenter, with_owner_id.projects[1]));
}

TEST(Access, ReviewClientSeesOnlyItsFile) {
  const model::Workspace ws = workspace();
  // A client actor is bound to a file id, not to a person.
  const model::Actor client = model::Actor::client(kPriv2, "Visitor", true);
  EXPECT_TRUE(ws.actor_can_see(client, *ws.file(kPriv2)));
  EXPECT_FALSE(ws.actor_can_see(client, *ws.file(kPub)));
  // Here a user id stands where the file id belongs. It is not looked up as a person, so the
  // owner's rights do not come with it.
  EXPECT_FALSE(ws.actor_can_see(model::Actor::client(kOwner, "x", true), *ws.file(kPub)));
}

TEST(Access, RoleUsesFirstTeamAndFirstEntry) {
  model::Workspace ws;
  // Two teams share the id "t", and u is listed twice in the first. The first match wins at both
  // levels, so u is a Viewer although both teams also list u as Owner.
  ws.teams = {model::Team{"t", "first", {{"u", Role::Viewer}, {"u", Role::Owner}}},
              model::Team{"t", "second", {{"u", Role::Owner}, {"v", Role::Editor}}}};
  EXPECT_EQ(ws.role("u", "t"), Role::Viewer);
  // v is only in the second team, and the search does not go on to it once the first "t" is found.
  EXPECT_EQ(ws.role("v", "t"), std::nullopt);
  EXPECT_EQ(ws.role("u", "missing"), std::nullopt);
  EXPECT_EQ(ws.team("t")->name, "first");
}

TEST(Access, FileAudienceReasons) {
  const model::Workspace ws = workspace();
  using A = model::AudienceEntry;
  // Comparing vectors makes the order of people part of the check. kCommenter is missing because
  // the project is closed to them and the file is not shared with them.
  EXPECT_EQ(ws.file_audience(*ws.file(kPriv)), (std::vector<A>{
                                                   {kOwner, Role::Owner, "project"},
                                                   {kEditor, Role::Editor, "shared file"},
                                                   {kViewer, Role::Commenter, "shared file"},
                                                   {kInsider, Role::Editor, "project"},
                                                   {kOutsider, Role::Commenter, "shared file"},
                                               }));
  // Listed in shared_with but able to see the project: the project is the reason.
  EXPECT_EQ(ws.file_audience(*ws.file(kPub)), (std::vector<A>{
                                                  {kOwner, Role::Owner, "project"},
                                                  {kEditor, Role::Editor, "project"},
                                                  {kCommenter, Role::Commenter, "project"},
                                                  {kViewer, Role::Viewer, "project"},
                                                  {kInsider, Role::Editor, "project"},
                                              }));
  // A file without a project has an empty audience, even though kOutsider can see this one.
  EXPECT_TRUE(ws.file_audience(*ws.file(kOrphan)).empty());
}

TEST(Access, FileByLinkSkipsRevokedLinks) {
  const model::Workspace ws = workspace();
  struct Case {
    std::string token;
    std::optional<std::string> file;
    std::string label;
  };
  // A token must match in full: "tok-pu" is only the start of "tok-pub" and finds nothing.
  const std::vector<Case> cases = {
      {"tok-shared", kOther, "live"},  // f-pub's revoked link with this token is passed over
      {"tok-pub", kPub, "review"},
      {"tok-priv", kPriv, "client"},
      {"tok-pu", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto hit = ws.file_by_link(c.token);
    // Stops on a mismatch, so that *c.file below is only read when the row names a file.
    ASSERT_EQ(hit.has_value(), c.file.has_value()) << c.token;
    if (!hit) continue;
    EXPECT_EQ(hit->file->id, *c.file);
    EXPECT_EQ(hit->link->label, c.label);
  }
}

TEST(Access, LookupsAndNames) {
  model::Workspace ws = workspace();
  EXPECT_EQ(ws.user_name(kViewer), "Name of viewer");
  EXPECT_EQ(ws.user_name("nobody"), "Someone");
  EXPECT_EQ(ws.project("gone"), nullptr);
  EXPECT_EQ(ws.user("nobody"), nullptr);
  // The pointer leads to the stored file and not to a copy, so the new name shows up in ws.files.
  ws.file_mut(kPub)->name = "Renamed";
  EXPECT_EQ(ws.files[0].name, "Renamed");
  EXPECT_EQ(ws.file_mut("nope"), nullptr);
}

TEST(Access, NormalizeRepairsEveryFile) {
  model::Workspace ws = workspace();
  // With the pages gone, the file's nodes point at a page that no longer exists. Normalizing must
  // create one page and move the first node onto it.
  ws.files[0].pages.clear();
  // A node whose parent is missing is kept and becomes a root.
  ws.files[3].nodes[0].parent = "gone";
  ws.normalize();
  // Must hold before pages[0] is read on the next line.
  ASSERT_EQ(ws.files[0].pages.size(), 1u);
  EXPECT_EQ(ws.files[0].nodes[0].page, ws.files[0].pages[0].id);
  EXPECT_EQ(ws.files[3].nodes[0].parent, std::nullopt);
}

}  // namespace
