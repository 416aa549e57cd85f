// The team server's sync and presence endpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "model/write.h"
#include "ops/json.h"
#include "served.h"
#include "util/clock.h"
#include "util/text.h"
#include "net/http_client.h"
#include "web/views.h"
#include "web/fixture.h"

namespace {

using served::Served;

constexpr int64_t kNow = 1'700'000'000;

model::Presence presence(std::string user, std::string file, std::string client) {
  model::Presence p;
  p.user_id = std::move(user);
  p.name = "Somebody";
  p.color = "#000000";
  p.file_id = std::move(file);
  p.cursor = model::Cursor{10.0f, 20.0f};
  p.client = std::move(client);
  return p;
}

std::string presence_json(const model::Presence& p) { return json::print(model::write_presence_value(p)); }

std::string op_json(const ops::Op& op) { return json::print(ops::write_op_value(op)); }

ops::Op new_board(std::string id) {
  model::Node n = webfix::board(std::move(id), "P1", 40, 30, "New");
  return ops::UpsertNodes{"f1", {n}};
}

class Sync : public testing::Test {
 protected:
  Sync() : clock(kNow), team(hub::Hub(webfix::workspace(), std::nullopt, 0, "https://canvas.test")) {}

  // The reply's "errors" as texts.
  static std::vector<std::string> errors(const served::Answer& a) {
    std::vector<std::string> out;
    const json::Value v = a.json();
    for (const json::Value& e : *v.find("errors")->as_array()) out.push_back(*e.as_string());
    return out;
  }

  util::ScopedClock clock;
  Served team;
};

TEST_F(Sync, UnknownKindDoesNotStopTheNext) {
  auto unknown = ops::read_op_value(json::parse(R"({"op":"paint_it_black","file_id":"f1"})").value());
  ASSERT_FALSE(unknown);
  const std::string body = R"({"ops":[{"op":"paint_it_black","file_id":"f1"},)" + op_json(new_board("N1")) +
                           R"(,"not an operation"],"unknown":1})";
  served::Answer a = team.post("/api/sync", body, "key-ann");
  ASSERT_EQ(a.status, 200) << a.body;
  auto not_object = ops::read_op_value(json::Value("not an operation"));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(errors(a), (std::vector<std::string>{"bad operation: " + unknown.error(),
                                                 "bad operation: " + not_object.error()}));
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("N1") != nullptr && h.dirty; }));
  const json::Value reply = a.json();
  EXPECT_EQ(*reply.find("me")->as_string(), "ann");
  EXPECT_EQ(json::print(*reply.find("view")),
            team.with_hub([](hub::Hub& h) { return json::print(model::write_workspace_value(h.workspace.view_for("ann"))); }));
}

