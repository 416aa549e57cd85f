// Invitations and password resets end to end: tarvo-server sends its mails to a real local
// SMTP server, and the links in them are followed over HTTP.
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

constexpr const char* kOwnerPassword = "owner's first password";
constexpr const char* kNinaPassword = "nina's chosen password";
constexpr const char* kSender = "TARVO Canvas <no-reply@team.test>";

// A file that cannot be opened gives an empty string rather than an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A `status` of 0 means no response came back. `raw` keeps the body as received, for exact
// comparisons and failure messages, even when it is not JSON.
struct Answer {
  int status = 0;
  json::Value body;
  std::string raw;
  std::string text(const char* key) const {
    const json::Value* f = body.find(key);
    return f && f->as_string() ? *f->as_string() : "";
  }
};

// `body` is sent only with POST and ignored for other methods; an empty `token` leaves the
// Authorization header out.
Answer send(uint16_t port, const std::string& method, const std::string& path, const std::string& body = "",
            const std::string& token = "") {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  std::optional<raw_http::Response> r = raw_http::fetch(
      port, method, path, headers, method == "POST" ? std::optional<std::string_view>(body) : std::nullopt);
  if (!r) return {};
  Answer a;
  a.status = r->status;
  a.raw = r->body;
  // A reply that is not JSON is no error here: `body` keeps its default and the text stays in
  // `raw`.
  if (auto v = json::parse(r->body)) a.body = std::move(v).value();
  return a;
}

// Building the request through the JSON printer spares callers any escaping; each value is written
// as a string.
std::string fields(std::initializer_list<std::pair<const char*, std::string>> list) {
  json::Value v = json::Value(json::Object{});
  for (const auto& [k, s] : list) v[k] = s;
  return json::print(v);
}

// The local SMTP server: one JSON line per mail it received.
class SmtpSink {
 public:
  // Blocks until the script prints its first line, so a constructed sink already knows its port:
  // "port 2525" gives 2525 once the five leading characters are cut.
  SmtpSink() : process_({std::string(TARVO_SOURCE_DIR) + "/tests/server/smtp_sink.py"}, sink_io()) {
    std::optional<std::string> first = process_.line();
    if (!first || first->rfind("port ", 0) != 0) throw std::runtime_error("the SMTP server did not start");
    port_ = std::stoi(first->substr(5));
  }
  int port() const { return port_; }
  // Mails come in the order the script printed them, so a test must take each one in turn; one
  // left unread would be returned in place of the next. Waiting too long, the script ending and a
  // line that is not JSON all give none.
  std::optional<json::Value> next_mail() {
    std::optional<std::string> l = process_.line();
    if (!l) return std::nullopt;
    auto v = json::parse(*l);
    if (!v) return std::nullopt;
    return std::move(v).value();
  }
  // Waiting after the kill reaps the child, so the script is gone when this returns and the
  // destructor does not signal it again.
  void stop() {
    process_.signal(SIGKILL);
    process_.wait();
  }

 private:
  static proc::Io sink_io() {
    // Standard error stays unmerged, so Python's own messages cannot land among the JSON lines.
    proc::Io io;
    io.program = "/usr/bin/python3";
    return io;
  }
  proc::Process process_;
  int port_ = 0;
};

// A missing or non-string field reads as "", so a comparison fails instead of dereferencing null.
std::string field(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->as_string() ? *f->as_string() : "";
}

// The link in a mail's text.
std::string link_in(const std::string& body, const std::string& base) {
  const size_t at = body.find(base);
  if (at == std::string::npos) return "";
  // The link runs to the next space or newline, or to the end of the text if neither follows.
  size_t end = at;
  while (end < body.size() && body[end] != '\n' && body[end] != ' ') ++end;
  return body.substr(at, end - at);
}

