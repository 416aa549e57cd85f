/*
 * Checks the rules that operations and the records inside them must meet, and the helpers that
 * tidy or create those records. The id, page, node and comment tests call one rule at a time; the
 * Validate test then puts the same kinds of bad value inside whole operations and expects the same
 * messages from validate(). Two helpers keep the tables short: one folds a status into a single
 * string, the other builds the message that bad ids share. The later tests cover debug texts,
 * shortened text, the cleaners that change a record in place, and new records, whose time is fixed
 * by a scoped clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ops/op.h"
#include "samples.h"
#include "util/clock.h"

using namespace ops;
using ops_test::sample_comment;
using ops_test::sample_node;
using ops_test::sample_of;
using ops_test::sample_ops;
using ops_test::sample_page;
using ops_test::sample_presence;

namespace {

// Success becomes the text "ok", so one string comparison checks both the outcome and the exact
// message. The error is read only when the status has failed.
std::string error_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// The argument is the id as the message shows it: quoted, escaped and already cut to length by the
// caller. For an empty id that is two quote marks with nothing between them.
std::string bad_id(std::string_view shown) {
  return "Bad id " + std::string(shown) + ": use letters, digits, - _ : . (max 64)";
}

}  // namespace

TEST(IdRule, Table) {
  // Both ends of each letter and digit range plus the four allowed marks. At ten characters the
  // length cannot decide the result.
  const std::string all_allowed = "AZaz09-_:.";
  // The limits are tried from both sides: 64 characters pass, 65 fail, and an empty id fails. The
  // 65-character id is still shown whole, because the message cuts at 70 and not at 64. A quote, a
  // backslash and a line break appear escaped in the message. In the last row 69 z and two
  // accented letters make 71 characters, so one accented letter is kept and the other dropped.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(64, 'a'), "ok"},
      {std::string(65, 'a'), bad_id("\"" + std::string(65, 'a') + "\"")},
      {all_allowed, "ok"},
      {"x", "ok"},
      {"", bad_id("\"\"")},
      {"a b", bad_id("\"a b\"")},
      {"a/b", bad_id("\"a/b\"")},
      {"caf\u00e9", bad_id("\"caf\u00e9\"")},
      {"a\"b\\c", bad_id(R"("a\"b\\c")")},
      {"line\nbreak", bad_id(R"("line\nbreak")")},
      {"a+b", bad_id("\"a+b\"")},
      {"a@b", bad_id("\"a@b\"")},
      // The message shows at most 70 characters of the id.
      {std::string(100, 'b'), bad_id("\"" + std::string(70, 'b') + "\"")},
      // ...counted in characters, not bytes.
      {std::string(80, 'z') + "\u00e9", bad_id("\"" + std::string(70, 'z') + "\"")},
      {std::string(69, 'z') + "\u00e9\u00e9", bad_id("\"" + std::string(69, 'z') + "\u00e9\"")},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(error_of(id_ok(id)), want) << id;
}

// An empty list passes. In the last list both "b c" and "d/e" are bad, and the message names the
// earlier one, so the order of the list decides what the user is told.
TEST(IdRule, ListStopsAtFirstBadId) {
  EXPECT_TRUE(ids_ok({}).ok());
  EXPECT_TRUE(ids_ok({"a", "b"}).ok());
  EXPECT_EQ(error_of(ids_ok({"a", "b c", "d/e"})), bad_id("\"b c\""));
}

TEST(PagesOk, Table) {
  // One character over the limit of 200, so the name rule fails by the smallest possible step.
  const std::string long_name(201, 'n');
  struct Case {
    model::Page page;
    std::string want;
  };
  const Case cases[] = {
      {sample_page("P1", "Home", ""), "ok"},
      {sample_page("P1", "Home", "\U0001F3E0"), "ok"},
      {sample_page("P1", "Home", "a"), "Bad page icon \"a\": use one emoji"},
      {sample_page("P1", "Home", "\U0001F3E0a"), "Bad page icon \"\U0001F3E0a\": use one emoji"},
      // A flag is two code points.
      {sample_page("P1", "Home", "\U0001F1F3\U0001F1F1"), "ok"},
      // Four code points (an emoji with a variation selector and a joiner sequence) pass.
      {sample_page("P1", "Home", "\u2764\ufe0f\u200d\U0001F525"), "ok"},
      {sample_page("P1", "Home", "\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604"),
       "Bad page icon \"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\": use one emoji"},
      // The message shows at most 8 characters of the icon; marks are escaped.
      {sample_page("P1", "Home", "abcdefghij"), "Bad page icon \"abcdefgh\": use one emoji"},
      {sample_page("P1", "Home", "\u2764\ufe0f!"), "Bad page icon \"\u2764\\u{fe0f}!\": use one emoji"},
      {sample_page("P1", std::string(200, 'n'), ""), "ok"},
      {sample_page("P1", std::string(200, 'n') + "", "\U0001F3E0"), "ok"},
      {sample_page("P1", long_name, ""), "Page names are at most 200 characters"},
      // 200 characters of two bytes each pass: the limit counts characters.
      {sample_page("P1", [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\u00e9";
         return s;
       }(), ""),
       "ok"},
      {sample_page("P1", "", ""), "ok"},
      // The id is checked first.
      {sample_page("bad id", long_name, "a"), bad_id("\"bad id\"")},
      // Then the icon, then the name.
      {sample_page("P1", long_name, "a"), "Bad page icon \"a\": use one emoji"},
  };
  // The rule takes a list, so each row's page is passed as a list of one.
  for (const auto& c : cases) EXPECT_EQ(error_of(pages_ok({c.page})), c.want) << c.page.icon;

  // Page by page: the second page's problem is found after the first passes.
  EXPECT_EQ(error_of(pages_ok({sample_page("P1"), sample_page("P 2")})), bad_id("\"P 2\""));
}

TEST(NodeOk, Table) {
  model::Node root = sample_node("N1");
  // An empty page passes, whereas the empty parent set further down is refused as a bad id. Code
  // that clears a node's parent must therefore remove the value and not store an empty text.
  root.page = "";
  EXPECT_TRUE(node_ok(root).ok());
  model::Node n = root;
  n.parent = "";
  EXPECT_EQ(error_of(node_ok(n)), bad_id("\"\""));
  n = root;
  n.parent = "P/1";
  EXPECT_EQ(error_of(node_ok(n)), bad_id("\"P/1\""));
  n = root;
  n.page = "page 1";
  EXPECT_EQ(error_of(node_ok(n)), bad_id("\"page 1\""));
  // The node still has the bad page "page 1" from the step above, so two fields are wrong at once
  // and the message shows which is looked at first.
  n.id = "";
  EXPECT_EQ(error_of(node_ok(n)), bad_id("\"\""));  // the id comes first
}

// The layer a comment is pinned to may be missing, but once it is there it must be a valid id. The
// replies inside the comment are checked as well, not just the comment's own fields.
TEST(CommentOk, Table) {
  model::Comment c = sample_comment();
  EXPECT_TRUE(comment_ok(c).ok());
  c.node_id.reset();
  EXPECT_TRUE(comment_ok(c).ok());
  c.node_id = "a b";
  EXPECT_EQ(error_of(comment_ok(c)), bad_id("\"a b\""));
  c = sample_comment();
  // The empty first field is the reply's id, and that is what the expected message names.
  c.replies.push_back(model::Reply{"", "x", model::AuthorKind::Member, "t", 0});
  EXPECT_EQ(error_of(comment_ok(c)), bad_id("\"\""));
}

// One failing and the passing sample per kind, plus the kinds' particular rules.
TEST(Validate, EveryKind) {
  const auto samples = sample_ops();
  // Together with the tag check in the loop this proves that each kind has exactly one sample:
  // there are kKindCount entries, and entry i has tag i. A new kind therefore needs a sample at
  // the position of its tag.
  ASSERT_EQ(samples.size(), kKindCount);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].tag(), i);
    EXPECT_TRUE(samples[i].validate().ok()) << samples[i].fmt() << ": " << samples[i].validate().error();
  }

  const std::string B = "b d";  // a bad id
  const std::string want = bad_id("\"b d\"");
  // The node's own id stays good and only its parent is bad, so a row that uses it shows that the
  // operation checks the inner fields of the nodes it carries.
  model::Node bad_node = sample_node("N1");
  bad_node.parent = B;
  model::Presence p = sample_presence();
  // Each row that expects the shared message puts the bad id in one field and leaves the others
  // acceptable, which pins the check to that field. For a new person's colour, "#12345" with its
  // five digits and the empty text fail, while the name "teal" passes. CreateFile with a good node
  // followed by a bad one shows that the list is read past its first entry. A pin may have no
  // layer at all, but an empty layer id is refused.
  const std::pair<Op, std::string> cases[] = {
      {CreateTeam{B, ""}, want},
      {CreateTeam{"T1", ""}, "ok"},  // an empty name is not validation's business
      {RenameTeam{B, "x"}, want},
      {InviteUser{B, model::User{"U1", "n", "e", "#fff", ""}, model::Role::Owner}, want},
      {InviteUser{"T1", model::User{B, "n", "e", "#fff", ""}, model::Role::Owner}, want},
      {InviteUser{"T1", model::User{"U1", "n", "e", "#12345", ""}, model::Role::Owner},
       "Bad colour for the new person"},
      {InviteUser{"T1", model::User{"U1", "n", "e", "", ""}, model::Role::Owner}, "Bad colour for the new person"},
      {InviteUser{"T1", model::User{"U1", "n", "e", "teal", ""}, model::Role::Owner}, "ok"},
      {InviteUser{"T1", model::User{B, "n", "e", "", ""}, model::Role::Owner}, want},  // ids first
      {AddMember{"T1", B, model::Role::Owner}, want},
      {SetRole{B, "U1", model::Role::Owner}, want},
      {RemoveMember{"T1", B}, want},
      {CreateProject{"P1", B, "n", false}, want},
      {UpdateProject{B, std::nullopt, std::nullopt, std::nullopt}, want},
      {UpdateProject{"P1", std::nullopt, std::nullopt, std::vector<std::string>{"U1", B}}, want},
      {UpdateProject{"P1", std::string("any name at all / ok"), std::nullopt, std::nullopt}, "ok"},
      {CreateFile{"F1", B, "n", {}, {}, {}}, want},
      {CreateFile{"F1", "P1", "n", {sample_node("N1"), bad_node}, {}, {}}, want},
      {CreateFile{"F1", "P1", "n", {}, {sample_page("P1", "x", "a")}, {}}, "Bad page icon \"a\": use one emoji"},
      // Carried comments get fresh ids when applied, so their ids are not checked here.
      {CreateFile{"F1", "P1", "n", {}, {}, {model::Comment{}}}, "ok"},
      {SetPages{"F1", {sample_page(B)}}, want},
      {DeletePage{"F1", B}, want},
      {RenameFile{B, "n"}, want},
      {DeleteFile{B}, want},
      {SetFileArchived{B, true}, want},
      {SetFileKind{B, model::FileKind::Design}, want},
      {LogActivity{model::Activity{"A1", B, "", "", "", "", 0, ""}}, want},
      {LogActivity{model::Activity{"A1", "F1", "", "", "", "", 0, ""}}, "ok"},
      {ShareFile{"F1", {"U1", B}}, want},
      {CreateLink{"F1", model::ShareLink{B, "", false, 0, false}}, want},
      {RevokeLink{"F1", B}, want},
      {UpsertNodes{"F1", {bad_node}}, want},
      {UpsertNodes{"F1", {}}, "ok"},
      {DeleteNodes{"F1", {B}}, want},
      {ReorderNode{"F1", B, true}, want},
      {AddComment{B, sample_comment()}, want},
      {ReplyComment{"F1", "C1", model::Reply{B, "", model::AuthorKind::Member, "", 0}}, want},
      {ResolveComment{"F1", B, true}, want},
      {PinComment{B, "C1", std::string("N1"), 0.0f, 0.0f}, want},
      {PinComment{"F1", B, std::string("N1"), 0.0f, 0.0f}, want},
      {PinComment{"F1", "C1", B, 0.0f, 0.0f}, want},
      {PinComment{"F1", "C1", std::string(""), 0.0f, 0.0f}, bad_id("\"\"")},
      {PinComment{"F1", "C1", std::nullopt, -1.0f, 1e9f}, "ok"},  // on the page, anywhere
      {LeavePresence{B}, want},
  };
  // Many rows expect the same message, so the operation's debug text is printed to tell which one
  // failed.
  for (const auto& [op, expected] : cases) EXPECT_EQ(error_of(op.validate()), expected) << op.fmt();

  // Presence: file, client and page when not empty, then selection, then working_on.
  p.client = "";
  // Client and page are both empty here and pass, since an empty value there means there is
  // nothing to check.
  p.page = "";
  EXPECT_TRUE(Op(Presence{p}).validate().ok());
  // The file id has no such exception: left empty, it is refused.
  p.file_id = "";
  EXPECT_EQ(error_of(Op(Presence{p}).validate()), bad_id("\"\""));
  p = sample_presence();
  // Both lists now hold a bad id. The one in the selection is reported, although it stands second
  // there; once the selection is emptied, the one in working_on comes to light.
  p.selection = {"N1", "s 1"};
  p.working_on = {"w 1"};
  EXPECT_EQ(error_of(Op(AgentPresence{p}).validate()), bad_id("\"s 1\""));
  p.selection = {};
  EXPECT_EQ(error_of(Op(AgentPresence{p}).validate()), bad_id("\"w 1\""));
  p = sample_presence();
  // A client that is not empty must follow the id rule, and the slash breaks it.
  p.client = "c/1";
  EXPECT_EQ(error_of(Op(Presence{p}).validate()), bad_id("\"c/1\""));
}

// The debug text is the kind's name followed by its fields in braces. Texts are quoted and
// escaped, a missing optional value is None and a present one is Some(...), lists stand in square
// brackets, and nested records carry their own type name. The comparisons are exact, so renaming
// or reordering a printed field breaks them.
TEST(OpFmt, Texts) {
  EXPECT_EQ(Op(CreateTeam{"T1", "Design \"crew\""}).fmt(), R"(CreateTeam { id: "T1", name: "Design \"crew\"" })");
  EXPECT_EQ(Op(UpdateProject{"P1", std::nullopt, true, std::vector<std::string>{"U1"}}).fmt(),
            R"(UpdateProject { id: "P1", name: None, private: Some(true), access: Some(["U1"]) })");
  EXPECT_EQ(Op(UpdateProject{"P1", std::string("x"), std::nullopt, std::nullopt}).fmt(),
            R"(UpdateProject { id: "P1", name: Some("x"), private: None, access: None })");
  EXPECT_EQ(Op(SetRole{"T1", "U2", model::Role::Commenter}).fmt(),
            R"(SetRole { team_id: "T1", user_id: "U2", role: Commenter })");
  EXPECT_EQ(Op(SetFileKind{"F1", model::FileKind::Design}).fmt(), R"(SetFileKind { id: "F1", kind: Design })");
  EXPECT_EQ(Op(DeleteNodes{"F1", {}}).fmt(), R"(DeleteNodes { file_id: "F1", ids: [] })");
  EXPECT_EQ(Op(ReorderNode{"F1", "N1", false}).fmt(), R"(ReorderNode { file_id: "F1", id: "N1", to_front: false })");
  EXPECT_EQ(Op(ReplyComment{"F1", "C1", model::Reply{"R1", "Ann", model::AuthorKind::Client, "ok", 5}}).fmt(),
            R"(ReplyComment { file_id: "F1", comment_id: "C1", reply: Reply { id: "R1", author: "Ann", )"
            R"(author_kind: Client, text: "ok", created: 5 } })");
  EXPECT_EQ(Op(CreateFile{"F1", "P1", "N", {}, {sample_page("P1", "Home", "")}, {}}).fmt(),
            R"(CreateFile { id: "F1", project_id: "P1", name: "N", nodes: [], )"
            R"(pages: [Page { id: "P1", name: "Home", icon: "", divider: false }], comments: [] })");
  EXPECT_EQ(Op(LeavePresence{"U1"}).fmt(), R"(LeavePresence { user_id: "U1" })");

  // Every kind starts with its variant name and carries its nested records' debug texts.
  for (const Op& op : sample_ops()) {
    const std::string text = op.fmt();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(text.rfind(std::string(op.variant_name()) + " { ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }");
  }
  // Only the start of the nested node is compared, so fields printed after its kind can change
  // without touching this line.
  EXPECT_NE(sample_of<UpsertNodes>().fmt().find("nodes: [Node { id: \"N1\", parent: None, kind: Frame"), std::string::npos);
  EXPECT_NE(sample_of<Presence>().fmt().find("presence: Presence { user_id: \"U1\""), std::string::npos);
}

TEST(ShortText, Table) {
  // Runs of white space shrink to one space and the ends are trimmed before the limit counts. The
  // result here is "a b", and a limit of 1 leaves "a", not one of the leading blanks. The
  // no-break, em and ideographic spaces below are treated the same way. The limit counts
  // characters: three of them keep both accented letters and the t between them, which is five
  // bytes in UTF-8.
  const std::string spaced = "  a\n\tb  ";
  EXPECT_EQ(short_text(spaced, 200), "a b");
  EXPECT_EQ(short_text(spaced, 1), "a");
  EXPECT_EQ(short_text("", 10), "");
  EXPECT_EQ(short_text(" \u00a0\u2003 ", 10), "");
  EXPECT_EQ(short_text("one\u2003two\u3000\u3000three", 200), "one two three");
  EXPECT_EQ(short_text("\u00e9t\u00e9 long", 3), "\u00e9t\u00e9");
  EXPECT_EQ(short_text("abc", 0), "");
}

// What replaces a bad colour depends on the field. Fill and stroke are optional, so they become
// empty optionals; the text colour is a plain string, so "12px" is replaced by "#111111".
TEST(CleanColors, Table) {
  model::Node n = sample_node("N1");
  n.style.fill = "url(https://example.com/x.png)";
  n.style.stroke = "#00ff00";
  n.style.color = "12px";
  clean_colors(n);
  EXPECT_EQ(n.style.fill, std::nullopt);
  EXPECT_EQ(n.style.stroke, std::optional<std::string>("#00ff00"));
  EXPECT_EQ(n.style.color, "#111111");

  n.style.fill = "#a1b2c3";
  n.style.stroke = "rgb(1,2,3)";
  // An empty text colour is left alone, unlike the "12px" above. The same empty text in the
  // optional stroke is dropped in the next round.
  n.style.color = "";
  clean_colors(n);
  EXPECT_EQ(n.style.fill, std::optional<std::string>("#a1b2c3"));
  EXPECT_EQ(n.style.stroke, std::nullopt);
  EXPECT_EQ(n.style.color, "");

  n.style.fill = "rebeccapurple";
  n.style.stroke = "";
  n.style.color = "navy";
  clean_colors(n);
  EXPECT_EQ(n.style.fill, std::optional<std::string>("rebeccapurple"));
  EXPECT_EQ(n.style.stroke, std::nullopt);  // the empty text is not a colour
  EXPECT_EQ(n.style.color, "navy");
}

// Position falls back to 0, size and opacity to 1, and the remaining style numbers to 0. NaN is
// unequal to every value, itself included, so one left in place would fail these comparisons.
TEST(CleanNumbers, NonFiniteBecomeDefaults) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  model::Node n = sample_node("N1");
  n.x = inf;
  n.y = -inf;
  n.w = nan;
  n.h = inf;
  n.style.opacity = nan;
  n.style.stroke_width = inf;
  n.style.radius = -inf;
  n.style.font_size = nan;
  n.style.gap = inf;
  n.style.padding = nan;
  clean_numbers(n);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.w, 1.0f);
  EXPECT_EQ(n.h, 1.0f);
  EXPECT_EQ(n.style.opacity, 1.0f);
  for (float v : {n.style.stroke_width, n.style.radius, n.style.font_size, n.style.gap, n.style.padding})
    EXPECT_EQ(v, 0.0f);

  // A node whose numbers are finite must come through unchanged. The whole record is compared, so
  // the cleaner may not alter its other fields either.
  model::Node finite = sample_node("N2");
  model::Node copy = finite;
  clean_numbers(copy);
  EXPECT_EQ(copy, finite);

  // The coordinates of a comment are cleaned one by one: x falls back to 0 while the good y stays
  // at 3.
  model::Comment c = sample_comment();
  c.x = nan;
  c.y = 3.0f;
  clean_numbers(c);
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 3.0f);

  model::Presence p = sample_presence();
  clean_numbers(p);
  EXPECT_TRUE(p.cursor.has_value());
  // One infinite coordinate is enough to drop the whole cursor. It is not moved to 0 like a
  // comment's position.
  p.cursor = model::Cursor{1.0f, inf};
  clean_numbers(p);
  EXPECT_FALSE(p.cursor.has_value());
}

// The name in front of the separator is kept, trimmed and cut to 80 characters, or replaced by
// "Someone" when nothing is left; then the separator and the current uploader follow. An earlier
// uploader is replaced, so "Mirte" uploaded by Oskis and then by Ann names only Ann, and repeated
// imports do not lengthen the text.
TEST(ImportedAuthor, Table) {
  const std::string dot = " \u00b7 uploaded by ";
  EXPECT_EQ(imported_author("Mirte", "Ann"), "Mirte" + dot + "Ann");
  EXPECT_EQ(imported_author("Mirte" + dot + "Oskis", "Ann"), "Mirte" + dot + "Ann");
  EXPECT_EQ(imported_author("   ", "Ann"), "Someone" + dot + "Ann");
  EXPECT_EQ(imported_author(dot + "Oskis", "Ann"), "Someone" + dot + "Ann");
  EXPECT_EQ(imported_author("  Mirte  ", "Ann"), "Mirte" + dot + "Ann");
  EXPECT_EQ(imported_author(std::string(100, 'x'), "Ann"), std::string(80, 'x') + dot + "Ann");
}

TEST(NewRecords, FreshIdsAndNow) {
  // Fixes the time while this object lives, so the created fields can be compared exactly. It has
  // to exist before the records are made.
  util::ScopedClock clock(1700000123);
  const model::Comment c = new_comment(std::string("N1"), "Ann", "Hi", 1.5f, 2.5f);
  EXPECT_EQ(c.id.size(), 26u);
  // A generated id must itself pass the rule, or an operation carrying the new comment would be
  // refused.
  EXPECT_TRUE(id_ok(c.id).ok());
  EXPECT_EQ(c.node_id, std::optional<std::string>("N1"));
  EXPECT_EQ(c.author, "Ann");
  EXPECT_EQ(c.author_kind, model::AuthorKind::Member);
  EXPECT_EQ(c.text, "Hi");
  EXPECT_EQ(c.x, 1.5f);
  EXPECT_EQ(c.y, 2.5f);
  EXPECT_EQ(c.created, 1700000123);
  EXPECT_FALSE(c.resolved);
  EXPECT_TRUE(c.replies.empty());

  const model::Reply r = new_reply("Bo", "Yes");
  EXPECT_EQ(r.id.size(), 26u);
  // Both records are made at the same fixed time, so something other than the clock has to keep
  // their ids apart.
  EXPECT_NE(r.id, c.id);
  EXPECT_EQ(r.author, "Bo");
  EXPECT_EQ(r.text, "Yes");
  EXPECT_EQ(r.created, 1700000123);
  EXPECT_EQ(r.author_kind, model::AuthorKind::Member);
}
