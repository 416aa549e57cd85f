// The agent card and the copy-for-agent row.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "util/clock.h"
#include "mcp/tools.h"
#include "panel.h"
#include "panels/slots.h"

namespace {

using panel::Panel;

// Writes the agent straight into the workspace's presence list, with the current time as the
// moment it was last seen. A caller that wants to see it in the panel has to draw again
// afterwards.
void agent_on(Panel& p, std::vector<std::string> nodes) {
  model::Presence pr;
  pr.user_id = "agent:k1";
  pr.name = "Claude";
  pr.file_id = "F1";
  pr.is_agent = true;
  pr.working_on = std::move(nodes);
  pr.seen = util::now();
  hub::Locked h = p.h();
  h->workspace.presence.push_back(pr);
}

TEST(AgentCard, NoteFollowAndStopFollowing) {
  Panel p(panel::studio());
  p.show();
  EXPECT_FALSE(p.shows("follow"));
  agent_on(p, {"box"});
  p.show();
  ASSERT_TRUE(p.shows("follow"));
  // The note depends on whether the selection and the agent's nodes overlap. "label" alone shares
  // nothing with "box"; adding "box" to the selection is enough to get the stronger warning.
  ai::Work w;
  w.nodes = {"box"};
  EXPECT_EQ(panels::agent_note({"label"}, w), "Your edits there may be overwritten until it finishes.");
  EXPECT_EQ(panels::agent_note({"label", "box"}, w),
            "It is changing the layer you have selected – your edits there may be overwritten.");
  p.click_on("follow");
  EXPECT_EQ(p.app().follow, std::optional<std::string>("agent:k1"));
  p.frames(3);
  p.show();
  // The same control works as a switch, so a second click clears the followed agent.
  p.click_on("follow");
  EXPECT_FALSE(p.app().follow.has_value());
}

// The long reference reaches the clipboard from "+ HTML", and an agent handed it finds the
// layer through the MCP tools.
TEST(CopyForAgent, TheLongReferenceLeadsAnAgentToTheLayer) {
  Panel p(panel::studio());
  p.click_on("+ HTML");
  EXPECT_EQ(p.toast(), "Page copied for Claude with HTML – paste it into the chat");
  // The first copy had no selection and took the page. This one replaces it on the clipboard, so
  // the text read below is the reference to the layer.
  p.select({"box"});
  p.click_on("+ HTML");
  EXPECT_EQ(p.toast(), "Copied for Claude with HTML – paste it into the chat");
  const std::string text = p.ui.fake.clipboard_text;
  const size_t at = text.find("get_node_info {");
  ASSERT_NE(at, std::string::npos) << text;
  // Moves past the tool name and the space, so that open is the index of the brace. The text up to
  // the first closing brace is then parsed as JSON, which works as long as the arguments hold no
  // nested object.
  const size_t open = at + std::string("get_node_info ").size();
  const size_t close = text.find('}', open);
  auto args = json::parse(text.substr(open, close - open + 1));
  ASSERT_TRUE(args);
  hub::Locked h = p.h();
  // The call below is made under the name "s1", so the session is entered first.
  h->mcp_sessions["s1"] = hub::McpSession{"Claude Code", "U1", std::nullopt, "k1", std::nullopt};
  mcp::Outcome o = mcp::call(*h, "s1", "get_node_info", *args);
  ASSERT_TRUE(o) << o.error();
  EXPECT_NE(o->find("\"box\""), std::string::npos) << *o;
  EXPECT_NE(o->find("Box"), std::string::npos) << *o;
}

TEST(CopyForAgent, TheShortButtonCopiesIds) {
  Panel p(panel::studio());
  p.select({"box"});
  p.click_on("Copy for Claude");
  EXPECT_EQ(p.toast(), "Copied for Claude – paste it into the chat");
  EXPECT_NE(p.ui.fake.clipboard_text.find("box"), std::string::npos);
}

}  // namespace