// Each test gets its own directory holding a workspace with one team and its owner. Starting the
// server is left to the test, since the SMTP port must be known first.
class Mail : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-mail-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    data = dir / "ws.json";
    // The password goes in on standard input, ended by a newline, and not among the arguments.
    proc::Process add({"add-owner", "--data", data.string(), "--team", "Dizaina studija", "--name", "Olga Ozola",
                       "--email", "olga@example.com"},
                      {std::string(kOwnerPassword) + "\n", true, std::nullopt, {}});
    // The program must have finished before its data file is read for the team's id, which the
    // invitation requests need.
    ASSERT_EQ(add.wait(), 0);
    auto ws = model::read_workspace_text(slurp(data));
    ASSERT_TRUE(ws) << ws.error();
    team_id = ws->teams.at(0).id;
  }
  // The test's local server object is destroyed when the test body returns, so the process is gone
  // before its directory is removed.
  void TearDown() override { fs::remove_all(dir); }

  // Sets `port`, which the requests use, so call it before any of them. The caller must keep the
  // returned pointer: destroying it kills the server.
  std::unique_ptr<proc::Process> server(int smtp_port) {
    proc::Io io;
    io.env = {"SMTP_HOST=127.0.0.1", "SMTP_PORT=" + std::to_string(smtp_port), "SMTP_SECURITY=none",
              std::string("MAIL_FROM=") + kSender};
    // Port 0 lets the system pick a free one, read back from the server's first line. The public
    // URL ends in a slash, yet the links are expected to have just one before "invite" or "reset".
    auto p = std::make_unique<proc::Process>(
        std::vector<std::string>{"--data", data.string(), "--listen", "127.0.0.1:0", "--public-url", "https://team.test/"},
        io);
    port = static_cast<uint16_t>(p->port());
    return p;
  }

  // A failed sign-in is recorded without stopping the test; the token is then typically empty and
  // later requests go out unauthenticated.
  std::string sign_in(const std::string& email, const std::string& password) {
    Answer a = send(port, "POST", "/api/login", fields({{"email", email}, {"password", password}}));
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.text("token");
  }

  fs::path dir;
  fs::path data;
  std::string team_id;
  uint16_t port = 0;
};

