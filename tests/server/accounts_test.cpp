#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "process.h"
#include "support/raw_http.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "owner's first password";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Accounts : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-accounts-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    data = dir / "ws.json";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs `tarvo-server add-owner` with the password on standard input; its exit status and
  // everything it printed.
  std::pair<int, std::string> add_owner(const std::string& email, const std::string& password,
                                        const std::string& name = "Olga Owner") {
    proc::Process p({"add-owner", "--data", data.string(), "--team", "Studio", "--name", name, "--email", email},
                    {password + "\n", true, std::nullopt, {}});
    std::string out;
    while (std::optional<std::string> l = p.line()) out += *l + "\n";
    return {p.wait().value_or(-1), out};
  }

  fs::path dir;
  fs::path data;
};

struct Answer {
  int status = 0;
  json::Value body;
};

// `from`: the local address the connection comes from (any 127.x.y.z), so that a test can play
// a proxy and its clients.
Answer send(uint16_t port, const std::string& method, const std::string& path, const std::string& body = "",
            const std::string& token = "", const std::string& forwarded = "", const char* from = nullptr) {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  if (!forwarded.empty()) headers.push_back({"X-Forwarded-For", forwarded});
  raw_http::Connection connection(port, std::chrono::seconds(30), from);
  std::optional<raw_http::Response> r = connection.exchange(
      raw_http::request_text(method, path, headers, method == "POST" ? std::optional<std::string_view>(body) : std::nullopt));
  if (!r) return {};
  Answer a;
  a.status = r->status;
  if (auto v = json::parse(r->body)) a.body = std::move(v).value();
  return a;
}

std::string text(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->as_string() ? *f->as_string() : "";
}

std::string login_body(const std::string& email, const std::string& password, const std::string& label = "") {
  json::Value v;
  v["email"] = email;
  v["password"] = password;
  v["kind"] = "web";
  v["label"] = label;
  return json::print(v);
}

