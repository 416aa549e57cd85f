// Presence: a person's entries per client, agents passed on by a member's app, leaving, and
// pruning by age. A fixed clock drives every time rule.
#include <gtest/gtest.h>

#include <limits>

#include "fixture.h"
#include "ops/op.h"
#include "util/clock.h"

using namespace ops;
using namespace ops_test;

namespace {

// Gives success and failure as one string, so a table can hold "ok" or the exact refusal in the
// same column.
std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// Times are in seconds, and the tests write ages as offsets from this value.
constexpr int64_t kNow = 1700000000;

// The identity is the owner's whoever applies the entry. Applied by another actor it is therefore
// a false claim, which the tests use to see whose id, name and colour end up stored.
model::Presence entry(std::string client, std::string file_id = "F1") {
  model::Presence p;
  p.user_id = "owner";
  p.name = "Olga";
  p.color = "#ef4444";
  p.file_id = std::move(file_id);
  p.client = std::move(client);
  p.page = "P1";
  p.cursor = model::Cursor{10.0f, 20.0f};
  p.selection = {"A"};
  return p;
}

// Built on entry(), so it also carries a cursor, a selection and the owner's colour, which the
// stored agent entry must not keep. An empty `working_on` stands for an agent that is just
// looking.
model::Presence agent(std::string sent_id, std::vector<std::string> working_on = {}) {
  model::Presence p = entry("desktop");
  p.user_id = std::move(sent_id);
  p.name = "Claude";
  p.working_on = std::move(working_on);
  return p;
}

// An entry as a read workspace may hold it.
model::Presence stored(std::string user_id, int64_t seen = 0, std::string client = "", bool is_agent = false) {
  model::Presence p;
  p.user_id = std::move(user_id);
  p.file_id = "F1";
  p.seen = seen;
  p.client = std::move(client);
  p.is_agent = is_agent;
  return p;
}

// Keeps the order of the list, so a test can tell a replaced entry, which moves to the end, from
// one left in place.
std::vector<std::string> clients_of(const model::Workspace& ws, std::string_view user) {
  std::vector<std::string> out;
  for (const model::Presence& p : ws.presence)
    if (p.user_id == user) out.push_back(p.client);
  return out;
}

std::vector<std::string> user_ids(const model::Workspace& ws) {
  std::vector<std::string> out;
  for (const model::Presence& p : ws.presence) out.push_back(p.user_id);
  return out;
}

}  // namespace

// Whose entry it is comes from the actor, and the time from the clock: the sent id, name, colour,
// agent flag and `seen` are overruled. What the person is doing (cursor, selection, `working_on`,
// page) is kept as sent.
TEST(Presence, EntryIsFiledUnderTheActor) {
  util::ScopedClock clock(kNow);
  Fixture fx;
  model::Presence p = entry("tab-1");
  p.user_id = "owner";  // someone else's id, name and colour
  p.name = "Olga";
  p.is_agent = true;
  p.seen = 5;
  p.working_on = {"A1"};
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), ops::Presence{p}).ok());
  ASSERT_EQ(fx.ws.presence.size(), 1u);
  // This local hides the helper function stored() for the rest of the test.
  const model::Presence& stored = fx.ws.presence[0];
  EXPECT_EQ(stored.user_id, "editor");
  EXPECT_EQ(stored.name, "Eddie");
  EXPECT_EQ(stored.color, "#22c55e");
  EXPECT_FALSE(stored.is_agent);
  EXPECT_EQ(stored.seen, kNow);
  EXPECT_EQ(stored.cursor, (model::Cursor{10.0f, 20.0f}));
  EXPECT_EQ(stored.selection, std::vector<std::string>{"A"});
  EXPECT_EQ(stored.working_on, std::vector<std::string>{"A1"});
  EXPECT_EQ(stored.page, "P1");
  EXPECT_EQ(fx.ws.rev, 40u);  // not an edit
  EXPECT_EQ(fx.f1().version, 7u);

  // An agent shows as its person; nothing it sends moves the entry elsewhere.
  ASSERT_TRUE(fx.ws.apply(agent_for_viewer(), ops::Presence{p}).ok());
  // The new entry is added at the end. The sent entry still has `is_agent` set, so the check below
  // shows that this operation clears the flag for an agent actor too.
  EXPECT_EQ(fx.ws.presence.back().user_id, "viewer");
  EXPECT_FALSE(fx.ws.presence.back().is_agent);
}