TEST_F(Mail, AnInvitationAndAResetTravelOverSmtp) {
  // Declared before the server, which needs its port, and so also destroyed after it.
  SmtpSink sink;
  auto running = server(sink.port());
  const std::string owner = sign_in("olga@example.com", kOwnerPassword);

  // The leading space and capitals are deliberate: the mail must go to the trimmed, lower-case
  // address.
  Answer invited = send(port, "POST", "/api/invites",
                        fields({{"email", " Nina@Example.com"}, {"team_id", team_id}, {"role", "Editor"}}), owner);
  ASSERT_EQ(invited.status, 200) << invited.raw;
  std::optional<json::Value> mail = sink.next_mail();
  ASSERT_TRUE(mail);
  EXPECT_EQ(field(*mail, "mail_from"), "no-reply@team.test");
  EXPECT_EQ(json::print(*mail->find("rcpt_tos")), R"(["nina@example.com"])");
  EXPECT_EQ(field(*mail, "from"), kSender);
  EXPECT_EQ(field(*mail, "to"), "nina@example.com");
  EXPECT_EQ(field(*mail, "subject"), "Ielūgums uz Tarvo Canvas komandu Dizaina studija");
  EXPECT_EQ(field(*mail, "content_type"), "text/plain");
  EXPECT_EQ(field(*mail, "charset"), "utf-8");
  EXPECT_TRUE(*mail->find("has_date")->as_bool());
  EXPECT_TRUE(*mail->find("has_message_id")->as_bool());
  const std::string invite_link = link_in(field(*mail, "body"), "https://team.test/invite/");
  // The prefix is 25 characters and the token 64, so the whole link must be 89.
  ASSERT_EQ(invite_link.size(), std::string("https://team.test/invite/").size() + 64);
  EXPECT_EQ(field(*mail, "body"), "Sveiki!\n\nOlga Ozola tevi uzaicina uz Tarvo Canvas komandu Dizaina studija.\n\n"
                                  "Izveido paroli: " + invite_link + "\n\nSaite derīga 7 dienas.\n\nTARVO Canvas\n");

  // The invitee opens the link's page and accepts with a name and a password.
  const std::string invite_token = invite_link.substr(invite_link.rfind('/') + 1);
  std::optional<raw_http::Response> page = raw_http::fetch(static_cast<uint16_t>(port), "GET", "/invite/" + invite_token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Create account and join"), std::string::npos);
  Answer joined = send(port, "POST", "/api/invite/accept",
                       fields({{"token", invite_token}, {"name", "Nina"}, {"password", kNinaPassword}}));
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(send(port, "GET", "/api/me", "", joined.text("token")).status, 200);
  // This session is kept open to check later that the reset ends it.
  const std::string nina = sign_in("nina@example.com", kNinaPassword);

  // A forgotten password: the mail's link sets a new one, and a notice follows.
  Answer asked = send(port, "POST", "/api/forgot", fields({{"email", "NINA@example.com"}}));
  EXPECT_EQ(asked.raw, R"({"ok":true})");
  mail = sink.next_mail();
  ASSERT_TRUE(mail);
  EXPECT_EQ(field(*mail, "to"), "nina@example.com");
  EXPECT_EQ(field(*mail, "subject"), "Tarvo Canvas paroles atiestatīšana");
  const std::string reset_link = link_in(field(*mail, "body"), "https://team.test/reset/");
  // With no link found, rfind gives npos, adding 1 wraps to 0 and the token is "", which the size
  // check below catches.
  const std::string reset_token = reset_link.substr(reset_link.rfind('/') + 1);
  ASSERT_EQ(reset_token.size(), 64u);
  page = raw_http::fetch(static_cast<uint16_t>(port), "GET", "/reset/" + reset_token);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("value=\"nina@example.com\" disabled"), std::string::npos);
  Answer reset = send(port, "POST", "/api/reset", fields({{"token", reset_token}, {"password", "nina's newer password"}}));
  ASSERT_EQ(reset.status, 200) << reset.raw;
  mail = sink.next_mail();
  ASSERT_TRUE(mail);
  EXPECT_EQ(field(*mail, "subject"), "Tava Tarvo Canvas parole ir nomainīta");
  // The newline in the searched text shows that the link stops at "forgot", with no token after
  // it.
  EXPECT_NE(field(*mail, "body").find("https://team.test/forgot\n"), std::string::npos);
  // The reset must end sessions opened before it, and the old password must stop working too.
  EXPECT_EQ(send(port, "GET", "/api/me", "", nina).status, 401);
  EXPECT_EQ(send(port, "POST", "/api/login", fields({{"email", "nina@example.com"}, {"password", kNinaPassword}})).status,
            401);
  sign_in("nina@example.com", "nina's newer password");
}

TEST_F(Mail, WithTheSmtpServerDownNothingIsHalfDone) {
  SmtpSink sink;
  const int smtp_port = sink.port();
  // The sink ran only to obtain a port number; once it is killed, the server's attempts to send
  // there are expected to fail.
  sink.stop();
  auto running = server(smtp_port);
  const std::string owner = sign_in("olga@example.com", kOwnerPassword);

  Answer invited = send(port, "POST", "/api/invites",
                        fields({{"email", "nina@example.com"}, {"team_id", team_id}, {"role", "Viewer"}}), owner);
  EXPECT_EQ(invited.status, 502);
  EXPECT_EQ(invited.text("error"), "Could not send the email");
  Answer open = send(port, "GET", "/api/invites?team_id=" + team_id, "", owner);
  ASSERT_EQ(open.status, 200);
  // The failed invitation must leave no pending entry behind.
  EXPECT_EQ(json::print(open.body), R"({"invites":[]})");

  // Whether the mail could go out does not show in the answer to a reset request.
  EXPECT_EQ(send(port, "POST", "/api/forgot", fields({{"email", "olga@example.com"}})).raw, R"({"ok":true})");
  // No account has this address, yet the reply must match the owner's byte for byte, so it does
  // not reveal who is registered.
  EXPECT_EQ(send(port, "POST", "/api/forgot", fields({{"email", "nobody@example.com"}})).raw, R"({"ok":true})");
}

}  // namespace
