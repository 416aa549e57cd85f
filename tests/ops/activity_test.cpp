// The activity log: rights by kind, cutting, the repetition window, resent entries, and the
// limits per team and in all. A fixed clock drives every time rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fixture.h"
#include "ops/op.h"
#include "util/clock.h"

using namespace ops;
using namespace ops_test;

namespace {

// Puts success and refusal into one string, so a refusal with the wrong message fails a comparison
// just as an unexpected success does.
std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// In seconds. The tests advance the clock in milliseconds, so 1000 of those add one to a stored
// time.
constexpr int64_t kNow = 1700000000;

// The user, time and team set here are ones the log has to replace: StoredEntry expects the
// actor's user, the clock's time and T1 instead. An entry pushed straight into ws.activity keeps
// them, so a test that does that must set the team itself.
model::Activity entry(std::string id, std::string kind, std::string text, std::string file_id = "F1") {
  model::Activity a;
  a.id = std::move(id);
  a.file_id = std::move(file_id);
  a.user_id = "someone-else";
  a.agent = "Claude";
  a.text = std::move(text);
  a.kind = std::move(kind);
  a.at = 12;
  a.team_id = "T-sent";
  return a;
}

// Keeps the log's own order, so one comparison checks both which lines survive and where they
// stand.
std::vector<std::string> texts(const model::Workspace& ws) {
  std::vector<std::string> out;
  for (const model::Activity& a : ws.activity) out.push_back(a.text);
  return out;
}

}  // namespace

// Refusals come in a fixed order: clients first, then the right that the kind calls for, then the
// text. For rights the kind is compared untrimmed, so a commenter's agent sending " comment "
// needs the edit right, although StoredEntry shows that the same kind is stored without its
// blanks.
TEST(Activity, RightsFollowTheKindAsSent) {
  const std::string cant_edit = "You can't edit this file";
  const std::string unknown = "Unknown comment activity";
  const model::Actor agent_for_commenter = model::Actor::agent("commenter", "Claude");
  struct Case {
    model::Actor actor;
    std::string kind;
    std::string text;
    std::string want;
  };
  // The fixed list of comment texts binds the exact kind "comment" alone. That is why the editor's
  // " comment " row passes with free text, while a commenter's agent is refused over one extra
  // full stop.
  const Case cases[] = {
      {agent_for_commenter, "comment", "Left a comment", "ok"},
      {agent_for_commenter, "comment", "Reopened a comment", "ok"},
      {agent_for_commenter, "edit", "Moved things", cant_edit},
      {agent_for_commenter, "", "Moved things", cant_edit},
      {agent_for_commenter, " comment ", "Left a comment", cant_edit},  // not the comment kind
      {agent_for_commenter, "Comment", "Left a comment", cant_edit},
      {agent_for_commenter, "comment", "Left a comment.", unknown},
      {agent_for_commenter, "comment", "left a comment", unknown},
      {agent_for_commenter, "comment", "Left  a comment", unknown},
      {agent_for_commenter, "comment", " Left a comment", unknown},
      {agent_for_viewer(), "comment", "Left a comment", "You can't comment on this file"},
      {agent_for_viewer(), "comment", "Not one of them", "You can't comment on this file"},  // rights first
      {editor(), " comment ", "Anything at all", "ok"},
      {editor(), "edit", " \t\n ", "Say what the agent did"},
      {client_commenting(), "comment", "Left a comment", "Clients can't log agent activity"},
  };
  for (const Case& c : cases) {
    // A new workspace for each row, so an accepted entry cannot turn the next one into a
    // repetition.
    Fixture fx;
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, LogActivity{entry("L1", c.kind, c.text)})), c.want)
        << "[" << c.kind << "] [" << c.text << "]";
    // A refusal must leave no trace, not even a raised revision, so the whole written workspace is
    // compared.
    if (c.want != "ok") {
      EXPECT_EQ(written(fx.ws), before) << c.kind << c.text;
    }
  }
}