TEST(Presence, Colours) {
  struct Case {
    std::string user_color;  // empty: the person has no user record
    std::string sent;
    std::string want;
  };
  // The source is chosen first and checked afterwards. A user record's colour wins even when it is
  // unusable, and then gives #888888 without falling back to the sent one: "javascript:x" with
  // "#123456" sent ends as #888888. The sent colour counts just for a member without a record.
  const Case cases[] = {
      {"#22c55e", "url(x)", "#22c55e"},
      {"javascript:x", "#123456", "#888888"},  // the person's own colour counts, made safe
      {"", "#123456", "#123456"},
      {"", "12px", "#888888"},
      {"", "", "#888888"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    model::Presence p = entry("tab");
    p.color = c.sent;
    p.name = "Sent name";
    model::Actor actor = editor();
    // "ghost" has no user record, so sharing the file with that id is what lets the member in
    // here.
    if (c.user_color.empty()) {
      fx.f1().shared_with = {"ghost"};
      actor = model::Actor::member("ghost");
    } else {
      // The index has to point at the record of the same person as editor(), or the row's colour
      // would never be looked at.
      fx.ws.users[1].color = c.user_color;
    }
    ASSERT_TRUE(fx.ws.apply(actor, ops::Presence{p}).ok());
    EXPECT_EQ(fx.ws.presence[0].color, c.want) << c.user_color << " " << c.sent;
    EXPECT_EQ(fx.ws.presence[0].name, c.user_color.empty() ? "Sent name" : "Eddie");
  }
}

// An entry is identified by person and client together, so the owner's "laptop" and the editor's
// "laptop" stand side by side.
TEST(Presence, OneEntryPerClientAndEightPerPerson) {
  util::ScopedClock clock(kNow);
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(owner(), ops::Presence{entry("laptop")}).ok());
  ASSERT_TRUE(fx.ws.apply(editor(), ops::Presence{entry("laptop")}).ok());
  ASSERT_TRUE(fx.ws.apply(owner(), ops::Presence{entry("phone")}).ok());
  model::Presence moved = entry("laptop");
  moved.page = "P2";
  ASSERT_TRUE(fx.ws.apply(owner(), ops::Presence{moved}).ok());  // replaces only that client's entry
  EXPECT_EQ(user_ids(fx.ws), (std::vector<std::string>{"editor", "owner", "owner"}));
  // A refresh removes the old entry and appends the new one: laptop, phone becomes phone, laptop.
  EXPECT_EQ(clients_of(fx.ws, "owner"), (std::vector<std::string>{"phone", "laptop"}));
  EXPECT_EQ(fx.ws.presence.back().page, "P2");

  // Eight clients seen at different times, two of them at the same oldest time.
  Fixture full;
  // The ages are listed out of order, so taking the first or last entry of the list instead of the
  // oldest would fail.
  const std::pair<const char*, int64_t> seen[] = {{"c5", kNow - 5}, {"c9", kNow - 9}, {"c1", kNow - 1},
                                                  {"b9", kNow - 9}, {"c3", kNow - 3}, {"c4", kNow - 4},
                                                  {"c2", kNow - 2}, {"c6", kNow - 6}};
  // The entries go straight into the list because apply would stamp them all with the clock's
  // time.
  for (const auto& [client, at] : seen) {
    model::Presence p = entry(client);
    p.seen = at;
    full.ws.presence.push_back(p);
  }
  // Older than any of the owner's entries, yet it must stay: both the limit and the search for the
  // oldest cover one person at a time.
  full.ws.presence.push_back(stored("editor", kNow - 100, "x"));
  ASSERT_TRUE(full.ws.apply(owner(), ops::Presence{entry("new")}).ok());
  // The oldest goes, the tie broken by client name: b9 before c9.
  EXPECT_EQ(clients_of(full.ws, "owner"), (std::vector<std::string>{"c5", "c9", "c1", "c3", "c4", "c2", "c6", "new"}));
  EXPECT_EQ(clients_of(full.ws, "editor"), std::vector<std::string>{"x"});
  // Refreshing a client already there needs no room.
  ASSERT_TRUE(full.ws.apply(owner(), ops::Presence{entry("c9")}).ok());
  // The old c9 is taken out before the count, which leaves seven and room for the new one, so
  // nothing else is dropped.
  EXPECT_EQ(clients_of(full.ws, "owner"), (std::vector<std::string>{"c5", "c1", "c3", "c4", "c2", "c6", "new", "c9"}));
}

// One bad coordinate drops the whole cursor, though the other is finite; the entry itself is still
// accepted.
TEST(Presence, CursorThatIsNotFiniteIsDropped) {
  Fixture fx;
  model::Presence p = entry("tab");
  p.cursor = model::Cursor{std::numeric_limits<float>::infinity(), 1.0f};
  ASSERT_TRUE(fx.ws.apply(owner(), ops::Presence{p}).ok());
  EXPECT_EQ(fx.ws.presence[0].cursor, std::nullopt);
}