TEST_F(Sync, RefusedOperationIsLabelledWithItsFirst40Characters) {
  // The label is cut after 40 characters, not bytes: inside the run of "é".
  const ops::Op rename = ops::RenameFile{"f1", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"};
  const std::string label = "RenameFile { id: \"f1\", name: \"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  ASSERT_EQ(util::utf8_take(rename.fmt(), 40), label);
  const ops::Op edit = new_board("N2");
  std::string reason_rename, reason_edit;
  {
    model::Workspace copy = team.with_hub([](hub::Hub& h) { return h.workspace; });
    reason_rename = copy.apply_tracked(model::Actor::member("vic"), rename).error();
    reason_edit = copy.apply_tracked(model::Actor::member("vic"), edit).error();
  }
  const model::Workspace before = team.with_hub([](hub::Hub& h) { return h.workspace; });
  served::Answer a = team.post("/api/sync", R"({"ops":[)" + op_json(rename) + "," + op_json(edit) + "]}", "key-vic");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(errors(a), (std::vector<std::string>{label + ": " + reason_rename,
                                                 util::utf8_take(edit.fmt(), 40) + ": " + reason_edit}));
  EXPECT_EQ(reason_edit, "You can't edit this file");
  // Nothing changed.
  team.with_hub([&](hub::Hub& h) {
    EXPECT_EQ(h.workspace.files, before.files);
    EXPECT_FALSE(h.dirty);
  });
}

TEST_F(Sync, PresenceSpeaksForTheSender) {
  model::Presence claimed = presence("bob", "f1", "c-ann");
  claimed.name = "Bob";
  claimed.color = "#3e63dd";
  served::Answer a = team.post("/api/sync", R"({"presence":)" + presence_json(claimed) + "}", "key-ann");
  ASSERT_EQ(a.status, 200);
  team.with_hub([](hub::Hub& h) {
    ASSERT_EQ(h.workspace.presence.size(), 1u);
    const model::Presence& p = h.workspace.presence[0];
    EXPECT_EQ(p.user_id, "ann");
    EXPECT_EQ(p.name, "Ann");
    EXPECT_EQ(p.color, "#e5484d");
    EXPECT_EQ(p.client, "c-ann");
    EXPECT_EQ(p.seen, kNow);
    EXPECT_FALSE(h.dirty);  // presence is not worth a save
  });
  // The same through the presence endpoint.
  served::Answer b = team.post("/api/presence", R"({"presence":)" + presence_json(claimed) + "}", "key-bob");
  ASSERT_EQ(b.status, 200) << b.body;
  const json::Value reply = b.json();
  const json::Array& here = *reply.find("presence")->as_array();
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(*here[1].find("user_id")->as_string(), "bob");
  EXPECT_EQ(*here[1].find("color")->as_string(), "#3e63dd");
}

TEST_F(Sync, OnlyTheFirstEightAgentsAreRead) {
  // Two that do not read, then eight that do: the unreadable ones count, so the last two of
  // the eight are never looked at.
  std::string agents = R"([null,{"name":"no seen"})";
  for (int i = 3; i <= 10; ++i) {
    model::Presence p = presence("agent:k" + std::to_string(i), "f1", "c-ann");
    p.is_agent = true;
    p.name = "A" + std::to_string(i);
    agents += "," + presence_json(p);
  }
  agents += "]";
  served::Answer a = team.post("/api/sync", R"({"agents":)" + agents + "}", "key-ann");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(errors(a), std::vector<std::string>{});
  const std::set<std::string> names = team.with_hub([](hub::Hub& h) {
    std::set<std::string> out;
    for (const model::Presence& p : h.workspace.presence) out.insert(p.name);
    return out;
  });
  EXPECT_EQ(names, (std::set<std::string>{"A3", "A4", "A5", "A6", "A7", "A8"}));
}

TEST_F(Sync, PresenceEndpointRefusals) {
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"presence":null})", 400, "presence is needed"},
      {R"({})", 400, "presence is needed"},
      {R"({"presence":{"user_id":"ann","file_id":"f1"}})", 400, "presence is needed"},  // no "seen"
      {"not json", 400, "presence is needed"},
      {R"({"presence":)" + presence_json(presence("ann", "nope", "c")) + "}", 403, "No such file"},
      {R"({"presence":)" + presence_json(presence("ann", "f4", "c")) + "}", 403, "You can't see this file"},
  };
  for (const Case& c : cases) {
    served::Answer a = team.post("/api/presence", c.body, "key-ann");
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.error(), c.error) << c.body;
  }
  // On sync the same record is dropped without a word.
  served::Answer s = team.post("/api/sync", R"({"presence":)" + presence_json(presence("ann", "nope", "c")) + "}", "key-ann");
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(errors(s), std::vector<std::string>{});
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.presence.empty(); }));
}