TEST(Activity, StoredEntry) {
  util::ScopedClock clock(kNow);
  struct Case {
    std::string name;
    model::Actor actor;
    std::string sent_agent;
    std::string sent_kind;
    std::string want_agent;
    std::string want_kind;
    std::vector<model::Editor> want_editors;
  };
  // Ten characters over the limit of 60 that a member's agent name is cut to, which shows that an
  // agent's own name is exempt from the cut.
  const std::string long70(70, 'a');
  // A member's entry takes the agent name as sent, with blanks collapsed and the length cut. An
  // agent's entry ignores the sent name: "Other" appears in none of the wanted values. Both fall
  // back to "AI agent" when no name is left.
  const std::vector<Case> cases = {
      {"member names the agent", editor(), " Claude   Code ", "edit", "Claude Code", "edit", {{"editor", "Claude Code", kNow}}},
      {"member, 61 characters", editor(), std::string(61, 'x'), "edit", std::string(60, 'x'), "edit",
       {{"editor", std::string(60, 'x'), kNow}}},
      {"member, no agent name", editor(), "  ", "summary", "AI agent", "summary", {{"editor", "AI agent", kNow}}},
      {"agent's own name uncut", model::Actor::agent("editor", long70), "Other", "edit", long70, "edit",
       {{"editor", long70, kNow}}},
      {"agent without a name", model::Actor::agent("editor", ""), "Other", "edit", "AI agent", "edit",
       {{"editor", "AI agent", kNow}}},
      {"comment kind records no editor", commenter(), "Claude", "comment", "Claude", "comment", {}},
      {"blank-wrapped comment kind", editor(), "Claude", "  comment\t", "Claude", "comment", {}},
      {"long kind", editor(), "Claude", std::string(50, 'k'), "Claude", std::string(40, 'k'),
       {{"editor", "Claude", kNow}}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // The commenter row has to send one of the accepted comment texts or it would be refused. The
    // other kinds take free text.
    model::Activity a = entry("L1", c.sent_kind, c.sent_kind.find("comment") != std::string::npos ? "Left a comment" : "  did   a thing ");
    a.agent = c.sent_agent;
    ASSERT_EQ(result_of(fx.ws.apply_tracked(c.actor, LogActivity{a})), "ok") << c.name;
    ASSERT_EQ(fx.ws.activity.size(), 1u);
    const model::Activity& stored = fx.ws.activity[0];
    EXPECT_EQ(stored.id, "L1");
    // The fallback assumes an agent, so rows in this table must be members or agents, not clients.
    EXPECT_EQ(stored.user_id, c.actor.as_member() ? c.actor.as_member()->user_id : c.actor.as_agent()->user_id)
        << c.name;
    EXPECT_EQ(stored.agent, c.want_agent) << c.name;
    EXPECT_EQ(stored.kind, c.want_kind) << c.name;
    EXPECT_EQ(stored.at, kNow);
    EXPECT_EQ(stored.team_id, "T1");
    EXPECT_EQ(fx.f1().editors, c.want_editors) << c.name;
    EXPECT_EQ(fx.f1().version, 7u);  // the log is not an edit of the file
    EXPECT_EQ(fx.ws.rev, 41u);
  }
}

// After collapsing, 150 letters and 149 single blanks make 299 characters. The first 200 are 100
// pairs of letter and blank, so the result ends in a blank: nothing is trimmed after the cut.
// Cutting first would leave about 50 letters, and counting bytes about 67, as each letter takes
// two.
TEST(Activity, TextIsCutTo200Characters) {
  Fixture fx;
  std::string text = "\t";
  for (int i = 0; i < 150; ++i) text += "é \n ";
  std::string want;  // characters, not bytes; the cut comes after the blanks are collapsed
  for (int i = 0; i < 100; ++i) want += "é ";
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L1", "edit", text)}).ok());
  EXPECT_EQ(fx.ws.activity[0].text, want);
}

// A repetition needs the same person, agent, file and kind within 120 seconds, the limit included.
// It overwrites the text and time of the newest line but keeps that line's id, so "second" is then
// found under L1.
TEST(Activity, RepetitionWindow) {
  struct Case {
    std::string name;
    int64_t gap;
    model::Activity second;
    std::vector<std::string> want;
  };
  model::Activity other_agent = entry("L2", "edit", "second");
  other_agent.agent = "Gemini";
  const std::vector<Case> cases = {
      {"100 s apart", 100, entry("L2", "edit", "second"), {"second"}},
      {"120 s apart", 120, entry("L2", "edit", "second"), {"second"}},
      {"121 s apart", 121, entry("L2", "edit", "second"), {"first", "second"}},
      {"130 s apart", 130, entry("L2", "edit", "second"), {"first", "second"}},
      {"another kind", 10, entry("L2", "summary", "second"), {"first", "second"}},
      {"another file", 10, entry("L2", "edit", "second", "F2"), {"first", "second"}},
      {"another agent", 10, other_agent, {"first", "second"}},
      {"the same id again", 10, entry("L1", "edit", "second"), {"first"}},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that gaps do not add up from one row to the next.
    util::ScopedClock clock(kNow);
    Fixture fx;
    ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L1", "edit", "first")}).ok());
    util::advance_clock_ms(c.gap * 1000);
    ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{c.second}).ok()) << c.name;
    EXPECT_EQ(texts(fx.ws), c.want) << c.name;
    // The repeated line takes the new time; a resent entry keeps its own.
    const bool resent = c.second.id == "L1";
    EXPECT_EQ(fx.ws.activity.back().at, resent ? kNow : kNow + c.gap) << c.name;
    EXPECT_EQ(fx.ws.activity[0].id, "L1");
    // The first entry brings the revision to 41. A merged or added line raises it again, but a
    // resent id changes nothing in the log and leaves it there.
    EXPECT_EQ(fx.ws.rev, resent ? 41u : 42u) << c.name;
  }
}