TEST(AgentPresence, IdsNamesAndLook) {
  struct Case {
    std::string sent_id;
    std::string sent_name;
    std::string want_id;
    std::string want_name;
  };
  // The stored id is "agent:", the member's id, a dot, and what is left of the sent id. Leading
  // "agent:" prefixes go, then characters other than letters and digits, and the rest is cut to
  // 12: "agent:agent:ab-c_D9xyz0123456789" leaves "abcD9xyz0123". Dropping the dot turns
  // "owner.k1" into "ownerk1", so the id stays under the editor. In names, runs of white space
  // become one space, the ends are trimmed, 60 characters are kept, and an empty result becomes
  // "AI agent".
  const Case cases[] = {
      {"agent:agent:ab-c_D9xyz0123456789", "Claude", "agent:editor.abcD9xyz0123", "Claude"},
      {"agent:-_-:", "  Claude \t Code ", "agent:editor.", "Claude Code"},
      {"", "", "agent:editor.", "AI agent"},
      {"agent:s1", " \n ", "agent:editor.s1", "AI agent"},
      {"agentagent:x", std::string(70, 'n'), "agent:editor.agentagentx", std::string(60, 'n')},
      {"agent:owner.k1", "Sly", "agent:editor.ownerk1", "Sly"},  // cannot file under another member
  };
  for (const Case& c : cases) {
    util::ScopedClock clock(kNow);
    Fixture fx;
    model::Presence p = agent(c.sent_id, {"A1"});
    p.name = c.sent_name;
    ASSERT_EQ(result_of(fx.ws.apply_tracked(editor(), AgentPresence{p})), "ok") << c.sent_id;
    ASSERT_EQ(fx.ws.presence.size(), 1u);
    const model::Presence& stored = fx.ws.presence[0];
    EXPECT_EQ(stored.user_id, c.want_id) << c.sent_id;
    EXPECT_EQ(stored.name, c.want_name) << c.sent_id;
    EXPECT_TRUE(stored.is_agent);
    // Agents share one fixed colour; the sent one was #ef4444.
    EXPECT_EQ(stored.color, "#4c8dff");
    EXPECT_EQ(stored.cursor, std::nullopt);
    EXPECT_TRUE(stored.selection.empty());
    EXPECT_EQ(stored.working_on, std::vector<std::string>{"A1"});
    EXPECT_EQ(stored.client, "desktop");
    EXPECT_EQ(stored.page, "P1");
    EXPECT_EQ(stored.seen, kNow);
    EXPECT_EQ(fx.ws.rev, 40u);
  }
}

// A non-empty `working_on` asks for the edit right, while an agent that is just looking needs no
// more than sight of the file. That is why the commenter is refused first and accepted second.
TEST(AgentPresence, WorkingNeedsTheEditRight) {
  Fixture fx;
  EXPECT_EQ(result_of(fx.ws.apply(commenter(), AgentPresence{agent("agent:a", {"A"})})), "You can't edit this file");
  EXPECT_TRUE(fx.ws.presence.empty());
  EXPECT_EQ(result_of(fx.ws.apply(commenter(), AgentPresence{agent("agent:a")})), "ok");
  EXPECT_EQ(result_of(fx.ws.apply(outsider(), AgentPresence{agent("agent:a")})), "You can't see this file");
}

TEST(AgentPresence, EightAgentsPerMember) {
  Fixture fx;
  // Unlike a person's clients, where the oldest makes way, a new agent beyond the eighth is
  // refused.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(fx.ws.apply(owner(), AgentPresence{agent("agent:k" + std::to_string(i))}).ok());
  ASSERT_TRUE(fx.ws.apply(editor(), AgentPresence{agent("agent:k9")}).ok());  // another member's count
  // The same agent again replaces its own entry, full or not.
  model::Presence again = agent("agent:k3");
  again.page = "P2";
  ASSERT_TRUE(fx.ws.apply(owner(), AgentPresence{again}).ok());
  // Eight of the owner's and one of the editor's: k3 was replaced, not added.
  EXPECT_EQ(fx.ws.presence.size(), 9u);
  EXPECT_EQ(fx.ws.presence.back().user_id, "agent:owner.k3");
  EXPECT_EQ(fx.ws.presence.back().page, "P2");

  // Comparing the whole written workspace shows that the refusal evicted and changed nothing.
  const std::string before = written(fx.ws);
  EXPECT_EQ(result_of(fx.ws.apply(owner(), AgentPresence{agent("agent:k8")})), "Too many agents");
  EXPECT_EQ(written(fx.ws), before);

  // A ninth entry that came from elsewhere: the agent's own entry goes before the count, and
  // stays gone when the count still refuses it.
  fx.ws.presence.push_back(stored("agent:owner.extra", 0, "", true));
  // Taking out k0 leaves k1 to k7 and "extra", which is still eight, so the new k0 is refused. The
  // list goes from ten entries to nine.
  EXPECT_EQ(result_of(fx.ws.apply(owner(), AgentPresence{agent("agent:k0")})), "Too many agents");
  EXPECT_EQ(clients_of(fx.ws, "agent:owner.k0").size(), 0u);
  EXPECT_EQ(fx.ws.presence.size(), 9u);
}