TEST_F(Sync, StalePresenceIsPruned) {
  ASSERT_EQ(team.post("/api/presence", R"({"presence":)" + presence_json(presence("ann", "f1", "c1")) + "}", "key-ann").status, 200);
  util::advance_clock_ms(19'000);
  served::Answer fresh = team.post("/api/presence", R"({"presence":)" + presence_json(presence("bob", "f1", "c2")) + "}", "key-bob");
  EXPECT_EQ(fresh.json().find("presence")->as_array()->size(), 2u);
  util::advance_clock_ms(2'000);  // ann's entry is 21 s old, bob's 2 s
  served::Answer later = team.post("/api/presence", R"({"presence":)" + presence_json(presence("bob", "f1", "c2")) + "}", "key-bob");
  const json::Value reply = later.json();
  const json::Array& here = *reply.find("presence")->as_array();
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(*here[0].find("user_id")->as_string(), "bob");
  // And from the sync answer, with nothing posted in between.
  util::advance_clock_ms(21'000);
  served::Answer sync = team.post("/api/sync", "{}", "key-bob");
  EXPECT_EQ(sync.json().find("view")->find("presence")->as_array()->size(), 0u);
}

TEST_F(Sync, SignInAndBody) {
  EXPECT_EQ(team.post("/api/sync", "{}").error(), "Sign in first");
  EXPECT_EQ(team.post("/api/sync", "{}", "nobody's").status, 401);
  EXPECT_EQ(team.post("/api/presence", "{}").status, 401);

  // Broken JSON is refused, saying what did not read; an empty body asks only for the view.
  served::Answer broken = team.post("/api/sync", R"({"ops":[)", "key-ann");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.error(), "The changes did not read: EOF while parsing a list at line 1 column 8");
  EXPECT_EQ(team.post("/api/sync", "", "key-ann").status, 200);

  // A body cut at the limit is refused as a whole, not taken for an empty one.
  std::string big = R"({"ops":[)" + op_json(new_board("N9")) + R"(],"pad":")" + std::string(9 * 1024 * 1024, 'x') + "\"}";
  served::Answer cut = team.post("/api/sync", big, "key-ann");
  EXPECT_EQ(cut.status, 413);
  EXPECT_FALSE(cut.error().empty());
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("N9") == nullptr; }));
  EXPECT_EQ(team.post("/api/sync", big).status, 401);
}

// A body that reaches the server whole with its headers goes to the route before its sender is
// known: someone not signed in is still refused, in the hold that would apply the first
// operations, for a short body and for one applied over several holds. Nothing of it lands, and
// its batch id is not taken, so the member who sends it next is not answered as a repeat.
TEST_F(Sync, AStrangersChangesAreNeverApplied) {
  for (const size_t count : {size_t{1}, size_t{600}}) {
    std::string ops;
    const std::string prefix = "NS" + std::to_string(count) + "-";
    for (size_t i = 0; i < count; ++i) ops += (i > 0 ? "," : "") + op_json(new_board(prefix + std::to_string(i)));
    const std::string body = R"({"batch":"b-stranger-)" + std::to_string(count) + R"(","ops":[)" + ops + "]}";
    for (const std::string token : {"", "nobody's"}) {
      SCOPED_TRACE(std::to_string(count) + " operations, token \"" + token + "\"");
      served::Answer a = team.post("/api/sync", body, token);
      EXPECT_EQ(a.status, 401);
      EXPECT_EQ(a.error(), "Sign in first");
      EXPECT_TRUE(team.with_hub([&](hub::Hub& h) { return h.workspace.file("f1")->node(prefix + "0") == nullptr; }));
    }
    served::Answer member = team.post("/api/sync", body, "key-ann");
    ASSERT_EQ(member.status, 200);
    EXPECT_EQ(errors(member), std::vector<std::string>{});
    EXPECT_TRUE(team.with_hub([&](hub::Hub& h) {
      return h.workspace.file("f1")->node(prefix + std::to_string(count - 1)) != nullptr;
    }));
  }
}