// The clock stands still here, so all five entries fall well inside the window and time cannot be
// what keeps them apart.
TEST(Activity, EmptyKindsAndInterruptionsNeverRepeat) {
  util::ScopedClock clock(kNow);
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L1", "", "one")}).ok());
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L2", "", "two")}).ok());
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L3", "edit", "three")}).ok());
  ASSERT_TRUE(fx.ws.apply(owner(), LogActivity{entry("L4", "edit", "four")}).ok());  // another person
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L5", "edit", "five")}).ok());  // L3 is not the newest
  EXPECT_EQ(texts(fx.ws), (std::vector<std::string>{"one", "two", "three", "four", "five"}));

  // A stored time far in the past cannot overflow the window arithmetic.
  fx.ws.activity.back().at = std::numeric_limits<int64_t>::min();
  // Now minus the smallest int64 does not fit in an int64. Wrapped round, it would be hugely
  // negative and look like less than 120 seconds, so L6 would merge into L5 and the log would stay
  // at five lines.
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L6", "edit", "six")}).ok());
  EXPECT_EQ(fx.ws.activity.size(), 6u);
}

// Sending L1 again leaves its line, its time and the revision alone, yet moves Claude ahead of
// Gemini in the file's editors with the new time, 20 seconds after the start. The existing editor
// is moved, not added twice, so the list stays at two.
TEST(Activity, ResentEntryOnlyMovesTheEditor) {
  util::ScopedClock clock(kNow);
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L1", "edit", "first")}).ok());
  util::advance_clock_ms(10000);
  ASSERT_TRUE(fx.ws.apply(model::Actor::agent("editor", "Gemini"), LogActivity{entry("L2", "edit", "x")}).ok());
  util::advance_clock_ms(10000);
  ASSERT_TRUE(fx.ws.apply(editor(), LogActivity{entry("L1", "edit", "first")}).ok());
  EXPECT_EQ(texts(fx.ws), (std::vector<std::string>{"first", "x"}));
  EXPECT_EQ(fx.ws.activity[0].at, kNow);
  EXPECT_EQ(fx.ws.rev, 42u);
  ASSERT_EQ(fx.f1().editors.size(), 2u);
  EXPECT_EQ(fx.f1().editors[0], (model::Editor{"editor", "Claude", kNow + 20}));
}

TEST(Activity, AtMost500PerTeam) {
  Fixture fx;
  // F3 hangs on a project of T2, which is how the outsider's entries come to count against that
  // team and not T1.
  fx.ws.projects.push_back({"PR2", "T2", "Theirs", false, "outsider", {"outsider"}});
  model::File theirs;
  theirs.id = "F3";
  theirs.project_id = "PR2";
  theirs.pages = {{"Q", "Page 1", "", false}};
  fx.ws.files.push_back(theirs);
  for (int i = 0; i < 749; ++i) {
    model::Activity a = entry("old" + std::to_string(i), "", "t" + std::to_string(i));
    a.team_id = i % 2 && i < 500 ? "T1" : "T2";  // 250 of T1, 499 of T2
    fx.ws.activity.push_back(a);
  }
  ASSERT_TRUE(fx.ws.apply(outsider(), LogActivity{entry("n1", "edit", "500th", "F3")}).ok());
  EXPECT_EQ(fx.ws.activity.size(), 750u);
  EXPECT_EQ(fx.ws.activity[0].text, "t0");
  // The kind differs from n1's on purpose. With "edit" again this would merge into n1 and T2 would
  // never reach 501.
  ASSERT_TRUE(fx.ws.apply(outsider(), LogActivity{entry("n2", "summary", "501st", "F3")}).ok());
  // T2's oldest went; T1 kept all of its 250.
  ASSERT_EQ(fx.ws.activity.size(), 750u);
  EXPECT_EQ(fx.ws.activity[0].text, "t1");
  EXPECT_EQ(fx.ws.activity[1].text, "t2");
  EXPECT_EQ(std::count_if(fx.ws.activity.begin(), fx.ws.activity.end(),
                          [](const model::Activity& a) { return a.team_id == "T1"; }),
            250);
  EXPECT_EQ(fx.ws.activity.back().text, "501st");
  EXPECT_EQ(fx.ws.activity.back().team_id, "T2");
}