TEST_F(Accounts, AddOwnerMakesAPersonWithAPasswordAndATheirTeam) {
  auto [status, out] = add_owner("  Olga@Example.com ", kPassword);
  ASSERT_EQ(status, 0) << out;
  auto ws = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(ws) << ws.error();
  ASSERT_EQ(ws->users.size(), 1u);
  EXPECT_EQ(ws->users[0].email, "olga@example.com");
  EXPECT_EQ(ws->users[0].name, "Olga Owner");
  ASSERT_EQ(ws->teams.size(), 1u);
  EXPECT_EQ(ws->teams[0].name, "Studio");
  EXPECT_EQ(ws->role(ws->users[0].id, ws->teams[0].id), model::Role::Owner);
  EXPECT_EQ(ws->auth.passwords.at(ws->users[0].id).rfind("$argon2id$v=19$", 0), 0u);
  EXPECT_EQ(out.find(kPassword), std::string::npos);

  // Each refusal leaves the file exactly as it was.
  const std::string before = slurp(data);
  struct Case {
    std::string name;
    std::string email;
    std::string password;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"address taken", "OLGA@example.com", kPassword, "olga@example.com already has an account"},
      {"password too short", "second@example.com", "short", "The password needs at least 10 characters"},
      {"not an address", "second.example.com", kPassword, "Enter a valid email address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [st, text] = add_owner(c.email, c.password);
    EXPECT_EQ(st, 1);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(slurp(data), before);
  }
  proc::Process on_command_line({"add-owner", "--data", data.string(), "--password", "x"});
  EXPECT_EQ(on_command_line.wait(), 2);

  // A running server holds the file.
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  ASSERT_GT(server.port(), 0);
  auto [st, text] = add_owner("second@example.com", kPassword);
  EXPECT_EQ(st, 1);
  EXPECT_NE(text.find("is in use by a running server"), std::string::npos) << text;
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  proc::Process again({"--data", data.string(), "--listen", "127.0.0.1:0"});
  ASSERT_GT(again.port(), 0);
  // A second server on the same file is refused as well.
  proc::Process second({"--data", data.string(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(second.wait(), 1);
}

TEST_F(Accounts, SignInSessionsPasswordAndSignOutOverHttp) {
  ASSERT_EQ(add_owner("olga@example.com", kPassword).first, 0);
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const uint16_t c = static_cast<uint16_t>(server.port());

  Answer first = send(c, "POST", "/api/login", login_body("Olga@Example.com", kPassword, "Firefox"));
  ASSERT_EQ(first.status, 200) << json::print(first.body);
  const std::string token = text(first.body, "token");
  EXPECT_EQ(text(*first.body.find("user"), "email"), "olga@example.com");
  Answer second = send(c, "POST", "/api/login", login_body("olga@example.com", kPassword, "Phone"));
  ASSERT_EQ(second.status, 200);

  Answer list = send(c, "GET", "/api/sessions", "", token);
  ASSERT_EQ(list.status, 200);
  const json::Array& sessions = *list.body.find("sessions")->as_array();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(text(sessions[0], "label"), "Firefox");
  EXPECT_TRUE(*sessions[0].find("current")->as_bool());
  const std::string phone = text(sessions[1], "id");
  EXPECT_EQ(send(c, "DELETE", "/api/sessions/" + phone, "", token).status, 200);
  EXPECT_EQ(send(c, "GET", "/api/me", "", text(second.body, "token")).status, 401);

  json::Value change;
  change["old"] = kPassword;
  change["new"] = "owner's second password";
  Answer changed = send(c, "POST", "/api/password", json::print(change), token);
  ASSERT_EQ(changed.status, 200) << json::print(changed.body);
  const std::string renewed = text(changed.body, "token");
  EXPECT_EQ(send(c, "GET", "/api/me", "", token).status, 401);
  EXPECT_EQ(send(c, "GET", "/api/me", "", renewed).status, 200);
  EXPECT_EQ(send(c, "POST", "/api/logout", "", renewed).status, 200);
  EXPECT_EQ(send(c, "GET", "/api/me", "", renewed).status, 401);
  EXPECT_EQ(send(c, "POST", "/api/login", login_body("olga@example.com", "owner's second password")).status, 200);
}

TEST_F(Accounts, WrongPasswordsAreThrottledAndAForgedForwardedForDoesNotHelp) {
  ASSERT_EQ(add_owner("olga@example.com", kPassword).first, 0);
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "behind a trusted proxy" : "reached directly");
    std::vector<std::string> args = {"--data", data.string(), "--listen", "127.0.0.1:0"};
    if (trusted) args.push_back("--trusted-proxy");
    proc::Process server(args);
    const uint16_t c = static_cast<uint16_t>(server.port());
    for (int i = 0; i < 5; ++i) {
      Answer a = send(c, "POST", "/api/login", login_body("olga@example.com", "not the password"), "", "198.51.100.1");
      EXPECT_EQ(a.status, 401);
    }
    Answer sixth = send(c, "POST", "/api/login", login_body("olga@example.com", kPassword), "", "198.51.100.1");
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(text(sixth.body, "error"), "Too many attempts, try again in 15 min");
    // Another address from another claimed network address: only a trusted proxy's header counts.
    Answer forged = send(c, "POST", "/api/login", login_body("nobody@example.com", "not the password"), "", "203.0.113.9");
    EXPECT_EQ(forged.status, trusted ? 401 : 429);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
}

// The proxy's word counts only from the proxy: a client elsewhere that writes its own
// X-Forwarded-For is counted by its connection's address, so a new header value for every
// guess does not get it past the limiter, while the clients the proxy forwards are counted
// apart, each by the address the proxy wrote.
TEST_F(Accounts, ForwardedForCountsOnlyFromTheTrustedProxy) {
  ASSERT_EQ(add_owner("olga@example.com", kPassword).first, 0);
  struct Case {
    std::string name;
    std::string option;
    const char* proxy;   // where the proxy connects from
    const char* client;  // a client that is not the proxy
  };
  const std::vector<Case> cases = {
      {"a proxy named by address", "--trusted-proxy=127.0.0.5", "127.0.0.5", "127.0.0.8"},
      {"a proxy on the same host", "--trusted-proxy", "127.0.0.1", "127.0.0.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0", c.option});
    const uint16_t port = static_cast<uint16_t>(server.port());
    // Each guess from the client claims another address.
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
      statuses.push_back(send(port, "POST", "/api/login", login_body("nobody" + std::to_string(i) + "@example.com", "not the password"),
                              "", "198.51.100." + std::to_string(i + 1), c.client)
                             .status);
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429}));
    // The proxy's clients are counted by what it wrote: one that failed five times is locked out,
    // the next is not, and neither is the proxy itself for its own requests.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(send(port, "POST", "/api/login", login_body("someone@example.com", "not the password"), "", "203.0.113.7",
                     c.proxy)
                    .status,
                401);
    EXPECT_EQ(send(port, "POST", "/api/login", login_body("other@example.com", "not the password"), "", "203.0.113.7",
                   c.proxy)
                  .status,
              429);
    EXPECT_EQ(send(port, "POST", "/api/login", login_body("olga@example.com", kPassword), "", "203.0.113.8", c.proxy).status,
              200);
    EXPECT_EQ(send(port, "POST", "/api/login", login_body("olga@example.com", kPassword), "", "", c.proxy).status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  // A proxy is named by its address: anything else is refused at start, as is no address.
  for (const char* option : {"--trusted-proxy=proxy.example", "--trusted-proxy=127.0.0.5,10.0.0", "--trusted-proxy="}) {
    proc::Process refused({"--data", data.string(), "--listen", "127.0.0.1:0", option});
    EXPECT_EQ(refused.wait(), 2) << option;
  }
}

}  // namespace
