/*
 * Tests how the sync client reads a server's answers when it checks a sign-in, and how it
 * describes its own presence and recognises its own agents. The sign-in tests mostly run against a
 * fake server with a prepared reply, and compare the resulting Person or Refusal. The presence
 * tests need no server: they fill in a hub in memory and pass it straight to the functions. Each
 * test builds its own server or hub, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_server.h"
#include "hub/hub.h"
#include "json/parse.h"
#include "sync/sync.h"

namespace {

using synctest::FakeServer;
using synctest::json_reply;
using sync_client::Person;
using sync_client::Refusal;

// Pasted unescaped into JSON bodies below, so it must hold no quote or backslash. The same
// constant is the expected text.
const std::string kUpdate = "Update the Tarvo Canvas app and sign in with your email and password";

// Only a string under "error" in a JSON object is passed on. The exact text "Sign in first" counts
// as no message, and the match is case-sensitive: "sign in first" comes through unchanged.
TEST(ServerError, Table) {
  struct Case {
    std::string body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"error":"No such file"})", "No such file"},
      {R"({"error":")" + kUpdate + R"("})", kUpdate},
      {R"({"error":"Sign in first"})", std::nullopt},
      {R"({"error":"sign in first"})", "sign in first"},
      {R"({"error":""})", std::nullopt},
      {R"({"error":5})", std::nullopt},
      {R"({"message":"x"})", std::nullopt},
      {R"(["error"])", std::nullopt},
      {"<html>Bad gateway</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_client::server_error(c.body), c.want) << c.body;
}

// The session check against a server that answers with `reply`.
std::variant<Person, Refusal> check_against(hub::Reply reply) {
  // A new server for each call keeps the table rows independent. Being a local, it lives until the
  // check has its result.
  FakeServer server(std::move(reply));
  return sync_client::check(server.url(), "tok");
}

// The flag in a Refusal is whether to retry. Only 401 gives false, and only there does the
// server's own message get through; 403 with the same kind of body is reported by its number. A
// 2xx answer without a usable id is a refusal too, while a missing or non-string name just leaves
// the name empty.
TEST(Check, OutcomeTable) {
  struct Case {
    uint16_t status;
    std::string body;
    std::variant<Person, Refusal> want;
  };
  // The expected message is taken from the parser itself, so these rows keep passing if its
  // wording changes.
  const std::string not_json = "<html>hello</html>";
  const Case cases[] = {
      {200, R"({"id":"U1","name":"Ann Lee","email":"a@x"})", Person{"U1", "Ann Lee"}},
      {200, R"({"id":"U1"})", Person{"U1", ""}},
      {200, R"({"id":"U1","name":7})", Person{"U1", ""}},
      {201, R"({"id":"U2","name":"B"})", Person{"U2", "B"}},
      {200, R"({"id":""})", Refusal{true, "The server did not say who you are"}},
      {200, R"({"id":12})", Refusal{true, "The server did not say who you are"}},
      {200, R"({"name":"Ann"})", Refusal{true, "The server did not say who you are"}},
      {200, R"(["U1"])", Refusal{true, "The server did not say who you are"}},
      {200, not_json, Refusal{true, json::parse(not_json).error()}},
      {200, "", Refusal{true, json::parse("").error()}},
      {401, R"({"error":"Sign in first"})", Refusal{false, "Signed out – sign in again"}},
      {401, R"({"error":")" + kUpdate + R"("})", Refusal{false, kUpdate}},
      {401, R"({"error":""})", Refusal{false, "Signed out – sign in again"}},
      {401, "Unauthorized", Refusal{false, "Signed out – sign in again"}},
      {500, R"({"error":"Internal error"})", Refusal{true, "The server answered 500"}},
      {404, R"({"error":"Not found"})", Refusal{true, "The server answered 404"}},
      {403, R"({"error":"Sign in first"})", Refusal{true, "The server answered 403"}},
      {302, "", Refusal{true, "The server answered 302"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_against(json_reply(c.status, c.body)), c.want) << c.status << " " << c.body;
}

TEST(Check, AsksForMeDirectlyUnderTheTrimmedAddress) {
  FakeServer server(json_reply(200, R"({"id":"U1","name":"Ann"})"));
  // The spaces, the line break and both slashes must go from the address, or the path seen would
  // not be exactly /api/me. The token is trimmed as well, since a line break inside a header value
  // would break the request.
  auto result = sync_client::check("  " + server.url() + "//  \n", "\t tok-123 \n");
  EXPECT_EQ(result, (std::variant<Person, Refusal>(Person{"U1", "Ann"})));
  auto seen = server.seen();
  // Exactly one request means nothing is asked before /api/me. The assertion also guards the
  // indexing below.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].url, "/api/me");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123");
}

TEST(Check, NoConnectionIsRetriedWithTheTransportText) {
  auto result = sync_client::check(synctest::dead_url(), "tok");
  const Refusal* r = std::get_if<Refusal>(&result);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->retry);
  // Leaving out the first letter accepts both "Connect" and "connect".
  EXPECT_NE(r->message.find("onnect"), std::string::npos) << r->message;
}

TEST(Check, SlowAnswerRunsIntoTheLimit) {
  FakeServer server(json_reply(200, R"({"id":"U1"})"));
  // The reply is held back before the check starts, so the 200 ms limit is what ends the wait.
  server.hold();
  auto result = sync_client::check(server.url(), "tok", std::chrono::milliseconds(200));
  // Released ahead of the assertions, because a failing ASSERT leaves the test at once and would
  // skip it.
  server.release();
  const Refusal* r = std::get_if<Refusal>(&result);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->retry);
  EXPECT_NE(r->message.find("timed out"), std::string::npos) << r->message;
}

// Even an address with the wrong scheme gives a refusal marked for retry. The wording is left
// open; it only has to be there.
TEST(Check, AddressThatIsNotHttpIsRefusedWithoutAsking) {
  auto result = sync_client::check("file:///etc", "tok");
  const Refusal* r = std::get_if<Refusal>(&result);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->retry);
  EXPECT_FALSE(r->message.empty());
}

// ---- this process's presence and its agents ----

hub::Hub desktop_hub() {
  hub::Hub h(model::Workspace{}, std::string("U1"), hub::kDesktopPort, "https://team.example");
  // The fourth value is the key that own_agent looks for after "agent:", so the ids in the
  // OwnAgent table must match these two.
  h.mcp_sessions["s1"] = hub::McpSession{"Claude", "U1", std::nullopt, "00112233aabbccdd", std::nullopt, 0};
  h.mcp_sessions["s2"] = hub::McpSession{"Cursor", "U1", std::nullopt, "ffeeddccbbaa9988", std::nullopt, 0};
  return h;
}

// Cursor and selection are set on purpose, to show that they yield no presence while no file is
// open.
TEST(MyPresence, NoneWithoutAnOpenFile) {
  hub::Hub h = desktop_hub();
  h.cursor = model::Cursor{1.5f, 2.0f};
  h.selection = {"N1"};
  EXPECT_EQ(sync_client::my_presence(h, "U1"), std::nullopt);
}

TEST(MyPresence, CarriesTheEditorStateUnderThisClient) {
  hub::Hub h = desktop_hub();
  h.open_file = "F1";
  h.cursor = model::Cursor{10.5f, -3.0f};
  h.selection = {"N1", "N2"};
  // Fields not set here are compared at their defaults, so a stray value in the result fails the
  // test as well.
  model::Presence want;
  want.user_id = "U1";
  want.file_id = "F1";
  want.cursor = model::Cursor{10.5f, -3.0f};
  want.selection = {"N1", "N2"};
  want.client = h.client_id;
  EXPECT_EQ(sync_client::my_presence(h, "U1"), want) << "no page shown: empty page";
  // The second half goes on with the same hub and expectation, changing both in step: a page is
  // now shown and the cursor is gone.
  h.open_page = "P2";
  h.cursor.reset();
  want.page = "P2";
  want.cursor.reset();
  // The lambda changes the user id in a copy, so all other fields must still match.
  EXPECT_EQ(sync_client::my_presence(h, ""), [&] {
    model::Presence p = want;
    p.user_id = "";
    return p;
  }());
}

// A match needs the agent flag, the "agent:" prefix and the key of a current session in the same
// letter case. The refused rows each break one of these.
TEST(OwnAgent, Table) {
  hub::Hub h = desktop_hub();
  auto presence = [](std::string user, bool agent) {
    model::Presence p;
    p.user_id = std::move(user);
    p.is_agent = agent;
    return p;
  };
  EXPECT_TRUE(sync_client::own_agent(h, presence("agent:00112233aabbccdd", true)));
  EXPECT_TRUE(sync_client::own_agent(h, presence("agent:ffeeddccbbaa9988", true)));
  EXPECT_FALSE(sync_client::own_agent(h, presence("agent:00112233aabbccdd", false))) << "agent flag needed";
  EXPECT_FALSE(sync_client::own_agent(h, presence("agent:0011223344556677", true))) << "another process's agent";
  EXPECT_FALSE(sync_client::own_agent(h, presence("00112233aabbccdd", true))) << "the bare key";
  EXPECT_FALSE(sync_client::own_agent(h, presence("agent:00112233AABBCCDD", true)));
  // The first presence accepted above is refused once the sessions are gone, so the answer follows
  // the hub's current sessions.
  h.mcp_sessions.clear();
  EXPECT_FALSE(sync_client::own_agent(h, presence("agent:00112233aabbccdd", true)));
}

}  // namespace