// Once the log passes 20000 entries, the team with the most gives up its oldest one. Teams far
// above 500 are not cut down to that limit by another team's entry: the size check expects exactly
// one removal.
TEST(Activity, AtMost20000InAll) {
  // A log read from disk may hold more than the teams' limits allow; each new entry of any
  // team then trims the largest team.
  auto filled = [](auto team_of) {
    Fixture fx;
    for (int i = 0; i < 20000; ++i) {
      model::Activity a;
      a.id = "a" + std::to_string(i);
      a.team_id = team_of(i);
      fx.ws.activity.push_back(a);
    }
    return fx;
  };
  struct Case {
    std::string name;
    Fixture fx;
    // Id of the one entry that has to make room for the new one.
    std::string gone;
  };
  // In the first case "big" holds 12000 entries, a1 to a12000, against 8000 for "mid", so a1 goes
  // and the older a0 stays. In the second, a5 is handed to t4, which then has 401 entries to t5's
  // 399, and its oldest is a4.
  Case cases[] = {
      // The oldest entry of the log is not the largest team's: the largest team pays.
      {"largest team", filled([](int i) { return i == 0 || i > 12000 ? "mid" : "big"; }), "a1"},
      {"one team above the rest", filled([](int i) { return "t" + std::to_string(i == 5 ? 4 : i % 50); }), "a4"},
      // Fifty teams of 400: the team whose oldest entry is the oldest gives way.
      {"tie", filled([](int i) { return "t" + std::to_string(i % 50); }), "a0"},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(c.fx.ws.apply(editor(), LogActivity{entry("n1", "edit", "new")}).ok()) << c.name;
    const auto& log = c.fx.ws.activity;
    ASSERT_EQ(log.size(), 20000u) << c.name;
    EXPECT_EQ(log.back().id, "n1");
    EXPECT_EQ(log.back().team_id, "T1");
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [&](const model::Activity& a) { return a.id == c.gone; }))
        << c.name;
    // Shows that nothing older was dropped along with the expected entry.
    EXPECT_EQ(log[0].id, c.gone == "a0" ? "a1" : "a0") << c.name;
  }
}

TEST(Activity, ProgressReportsAndTheMembersView) {
  util::ScopedClock clock(kNow);
  Fixture fx;
  // An agent reporting every 30 s keeps one line up to date...
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(fx.ws.apply(agent_for_editor(), LogActivity{entry("p" + std::to_string(i), "edit",
                                                                  "step " + std::to_string(i))})
                    .ok());
    util::advance_clock_ms(30000);
  }
  ASSERT_EQ(texts(fx.ws), std::vector<std::string>{"step 4"});
  EXPECT_EQ(fx.ws.activity[0].id, "p0");
  // The fifth report came after four steps of 30 seconds. The clock itself has moved on to 150 by
  // now.
  EXPECT_EQ(fx.ws.activity[0].at, kNow + 120);
  // ...and a view carries the newest 100 lines, oldest first.
  for (int i = 0; i < 150; ++i) {
    const std::string file = i % 2 ? "F1" : "F2";  // alternating files never repeat
    // The first of these goes to F2 while the newest line is about F1, so "step 4" is not
    // overwritten either.
    ASSERT_TRUE(fx.ws.apply(agent_for_editor(), LogActivity{entry("e" + std::to_string(i), "edit",
                                                                  "line " + std::to_string(i), file)})
                    .ok());
  }
  const model::Workspace view = fx.ws.view_for("viewer");
  ASSERT_EQ(view.activity.size(), 100u);
  EXPECT_EQ(view.activity.front().text, "line 50");
  EXPECT_EQ(view.activity.back().text, "line 149");
}