// A reply names at most 100 refused operations, then says how many more there were; the
// operations after them are still applied.
TEST_F(Sync, ErrorTextsStopAfterAHundred) {
  const std::string bad = R"({"op":"paint_it_black"})";
  const std::string reason = "bad operation: " + ops::read_op_value(json::parse(bad).value()).error();
  const std::string seven = "bad operation: " + ops::read_op_value(json::parse("7").value()).error();
  struct Case {
    size_t refused;
    std::string last;  // the last entry of "errors"
  };
  const Case cases[] = {{100, seven}, {101, "1 more operation was not applied"}, {250, "150 more operations were not applied"}};
  int board = 0;
  for (const Case& c : cases) {
    const std::string id = "NB" + std::to_string(++board);
    std::string body = R"({"ops":[)";
    for (size_t i = 0; i < c.refused; ++i) body += (i % 2 ? "7," : bad + ",");
    body += op_json(new_board(id)) + "]}";
    served::Answer a = team.post("/api/sync", body, "key-ann");
    ASSERT_EQ(a.status, 200) << c.refused;
    const std::vector<std::string> e = errors(a);
    ASSERT_EQ(e.size(), std::min<size_t>(c.refused, 101)) << c.refused;
    EXPECT_EQ(e.front(), reason);
    EXPECT_EQ(e.back(), c.last);
    EXPECT_TRUE(team.with_hub([&](hub::Hub& h) { return h.workspace.file("f1")->node(id) != nullptr; })) << c.refused;
  }
}

// A long request is applied in several holds of the hub; its operations still land in the order
// sent, and its refusals are reported in that order.
TEST_F(Sync, ALongRequestKeepsItsOrder) {
  const std::string bad = R"({"op":"paint_it_black"})";
  const std::string reason = "bad operation: " + ops::read_op_value(json::parse(bad).value()).error();
  std::string body = R"({"ops":[)";
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    if (i % 300 == 0) {
      body += bad + ",";
      expected.push_back(reason);
    }
    model::Node n = webfix::board("NL", "P1", 40, 30, "Long");
    n.x = static_cast<float>(i);
    body += op_json(ops::UpsertNodes{"f1", {n}}) + (i + 1 < 1000 ? "," : "");
  }
  body += "]}";
  served::Answer a = team.post("/api/sync", body, "key-ann");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(errors(a), expected);
  EXPECT_EQ(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("NL")->x; }), 999.0f);
}

// Operations are taken one at a time, but only from a body that is valid JSON as a whole: a
// body that does not read anywhere (a broken end, a lone surrogate, a number beyond any float)
// is refused with what did not read, and nothing of it is applied, not even the operations
// before that place. A repeated key counts with its last value.
TEST_F(Sync, OnlyAWholeBodyCarriesOperations) {
  struct Case {
    std::string body;
    int status;
    bool applied;
    std::string error;  // the refusal's text, after "The changes did not read: "
  };
  const std::string op = op_json(new_board("NX"));
  const Case cases[] = {
      {R"({"ops":[)" + op + R"(],"presence":)", 400, false, "EOF while parsing a value"},
      {R"({"ops":[)" + op + R"(]} trailing)", 400, false, "trailing characters"},
      {R"({"ops":[)" + op + R"(,{"op":"rename_file","id":"f1","name":"\ud800"}]})", 400, false,
       "lone leading surrogate in hex escape"},
      {R"({"ops":[)" + op + R"(,{"op":"pin_comment","file_id":"f1","comment_id":"c1","x":1e400,"y":0}]})", 400,
       false, "number out of range"},
      {R"({"ops":[)" + op + R"(],"ops":[]})", 200, false, ""},
      {R"({"ops":[],"ops":[)" + op + "]}", 200, true, ""},
  };
  for (const Case& c : cases) {
    served::Answer a = team.post("/api/sync", c.body, "key-ann");
    ASSERT_EQ(a.status, c.status) << c.body;
    if (c.status == 200) EXPECT_EQ(errors(a), std::vector<std::string>{}) << c.body;
    else EXPECT_EQ(a.error().rfind("The changes did not read: " + c.error + " at line 1 column ", 0), 0u) << a.error();
    EXPECT_EQ(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("NX") != nullptr; }), c.applied) << c.body;
  }
}

