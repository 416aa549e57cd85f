/*
 * Checks the MCP tools from argument reading up to whole answers, mostly by sending a tool name
 * and JSON arguments through mcp::call on a fixture hub and comparing the returned text exactly.
 * Tests that need a hub build their own and open sessions on it; the session id ties a call to a
 * person and to the file remembered for later calls. That memory, the hub's open_file and its
 * selection carry over between calls, so the order of the expectations within a test matters. The
 * node record test and parts of the outline tests skip the dispatcher and feed hand-built files
 * straight to mcp::node_json and mcp::tree_text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "html/export.h"
#include "json/print.h"
#include "mcp/handler.h"
#include "mcp/tools.h"
#include "util/text.h"

namespace {

using mcpfix::js;

// "ok: {answer}" or "error: {text}".
std::string run(hub::Hub& h, const std::string& sid, const std::string& tool, std::string_view args = "{}") {
  // The prefix keeps an error from passing for an answer with the same text. Tests that want the
  // JSON behind a good answer cut the four characters of "ok: " with substr(4) before parsing.
  mcp::Outcome o = mcp::call(h, sid, tool, js(args));
  return o ? "ok: " + o.value() : "error: " + o.error();
}

TEST(ToolArgs, TextsAndIdLists) {
  const json::Value a = js(R"({"e":"","n":3,"b":false,"z":null,"t":"x","node_ids":["a",1,"b",null,["c"]]})");
  // An empty string is a value that was given, which callers can tell apart from nullopt.
  EXPECT_EQ(mcp::s(a, "e"), std::optional<std::string>(""));
  EXPECT_EQ(mcp::s(a, "t"), std::optional<std::string>("x"));
  // A value of another type reads the same as a missing key: 3 does not become "3", and null does
  // not become "".
  for (const char* key : {"n", "b", "z", "missing"}) EXPECT_EQ(mcp::s(a, key), std::nullopt) << key;
  // The root has to be an object. An array that merely contains "t" has no such key.
  EXPECT_EQ(mcp::s(js(R"(["t"])"), "t"), std::nullopt);
  // Entries that are not strings are dropped one by one and the rest keep their order. The nested
  // ["c"] is not flattened, so "c" does not appear.
  EXPECT_EQ(mcp::str_list(a), (std::vector<std::string>{"a", "b"}));
  // A bare string is not wrapped into a list of one.
  EXPECT_TRUE(mcp::str_list(js(R"({"node_ids":"a"})")).empty());
  EXPECT_TRUE(mcp::str_list(js("[]")).empty());
}

TEST(ToolDispatch, FileChoice) {
  hub::Hub h = mcpfix::desktop_hub("ann");
  const std::string sid = mcpfix::session(h, "ann");
  h.open_file = "f3";
  // Nothing remembered: the desktop editor's file.
  EXPECT_EQ(run(h, sid, "get_tree"), "ok: File Old (f3)\n");
  // A named file is remembered, and used by the next call without a file id.
  EXPECT_EQ(run(h, sid, "get_tree", R"({"file_id":"f2"})"), "ok: File Plan (f2)\n");
  // The choice is kept in the session rather than in the hub's open_file, which still says f3
  // here. Memory therefore wins over the editor's file from now on.
  EXPECT_EQ(h.mcp_sessions[sid].file, "f2");
  EXPECT_EQ(run(h, sid, "get_html", R"({"node_id":"nope"})"), "error: No node nope in this file");
  EXPECT_EQ(h.mcp_sessions[sid].file, "f2");  // a failing tool still remembers its file
  // A number is no file id.
  EXPECT_EQ(run(h, sid, "get_tree", R"({"file_id":7})"), "ok: File Plan (f2)\n");
  // A named file that does not exist is an error even though others would do.
  EXPECT_EQ(run(h, sid, "get_tree", R"({"file_id":"gone"})"), "error: No file with id gone");
  // get_selection chooses without remembering.
  EXPECT_EQ(run(h, sid, "get_selection", R"({"file_id":"f1"})"), "ok: Nothing is selected.");
  EXPECT_EQ(h.mcp_sessions[sid].file, "f2");
  // A remembered file and an editor file that have gone are passed over silently.
  h.mcp_sessions[sid].file = "deleted";
  // With both ids stale the choice falls through to f1, so the answer without arguments has to
  // equal the one that names f1.
  h.open_file = "deleted too";
  EXPECT_EQ(run(h, sid, "get_tree", "{}"), run(h, sid, "get_tree", R"({"file_id":"f1"})"));
}

TEST(ToolDispatch, AccessAndNoFiles) {
  hub::Hub h = mcpfix::team_hub();
  const std::string ed = mcpfix::session(h, "ed");
  // The private project is closed to Ed: the named file is refused, the fallback never reaches it.
  EXPECT_EQ(run(h, ed, "get_tree", R"({"file_id":"f2"})"), "error: You don't have access to that file");
  // Puts the closed file straight into the session's memory. Unlike a remembered file that is
  // gone, one that still exists but is closed to the person gives a refusal, not a fallback to f1.
  h.mcp_sessions[ed].file = "f2";
  EXPECT_EQ(run(h, ed, "get_tree"), "error: You don't have access to that file");

  // Someone who can see nothing: every tool that needs a file fails the same way.
  const std::string nobody = mcpfix::session(h, "nobody", "");
  // The list mixes read tools, a write tool and a name that is no tool at all. They all give the
  // same error because a file is chosen before the role or the tool name is looked at.
  for (const char* tool : {"get_tree", "get_html", "open_file", "get_node_info", "get_comments", "get_selection",
                           "write_html", "frobnicate"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(run(h, nobody, tool), "error: No file you can see yet. Create one in the app first.");
  }
  // These three tools answer without a file, so they still work for someone who sees nothing.
  EXPECT_EQ(run(h, nobody, "list_files"), "ok: []");
  // The two spaces after the colon surround an empty name, as "nobody" has none to show. The empty
  // third argument to session comes out as "AI agent", where the default shows as "Claude Code" in
  // the BasicInfo test.
  EXPECT_EQ(run(h, nobody, "get_basic_info"), "ok: Acting for:  (agent: AI agent)\n");
  EXPECT_EQ(run(h, nobody, "get_guide"), "ok: " + std::string(mcp::guide()));
  // An unknown session acts for nobody.
  EXPECT_EQ(run(h, "no-such-session", "get_tree"), "error: No file you can see yet. Create one in the app first.");
}

// Fixes the order of the checks after the file is chosen: first the role, then the tool name. A
// viewer who calls frobnicate hears about the role, and only someone who may edit learns that the
// tool is unknown.
TEST(ToolDispatch, RoleGate) {
  hub::Hub h = mcpfix::team_hub();
  struct Row {
    const char* user;
    const char* tool;
    const char* answer;
  };
  const std::vector<Row> rows = {
      {"vic", "write_html", "error: You can only view or comment on this file."},
      {"com", "delete_nodes", "error: You can only view or comment on this file."},
      {"vic", "frobnicate", "error: You can only view or comment on this file."},
      {"ed", "frobnicate", "error: Unknown tool frobnicate"},
      {"ann", "", "error: Unknown tool "},
      // The read tools need no role beyond seeing the file.
      {"vic", "open_file", "ok: Opened Site (f1)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + " " + row.tool);
    const std::string sid = mcpfix::session(h, row.user);
    // Taken anew for each row, since the rows share one hub and a change made by one would
    // otherwise show up in the next.
    const model::Workspace before = h.workspace;
    // One argument object carries what the different tools might ask for, so a refusal cannot be
    // blamed on a missing argument.
    EXPECT_EQ(run(h, sid, row.tool, R"({"file_id":"f1","parent_id":"A","html":"<p>x</p>","node_ids":["T"]})"),
              row.answer);
    // Compares the whole workspace, so a refused call that changed something before giving up
    // would fail here, whatever it touched.
    EXPECT_EQ(h.workspace, before);
    EXPECT_TRUE(h.notes.empty());
  }
}

TEST(NodeRecord, AllFields) {
  model::Workspace ws = mcpfix::workspace();
  // Moves the artboard off zero so that it counts in the canvas position. For T, canvas_x is 100 +
  // 20 (F) + 10 = 130 and canvas_y is 0 + 30 + 5 = 35, while x and y stay relative to the parent.
  ws.files[0].nodes[0].x = 100;  // the artboard
  ws.files[0].nodes[2].updated_by = "ed";
  const model::File& f = ws.files[0];
  // The comparison is on printed text, so it also fixes the alphabetical key order, the ".0" on
  // whole floats and the null that stands for an unset fill or stroke.
  EXPECT_EQ(json::print_pretty(mcp::node_json(f, f.nodes[2])),
            R"({
  "canvas_x": 130.0,
  "canvas_y": 35.0,
  "children": [],
  "height": 24.0,
  "id": "T",
  "kind": "Text",
  "last_edited_by": "ed",
  "locked": false,
  "name": "Title",
  "parent": "F",
  "style": {
    "absolute": false,
    "align_items": "Start",
    "color": "#111111",
    "fill": null,
    "fill_width": false,
    "font_size": 16.0,
    "font_weight": 400,
    "gap": 0.0,
    "hug_height": false,
    "hug_width": false,
    "layout": "Free",
    "opacity": 1.0,
    "padding": 0.0,
    "radius": 0.0,
    "stroke": null,
    "stroke_width": 0.0,
    "text_align": "Start"
  },
  "tag": "h1",
  "text": "Hello\nworld",
  "visible": true,
  "width": 120.0,
  "x": 10.0,
  "y": 5.0
})");
  const json::Value root = mcp::node_json(f, f.nodes[0]);
  // A root keeps the parent key with null instead of leaving it out.
  EXPECT_EQ(json::print(*root.find("parent")), "null");
  // Only direct children are listed, by id. T sits inside F and so is not named here.
  EXPECT_EQ(json::print(*root.find("children")), R"(["F","R"])");
  EXPECT_EQ(json::print(*mcp::node_json(f, f.nodes[3]).find("kind")), R"("Rectangle")");
}

TEST(Outline, LinesMarksAndPreviews) {
  // The outline gives each node one line, so the line break in T's text is printed as a space.
  // Sizes drop a trailing ".0" but keep real fractions, as in 200.5.
  hub::Hub h = mcpfix::team_hub();
  const std::string sid = mcpfix::session(h, "ann");
  // All roots of every page, in list order, not grouped by page.
  EXPECT_EQ(run(h, sid, "get_tree", R"({"file_id":"f1"})"),
            "ok: File Site (f1)\n"
            "- A Artboard \"Desk\" 1440x900 at 0,0 [column]\n"
            "  - F Frame \"Card\" 400x200.5 at 20,30 [row]\n"
            "    - T Text \"Title\" 120x24 at 10,5 \"Hello world\"\n"
            "  - R Rectangle \"Box\" 50x50 at 0.1,-3\n"
            "- B Artboard \"Mob\" 390x844 at 1500,0\n");
  // The named node becomes the unindented first line, yet 20,30 is still its position within A,
  // not on the canvas.
  EXPECT_EQ(run(h, sid, "get_tree", R"({"node_id":"F"})"),
            "ok: File Site (f1)\n"
            "- F Frame \"Card\" 400x200.5 at 20,30 [row]\n"
            "  - T Text \"Title\" 120x24 at 10,5 \"Hello world\"\n");
  EXPECT_EQ(run(h, sid, "get_tree", R"({"node_id":"zz"})"), "error: No node zz in this file");

  // Previews: 60 characters, not bytes; names as they are.
  model::File f = mcpfix::file("x", "p1", "X");
  // The sizes probe number printing. 1e-7 must come out without an exponent, and 16777217 is 2^24
  // + 1, which a float cannot hold, so it is already 16777216 when stored.
  model::Node t = mcpfix::node("t", std::nullopt, model::NodeKind::Text, "Say \"hi\"", 0, 0, 1e-7f, 16777217.0f);
  // Each é takes two bytes in UTF-8, so the text is 100 characters but 200 bytes. A cut at 60
  // characters keeps 120 bytes; a cut at 60 bytes would keep only 30 characters.
  for (int i = 0; i < 100; ++i) t.text += "\u00e9";
  f.nodes = {t};
  std::string out;
  mcp::tree_text(f, "t", 2, out);
  // Depth 2 gives four spaces of indent. The quotes inside the name are not escaped.
  EXPECT_EQ(out, "    - t Text \"Say \"hi\"\" 0.0000001x16777216 at 0,0 \"" + util::utf8_take(t.text, 60) + "\"\n");
  // Emptied first, so that the check below shows what the missing node alone adds to the string:
  // nothing.
  out.clear();
  mcp::tree_text(f, "missing", 0, out);
  EXPECT_EQ(out, "");
}

TEST(Outline, CyclesAndDeepTreesEnd) {
  // A tree as it might arrive unrepaired: a loop, a node listed as its own child, and a chain
  // far deeper than any design.
  model::File f = mcpfix::file("x", "p1", "X");
  // The parents form a ring: b hangs under a, c under b, and a under c again. Starting at a, the
  // walk must print three lines and stop where a would come round a second time.
  f.nodes = {mcpfix::node("a", "c", model::NodeKind::Frame, "A", 0, 0, 1, 1),
             mcpfix::node("b", "a", model::NodeKind::Frame, "B", 0, 0, 1, 1),
             mcpfix::node("c", "b", model::NodeKind::Frame, "C", 0, 0, 1, 1),
             mcpfix::node("s", "s", model::NodeKind::Frame, "S", 0, 0, 1, 1)};
  std::string out;
  mcp::tree_text(f, "a", 0, out);
  EXPECT_EQ(out,
            "- a Frame \"A\" 1x1 at 0,0\n"
            "  - b Frame \"B\" 1x1 at 0,0\n"
            "    - c Frame \"C\" 1x1 at 0,0\n");
  out.clear();
  // With s as its own parent, the walk would meet it again at once, so a single line is the right
  // end.
  mcp::tree_text(f, "s", 0, out);
  EXPECT_EQ(out, "- s Frame \"S\" 1x1 at 0,0\n");

  // A straight chain in which each node is the parent of the next, n0 down to n4999.
  model::File deep = mcpfix::file("d", "p1", "D");
  for (int i = 0; i < 5000; ++i)
    deep.nodes.push_back(mcpfix::node("n" + std::to_string(i), i ? std::optional<std::string>("n" + std::to_string(i - 1)) : std::nullopt,
                                      model::NodeKind::Frame, "N", 0, 0, 1, 1));
  out.clear();
  mcp::tree_text(deep, "n0", 0, out);
  // Depths run from 0 to kMaxDepth inclusive, and each depth holds one node, hence the extra line.
  // The count only shows the cut while kMaxDepth stays below 4999.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(mcp::kMaxDepth) + 1);
}

TEST(ReadTools, ListFiles) {
  hub::Hub h = mcpfix::team_hub();
  const std::string out = mcpfix::session(h, "out");
  // With no project to report, "private" is null as well, not false.
  EXPECT_EQ(run(h, out, "list_files"),
            R"(ok: [
  {
    "artboards": 0,
    "can_edit": false,
    "id": "f4",
    "name": "Loose",
    "open_comments": 0,
    "private": null,
    "project": null,
    "updated": 1700000100
  }
])");
  // Ann sees the archived file and the private project's; f4 is in no project of hers.
  const json::Value ann = js(run(h, mcpfix::session(h, "ann"), "list_files").substr(4));
  ASSERT_EQ(ann.as_array()->size(), 3u);
  EXPECT_EQ(json::print((*ann.as_array())[0]),
            R"({"artboards":2,"can_edit":true,"id":"f1","name":"Site","open_comments":2,"private":false,"project":"Web","updated":1700000100})");
  // The files come in the order f1, f2, f3; the middle one belongs to the private project.
  EXPECT_EQ(json::print(*(*ann.as_array())[1].find("private")), "true");
  EXPECT_EQ(json::print(*(*ann.as_array())[2].find("id")), R"("f3")");
  const json::Value vic = js(run(h, mcpfix::session(h, "vic"), "list_files").substr(4));
  // The flag depends on who asks: Ann gets true for her first file, a viewer gets false.
  EXPECT_EQ(json::print(*(*vic.as_array())[0].find("can_edit")), "false");
}

TEST(ReadTools, BasicInfo) {
  hub::Hub h = mcpfix::desktop_hub("ann");
  h.open_page = "P1";
  model::Presence bob;
  bob.user_id = "bob";
  bob.name = "Bob";
  bob.file_id = "f1";
  model::Presence elsewhere = bob;
  elsewhere.file_id = "f3";
  elsewhere.name = "Elsewhere";
  // Presence is filtered by the chosen file but not merged by person. Bob stands in the list twice
  // and is named twice, while the entry on f3 is left out.
  h.workspace.presence = {bob, elsewhere, bob};
  const std::string ann = mcpfix::session(h, "ann");
  EXPECT_EQ(run(h, ann, "get_basic_info"),
            "ok: Acting for: Ann (agent: Claude Code)\n"
            "Team Studio (t1), your role: Owner\n"
            "  Project Web (p1)\n"
            "    File Site (f1) \u2013 2 open comments\n"
            "    File Old (f3) \u2013 0 open comments\n"
            "  Project Secret [private] (p2)\n"
            "    File Plan (f2) \u2013 0 open comments\n"
            "\n"
            "Open file: Site (f1)\n"
            "Pages and their artboards:\n"
            "  \U0001F3E0 Home (P1) (open)\n"
            "    - A \"Desk\" 1440x900 at 0,0\n"
            "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
            "  \U0001F4F1 Phone (P2)\n"
            "    - B \"Mob\" 390x844 at 1500,0\n"
            "Also here now: Bob, Bob\n");
  // The choice is not remembered.
  EXPECT_EQ(h.mcp_sessions[ann].file, std::nullopt);

  // Ed does not see the private project; with file f3 chosen nobody else is there but Elsewhere,
  // and no page of f3 is the open one.
  const std::string ed = mcpfix::session(h, "ed", "");
  // The page line starts with three spaces because this page has no icon: two are the indent, the
  // third is the gap that follows the icon on Home and Phone.
  EXPECT_EQ(run(h, ed, "get_basic_info", R"({"file_id":"f3"})"),
            "ok: Acting for: Ed (agent: AI agent)\n"
            "Team Studio (t1), your role: Editor\n"
            "  Project Web (p1)\n"
            "    File Site (f1) \u2013 2 open comments\n"
            "    File Old (f3) \u2013 0 open comments\n"
            "\n"
            "Open file: Old (f3)\n"
            "Pages and their artboards:\n"
            "   Page 1 (PG-f3)\n"
            "Also here now: Elsewhere\n");
  // A failing file choice ends the answer early, without an error.
  EXPECT_EQ(run(h, ed, "get_basic_info", R"({"file_id":"f2"})"),
            "ok: Acting for: Ed (agent: AI agent)\n"
            "Team Studio (t1), your role: Editor\n"
            "  Project Web (p1)\n"
            "    File Site (f1) \u2013 2 open comments\n"
            "    File Old (f3) \u2013 0 open comments\n");
  // No team: only the shared file.
  EXPECT_EQ(run(h, mcpfix::session(h, "out"), "get_basic_info"),
            "ok: Acting for: Out (agent: Claude Code)\n\nOpen file: Loose (f4)\nPages and their artboards:\n"
            "   Page 1 (PG-f4)\n");
}

TEST(ReadTools, SelectionAndOpenFile) {
  hub::Hub desk = mcpfix::desktop_hub("ann");
  const std::string sid = mcpfix::session(desk, "ann");
  // zz is no node of f1 and is skipped without an error, unlike in get_node_info. The other two
  // keep the order of the selection.
  desk.selection = {"T", "zz", "B"};
  const json::Value picked = js(run(desk, sid, "get_selection", R"({"file_id":"f1"})").substr(4));
  ASSERT_EQ(picked.as_array()->size(), 2u);
  EXPECT_EQ((*picked.as_array())[0], mcp::node_json(*desk.workspace.file("f1"), *desk.workspace.file("f1")->node("T")));
  EXPECT_EQ(*(*picked.as_array())[1].find("id")->as_string(), "B");
  // The same selection looked up in f3 matches nothing, which gives a sentence and not an empty
  // JSON list.
  EXPECT_EQ(run(desk, sid, "get_selection", R"({"file_id":"f3"})"), "ok: Nothing is selected.");

  EXPECT_EQ(run(desk, sid, "open_file", R"({"file_id":"f3"})"), "ok: Opened Old (f3).");
  EXPECT_EQ(desk.open_file, "f3");
  hub::Hub team = mcpfix::team_hub();
  const std::string tid = mcpfix::session(team, "ann");
  EXPECT_EQ(run(team, tid, "open_file", R"({"file_id":"f3"})"), "ok: Opened Old (f3).");
  // In this hub the tool leaves open_file unset, but the session still remembers f3 for its next
  // calls.
  EXPECT_EQ(team.open_file, std::nullopt);
  EXPECT_EQ(team.mcp_sessions[tid].file, "f3");
}

TEST(ReadTools, HtmlAndNodeInfo) {
  hub::Hub h = mcpfix::team_hub();
  const std::string sid = mcpfix::session(h, "ann");
  const model::File& f1 = *h.workspace.file("f1");
  // The expected answers come from the exporter itself, so the rows test which export is chosen,
  // not the HTML it writes.
  const std::string with = html::export_(f1, "F", true, 0);
  const std::string without = html::export_(f1, "F", false, 0);
  // If both exports were equal, the with_ids rows could not tell one choice from the other, so the
  // test stops here.
  ASSERT_NE(with, without);
  struct Row {
    const char* args;
    std::string answer;
  };
  // The first row names f1 and the rest rely on the session remembering it, so it has to stay
  // first. Ids are on by default and only the boolean false turns them off; "false" and 0 do not.
  // Without a node id the whole page is exported.
  const std::vector<Row> rows = {
      {R"({"file_id":"f1","node_id":"F"})", "ok: " + with},
      {R"({"node_id":"F","with_ids":true})", "ok: " + with},
      {R"({"node_id":"F","with_ids":"false"})", "ok: " + with},
      {R"({"node_id":"F","with_ids":0})", "ok: " + with},
      {R"({"node_id":"F","with_ids":false})", "ok: " + without},
      {R"({"with_ids":false})", "ok: " + html::export_page(f1)},
      {R"({"node_id":"B2"})", "error: No node B2 in this file"},
  };
  for (const Row& row : rows) EXPECT_EQ(run(h, sid, "get_html", row.args), row.answer) << row.args;

  EXPECT_EQ(run(h, sid, "get_node_info", R"({"node_ids":[]})"), "ok: []");
  EXPECT_EQ(run(h, sid, "get_node_info", R"({"node_ids":"T"})"), "ok: []");
  // One unknown id fails the whole call, and the error names the first one, zz, not the later
  // "nope".
  EXPECT_EQ(run(h, sid, "get_node_info", R"({"node_ids":["T","zz","nope"]})"), "error: No node zz in this file");
  // The number is dropped and the answer follows the order of the request, so B comes before T.
  const json::Value two = js(run(h, sid, "get_node_info", R"({"node_ids":["B",5,"T"]})").substr(4));
  ASSERT_EQ(two.as_array()->size(), 2u);
  EXPECT_EQ(*(*two.as_array())[0].find("id")->as_string(), "B");
  EXPECT_EQ(*(*two.as_array())[1].find("id")->as_string(), "T");
}

TEST(ReadTools, Comments) {
  model::Workspace ws = mcpfix::workspace();
  // A node whose HTML runs far past the limit.
  model::Node big = mcpfix::node("BIG", "A", model::NodeKind::Text, "Long", 0, 0, 10, 10);
  // 3000 characters of text alone are twice the 1500 kept of a comment's node_html.
  big.text = std::string(3000, 'w');
  ws.files[0].nodes.push_back(big);
  ws.files[0].comments.push_back(mcpfix::comment("c4", "BIG", "Ann", model::AuthorKind::Member, "Shorter", false));
  hub::Hub h = mcpfix::team_hub(ws);
  const std::string sid = mcpfix::session(h, "ann");
  const model::File& f1 = *h.workspace.file("f1");

  const json::Value open = js(run(h, sid, "get_comments", R"({"file_id":"f1"})").substr(4));
  // These are c1, c3 and the added c4; c2 is resolved and stays out.
  ASSERT_EQ(open.as_array()->size(), 3u);
  const json::Array& list = *open.as_array();
  EXPECT_EQ(json::print(list[0]),
            R"({"artboard":"Desk","author":"Kim","from":"client","id":"c1","node_html":)" +
                json::print(json::Value(html::export_(f1, "T", true, 0))) +
                R"(,"node_id":"T","node_name":"Title","replies":[{"author":"Claude","from":"agent","text":"Done"}],"resolved":false,"text":"Bigger"})");
  // The node of c3 no longer exists. Its id is still reported, but everything that would be looked
  // up from the node is null.
  EXPECT_EQ(json::print(list[1]),
            R"({"artboard":null,"author":"Bot","from":"agent","id":"c3","node_html":null,"node_id":"gone","node_name":null,"replies":[],"resolved":false,"text":"Where?"})");
  EXPECT_EQ(util::utf8_count(*list[2].find("node_html")->as_string()), 1500u);
  EXPECT_EQ(*list[2].find("artboard")->as_string(), "Desk");

  // Only the boolean true brings the resolved ones in.
  EXPECT_EQ(js(run(h, sid, "get_comments", R"({"include_resolved":"true"})").substr(4)).as_array()->size(), 3u);
  const json::Value all = js(run(h, sid, "get_comments", R"({"include_resolved":true})").substr(4));
  ASSERT_EQ(all.as_array()->size(), 4u);
  // c2 is not tied to a node, so node_id itself is null. It comes back in its old place, second,
  // and not after the open ones.
  EXPECT_EQ(json::print((*all.as_array())[1]),
            R"({"artboard":null,"author":"Ann","from":"member","id":"c2","node_html":null,"node_id":null,"node_name":null,"replies":[],"resolved":true,"text":"Old note"})");
  EXPECT_EQ(run(h, sid, "get_comments", R"({"file_id":"f3","include_resolved":true})"), "ok: No open comments.");
}

}  // namespace
