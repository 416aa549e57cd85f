// The Comments tab: numbering, the resolved filter, replies with their drafts, resolving and
// the line that selects the pinned layer.
#include <gtest/gtest.h>

#include "panel.h"
#include "panels/slots.h"

namespace {

using panel::Panel;

model::Comment comment(std::string id, bool resolved, std::optional<std::string> node = {},
                       model::AuthorKind kind = model::AuthorKind::Member) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node);
  c.author = "Ben";
  c.author_kind = kind;
  // Built from c.id because the parameter id has already been moved from.
  c.text = "Text of " + c.id;
  c.resolved = resolved;
  return c;
}

// Replaces the comments of the first file in the ready-made workspace, which the tests below look
// up as "F1".
model::Workspace with(std::vector<model::Comment> comments) {
  model::Workspace ws = panel::studio();
  ws.files[0].comments = std::move(comments);
  return ws;
}

// Sets the tab directly instead of clicking on it, then draws twice so that the tests start from a
// settled panel.
Panel* open_tab(Panel& p) {
  p.app().panel_tab = app::PanelTab::Comments;
  p.show();
  p.show();
  return &p;
}

TEST(CommentsTab, OpenCommentsAreNumberedInStoredOrderThenTheResolvedOnes) {
  model::File f;
  f.comments = {comment("a", false), comment("b", true), comment("c", false), comment("d", true)};
  // Flattens the list to pairs of id and number. Open comments are counted from 1, so "c" is
  // number 2 although it is stored third. Resolved ones follow with the number 0, which keeps the
  // open numbers the same whether or not the resolved ones are shown.
  auto shown = [&](bool all) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const panels::Listed& l : panels::comment_list(f, all)) out.emplace_back(l.comment->id, l.number);
    return out;
  };
  using V = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(shown(false), (V{{"a", 1}, {"c", 2}}));
  EXPECT_EQ(shown(true), (V{{"a", 1}, {"c", 2}, {"b", 0}, {"d", 0}}));
  EXPECT_EQ(panels::kind_label(model::AuthorKind::Member), "Team");
  EXPECT_EQ(panels::kind_label(model::AuthorKind::Client), "Client");
  EXPECT_EQ(panels::kind_label(model::AuthorKind::Agent), "AI agent");
}

TEST(CommentsTab, EmptyTextUntilResolvedOnesAreAskedFor) {
  Panel none(with({}));
  open_tab(none);
  EXPECT_TRUE(none.shows("no-comments"));

  // Both comments are resolved, so the tab looks empty until the filter is switched on, although
  // the file does have comments.
  Panel p(with({comment("r1", true), comment("r2", true)}));
  open_tab(p);
  EXPECT_TRUE(p.shows("no-comments"));
  EXPECT_FALSE(p.shows("card:r1"));
  p.click_on("Show resolved");
  p.show();
  EXPECT_TRUE(p.app().show_resolved);
  EXPECT_FALSE(p.shows("no-comments"));
  EXPECT_TRUE(p.shows("card:r1"));
  EXPECT_TRUE(p.shows("Reopen:r2"));
}

TEST(CommentsTab, ReplySendsTrimmedTextAndKeepsOtherDrafts) {
  Panel p(with({comment("c1", false), comment("c2", false)}));
  open_tab(p);
  p.app().reply_drafts["c1"] = "   ";
  p.app().reply_drafts["c2"] = "  later  ";
  p.show();
  p.click_on("Reply:c1");  // spaces only: disabled
  EXPECT_TRUE(p.h()->workspace.file("F1")->comments[0].replies.empty());

  // Trimming happens when the reply is sent: the stored text is "Looks good", while the other
  // comment's unsent draft keeps its spaces.
  p.app().reply_drafts["c1"] = "  Looks good  ";
  p.show();
  p.click_on("Reply:c1");
  const auto& replies = p.h()->workspace.file("F1")->comments[0].replies;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "Looks good");
  EXPECT_EQ(replies[0].author, "Ann");
  EXPECT_EQ(p.app().reply_drafts["c1"], "");  // sent, then drawn afresh as an empty field
  EXPECT_EQ(p.app().reply_drafts["c2"], "  later  ");
}

TEST(CommentsTab, ARefusedReplyKeepsWhatWasTyped) {
  Panel p(with({comment("c1", false)}));
  // No comment has this id, so there is no card to click and the test calls the send function
  // itself. A draft may be cleared only after the reply has been accepted.
  p.app().reply_drafts["gone"] = "Keep me";
  {
    // The inner braces end the lock before the panel is asked for its toast.
    hub::Locked h = p.h();
    panels::send_reply(p.app(), *h, "F1", "gone", "Keep me");
  }
  EXPECT_EQ(p.toast(), "No such comment");
  EXPECT_EQ(p.app().reply_drafts["gone"], "Keep me");
}

TEST(CommentsTab, ResolveKeepsFocusAndTheCardLeavesTheList) {
  Panel p(with({comment("c1", false), comment("c2", false)}));
  open_tab(p);
  // A click on the card's text focuses it.
  const app::Rect card = p.where("card:c1").value();
  // A point 12 units in from the right and top edges of the card, which focuses it without
  // pressing one of its buttons.
  p.click(ImVec2(card.x1 - 12.0f, card.y0 + 12.0f));
  p.show();
  EXPECT_EQ(p.app().focused_comment, std::optional<std::string>("c1"));
  p.click_on("Resolve:c1");
  p.show();
  EXPECT_TRUE(p.h()->workspace.file("F1")->comments[0].resolved);
  // Focus stays on the comment although its card is no longer drawn, so code that reads the
  // focused id cannot expect a visible card for it.
  EXPECT_EQ(p.app().focused_comment, std::optional<std::string>("c1"));
  EXPECT_FALSE(p.shows("card:c1"));
  EXPECT_TRUE(p.shows("card:c2"));
}

TEST(CommentsTab, ThePinnedLayerLineSelectsItAndAViewerOnlyReads) {
  // Of the three pins only "box" names a layer that exists. A pin to a missing layer and a comment
  // without a layer both go without the line.
  Panel p(with({comment("on-box", false, "box"), comment("on-gone", false, "nope"), comment("on-point", false)}));
  open_tab(p);
  EXPECT_TRUE(p.shows("on:on-box"));
  EXPECT_FALSE(p.shows("on:on-gone"));
  EXPECT_FALSE(p.shows("on:on-point"));
  p.click_on("on:on-box");
  EXPECT_EQ(p.selection(), std::vector<std::string>{"box"});
  p.click_on("+ Comment");
  EXPECT_EQ(p.app().tool, app::Tool::Comment);

  // The same tab for a person who may only view: the card is readable, there is no reply field,
  // and the comment button leaves the tool unchanged.
  Panel viewer(with({comment("c1", false)}), "U2");
  open_tab(viewer);
  EXPECT_TRUE(viewer.shows("card:c1"));
  EXPECT_FALSE(viewer.shows("reply:c1"));
  viewer.click_on("+ Comment");
  EXPECT_NE(viewer.app().tool, app::Tool::Comment);
}

}  // namespace