// A batch sent again under its id (its answer was lost) is answered as the first time, with the
// view as it is now, and nothing of it is applied again; the id is each person's own. A body
// without one works as before, and an id that is no text of 1 to 64 characters is refused.
TEST_F(Sync, ABatchSentAgainIsAppliedOnce) {
  const std::string link = op_json(ops::CreateLink{"f1", {"tok-b", "Once", true, 1, false}});
  const std::string refused = op_json(ops::RenameFile{"f4", "Not mine"});
  const std::string body = R"({"batch":"b-1","ops":[)" + link + "," + refused + "]}";
  auto links = [&] {
    return team.with_hub([](hub::Hub& h) {
      size_t n = 0;
      for (const model::ShareLink& l : h.workspace.file("f1")->links) n += l.token == "tok-b";
      return n;
    });
  };
  served::Answer first = team.post("/api/sync", body, "key-ann");
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(errors(first).size(), 1u);
  const uint64_t version = team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->version; });
  // Meanwhile someone renames the file: the repeat shows it.
  ASSERT_EQ(team.post("/api/sync", R"({"ops":[)" + op_json(ops::RenameFile{"f1", "Later"}) + "]}", "key-bob").status, 200);
  for (int i = 0; i < 2; ++i) {
    served::Answer again = team.post("/api/sync", body, "key-ann");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(errors(again), errors(first));
    EXPECT_EQ(links(), 1u);
    EXPECT_NE(again.body.find(R"("name":"Later")"), std::string::npos);
  }
  EXPECT_EQ(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->version; }), version + 1);
  // Another person's batch of the same id is theirs: applied, and refused as a second link.
  served::Answer bob = team.post("/api/sync", body, "key-bob");
  ASSERT_EQ(bob.status, 200);
  EXPECT_NE(errors(bob).at(0).find("That link is already here"), std::string::npos);
  EXPECT_EQ(links(), 1u);

  const std::string long_id(65, 'x');
  for (const std::string& id : {std::string(R"(7)"), std::string(R"("")"), "\"" + long_id + "\""}) {
    served::Answer bad = team.post("/api/sync", R"({"batch":)" + id + R"(,"ops":[)" + link + "]}", "key-ann");
    EXPECT_EQ(bad.status, 400) << id;
    EXPECT_EQ(bad.error(), "A batch id is a text of 1 to 64 characters") << id;
  }
  // 64 characters, some of them beyond ASCII, are an id.
  std::string id64;
  for (int i = 0; i < 64; ++i) id64 += i % 2 ? "é" : "x";
  EXPECT_EQ(team.post("/api/sync", R"({"batch":")" + id64 + R"(","ops":[]})", "key-ann").status, 200);
}

// A body that reads as JSON but is no sync request (no object, "ops" that is no list, keys of
// which none is one a sync body has) is refused with what is wrong, and nothing of it is applied
// or remembered. Null stands for absent, and an empty object asks only for the view.
TEST_F(Sync, BodiesOfTheWrongShapeAreRefused) {
  const std::string op = op_json(new_board("NS"));
  struct Case {
    std::string body;
    int status;
    std::string named;  // a part of the refusal's text
  };
  const Case cases[] = {
      {"[" + op + "]", 400, "a list"},
      {"[]", 400, "a list"},
      {R"("ops")", 400, "a text"},
      {"7", 400, "a number"},
      {R"({"batch":"shape-1","ops":)" + op + "}", 400, "\"ops\" is an object"},
      {R"({"ops":"all of them"})", 400, "\"ops\" is a text"},
      {R"({"batch":"shape-1","Ops":[)" + op + "]}", 400, "\"Ops\""},
      {R"({"Ops":[)" + op + "]}", 400, "\"Ops\""},
      {R"({"changes":[)" + op + "]}", 400, "\"changes\""},
      {R"({"ops":null})", 200, ""},
      {R"({"ops":[],"presence":null,"agents":null,"batch":null})", 200, ""},
      {"{}", 200, ""},
      {"", 200, ""},
  };
  for (const Case& c : cases) {
    served::Answer a = team.post("/api/sync", c.body, "key-ann");
    EXPECT_EQ(a.status, c.status) << c.body;
    if (c.status == 400) {
      EXPECT_EQ(a.error().rfind("The changes did not read: ", 0), 0u) << a.error();
      EXPECT_NE(a.error().find(c.named), std::string::npos) << a.error();
    }
    EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("NS") == nullptr && h.batches.empty(); }))
        << c.body;
  }
  // The id of a refused body was not taken: sent right, the batch applies.
  served::Answer right = team.post("/api/sync", R"({"batch":"shape-1","ops":[)" + op + "]}", "key-ann");
  ASSERT_EQ(right.status, 200);
  EXPECT_EQ(errors(right), std::vector<std::string>{});
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("NS") != nullptr; }));
}

