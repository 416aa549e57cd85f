/*
 * Pins the exact debug text of floats, strings, enums, lists and whole records. The first two
 * tests settle how debug_f32 and debug_str write single values; the later ones run whole records
 * through debug_text, where the same number and escape forms show up inside fields. Expected texts
 * are compared in full, so renaming, reordering or adding a printed field means changing them too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/debug.h"

using namespace model;

TEST(DebugText, Floats) {
  const float inf = std::numeric_limits<float>::infinity();
  // Digits are the fewest that still identify the float, so one third gives 0.33333334. Magnitudes
  // from 0.0001 up to just below 1e16 are written plainly and always show a decimal point; outside
  // that range an exponent is used and a whole mantissa gets no ".0", as in 2e16. For
  // 9999999198822400 seven digits suffice, and zeros fill the remaining places. Zero is written
  // plainly and keeps its sign.
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.1"},
      {100.0f, "100.0"},
      {1440.0f, "1440.0"},
      {0.00001f, "1e-5"},
      {0.0001f, "0.0001"},
      {0.00009999999f, "9.999999e-5"},
      {20000000000000000.0f, "2e16"},
      {1e16f, "1e16"},
      {9999999198822400.0f, "9999999000000000.0"},  // largest float below 1e16
      {1e15f, "1000000000000000.0"},
      {1.5e-5f, "1.5e-5"},
      {-2.5e20f, "-2.5e20"},
      {12.5f, "12.5"},
      {-0.5f, "-0.5"},
      {0.0625f, "0.0625"},
      {1.0f / 3.0f, "0.33333334"},
      {16777216.0f, "16777216.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(debug_f32(v), want) << want;
}

TEST(DebugText, Texts) {
  const std::pair<std::string, const char*> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"caf\u00e9 \U0001F600 \u4e2d it's", "\"caf\u00e9 \U0001F600 \u4e2d it's\""},
      {"e\u0301", R"("e\u{301}")"},          // combining acute accent
      {"\u20dd", R"("\u{20dd}")"},            // enclosing mark
      {"a\u00a0b", R"("a\u{a0}b")"},          // no-break space
      {"\u200b\u00ad", R"("\u{200b}\u{ad}")"},  // format characters
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
      {"\ue000", R"("\u{e000}")"},            // private use
      {"\u0378", R"("\u{378}")"},             // unassigned
      {"\xff!", "\"\ufffd!\""},               // a stray byte shows as the replacement character
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(debug_str(in), want) << want;
}

TEST(DebugText, NodeWithStyle) {
  Node n;
  n.id = "n1";
  n.kind = NodeKind::Text;
  // The newline checks that string fields go through the escaping: it must come out as a backslash
  // and an n.
  n.name = "Title\n2";
  n.x = 0.1f;
  n.y = 100.0f;
  n.w = 0.00001f;
  n.h = 2e16f;
  // With stroke set and fill left unset, one record shows both the Some and the None form.
  n.style.stroke = "#000";
  n.style.stroke_width = 1.0f;
  n.style.opacity = 1.0f;
  n.style.color = "#111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  n.style.text_align = Align::Center;
  n.style.layout = Layout::Column;
  n.style.align_items = Align::End;
  n.style.gap = 8.0f;
  n.style.padding = 0.5f;
  n.style.hug_height = true;
  n.text = "Hi";
  n.page = "p1";
  // Fields not assigned above, such as radius, visible and locked, appear with their default
  // values, so a changed default fails here too.
  EXPECT_EQ(debug_text(n),
            "Node { id: \"n1\", parent: None, kind: Text, name: \"Title\\n2\", x: 0.1, y: 100.0, "
            "w: 1e-5, h: 2e16, style: Style { fill: None, stroke: Some(\"#000\"), stroke_width: 1.0, "
            "radius: 0.0, opacity: 1.0, color: \"#111\", font_size: 16.0, font_weight: 400, "
            "text_align: Center, layout: Column, align_items: End, gap: 8.0, padding: 0.5, "
            "fill_width: false, hug_width: false, hug_height: true, absolute: false }, text: \"Hi\", "
            "visible: true, locked: false, tag: \"\", updated_by: \"\", page: \"p1\" }");
  // The searched piece runs on into "kind", which also pins where the parent stands.
  n.parent = "p";
  EXPECT_NE(debug_text(n).find("parent: Some(\"p\"), kind"), std::string::npos);
}

TEST(DebugText, OtherRecords) {
  Comment c;
  c.id = "c1";
  // Assigning an empty string still sets the optional, so it prints Some("") rather than None.
  c.node_id = "";
  c.x = -4.0f;
  c.y = 2.5f;
  c.author = "Ann";
  c.author_kind = AuthorKind::Client;
  c.text = "\x1b";
  // A negative time has to keep its sign, so created must stay a signed type.
  c.created = -5;
  c.replies.push_back({"r1", "Bot", AuthorKind::Agent, "ok", 7});
  c.replies.push_back({"r2", "Bo", AuthorKind::Member, "", 0});
  EXPECT_EQ(debug_text(c),
            "Comment { id: \"c1\", node_id: Some(\"\"), x: -4.0, y: 2.5, author: \"Ann\", "
            "author_kind: Client, text: \"\\u{1b}\", created: -5, resolved: false, replies: ["
            "Reply { id: \"r1\", author: \"Bot\", author_kind: Agent, text: \"ok\", created: 7 }, "
            "Reply { id: \"r2\", author: \"Bo\", author_kind: Member, text: \"\", created: 0 }] }");

  Presence p;
  p.user_id = "agent:u1";
  p.name = "Bot";
  // The cursor prints as a bare pair, without the type or field names that other nested records
  // get.
  p.cursor = Cursor{1.5f, 2.0f};
  p.selection = {"a", "b"};
  p.is_agent = true;
  p.seen = 1700000000;
  EXPECT_EQ(debug_text(p),
            "Presence { user_id: \"agent:u1\", name: \"Bot\", color: \"\", file_id: \"\", "
            "cursor: Some((1.5, 2.0)), selection: [\"a\", \"b\"], working_on: [], is_agent: true, "
            "seen: 1700000000, client: \"\", page: \"\" }");
  p.cursor.reset();
  EXPECT_NE(debug_text(p).find("cursor: None, selection"), std::string::npos);

  // These records are filled by position, so reordering members of the same type would silently
  // swap values until the text comparison catches it.
  EXPECT_EQ(debug_text(User{"u1", "Ann", "a@x.io", "#f00", ""}),
            "User { id: \"u1\", name: \"Ann\", email: \"a@x.io\", color: \"#f00\", token: \"\" }");
  EXPECT_EQ(debug_text(Page{"p1", "Home", "\U0001F3E0", true}),
            "Page { id: \"p1\", name: \"Home\", icon: \"\U0001F3E0\", divider: true }");
  EXPECT_EQ(debug_text(ShareLink{"t", "Review", true, 3, false}),
            "ShareLink { token: \"t\", label: \"Review\", can_comment: true, created: 3, revoked: false }");
  EXPECT_EQ(debug_text(Activity{"a1", "f1", "u1", "", "edited", "edit", 9, "t1"}),
            "Activity { id: \"a1\", file_id: \"f1\", user_id: \"u1\", agent: \"\", text: \"edited\", "
            "kind: \"edit\", at: 9, team_id: \"t1\" }");
  // Enum values print as the bare name, without their type; joining three lets one comparison
  // cover three enums.
  EXPECT_EQ(debug_text(Role::Viewer) + debug_text(FileKind::Prototype) + debug_text(Layout::Row),
            "ViewerPrototypeRow");
  EXPECT_EQ(debug_list(std::vector<Role>{}), "[]");
}