TEST(LeavePresence, OwnEntriesOnly) {
  struct Case {
    std::string name;
    model::Actor actor;
    std::string user_id;
    std::string want;
    std::vector<std::string> left;  // user ids of the entries that remain
  };
  // The owner appears twice to show that leaving removes each entry with that id, not just the
  // first. The owner's agent has an id of its own and stays.
  const std::vector<std::string> all = {"owner", "editor", "owner", "agent:owner.k1"};
  const std::vector<Case> cases = {
      {"member", owner(), "owner", "ok", {"editor", "agent:owner.k1"}},
      {"member for another", owner(), "editor", "You can only leave your own presence", all},
      {"member for its agent", owner(), "agent:owner.k1", "You can only leave your own presence", all},
      {"agent for its person", model::Actor::agent("owner", "Claude"), "owner", "ok", {"editor", "agent:owner.k1"}},
      {"agent for another", agent_for_editor(), "owner", "You can only leave your own presence", all},
      {"client", client_commenting(), "owner", "Clients can't leave presence", all},
      {"nothing to leave", viewer(), "viewer", "ok", all},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // Pushed in directly, so the list has this exact order and includes entries the acting person
    // could not have filed.
    for (const std::string& id : all) fx.ws.presence.push_back(stored(id));
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, LeavePresence{c.user_id})), c.want) << c.name;
    EXPECT_EQ(user_ids(fx.ws), c.left) << c.name;
    EXPECT_EQ(fx.ws.rev, 40u);
  }
}

TEST(PrunePresence, AgeLimits) {
  struct Case {
    std::string name;
    int64_t seen;
    bool is_agent;
    bool working;
    int64_t ttl;
    bool kept;
  };
  const int64_t min = std::numeric_limits<int64_t>::min();
  const int64_t max = std::numeric_limits<int64_t>::max();
  // An entry is kept while its age is at most its limit, so 20 s passes a ttl of 20 and 21 s does
  // not. The limit is the ttl, except that an agent with something in `working_on` gets 180 s if
  // that is longer: 180 s is kept at ttl 20, and 250 s at ttl 300. A time in the future counts as
  // fresh. For the smallest int64, now minus `seen` does not fit in int64, so the age can't be
  // taken by plain subtraction.
  const Case cases[] = {
      {"person 20 s", kNow - 20, false, false, 20, true},
      {"person 21 s", kNow - 21, false, false, 20, false},
      {"person working 21 s", kNow - 21, false, true, 20, false},
      {"agent looking 21 s", kNow - 21, true, false, 20, false},
      {"agent working 180 s", kNow - 180, true, true, 20, true},
      {"agent working 181 s", kNow - 181, true, true, 20, false},
      {"agent working, long ttl", kNow - 250, true, true, 300, true},
      {"seen in the future", kNow + 1000, false, false, 20, true},
      {"seen at the start of time", min, false, false, 20, false},
      {"seen at the end of time", max, true, true, 20, true},
  };
  for (const Case& c : cases) {
    util::ScopedClock clock(kNow);
    model::Workspace ws;
    model::Presence p;
    p.user_id = "u";
    p.seen = c.seen;
    p.is_agent = c.is_agent;
    if (c.working) p.working_on = {"A"};
    // Fresh neighbours on both sides show that pruning removes the middle entry alone and keeps
    // the order.
    ws.presence = {stored("first", kNow), p, stored("last", kNow)};
    ws.prune_presence(c.ttl);
    EXPECT_EQ(user_ids(ws), c.kept ? (std::vector<std::string>{"first", "u", "last"})
                                   : (std::vector<std::string>{"first", "last"}))
        << c.name;
  }
  // The time can also be given; the clock is then not read.
  model::Workspace ws;
  // With 100 as the time and 20 as the ttl, "b" is 21 s old and goes.
  ws.presence = {stored("a", 100), stored("b", 79)};
  ws.prune_presence(100, 20);
  EXPECT_EQ(user_ids(ws), std::vector<std::string>{"a"});
}

TEST(PrunePresence, RemovePresenceOf) {
  std::vector<model::Presence> list = {stored("a", 0, "1"), stored("b"), stored("a", 0, "2"),
                                       stored("agent:a.x")};
  // The id must match exactly: both of a's clients go, while "agent:a.x" stays although it is
  // filed under the same member. The rest keep their order.
  model::remove_presence_of(list, "a");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].user_id, "b");
  EXPECT_EQ(list[1].user_id, "agent:a.x");
}