// A batch id is kept with a digest of the operations it came with: the id sent again with other
// operations is refused 409 and nothing of them is applied; with the same operations (whatever
// the presence beside them) the first answer comes again. A null id is no id.
TEST_F(Sync, ABatchIdSentAgainWithOtherChangesIsRefused) {
  const std::string first_ops = "[" + op_json(new_board("NA")) + "," + op_json(ops::RenameFile{"f4", "Not mine"}) + "]";
  const std::string other_ops = "[" + op_json(new_board("NO")) + "]";
  served::Answer first = team.post("/api/sync", R"({"batch":"b-9","ops":)" + first_ops + "}", "key-ann");
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(errors(first).size(), 1u);
  served::Answer other = team.post("/api/sync", R"({"batch":"b-9","ops":)" + other_ops + "}", "key-ann");
  EXPECT_EQ(other.status, 409);
  EXPECT_FALSE(other.error().empty());
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->node("NO") == nullptr; }));
  for (const std::string& here : {std::string("null"), presence_json(presence("ann", "f1", "c1"))}) {
    served::Answer again =
        team.post("/api/sync", R"({"batch":"b-9","presence":)" + here + R"(,"ops":)" + first_ops + "}", "key-ann");
    ASSERT_EQ(again.status, 200) << again.body.substr(0, 200);
    EXPECT_EQ(errors(again), errors(first));
  }
  // Without operations the id came with some: other content too.
  EXPECT_EQ(team.post("/api/sync", R"({"batch":"b-9"})", "key-ann").status, 409);

  // "batch": null is a body without an id: applied each time it comes.
  for (const char* id : {"NN1", "NN2"}) {
    served::Answer a = team.post("/api/sync", R"({"batch":null,"ops":[)" + op_json(new_board(id)) + "]}", "key-ann");
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
    EXPECT_EQ(errors(a), std::vector<std::string>{});
    EXPECT_TRUE(team.with_hub([&](hub::Hub& h) { return h.workspace.file("f1")->node(id) != nullptr; }));
  }
}

// A refusal quotes a value sent at most in a short prefix, and a batch is remembered with a
// count of its refusals and only the first few texts: sent again, it is answered with those
// and the count of the rest.
TEST_F(Sync, RefusalsAndRememberedBatchesStaySmall) {
  const std::string huge(1 << 20, 'x');
  std::string body = R"({"batch":"big-1","ops":[)";
  const int refused = 30;
  for (int i = 0; i < refused; ++i)
    body += std::string(i ? "," : "") + R"({"op":"upsert_nodes","file_id":"f1","nodes":")" + (i < 3 ? huge : "x") + "\"}";
  body += "]}";
  served::Answer first = team.post("/api/sync", body, "key-ann");
  ASSERT_EQ(first.status, 200);
  const std::vector<std::string> e = errors(first);
  ASSERT_EQ(e.size(), static_cast<size_t>(refused));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_LT(util::utf8_count(e[i]), 400u) << e[i].substr(0, 400);
    EXPECT_NE(e[i].find(std::string(200, 'x') + "…\""), std::string::npos) << e[i].substr(0, 400);
  }
  EXPECT_EQ(e[3].find("…"), std::string::npos) << e[3];
  const size_t kept = team.with_hub([](hub::Hub& h) { return hub::find_batch(h.batches, "ann", "big-1")->errors.size(); });
  EXPECT_LT(kept, 20u);
  served::Answer again = team.post("/api/sync", body, "key-ann");
  ASSERT_EQ(again.status, 200);
  std::vector<std::string> expected(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(kept));
  expected.push_back(std::to_string(refused - static_cast<int>(kept)) + " more operations were not applied");
  EXPECT_EQ(errors(again), expected);
}

