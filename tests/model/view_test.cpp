/*
 * Checks what a single viewer gets from a workspace through view_for: which records are kept,
 * which are blanked or renamed, and how activity is cut. The tests start from the same fixture
 * workspace, take a view and compare the ids left in it, so both the selection and its order
 * count. The fixture value itself must stay as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/fixture.h"
#include "model/records.h"
#include "model/write.h"

using namespace fixture;

namespace {

using Ids = std::vector<std::string>;

template <class T>
Ids ids_of(const std::vector<T>& list) {
  Ids out;
  for (const T& v : list) out.push_back(v.id);
  return out;
}

// Presence entries are identified by the file they belong to, so ids_of does not fit them.
Ids presence_files(const model::Workspace& ws) {
  Ids out;
  for (const auto& p : ws.presence) out.push_back(p.file_id);
  return out;
}

TEST(View, PerViewer) {
  const model::Workspace ws = workspace();
  struct Case {
    std::string viewer;
    Ids teams, files, projects, project_names, users, presence, activity;
  };
  // A project that is visible only through shared files is kept with a marked name: the editor and
  // the outsider see Private (shared files), the owner plain Private. The leaver gets nothing but
  // their own user record, and an id that is not known gets empty lists without an error.
  const std::vector<Case> cases = {
      {kOwner,
       {"t1"},
       {kPub, kPriv, kPriv2},
       {"pub", "priv"},
       {"Public", "Private"},
       {kOwner, kEditor, kCommenter, kViewer, kInsider},
       {kPub, kPriv, kPriv2},
       {"a1", "a2", "a4"}},
      {kEditor,  // kept out of the private project, given one of its files
       {"t1"},
       {kPub, kPriv},
       {"pub", "priv"},
       {"Public", "Private (shared files)"},
       {kOwner, kEditor, kCommenter, kViewer, kInsider},
       {kPub, kPriv},
       {"a1", "a4"}},
      {kOutsider,  // in no team: the shared files and their projects, and only themself
       {},
       {kPriv, kOrphan},
       {"priv"},
       {"Private (shared files)"},
       {kOutsider},
       {kPriv},
       {"a4", "a6"}},
      {kStranger, {"t2"}, {kOther}, {"other"}, {"Other"}, {kStranger}, {kOther}, {"a5"}},
      {kLeaver, {}, {}, {}, {}, {kLeaver}, {}, {}},
      {"nobody", {}, {}, {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    const model::Workspace v = ws.view_for(c.viewer);
    EXPECT_EQ(ids_of(v.teams), c.teams);
    EXPECT_EQ(ids_of(v.files), c.files);
    EXPECT_EQ(ids_of(v.projects), c.projects);
    Ids names;
    for (const auto& p : v.projects) names.push_back(p.name);
    EXPECT_EQ(names, c.project_names);
    EXPECT_EQ(ids_of(v.users), c.users);
    EXPECT_EQ(presence_files(v), c.presence);
    EXPECT_EQ(ids_of(v.activity), c.activity);
    // The revision passes through unchanged, while the account store is dropped and so is not
    // written either.
    EXPECT_EQ(v.rev, 42u);
    EXPECT_TRUE(v.auth.is_empty());
    EXPECT_EQ(model::write_workspace_value(v).find("auth"), nullptr);
  }
}

TEST(View, OnlyTheViewersOwnKeyIsKept) {
  const model::Workspace ws = workspace();
  const model::Workspace v = ws.view_for(kEditor);
  for (const model::User& u : v.users) {
    // Other users stay in the view with their email, and only the key is blanked.
    EXPECT_EQ(u.token, u.id == kEditor ? "key-editor" : "") << u.id;
    EXPECT_EQ(u.email, u.id + "@example.com");
  }
  // The workspace itself is untouched.
  EXPECT_EQ(ws.user(kOwner)->token, "key-owner");
}

TEST(View, KeptFilesAreWhole) {
  const model::Workspace ws = workspace();
  const model::Workspace v = ws.view_for(kViewer);
  // The pointer is checked first because the comparison below dereferences it.
  ASSERT_NE(v.file(kPriv), nullptr);
  EXPECT_EQ(*v.file(kPriv), *ws.file(kPriv));  // links with their tokens, shared_with, nodes
  EXPECT_EQ(*v.team("t1"), *ws.team("t1"));
}

TEST(View, LastHundredActivityEntriesOfKeptFiles) {
  model::Workspace ws = workspace();
  ws.activity.clear();
  // Each round adds three entries, so taking the last 100 before filtering would leave the editor
  // only 33 of the seen ones. Filtering comes first: 150 remain, and the last 100 start at seen50.
  for (int i = 0; i < 150; ++i) {
    ws.activity.push_back(activity("seen" + std::to_string(i), kPub));
    ws.activity.push_back(activity("hidden" + std::to_string(i), kPriv2));  // does not count
    ws.activity.push_back(activity("blank" + std::to_string(i), ""));
  }
  const model::Workspace v = ws.view_for(kEditor);
  ASSERT_EQ(v.activity.size(), 100u);
  EXPECT_EQ(v.activity.front().id, "seen50");
  EXPECT_EQ(v.activity.back().id, "seen149");

  const model::Workspace all = ws.view_for(kOwner);
  ASSERT_EQ(all.activity.size(), 100u);
  // The owner sees two entries per round, so 100 entries span the last 50 rounds, from seen100 to
  // hidden149. Entries without a file id are left out even here.
  EXPECT_EQ(all.activity.front().id, "seen100");
  EXPECT_EQ(all.activity.back().id, "hidden149");
}

}  // namespace
