// The Share tab: the audience, privacy and share-only lists, and the review links.
#include <gtest/gtest.h>

#include "panel.h"
#include "panels/slots.h"

namespace {

using panel::Panel;

void open_share(Panel& p) {
  p.app().panel_tab = app::PanelTab::Share;
  p.show();
  p.show();
}

// Dana (U4) is a commenter in the team; the project is private when asked.
model::Workspace studio(bool private_project) {
  model::Workspace ws = panel::studio();
  ws.users.push_back({"U4", "Dana", "dana@example.com", "#ffb224", ""});
  ws.teams[0].members.push_back({"U4", model::Role::Commenter});
  ws.projects[0].private_ = private_project;
  return ws;
}

TEST(ShareTab, MemberListsToggleEveryOccurrence) {
  using V = std::vector<std::string>;
  EXPECT_EQ(panels::with_member({"a", "b", "a"}, "a", false), (V{"b"}));
  EXPECT_EQ(panels::with_member({"b"}, "a", true), (V{"b", "a"}));
  EXPECT_EQ(panels::role_name(model::Role::Commenter), "Commenter");
}

TEST(ShareTab, AudienceAndAPublicProject) {
  Panel p(studio(false));
  open_share(p);
  EXPECT_TRUE(p.shows("audience:Ann (you)"));
  EXPECT_TRUE(p.shows("audience:Ben"));
  EXPECT_TRUE(p.shows("everyone-sees"));
  // The privacy list stands greyed while the project is public: a click changes nothing.
  p.click_on("access:U2");
  EXPECT_TRUE(p.h()->workspace.project("PR1")->access.empty());
  p.click_on("private");
  EXPECT_TRUE(p.h()->workspace.project("PR1")->private_);
}

TEST(ShareTab, TicksLeaveEveryRowWhereItWas) {
  Panel p(studio(false));
  open_share(p);
  const char* rows[] = {"private", "access:U2", "share:U2", "share:U4", "link-label", "+ Create review link"};
  auto tops = [&] {
    std::vector<float> out;
    for (const char* r : rows) out.push_back(p.where(r).value_or(app::Rect{}).y0);
    return out;
  };
  const std::vector<float> before = tops();
  for (const char* r : rows) EXPECT_TRUE(p.shows(r)) << r;
  // Private: the privacy list takes its ticks, the outsiders their boxes.
  p.click_on("private");
  p.show();
  ASSERT_TRUE(p.h()->workspace.project("PR1")->private_);
  EXPECT_EQ(tops(), before) << "after ticking private";
  // Ben gets the file: he joins the audience at the top.
  p.click_on("share:U2");
  p.show();
  ASSERT_EQ(p.h()->workspace.file("F1")->shared_with, std::vector<std::string>{"U2"});
  EXPECT_EQ(tops(), before) << "after sharing the file";
  // Dana gets the project: she sees it, so her share box greys.
  p.click_on("access:U4");
  p.show();
  ASSERT_EQ(p.h()->workspace.project("PR1")->access.front(), "U4");
  EXPECT_EQ(tops(), before) << "after letting someone into the project";
}

TEST(ShareTab, APrivateProjectListsTheOutsidersAndOwnersStayTicked) {
  model::Workspace ws = studio(true);
  ws.projects[0].access = {"U3", "U2", "U3"};
  ws.files[0].shared_with = {};
  Panel p(std::move(ws));
  open_share(p);
  EXPECT_TRUE(p.shows("access:U1"));
  EXPECT_FALSE(p.shows("share:U1"));  // the owner sees the project
  EXPECT_TRUE(p.shows("share:U4"));
  // Unticked: both occurrences go (the workspace keeps the project's owner listed).
  p.click_on("access:U3");
  const std::vector<std::string> left{"U2", "U1"};
  EXPECT_EQ(p.h()->workspace.project("PR1")->access, left);
  p.click_on("access:U1");  // the team owner: disabled
  EXPECT_EQ(p.h()->workspace.project("PR1")->access, left);
  p.click_on("share:U4");
  EXPECT_EQ(p.h()->workspace.file("F1")->shared_with, std::vector<std::string>{"U4"});
  // Ben sees the project through the access list: his box is greyed and ticked.
  p.click_on("share:U2");
  EXPECT_EQ(p.h()->workspace.file("F1")->shared_with, std::vector<std::string>{"U4"});
}

TEST(ShareTab, ReviewLinksAreCreatedCopiedAndTurnedOff) {
  Panel p(studio(false));
  // A window tall enough for the cards and the button below them.
  p.ui.fake.size = {1440.0f, 1200.0f};
  p.h()->public_url = "https://tarvo.example//";
  open_share(p);
  p.app().link_label = "";
  p.click_on("+ Create review link");
  p.click_on("+ Create review link");
  std::vector<model::ShareLink> links = p.h()->workspace.file("F1")->links;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].label, "");
  EXPECT_TRUE(links[0].can_comment);
  EXPECT_EQ(links[0].token.size(), 32u);
  EXPECT_NE(links[0].token, links[1].token);
  p.show();
  p.click_on("Copy link:" + links[0].token);
  EXPECT_EQ(p.ui.fake.clipboard_text, "https://tarvo.example/review/" + links[0].token);
  EXPECT_EQ(p.toast(), "Link copied");
  p.click_on("Open:" + links[0].token);
  EXPECT_EQ(p.ui.fake.opened.back(), "https://tarvo.example/review/" + links[0].token);
  p.click_on("Turn off:" + links[0].token);
  p.show();
  EXPECT_TRUE(p.h()->workspace.file("F1")->links[0].revoked);
  EXPECT_FALSE(p.shows("Copy link:" + links[0].token));
  EXPECT_TRUE(p.shows("Copy link:" + links[1].token));
}

TEST(ShareTab, PreviewKeepsYouAndDisablesChanges) {
  Panel p(studio(false));
  p.app().preview = "U3";
  open_share(p);
  EXPECT_TRUE(p.shows("audience:Ann (you)"));
  p.click_on("+ Create review link");
  p.click_on("private");
  EXPECT_TRUE(p.h()->workspace.file("F1")->links.empty());
  EXPECT_FALSE(p.h()->workspace.project("PR1")->private_);
}

TEST(ShareTab, AMissingProjectDrawsNothing) {
  model::Workspace ws = studio(false);
  ws.files[0].project_id = "nope";
  Panel p(std::move(ws));
  open_share(p);
  EXPECT_FALSE(p.shows("+ Create review link"));
}

}  // namespace