// A field of this process's /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// A viewer's body of 8 MiB of zeros costs the server about its own size, not a tree of four
// million values and an error text for each.
TEST_F(Sync, MillionsOfBadOperationsCostBoundedMemory) {
  ASSERT_EQ(team.post("/api/sync", "{}", "key-vic").status, 200);
  std::string body = R"({"ops":[0)";
  while (body.size() + 4 <= hub::kMaxBody) body += ",0";
  body += "]}";
  ASSERT_LE(body.size(), hub::kMaxBody);
  const size_t zeros = (body.size() - 9) / 2;
  // The peak is measured from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = status_bytes("VmRSS");
  served::Answer a = team.post("/api/sync", body, "key-vic");
  const size_t peak = std::max(status_bytes("VmHWM"), status_bytes("VmRSS"));
  ASSERT_EQ(a.status, 200);
  const std::vector<std::string> e = errors(a);
  ASSERT_EQ(e.size(), 101u);
  EXPECT_EQ(e[0], "bad operation: " + ops::read_op_value(json::parse("0").value()).error());
  EXPECT_EQ(e[100], std::to_string(zeros - 100) + " more operations were not applied");
  EXPECT_LT(peak - std::min(peak, before), size_t{64} << 20) << "grew from " << before << " to " << peak << " bytes";
}

TEST(DesktopSync, RefusedBeforeTheToken) {
  Served desktop(hub::Hub(webfix::workspace(), std::string(), 0, ""));
  for (const std::string token : {"", "key-ann", "nobody's"}) {
    served::Answer s = desktop.post("/api/sync", "{}", token);
    EXPECT_EQ(s.status, 404);
    EXPECT_EQ(s.error(), "Only the team server syncs");
    served::Answer p = desktop.post("/api/presence", R"({"presence":null})", token);
    EXPECT_EQ(p.status, 404);
    EXPECT_EQ(p.error(), "Only the team server shares presence");
  }
}

