/*
 * Drives the tools that change a file through mcp::call, as an agent's session does, and checks
 * the answer text together with what became of the workspace, the status notes, the activity list
 * and the presence list. The fixture gives each test a new team hub and a session for Ann; run
 * turns an outcome into one text that starts with "ok: " or "error: ". Once a call has named a
 * file, later calls of that session without file_id go on in it, so the order of calls inside a
 * test matters. The last tests use a desktop hub instead and read the operations queued in its
 * outbox.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "mcp/tools.h"
#include "html/parse.h"
#include "json/print.h"
#include "model/page_icons.h"
#include "ops/op.h"
#include "util/number.h"

namespace {

using mcpfix::js;

// A team server with Ann's agent (Owner), and the answers of its calls.
struct Edits : ::testing::Test {
  // Declared before sid because members are initialised in order of declaration and the session is
  // made inside this hub. The framework builds a new fixture object for each test, so no test sees
  // the edits of another.
  hub::Hub hub = mcpfix::team_hub();
  std::string sid = mcpfix::session(hub, "ann");

  // An empty session stands for Ann's. The prefix lets one comparison check both that the call
  // succeeded or failed and what it said; args has to be JSON text.
  std::string run(const std::string& tool, std::string_view args, const std::string& session = "") {
    mcp::Outcome o = mcp::call(hub, session.empty() ? sid : session, tool, js(args));
    return o ? "ok: " + o.value() : "error: " + o.error();
  }
  const model::File& f1() { return *hub.workspace.file("f1"); }
  // Looks the node up again at each use. An edit may move the nodes of a file, so a pointer from
  // before a call must not be used after it.
  const model::Node* node(std::string_view id) { return f1().node(id); }
  // The id in an answer "… {id} …" right after `prefix`.
  static std::string id_after(const std::string& answer, const std::string& prefix) {
    // The id ends at the first space, comma, full stop or line feed: "ok: Artboard n7 created"
    // with the prefix "Artboard " gives n7. If none of these follows, the count passed to substr
    // is larger than what is left and the rest of the text is taken. A missing prefix gives an
    // empty id, which the lookups that follow then fail on.
    const size_t at = answer.find(prefix);
    if (at == std::string::npos) return "";
    const size_t start = at + prefix.size();
    return answer.substr(start, answer.find_first_of(" ,.\n", start) - start);
  }
};

// A call is checked as a whole before anything is kept. Several rows put a good item in front of a
// bad one, such as renaming T and then an entry without node_id: T must keep its old name. The
// rows also fix which complaint comes first when two things are wrong: styles given as text is
// reported before the unknown node zz, and an unknown node before the missing text.
TEST_F(Edits, FailuresChangeNothing) {
  struct Row {
    const char* tool;
    const char* args;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"create_artboard", R"({"page_id":"D1"})", "No page D1 in this file"},
      {"create_artboard", R"({"page_id":"PG-f3"})", "No page PG-f3 in this file"},
      {"create_page", R"({"icon":"rocket \"x\"\n"})",
       "Unknown page icon \"rocket \\\"x\\\"\\n\". Use one of: " + model::page_icon_list()},
      {"set_text", R"({"text":"x"})", "node_id is needed"},
      {"set_text", R"({"node_id":"A","text":"x"})", "That node is not text"},
      {"set_text", R"({"node_id":"zz"})", "No node zz in this file"},
      {"rename_nodes", R"({"renames":[{"node_id":"T","name":"New"},{"name":"Other"}]})", "node_id is needed"},
      {"rename_nodes", R"({"renames":[{"node_id":"T","name":"New"},5]})", "node_id is needed"},
      {"rename_nodes", R"({"renames":[{"node_id":"nope"}]})", "No node nope in this file"},
      {"duplicate_nodes", R"({"node_ids":["T","zz"]})", "No node zz in this file"},
      {"move_to_page", R"({"node_ids":["B"]})", "page_id is needed"},
      {"move_to_page", R"({"page_id":"D1","node_ids":["B"]})", "No page D1 in this file"},
      {"move_to_page", R"({"page_id":"P1"})", "node_ids is needed"},
      {"move_to_page", R"({"page_id":"P1","node_ids":["B","F"]})",
       "F is not an artboard: only artboards can move between pages"},
      {"delete_nodes", R"({"node_ids":["T","gone"]})", "No node gone in this file"},
      {"write_html", R"({"html":"<p>x</p>"})", "parent_id is needed"},
      {"write_html", R"({"parent_id":"T","html":"<p>x</p>"})", "parent_id must be an artboard or frame"},
      {"write_html", R"({"parent_id":"R","html":"<p>x</p>"})", "parent_id must be an artboard or frame"},
      {"write_html", R"({"parent_id":"zz","html":"<p>x</p>"})", "No node zz in this file"},
      {"write_html", R"({"parent_id":"A"})", "html is needed"},
      {"write_html", R"({"parent_id":"A","html":"<!-- only a comment -->  "})", "No elements found in that HTML"},
      {"update_styles", R"({"node_ids":["zz"],"styles":"color:red"})", "styles must be an object"},
      {"update_styles", R"({"node_ids":["T"]})", "styles must be an object"},
      {"update_styles", R"({"node_ids":["T","zz"],"styles":{"color":"red"}})", "No node zz in this file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tool) + " " + row.args);
    // A full copy, compared by value afterwards, so a change in any part of the workspace that
    // takes part in its comparison is noticed, not just one in the file named.
    const model::Workspace before = hub.workspace;
    // Adding 1 skips the opening brace of the row, and the new start brings its own along with the
    // file: {"page_id":"D1"} becomes {"file_id":"f1","page_id":"D1"}. A row therefore needs at
    // least one member, or a comma would be left before the closing brace.
    EXPECT_EQ(run(row.tool, std::string(R"({"file_id":"f1",)") + (row.args + 1)), "error: " + row.error);
    EXPECT_EQ(hub.workspace, before);
  }
  EXPECT_TRUE(hub.notes.empty());
}

TEST_F(Edits, CreateArtboard) {
  // Next to the page's right-most artboard (0 + 1440), default size and fill; the call is noted,
  // logged, and shows the agent in the file.
  const std::string made = run("create_artboard", R"({"file_id":"f1","name":"Hero"})");
  const std::string id = id_after(made, "Artboard ");
  // The gap between artboards is 120, so the new one starts at 0 + 1440 + 120 = 1560.
  EXPECT_EQ(made, "ok: Artboard " + id + " created at 1560,0 (1440x900).");
  const model::Node* board = node(id);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->page, "P1");
  EXPECT_EQ(board->style.fill, "#ffffff");
  EXPECT_EQ(board->kind, model::NodeKind::Artboard);
  ASSERT_EQ(hub.notes.size(), 1u);
  EXPECT_EQ(hub.notes[0].second, "Claude Code: create_artboard in Site");
  ASSERT_FALSE(hub.workspace.activity.empty());
  EXPECT_EQ(hub.workspace.activity.back().text, "Created artboard Hero");
  EXPECT_EQ(hub.workspace.activity.back().kind, "create_artboard");
  ASSERT_EQ(hub.workspace.presence.size(), 1u);
  // The agent appears under "agent:" and the key of its session, not under Ann's own user id.
  EXPECT_EQ(hub.workspace.presence[0].user_id, "agent:" + hub.mcp_sessions[sid].key);
  EXPECT_EQ(hub.workspace.presence[0].file_id, "f1");

  struct Row {
    const char* args;
    const char* where;  // "x,0 (wxh)"
    const char* fill;
    const char* page;
  };
  hub.open_page = "P2";
  // The rows build on each other and must stay in this order. On P2 the first lands at 1500 + 390
  // + 120 = 2010 and the second at 2010 + 1440 + 120 = 3570; on P1 the third follows the artboard
  // made above, 1560 + 1440 + 120 = 3120. A width given as text and a height given as true are not
  // numbers, so the default size holds. The short colour is stored in its long form, and a colour
  // that is not known falls back to white.
  const std::vector<Row> rows = {
      // The editor's page of this file; after the phone artboard (1500 + 390).
      {R"({"width":"800","height":true})", "2010,0 (1440x900)", "#ffffff", "P2"},
      {R"({"page_id":"P2","width":800.5,"height":600,"background":"#ABC"})", "3570,0 (801x600)", "#aabbcc", "P2"},  // as stored: whole pixels
      {R"({"page_id":"P1","background":"no-such-colour"})", "3120,0 (1440x900)", "#ffffff", "P1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const std::string answer = run("create_artboard", row.args);
    const std::string made_id = id_after(answer, "Artboard ");
    EXPECT_EQ(answer, "ok: Artboard " + made_id + " created at " + row.where + ".");
    ASSERT_TRUE(node(made_id));
    EXPECT_EQ(node(made_id)->style.fill, row.fill);
    EXPECT_EQ(node(made_id)->page, row.page);
    EXPECT_EQ(node(made_id)->name, "Artboard");
  }
  // Sizes it cannot hold are answered as they were stored.
  {
    // 1e39 is beyond the largest 32-bit float, about 3.4e38, and would turn into infinity if
    // simply converted. The expected answer is put together from the stored node, so the test
    // holds whatever limits apply, as long as the answer and the file agree.
    const std::string answer = run("create_artboard", R"({"page_id":"P1","width":-5,"height":1e39})");
    const std::string made_id = id_after(answer, "Artboard ");
    ASSERT_TRUE(node(made_id)) << answer;
    EXPECT_EQ(answer, "ok: Artboard " + made_id + " created at " + util::f32_text(node(made_id)->x) + ",0 (" +
                          util::f32_text(node(made_id)->w) + "x" + util::f32_text(node(made_id)->h) + ").");
    EXPECT_EQ(answer.find("inf"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("-5"), std::string::npos) << answer;
  }
  // An empty page starts at 0,0; the editor showing another file's page does not count.
  hub.open_page = "P1";
  const std::string other = run("create_artboard", R"({"file_id":"f3"})");
  EXPECT_EQ(other, "ok: Artboard " + id_after(other, "Artboard ") + " created at 0,0 (1440x900).");
}

// A missing name and an empty one differ: without a name the page is numbered, here Page 3, while
// an empty name is kept as given. An icon of nothing but spaces counts as no icon and gives the
// default, whereas an unknown one is refused, as the failure rows above show.
TEST_F(Edits, CreatePage) {
  const std::string plain = run("create_page", R"({"file_id":"f1"})");
  const std::string id = id_after(plain, "Page ");
  EXPECT_EQ(plain, "ok: Page " + id + " added.");
  ASSERT_EQ(f1().pages.size(), 4u);
  EXPECT_EQ(f1().pages.back(), (model::Page{id, "Page 3", "\U0001F4C4", false}));
  EXPECT_EQ(hub.workspace.activity.back().text, "Added page Page");

  run("create_page", R"({"name":"","icon":"  "})");
  EXPECT_EQ(f1().pages.back().name, "");
  EXPECT_EQ(f1().pages.back().icon, "\U0001F4C4");
  run("create_page", R"({"name":"Phones","icon":"phone"})");
  EXPECT_EQ(f1().pages.back().icon, "\U0001F4F1");
  // With divider set neither the name nor the icon is used, so even an icon that would otherwise
  // refuse the call does no harm here.
  run("create_page", R"({"name":"Ignored","icon":"nonsense","divider":true})");
  EXPECT_TRUE(f1().pages.back().divider);
  EXPECT_EQ(f1().pages.back().name, "");
  EXPECT_EQ(hub.workspace.activity.back().text, "Added a page divider");
}

TEST_F(Edits, TextNamesCopiesAndDeletes) {
  EXPECT_EQ(run("set_text", R"({"file_id":"f1","node_id":"T","text":"Hi"})"), "ok: Text updated.");
  EXPECT_EQ(node("T")->text, "Hi");
  EXPECT_EQ(hub.workspace.activity.back().text, "Edited text in Title");
  // Leaving out text is not an error for this tool: it reads as empty and clears the layer.
  EXPECT_EQ(run("set_text", R"({"node_id":"T"})"), "ok: Text updated.");
  EXPECT_EQ(node("T")->text, "");

  // The entry for R has no name, yet it is accepted and counted among the two.
  EXPECT_EQ(run("rename_nodes", R"({"renames":[{"node_id":"T","name":"Heading"},{"node_id":"R"}]})"),
            "ok: Renamed 2 node(s).");
  EXPECT_EQ(node("T")->name, "Heading");
  EXPECT_EQ(node("R")->name, "Box");
  EXPECT_EQ(hub.workspace.activity.back().text, "Renamed 2 layers");

  // The same id twice gives two copies. Each is placed from the original and not from the copy
  // before it, so both end at the same x.
  const std::string copies = run("duplicate_nodes", R"({"node_ids":["F","F"]})");
  ASSERT_TRUE(copies.starts_with("ok: Copies: ")) << copies;
  const std::string first = id_after(copies, "Copies: ");
  // The ids in the answer are separated by a comma and a space, so the second is found by
  // searching for the first with its separator.
  const std::string second = id_after(copies, first + ", ");
  ASSERT_TRUE(node(first) && node(second));
  EXPECT_EQ(node(first)->name, "Card copy");
  EXPECT_EQ(node(first)->parent, "A");
  EXPECT_EQ(node(first)->x, node(second)->x);
  EXPECT_EQ(f1().children(first).size(), 1u);  // the text came along
  EXPECT_EQ(hub.workspace.activity.back().text, "Duplicated 2 layers");
  EXPECT_EQ(run("duplicate_nodes", "{}"), "ok: Copies: ");

  // F takes the text inside it along, so the file loses two nodes, while the answer and the
  // activity line count the one id that was asked for.
  const size_t before = f1().nodes.size();
  EXPECT_EQ(run("delete_nodes", R"({"node_ids":["F"]})"), "ok: Deleted 1 node(s).");
  EXPECT_EQ(f1().nodes.size(), before - 2);
  EXPECT_EQ(hub.workspace.activity.back().text, "Deleted 1 layer");
  EXPECT_EQ(run("delete_nodes", R"({"node_ids":[]})"), "ok: Deleted 0 node(s).");
}

TEST_F(Edits, MoveToPage) {
  // Two artboards side by side move together next to the artboard already on the page.
  run("create_artboard", R"({"file_id":"f1","page_id":"P2","name":"Two"})");  // at 2010 on P2
  // Read from the end of the list, where a new node is added; this has to happen before another
  // call adds or removes nodes.
  const std::string two = f1().nodes.back().id;
  // TWO is not an id in the file, so the whole move is refused and B stays on its page, which the
  // positions checked below depend on. The nine characters compared are "error: No".
  EXPECT_EQ(run("move_to_page", R"({"page_id":"P1","node_ids":["B","TWO"]})", sid).substr(0, 9), "error: No");
  const std::string args = R"({"page_id":"P1","node_ids":["B",")" + two + R"("]})";
  EXPECT_EQ(run("move_to_page", args), "ok: Moved 2 artboard(s) to page P1.");
  EXPECT_EQ(node("B")->page, "P1");
  EXPECT_EQ(node("B")->x, 1560.0f);
  // The group keeps its inner distances: on P2 the two stood at 1500 and 2010, so this one lands
  // 510 to the right of B, which itself goes to 1440 + 120 = 1560.
  EXPECT_EQ(node(two)->x, 1560.0f + 510.0f);
  EXPECT_EQ(node(two)->y, 0.0f);
  EXPECT_EQ(hub.workspace.activity.back().text, "Moved 2 artboards to Home");
  // Onto the page they are on: next to the other roots only.
  EXPECT_EQ(run("move_to_page", R"({"page_id":"P1","node_ids":["B"]})"), "ok: Moved 1 artboard(s) to page P1.");
  // B's own position is left out when the right-most artboard is looked for. The other one moved
  // ends at 2070 + 1440, and the gap of 120 is added to that.
  EXPECT_EQ(node("B")->x, 2070.0f + 1440.0f + 120.0f);
}

// Refusals come from two places, and the wording tells which. The tools that edit layers turn away
// both the viewer and the commenter with one sentence before doing anything; the comment and share
// link tools let the call through, and the rules of the operation itself refuse it with a sentence
// of their own.
TEST_F(Edits, RolesAndRights) {
  const std::string vic = mcpfix::session(hub, "vic");
  const std::string com = mcpfix::session(hub, "com");
  const model::Workspace before = hub.workspace;
  EXPECT_EQ(run("write_html", R"({"file_id":"f1","parent_id":"A","html":"<p>x</p>"})", vic),
            "error: You can only view or comment on this file.");
  EXPECT_EQ(run("set_text", R"({"file_id":"f1","node_id":"T","text":"x"})", com),
            "error: You can only view or comment on this file.");
  // A viewer reaches the comment tool; the operation rules refuse.
  EXPECT_EQ(run("add_comment", R"({"file_id":"f1","text":"Hi"})", vic), "error: You can't comment on this file");
  EXPECT_EQ(run("create_share_link", R"({"file_id":"f1"})", com), "error: You can't edit this file");
  // Has to stand before the commenter's call below, which succeeds and changes the workspace.
  EXPECT_EQ(hub.workspace, before);
  EXPECT_TRUE(hub.notes.empty());
  // A commenter may comment.
  EXPECT_TRUE(run("add_comment", R"({"file_id":"f1","text":"Hi"})", com).starts_with("ok: Comment "));
}

TEST_F(Edits, CommentTools) {
  EXPECT_EQ(run("add_comment", R"({"file_id":"f1"})"), "error: text is needed");
  EXPECT_EQ(run("add_comment", R"({"node_id":"PG-f3","text":"x"})"), "error: No node PG-f3 in this file");
  // No position is passed, so the comment gets the fixed offset of 12 by 12 that is checked below.
  const std::string added = run("add_comment", R"({"node_id":"B","text":"On the phone"})");
  const std::string id = id_after(added, "Comment ");
  EXPECT_EQ(added, "ok: Comment " + id + " added.");
  // Refers to an element of the file's comment list, so it is read before the next call that could
  // change that list.
  const model::Comment& c = f1().comments.back();
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.node_id, "B");
  EXPECT_EQ(c.author_kind, model::AuthorKind::Agent);
  EXPECT_EQ(c.x, 12.0f);
  EXPECT_EQ(c.y, 12.0f);
  EXPECT_EQ(hub.workspace.activity.back().text, "Left a comment");
  EXPECT_EQ(hub.workspace.activity.back().kind, "comment");
  // The conversation tools leave no presence behind.
  EXPECT_TRUE(hub.workspace.presence.empty());

  EXPECT_EQ(run("reply_to_comment", "{}"), "error: comment_id is needed");
  EXPECT_EQ(run("reply_to_comment", R"({"comment_id":"c1"})"), "error: text is needed");
  EXPECT_EQ(run("reply_to_comment", R"({"comment_id":"nope","text":"x"})"), "error: No such comment");
  EXPECT_EQ(run("reply_to_comment", R"({"comment_id":"c1","text":"Fixed"})"), "ok: Reply added.");
  EXPECT_EQ(f1().comments[0].replies.back().text, "Fixed");
  EXPECT_EQ(hub.notes.back().second, "Claude Code replied to a comment");

  // The text "false" is not a boolean and reads as absent, so the default of resolving holds. A
  // real false, as in the second call, reopens the comment.
  EXPECT_EQ(run("resolve_comment", R"({"comment_id":"c1","resolved":"false"})"), "ok: Resolved.");
  EXPECT_TRUE(f1().comments[0].resolved);
  EXPECT_EQ(run("resolve_comment", R"({"comment_id":"c1","resolved":false})"), "ok: Reopened.");
  EXPECT_FALSE(f1().comments[0].resolved);
  EXPECT_EQ(hub.workspace.activity.back().text, "Reopened a comment");
  EXPECT_EQ(run("resolve_comment", "{}"), "error: comment_id is needed");
}

TEST_F(Edits, ShareLinks) {
  const std::string made = run("create_share_link", R"({"file_id":"f1"})");
  // Used up before the next call adds another link to the same list. The token appears both in the
  // file and at the end of the address, and the two must be the same.
  const model::ShareLink& link = f1().links.back();
  EXPECT_EQ(made, "ok: Review link: https://team.example/review/" + link.token);
  EXPECT_EQ(link.token.size(), 32u);
  EXPECT_EQ(link.label, "Client review");
  EXPECT_TRUE(link.can_comment);
  run("create_share_link", R"({"label":"For Kim","can_comment":false})");
  EXPECT_EQ(f1().links.back().label, "For Kim");
  EXPECT_FALSE(f1().links.back().can_comment);
  // Making a link puts nothing in the status notes, unlike the layer edits.
  EXPECT_TRUE(hub.notes.empty());
}

TEST_F(Edits, WorkingOnNodes) {
  const std::string key = "agent:" + hub.mcp_sessions[sid].key;
  EXPECT_EQ(run("start_working_on_nodes", R"({"file_id":"f1","node_ids":["T","F"]})"),
            "ok: Teammates now see you working on 2 node(s).");
  ASSERT_EQ(hub.workspace.presence.size(), 1u);
  // A copy, because the calls below change the list and the marks are compared with these later.
  const model::Presence p = hub.workspace.presence[0];
  EXPECT_EQ(p.user_id, key);
  EXPECT_EQ(p.name, "Claude Code");
  EXPECT_EQ(p.color, "#4c8dff");
  EXPECT_TRUE(p.is_agent);
  EXPECT_EQ(p.working_on, (std::vector<std::string>{"T", "F"}));
  // One unknown id: nothing changes.
  EXPECT_EQ(run("start_working_on_nodes", R"({"node_ids":["T","zz"]})"), "error: No node zz in this file");
  EXPECT_EQ(hub.workspace.presence[0].working_on, p.working_on);
  // An edit in the same file keeps the marks; in another file the agent shows there, unmarked.
  run("set_text", R"({"node_id":"T","text":"x"})");
  EXPECT_EQ(hub.workspace.presence[0].working_on, p.working_on);
  // The agent has one presence entry, which moves to the file it last edited; it is not joined by
  // a second one.
  run("create_artboard", R"({"file_id":"f3"})");
  ASSERT_EQ(hub.workspace.presence.size(), 1u);
  EXPECT_EQ(hub.workspace.presence[0].file_id, "f3");
  EXPECT_TRUE(hub.workspace.presence[0].working_on.empty());
  // The marks are hidden while the agent shows in f3, not forgotten: the session still records f1
  // as the file it is working on. Finishing below is what clears the record.
  EXPECT_EQ(hub.mcp_sessions[sid].working->first, "f1");

  const size_t logged = hub.workspace.activity.size();
  // A summary of nothing but spaces clears the marks without adding a line to the activity list.
  // The next call shows that a real summary is logged with its outer spaces removed.
  EXPECT_EQ(run("finish_working_on_nodes", R"({"file_id":"f1","summary":"   "})"), "ok: Done.");
  EXPECT_EQ(hub.workspace.activity.size(), logged);
  EXPECT_EQ(hub.mcp_sessions[sid].working, std::nullopt);
  EXPECT_TRUE(hub.workspace.presence[0].working_on.empty());
  EXPECT_EQ(run("finish_working_on_nodes", R"({"summary":"  Made 3 cards "})"), "ok: Done.");
  EXPECT_EQ(hub.workspace.activity.back().text, "Made 3 cards");
  EXPECT_EQ(hub.workspace.activity.back().kind, "summary");
  // Another session of the same client has its own record.
  const std::string other = mcpfix::session(hub, "ann");
  // An empty id list is accepted and still makes the agent visible, so there are now two entries,
  // one for each session, though both belong to Ann and the same client.
  run("start_working_on_nodes", R"({"file_id":"f1","node_ids":[]})", other);
  EXPECT_EQ(hub.workspace.presence.size(), 2u);
}

TEST_F(Edits, WriteHtmlStacksInAFreeParent) {
  // An empty free artboard with padding 24.
  std::string board_answer = run("create_artboard", R"({"file_id":"f3","name":"Empty"})");
  const std::string board = id_after(board_answer, "Artboard ");
  // The padding is set before any HTML is written, as the first block is placed at the padding: 24
  // from the left and 24 from the top.
  run("update_styles", R"({"node_ids":[")" + board + R"("],"styles":{"padding":24}})");
  const model::File& f3 = *hub.workspace.file("f3");
  ASSERT_EQ(f3.node(board)->style.padding, 24.0f);

  const std::string first = run("write_html", R"({"parent_id":")" + board + R"(","html":"<section><p>One</p><p>Two</p></section>"})");
  const std::string section = id_after(first, "Top-level: ");
  // Three nodes are the section and its two paragraphs. Under the first line the answer lists them
  // one per line, each level set in by two more spaces, which is how the next check recognises the
  // paragraphs.
  ASSERT_TRUE(first.starts_with("ok: Created 3 node(s). Top-level: " + section + "\n- " + section + " Frame ")) << first;
  EXPECT_NE(first.find("\n  - "), std::string::npos) << first;  // the paragraphs, one level in
  const model::Node s1 = *f3.node(section);  // a copy: later edits move the file's nodes
  EXPECT_EQ(s1.x, 24.0f);
  EXPECT_EQ(s1.y, 24.0f);
  EXPECT_EQ(hub.workspace.activity.back().text, "Added layers to Empty");

  const std::string second = run("write_html", R"({"parent_id":")" + board + R"(","html":"<div>Next</div><p style=\"position:absolute;left:300px;top:10px\">Pinned</p>"})");
  const std::string next = id_after(second, "Top-level: ");
  const std::string pinned = id_after(second, next + ", ");
  // In a free parent, later blocks go below what is already there: the top of the first block, its
  // height and 24 more. The absolutely positioned paragraph from the same HTML takes no part in
  // this and keeps its own left and top.
  EXPECT_EQ(f3.node(next)->y, s1.y + s1.h + 24.0f);
  EXPECT_EQ(f3.node(pinned)->x, 300.0f);
  EXPECT_EQ(f3.node(pinned)->y, 10.0f);

  // Replace: the old children go with everything in them; new blocks stay where HTML put them.
  const std::string replaced = run("write_html", R"({"parent_id":")" + board + R"(","mode":"replace","html":"<div>Only</div>"})");
  const std::string only = id_after(replaced, "Top-level: ");
  EXPECT_EQ(f3.children(board).size(), 1u);
  EXPECT_EQ(f3.nodes.size(), 2u);  // the artboard and the text block
  // The padding is not applied on a replace, so the block sits at 0 and not at 24 as the first one
  // did.
  EXPECT_EQ(f3.node(only)->y, 0.0f);
  // Any other mode appends.
  run("write_html", R"({"parent_id":")" + board + R"(","mode":"REPLACE","html":"<div>More</div>"})");
  EXPECT_EQ(f3.children(board).size(), 2u);
}

TEST_F(Edits, WriteHtmlReplaceRefusedKeepsTheOldChildren) {
  // A frame whose id the operations refuse as a parent: the replacement is refused before the
  // old children are removed.
  model::Workspace ws = mcpfix::workspace();
  // The id of the frame and the parent of its child are changed together, so that the tree still
  // holds together and the id itself is what gets refused.
  ws.files[0].nodes[1].id = "bad id";
  ws.files[0].nodes[2].parent = "bad id";
  hub = mcpfix::team_hub(ws);
  // The hub was replaced as a whole, and the session made by the fixture belonged to the old one,
  // so a new session is needed.
  sid = mcpfix::session(hub, "ann");
  const model::Workspace before = hub.workspace;
  const std::string answer = run("write_html", R"({"file_id":"f1","parent_id":"bad id","mode":"replace","html":"<p>x</p>"})");
  EXPECT_TRUE(answer.starts_with("error: Bad id")) << answer;
  EXPECT_EQ(hub.workspace, before);
}

TEST_F(Edits, UpdateStyles) {
  // A frame 400 wide with padding 20: percentages of its child measure against 360.
  run("update_styles", R"({"file_id":"f1","node_ids":["F"],"styles":{"padding":20}})");
  // The style keys are read in any case, so Color works. Besides CSS, the object takes the layer's
  // own visible, name, text and locked. The width is half of 400 - 2 x 20, which is 180.
  EXPECT_EQ(run("update_styles", R"({"node_ids":["T"],"styles":{"width":"50%","Color":"#ff0000","visible":false,"name":"Big","text":"New","locked":"yes","layout":"row"}})"),
            "ok: Updated 1 node(s).");
  const model::Node* t = node("T");
  EXPECT_EQ(t->w, 180.0f);
  EXPECT_EQ(t->style.color, "#ff0000");
  EXPECT_FALSE(t->visible);
  EXPECT_FALSE(t->locked);
  EXPECT_EQ(t->name, "Big");
  EXPECT_EQ(t->text, "New");
  EXPECT_EQ(hub.workspace.activity.back().text, "Restyled Title");

  // A 0 does not count as false here: T, hidden by the call above, is visible again. For locked
  // the text "true" is taken as true, while "yes" above left the layer unlocked.
  run("update_styles", R"({"node_ids":["T"],"styles":{"visible":0,"locked":"true"}})");
  EXPECT_TRUE(node("T")->visible);
  EXPECT_TRUE(node("T")->locked);

  // The ignored keys are named in alphabetical order, not as given, and the nodes are counted as
  // updated even when no key applied.
  EXPECT_EQ(run("update_styles", R"({"node_ids":["T","R"],"styles":{"z-index":3,"margin":"4px"}})"),
            "ok: Updated 2 node(s). Ignored (not supported): margin, z-index.");
  EXPECT_EQ(hub.workspace.activity.back().text, "Restyled 2 layers");
  // A row packs its children from its start; alignment along it is not something a node keeps.
  EXPECT_EQ(run("update_styles", R"({"node_ids":["F"],"styles":{"justify-content":"center","align-items":"center"}})"),
            "ok: Updated 1 node(s). Ignored (not supported): justify-content.");
  EXPECT_EQ(node("F")->style.align_items, model::Align::Center);
  // The trailing !important marks are taken off before the colour is read, however often they are
  // repeated, so the answer quotes just #zzz. It stays a success, since the rest of the styles are
  // handled separately.
  EXPECT_EQ(run("update_styles", R"({"node_ids":["R"],"styles":{"color":"#zzz !important!important","background":"red"}})"),
            "ok: Updated 1 node(s). color: \"#zzz\" is not a colour this canvas keeps (use #hex or a colour name), so it "
            "was not applied.");
  // Without node_ids the call does nothing to the layers but is still logged as an edit.
  EXPECT_EQ(run("update_styles", R"({"styles":{}})"), "ok: Updated 0 node(s).");
  EXPECT_EQ(hub.workspace.activity.back().text, "Restyled 0 layers");

  // Numbers a layer cannot hold are held as the inspector holds them, and the answer says so.
  struct Held {
    const char* styles;
    const char* note;
    // A pointer to a member lets each row name the style field it checks, so a single loop can
    // read opacity, font size or radius through the same expression.
    float model::Style::*field;
    float kept;
  };
  // These values read as numbers and are merely out of range, so the nearest limit is stored: -2
  // becomes 0 and 1e9 becomes 9999. The answer shows the number written out in full and without
  // its unit. A value within the range adds no sentence.
  const Held held[] = {
      {R"({"opacity":-2})", " opacity -2 is beyond what a layer holds (0 to 1), so it is 0.", &model::Style::opacity, 0.0f},
      {R"({"font-size":"-50px"})", " font-size -50 is beyond what a layer holds (6 to 400), so it is 6.",
       &model::Style::font_size, 6.0f},
      {R"({"border-radius":"1e9px"})", " border-radius 1000000000 is beyond what a layer holds (0 to 9999), so it is 9999.",
       &model::Style::radius, 9999.0f},
      {R"({"opacity":0.5})", "", &model::Style::opacity, 0.5f},
  };
  for (const Held& h : held) {
    SCOPED_TRACE(h.styles);
    // Two nodes get the value, but the answer explains it once.
    EXPECT_EQ(run("update_styles", std::string(R"({"node_ids":["R","T"],"styles":)") + h.styles + "}"),
              std::string("ok: Updated 2 node(s).") + h.note);
    EXPECT_EQ(node("R")->style.*h.field, h.kept);
    EXPECT_EQ(node("T")->style.*h.field, h.kept);
  }
}

// A value that does not read changes nothing and is named in the answer, as unknown keys are.
TEST_F(Edits, UpdateStylesNamesValuesThatDoNotRead) {
  // Sets values that differ from the ones the rows try to give, so that a value silently falling
  // back to something else would show up as a changed style. The opacity of 0.25 is looked at
  // again at the end.
  ASSERT_EQ(run("update_styles", R"({"node_ids":["R"],"styles":{"opacity":0.25,"border-width":3,"font-weight":600}})"),
            "ok: Updated 1 node(s).");
  struct Row {
    const char* styles;
    const char* answer;
  };
  // Unlike a number that is out of range, these have no meaning to hold on to: 1e39 overflows a
  // 32-bit float, Infinity and nan are not sizes, and opacity takes no per cent sign. The answer
  // quotes each value, numbers included, and lists several by key in alphabetical order.
  // Unsupported keys come in a sentence of their own before that.
  const Row rows[] = {
      {R"({"left":1e39})", "Not applied, as the value does not read: left \"1e39\"."},
      {R"({"height":"Infinity"})", "Not applied, as the value does not read: height \"Infinity\"."},
      {R"({"width":"1e39"})", "Not applied, as the value does not read: width \"1e39\"."},
      {R"({"opacity":"50%"})", "Not applied, as the value does not read: opacity \"50%\"."},
      {R"({"border-width":"wide"})", "Not applied, as the value does not read: border-width \"wide\"."},
      {R"({"font-weight":"heavy","min-height":"tall","top":"nan","gap":"-inf"})",
       "Not applied, as the value does not read: font-weight \"heavy\", gap \"-inf\", min-height \"tall\", top \"nan\"."},
      {R"({"left":1e39,"height":"Infinity","width":"1e39","opacity":"50%"})",
       "Not applied, as the value does not read: height \"Infinity\", left \"1e39\", opacity \"50%\", width \"1e39\"."},
      {R"({"margin":"4px","width":"wide%"})",
       "Ignored (not supported): margin. Not applied, as the value does not read: width \"wide%\"."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.styles);
    const model::Node before = *node("R");
    EXPECT_EQ(run("update_styles", std::string(R"({"node_ids":["R"],"styles":)") + row.styles + "}"),
              std::string("ok: Updated 1 node(s). ") + row.answer);
    EXPECT_EQ(node("R")->style, before.style);
    // Position and size lie outside the style, so they are compared as well; std::tie joins the
    // four into one comparison.
    EXPECT_EQ(std::tie(node("R")->x, node("R")->y, node("R")->w, node("R")->h), std::tie(before.x, before.y, before.w, before.h));
  }
  // What reads is applied beside what does not.
  EXPECT_EQ(run("update_styles", R"({"node_ids":["R"],"styles":{"padding":"12px","opacity":"half"}})"),
            "ok: Updated 1 node(s). Not applied, as the value does not read: opacity \"half\".");
  EXPECT_EQ(node("R")->style.padding, 12.0f);
  EXPECT_EQ(node("R")->style.opacity, 0.25f);
}

TEST_F(Edits, ArgumentsOfTheWrongTypeOrFile) {
  // Refused calls: the error text, and nothing changed, noted or logged. f3 is another file of
  // the team without nodes, so every id of f1 names no node there.
  struct Row {
    const char* tool;
    const char* args;
    const char* error;
  };
  // Values are not converted to fit: a number is not taken for an id, and a single id outside a
  // list is not taken for a list. move_to_page insists on at least one text in node_ids, so [1,2]
  // counts as missing.
  const std::vector<Row> refused = {
      {"set_text", R"({"node_id":5,"text":"x"})", "node_id is needed"},
      {"set_text", R"({"node_id":["T"],"text":"x"})", "node_id is needed"},
      {"set_text", R"({"file_id":"f3","node_id":"T","text":"x"})", "No node T in this file"},
      {"rename_nodes", R"({"renames":[{"node_id":7,"name":"x"}]})", "node_id is needed"},
      {"rename_nodes", R"({"file_id":"f3","renames":[{"node_id":"T","name":"x"}]})", "No node T in this file"},
      {"duplicate_nodes", R"({"file_id":"f3","node_ids":["A"]})", "No node A in this file"},
      {"move_to_page", R"({"page_id":5,"node_ids":["B"]})", "page_id is needed"},
      {"move_to_page", R"({"page_id":"P1","node_ids":{"0":"B"}})", "node_ids is needed"},
      {"move_to_page", R"({"page_id":"P1","node_ids":"B"})", "node_ids is needed"},
      {"move_to_page", R"({"page_id":"P1","node_ids":[1,2]})", "node_ids is needed"},
      {"move_to_page", R"({"file_id":"f3","page_id":"P1","node_ids":["B"]})", "No page P1 in this file"},
      {"delete_nodes", R"({"file_id":"f3","node_ids":["T"]})", "No node T in this file"},
      {"create_artboard", R"({"file_id":"f3","page_id":"P1"})", "No page P1 in this file"},
      {"write_html", R"({"parent_id":["A"],"html":"<p>x</p>"})", "parent_id is needed"},
      {"write_html", R"({"parent_id":"A","html":{"p":"x"}})", "html is needed"},
      {"write_html", R"({"parent_id":"A","html":["<p>x</p>"]})", "html is needed"},
      {"write_html", R"({"parent_id":"A","html":""})", "No elements found in that HTML"},
      {"write_html", R"({"file_id":"f3","parent_id":"A","html":"<p>x</p>"})", "No node A in this file"},
      {"update_styles", R"({"node_ids":["T"],"styles":["color","red"]})", "styles must be an object"},
      {"update_styles", R"({"node_ids":["T"],"styles":null})", "styles must be an object"},
      {"update_styles", R"({"file_id":"f3","node_ids":["T"],"styles":{"color":"red"}})", "No node T in this file"},
      {"add_comment", R"({"text":5})", "text is needed"},
      {"add_comment", R"({"file_id":"f3","node_id":"T","text":"x"})", "No node T in this file"},
      {"reply_to_comment", R"({"comment_id":1,"text":"x"})", "comment_id is needed"},
      {"reply_to_comment", R"({"comment_id":"c1","text":false})", "text is needed"},
      {"resolve_comment", R"({"comment_id":true})", "comment_id is needed"},
      {"start_working_on_nodes", R"({"file_id":"f3","node_ids":["T"]})", "No node T in this file"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(std::string(row.tool) + " " + row.args);
    const model::Workspace before = hub.workspace;
    // Each row names its file; without one, f1.
    std::string args = row.args;
    // Puts f1 in just behind the opening brace, turning {"text":5} into {"file_id":"f1","text":5}.
    // Rows that name f3 are left as they are, as a second file_id would make it unclear which one
    // counts.
    if (args.find("\"file_id\"") == std::string::npos) args.insert(1, R"("file_id":"f1",)");
    EXPECT_EQ(run(row.tool, args), std::string("error: ") + row.error);
    EXPECT_EQ(hub.workspace, before);
  }
  EXPECT_TRUE(hub.notes.empty());

  // Values of another type read as absent, so the defaults hold.
  EXPECT_TRUE(run("create_page", R"({"file_id":"f1","divider":"true","icon":5,"name":7})").starts_with("ok: Page "));
  EXPECT_FALSE(f1().pages.back().divider);
  EXPECT_EQ(f1().pages.back().name, "Page 3");
  EXPECT_EQ(f1().pages.back().icon, "\U0001F4C4");
  EXPECT_TRUE(run("create_share_link", R"({"label":5,"can_comment":"false"})").starts_with("ok: Review link: "));
  EXPECT_EQ(f1().links.back().label, "Client review");
  EXPECT_TRUE(f1().links.back().can_comment);
  // Each argument here has the wrong type, and the answer is still a success: the page, name, size
  // and fill come out as if none had been passed.
  const std::string made = run("create_artboard", R"({"page_id":7,"name":["x"],"width":"800","background":5})");
  const model::Node* board = node(id_after(made, "Artboard "));
  ASSERT_TRUE(board) << made;
  EXPECT_EQ(board->page, "P1");
  EXPECT_EQ(board->name, "Artboard");
  EXPECT_EQ(board->w, 1440.0f);
  EXPECT_EQ(board->style.fill, "#ffffff");
  // An id list given as an object or a text holds no ids.
  EXPECT_EQ(run("delete_nodes", R"({"node_ids":{"a":"T"}})"), "ok: Deleted 0 node(s).");
  EXPECT_EQ(run("update_styles", R"({"node_ids":"T","styles":{"color":"red"}})"), "ok: Updated 0 node(s).");
  EXPECT_EQ(run("rename_nodes", R"({"renames":{"node_id":"T","name":"x"}})"), "ok: Renamed 0 node(s).");
  EXPECT_EQ(node("T")->name, "Title");
}

TEST_F(Edits, HugeAndDeeplyNestedHtml) {
  const size_t nodes_before = f1().nodes.size();
  // Nesting far deeper than the reader goes: the deeper tags stop nesting, nothing breaks, and
  // the answer's outline stays bounded.
  std::string deep;
  // None of these tags is closed, so every one of them asks for a level deeper than the last.
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "deep";
  const std::string nested = run("write_html", json::print(json::Value(json::Object{
      {"file_id", "f1"}, {"parent_id", "F"}, {"html", deep}})));
  ASSERT_TRUE(nested.starts_with("ok: Created ")) << nested.substr(0, 200);
  EXPECT_GT(f1().nodes.size(), nodes_before);
  size_t depth = 0;
  // Follows the first child from the top-level node downwards and counts the nodes on the way. The
  // bound of 1000 ends the walk even if the tree were far too deep, and lies well above the 300
  // that is allowed.
  for (const model::Node* n = node(id_after(nested, "Top-level: ")); n && depth < 1000; ++depth) {
    const std::vector<const model::Node*> kids = f1().children(n->id);
    n = kids.empty() ? nullptr : kids.front();
  }
  EXPECT_LE(depth, 300u);

  // Five megabytes of HTML: one paragraph of text, then many small elements.
  const std::string text(5 * 1024 * 1024, 'x');
  const std::string one = run("write_html", json::print(json::Value(json::Object{
      {"parent_id", "A"}, {"html", "<p>" + text + "</p>"}})));
  ASSERT_TRUE(one.starts_with("ok: Created 1 node(s).")) << one.substr(0, 200);
  EXPECT_EQ(node(id_after(one, "Top-level: "))->text.size(), text.size());

  std::string many;
  size_t items = 0;
  // One paragraph is 11 bytes, so this makes some 476,000 of them, far above the limit of 10000.
  for (; many.size() < 5 * 1024 * 1024; ++items) many += "<p>item</p>";
  // Taken after the large paragraph was added, so the comparison below is about the refused call
  // alone.
  const model::Workspace before = hub.workspace;
  const std::string answer = run("write_html", json::print(json::Value(json::Object{
      {"parent_id", "A"}, {"html", many}})));
  EXPECT_EQ(answer, "error: That HTML makes more than 10000 nodes; write at most 10000 at a time");
  EXPECT_EQ(hub.workspace, before);

  // A million empty elements are counted as they are read: the reading stops at the cap, having
  // read no further than the elements it made.
  std::string bomb;
  for (int i = 0; i < 1024 * 1024; ++i) bomb += "<i></i>";
  // The reader stops at one node more than the limit; that extra node is how it can tell a text
  // that is over from one that fits exactly.
  const html::Parsed read = html::parse_at_most(bomb, 10000);
  EXPECT_TRUE(read.over);
  EXPECT_EQ(read.nodes.size(), 10001u);
  // Each empty element is 7 bytes, so the bound is 10002 x 7 = 70014 bytes out of more than seven
  // million. It fails if the reader counts only after going through the whole text.
  EXPECT_LE(read.read, (read.nodes.size() + 1) * 7) << "of " << bomb.size() << " bytes";
  // A text within the cap is read whole.
  EXPECT_EQ(html::parse_at_most("<p>a</p><i></i>", 10000).read, 15u);
  EXPECT_EQ(run("write_html", json::print(json::Value(json::Object{{"parent_id", "A"}, {"html", bomb}}))),
            "error: That HTML makes more than 10000 nodes; write at most 10000 at a time");
  EXPECT_EQ(hub.workspace, before);
}

// The cap counts the nodes a text makes, not the elements and text runs it reads: a text run
// is part of its element, a boxed text element makes a frame and its label.
TEST_F(Edits, WriteHtmlIsHeldToTheNodesItMakes) {
  auto times = [](size_t n, std::string_view piece) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string section = "<section><h1>a</h1><p>b</p></section>";
  const std::string boxed = "<div style=\"padding:4px\">x</div>";
  struct Row {
    std::string html;
    size_t made;  // 0: refused
  };
  // The refused rows each make 10001 nodes, one too many, and sit beside an accepted one of
  // exactly 10000: 3333 sections of three nodes and one paragraph, 5000 boxed texts of two nodes,
  // or a div around 9999 paragraphs. The first two rows catch a wrong way of counting: 5001
  // paragraphs and their text runs are 10002 things read, and 2001 sections with their texts are
  // 10005, yet they make 5001 and 6003 nodes.
  const Row rows[] = {
      {times(5001, "<p>x</p>"), 5001},
      {times(2001, section), 6003},
      {times(10000, "<i></i>"), 10000},
      {times(3333, section) + "<p>x</p>", 10000},
      {times(5000, boxed), 10000},
      {"<div>" + times(9999, "<p>x</p>") + "</div>", 10000},
      {times(10001, "<i></i>"), 0},
      {times(3333, section) + "<p>x</p><p>y</p>", 0},
      {times(5000, boxed) + "<p>x</p>", 0},
      {"<div>" + times(10000, "<p>x</p>") + "</div>", 0},
  };
  // What the reading holds is bounded too, however few nodes it makes: twenty elements and text
  // runs for each node that may be added.
  const std::string crowded = "<p>" + times(100000, "<b>x</b>") + "</p>";
  const model::Workspace unchanged = hub.workspace;
  EXPECT_EQ(run("write_html", json::print(json::Value(json::Object{{"parent_id", "A"}, {"html", crowded}}))),
            "error: That HTML holds more than 200000 elements and text runs; write it in smaller parts");
  EXPECT_EQ(hub.workspace, unchanged);
  // One paragraph, 99999 bold elements and as many text runs are 199999 things read, just within
  // the limit of 200000. The text above with one more bold element comes to 200001 and is refused.
  // Since the bold runs belong to their paragraph, the accepted text still makes a single node.
  const std::string rich = "<p>" + times(99999, "<b>x</b>") + "</p>";
  EXPECT_TRUE(run("write_html", json::print(json::Value(json::Object{{"parent_id", "A"}, {"html", rich}})))
                  .starts_with("ok: Created 1 node(s)."));

  for (const Row& row : rows) {
    // The HTML can run to hundreds of thousands of bytes, so the trace shows its start and its
    // size.
    SCOPED_TRACE(row.html.substr(0, 60) + " (" + std::to_string(row.html.size()) + " bytes)");
    const model::Workspace before = hub.workspace;
    // The arguments go through json::print so that the quotes in the HTML, such as those around a
    // style, are escaped correctly.
    const std::string answer = run("write_html", json::print(json::Value(json::Object{
                                                     {"parent_id", "A"}, {"html", row.html}})));
    if (row.made == 0) {
      EXPECT_EQ(answer, "error: That HTML makes more than 10000 nodes; write at most 10000 at a time");
      EXPECT_EQ(hub.workspace, before);
    } else {
      EXPECT_TRUE(answer.starts_with("ok: Created " + std::to_string(row.made) + " node(s).")) << answer.substr(0, 200);
      // The artboard keeps the nodes of the rows before, so the count is compared with the one
      // from just before the call.
      EXPECT_EQ(f1().nodes.size(), before.file("f1")->nodes.size() + row.made);
    }
  }
}

TEST(EditsOnTheDesktop, GoToTheTeamServerAsTheSignedInPerson) {
  // Every kept change of an agent on the desktop is queued for the team server in the order
  // applied; a refused one queues nothing.
  hub::Hub hub = mcpfix::desktop_hub("ann");
  hub.remote = hub::Remote{"https://team.example", "token"};
  const std::string sid = mcpfix::session(hub, "ann");
  ASSERT_TRUE(mcp::call(hub, sid, "create_artboard", js(R"({"file_id":"f1","name":"Queued"})")));
  ASSERT_TRUE(mcp::call(hub, sid, "add_comment", js(R"({"text":"Look"})")));
  EXPECT_FALSE(mcp::call(hub, sid, "set_text", js(R"({"node_id":"A","text":"x"})")));
  std::vector<std::string> kinds;
  for (const ops::Op& op : hub.outbox) kinds.emplace_back(op.kind_info().name);
  // Each of the two kept calls queues its own operation followed by its activity line. The
  // set_text call is refused because A is not a text layer, and it leaves no trace here.
  EXPECT_EQ(kinds, (std::vector<std::string>{"upsert_nodes", "log_activity", "add_comment", "log_activity"}));
  // The stored author names both the agent's client and the person it acts for.
  EXPECT_EQ(hub.workspace.file("f1")->nodes.back().updated_by, "Claude Code (for Ann)");
}

}  // namespace

// On the desktop the tools work on the window's copy of the file, which may be a sync old: each
// edit of existing layers names only the fields the tool changed, so the team server keeps what
// others changed in the rest; new layers go whole.
TEST(EditFields, EachToolNamesOnlyTheFieldsItChanged) {
  struct Row {
    const char* tool;
    const char* args;
    // Node ids with the fields each was changed in. Empty means that no fields are named, so the
    // nodes go whole, as the rows for new layers expect.
    ops::NodeFields want;
  };
  // The fields carry the names of the node's own members, not the CSS names passed in: background
  // becomes style.fill and border-radius becomes style.radius. Moving B lists x and page but not
  // y, since the artboard is put beside the others at the same height.
  const std::vector<Row> rows = {
      {"update_styles", R"({"node_ids":["R"],"styles":{"background":"#00ff00","border-radius":"4px"}})",
       {{"R", {"style.fill", "style.radius"}}}},
      {"set_text", R"({"node_id":"T","text":"Hi"})", {{"T", {"text"}}}},
      {"rename_nodes", R"({"renames":[{"node_id":"T","name":"Heading"},{"node_id":"R","name":"Box 2"}]})",
       {{"T", {"name"}}, {"R", {"name"}}}},
      {"move_to_page", R"({"page_id":"P1","node_ids":["B"]})", {{"B", {"x", "page"}}}},
      {"duplicate_nodes", R"({"node_ids":["R"]})", {}},
      {"create_artboard", R"({"name":"New"})", {}},
  };
  for (const Row& row : rows) {
    // A new hub for each row keeps the outbox free of operations from the row before and lets each
    // row start from the same layers.
    hub::Hub hub = mcpfix::desktop_hub("ann");
    hub.remote = hub::Remote{"http://127.0.0.1:1", "token"};
    const std::string sid = mcpfix::session(hub, "ann");
    std::string args = std::string(row.args);
    args.insert(1, R"("file_id":"f1",)");
    mcp::Outcome done = mcp::call(hub, sid, row.tool, js(args));
    ASSERT_TRUE(done) << row.tool << ": " << done.error();
    const ops::UpsertNodes* up = nullptr;
    // The outbox also holds other kinds, such as activity lines, for which get_if gives null; the
    // last layer operation found is kept. The pointer leads into the outbox, so it is good as long
    // as the hub is there and unchanged.
    for (const ops::Op& op : hub.outbox)
      if (const auto* u = op.get_if<ops::UpsertNodes>()) up = u;
    ASSERT_NE(up, nullptr) << row.tool;
    EXPECT_EQ(up->fields, row.want) << row.tool;
  }
}