// A sync body announced beyond the limit by someone signed in is answered 413 from the headers,
// before any of it is sent; a desktop hub, which takes no sync or presence, answers 404 from the
// headers whatever the body's size and whoever sends it.
TEST(SyncDoors, AnnouncedBodiesAreAnsweredFromTheHeaders) {
  Served team(hub::Hub(webfix::workspace(), std::nullopt, 0, "https://canvas.test"));
  Served desktop(hub::Hub(webfix::workspace(), std::string(), 0, ""));
  struct Case {
    Served* hub;
    const char* path;
    std::string token;
    size_t announced;
    int status;
    std::string error;
  };
  const size_t nine = 9 * 1024 * 1024, seven = 7 * 1024 * 1024;
  const Case cases[] = {
      {&team, "/api/sync", "key-ann", nine, 413, "Request body too large"},
      {&team, "/api/sync", "", nine, 401, "Sign in first"},
      {&desktop, "/api/sync", "key-ann", seven, 404, "Only the team server syncs"},
      {&desktop, "/api/sync", "", nine, 404, "Only the team server syncs"},
      {&desktop, "/api/presence", "", 1000, 404, "Only the team server shares presence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.announced) + " " + c.token);
    raw_http::Headers headers = {{"Content-Type", "application/json"}};
    if (!c.token.empty()) headers.emplace_back("Authorization", "Bearer " + c.token);
    raw_http::Connection conn(c.hub->server->port(), std::chrono::seconds(10));
    ASSERT_TRUE(conn.send(raw_http::request_head("POST", c.path, headers, c.announced)));
    auto r = conn.receive();
    ASSERT_TRUE(r) << "no answer before the body";
    EXPECT_EQ(r->status, c.status);
    const served::Answer answer{r->status, r->body, "", {}};
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace

namespace {

// The answer as printing the whole of it at once gives it: what the kept texts must match.
std::string whole_answer(hub::Hub& h, const std::string& me) {
  json::Value out;
  out["errors"] = json::Array{};
  out["me"] = me;
  out["view"] = model::write_workspace_value(h.workspace.view_for(me));
  return json::print(out);
}

model::Activity agent_entry(std::string id) {
  model::Activity a;
  a.id = std::move(id);
  a.file_id = "f1";
  a.kind = "edit";
  a.text = "Tidied the header";
  a.agent = "Claude";
  return a;
}

// The view is kept printed between answers: after every kind of change, the next answer is
// byte for byte the whole workspace printed anew, for each person, in text and in gzip.
TEST_F(Sync, KeptFilesFollowEveryChange) {
  struct Step {
    const char* name;
    std::string who;  // the actor of the change
    ops::Op op;
  };
  model::Node moved = webfix::board("A", "P1", 300, 50, "Desk");
  const Step steps[] = {
      {"nothing changed", "", ops::RenameTeam{"t1", "Studio"}},
      {"a node", "ann", ops::UpsertNodes{"f1", {moved}}},
      {"a file's name", "bob", ops::RenameFile{"f1", "Site v3"}},
      // An activity entry names no file at the top, yet notes its editor on f1.
      {"an editor noted by an activity entry", "ann", ops::LogActivity{agent_entry("act1")}},
      {"sharing", "bob", ops::ShareFile{"f4", {"ann"}}},
      {"a team's name", "bob", ops::RenameTeam{"t1", "Studio 2"}},
      {"a deleted file", "bob", ops::DeleteFile{"f2"}},
  };
  for (const Step& step : steps) {
    if (!step.who.empty()) {
      const bool applied = team.with_hub([&](hub::Hub& h) {
        return static_cast<bool>(h.submit(model::Actor::member(step.who), step.op));
      });
      ASSERT_TRUE(applied) << step.name;
    }
    for (const std::string person : {"ann", "bob", "vic"}) {
      // Twice: the second answer comes from what the first one kept.
      for (int round = 0; round < 2; ++round) {
        served::Answer a = team.post("/api/sync", "{}", "key-" + person);
        ASSERT_EQ(a.status, 200) << step.name;
        const std::string expected = team.with_hub([&](hub::Hub& h) { return whole_answer(h, person); });
        EXPECT_EQ(a.body, expected) << step.name << ", " << person << ", round " << round;
      }
      net::HttpRequest request;  // takes gzip, and undoes it
      request.method = "POST";
      request.url = "http://127.0.0.1:" + std::to_string(team.server->port()) + "/api/sync";
      request.bearer = "key-" + person;
      request.body = "{}";
      auto zipped = net::http_send(request);
      ASSERT_TRUE(zipped) << zipped.error();
      EXPECT_EQ(zipped->body, team.with_hub([&](hub::Hub& h) { return whole_answer(h, person); }))
          << step.name << ", " << person << ", gzip";
      if (zipped->body.size() >= hub::kMinCompressed) {
        EXPECT_EQ(zipped->header("Content-Encoding"), "gzip");
      }

      // The file's page data is kept the same way, by what the person may do with it.
      served::Answer page = team.get("/api/files/f1", "key-" + person);
      ASSERT_EQ(page.status, 200) << step.name;
      EXPECT_EQ(page.body, team.with_hub([&](hub::Hub& h) {
        return json::print(web::file_data(h.workspace, person, *h.workspace.file("f1")));
      })) << step.name << ", " << person << ", page data";
    }
  }
  EXPECT_FALSE(team.with_hub([](hub::Hub& h) { return h.workspace.file("f1")->editors.empty(); }));
}

}  // namespace
