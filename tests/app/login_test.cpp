// Signing in, checking a session and signing out against team servers: a fake one that
// answers what each case needs, and a real hub with password accounts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounts.h"
#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "hub/hub.h"
#include "hub/router.h"
#include "json/parse.h"
#include "json/print.h"
#include "ops/op.h"
#include "support/fake_server.h"
#include "support/raw_http.h"
#include "sync/sync.h"

namespace {

using synctest::FakeServer;
using synctest::json_reply;

constexpr const char* kPassword = "a long enough password";

// Runs frames until `done` holds; false when 60 s pass first.
template <class Done>
bool frames_until(headless::Context& ui, app::App& a, Done done) {
  // The deadline uses the real clock because servers and worker threads run in real time, whatever
  // the fake platform's clock says. Frames must keep running here, since a finished job changes
  // the App only inside one. If the condition already holds, no frame is run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui.frame(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

template <class Done>
bool wait_until(Done done) {
  // Runs no frames, so the App does not pick up any job result while this waits. Use it to watch
  // the server or the background threads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A real hub on this machine with one password account. A constructor cannot stop a test with
// ASSERT, so tests check that server is set before they use base. The server is declared after the
// hub it serves and is therefore destroyed first.
struct TeamServer {
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
  std::string base;

  TeamServer() {
    model::Workspace ws;
    // The address is stored in mixed case while the tests sign in with lower case, so the match
    // must ignore case.
    ws.users.push_back({"U-eve", "Eve", "Eve@Example.com", "#e5484d", ""});
    EXPECT_TRUE(ws.set_password("U-eve", kPassword));
    shared = hub::share(hub::Hub(std::move(ws), std::nullopt, 0, "http://127.0.0.1:0"));
    auth::plug(shared);
    // Port 0 lets the system choose a free port, which is known only after the start; base is
    // built from it afterwards.
    auto started = hub::start(shared, "127.0.0.1:0", 2);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) server = std::move(started).value();
    base = "http://127.0.0.1:" + std::to_string(server ? server->port() : 1);
  }
};

TEST(AppLogin, SignsInAsAnAppSessionAndReportsTheServersRefusal) {
  TeamServer team;
  ASSERT_TRUE(team.server);

  // Called directly, without an App or frames: it blocks until the server has answered and returns
  // the token or the message to show.
  util::Result<std::string> token = app::login(team.base, "eve@example.com", kPassword);
  ASSERT_TRUE(token) << token.error();
  {
    hub::Locked h = team.shared->lock();
    const model::Workspace& ws = h->workspace;
    // Looking the session up by the returned token ties the client's result to what the server
    // stored, including the kind that marks it as an app session.
    const std::optional<size_t> i = ws.session_index(*token);
    ASSERT_TRUE(i);
    EXPECT_EQ(ws.auth.sessions[*i].user_id, "U-eve");
    EXPECT_EQ(ws.auth.sessions[*i].kind, auth::SessionKind::app);
    // The expected label is worked out the same way as the one sent, with Desktop when the host
    // name cannot be had, so the test does not depend on the machine.
    EXPECT_EQ(ws.auth.sessions[*i].label, app::device_label("hostname", {}).value_or("Desktop"));
  }

  util::Result<std::string> wrong = app::login(team.base, "eve@example.com", "not the password at all");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Wrong email or password");
}

// While 32 clients guess passwords, each guess from a new /24 (as a trusted proxy on the same
// host reports it), a person who signed in before from a browser (its cookie) and from the
// desktop program (its kept proof) is served ahead of the guesses already waiting; the same
// person on a new device waits in line with the guesses and still gets in.
TEST(AppLogin, AKnownDeviceIsServedAheadOfAFloodOfGuesses) {
  using namespace std::chrono_literals;
  model::Workspace ws;
  ws.users.push_back({"U-eve", "Eve", "eve@example.com", "#e5484d", ""});
  ASSERT_TRUE(ws.set_password("U-eve", kPassword));
  hub::SharedHub shared = hub::share(hub::Hub(std::move(ws), std::nullopt, 0, "http://127.0.0.1:0"));
  // Requests here all come from 127.0.0.1. Trusting that address as a proxy makes X-Forwarded-For
  // count as the client's address, so each guess can appear to come from another network.
  shared->lock()->trusted_proxies = {"127.0.0.1"};
  shared->proxies = {"127.0.0.1"};
  auth::plug(shared);
  auto started = hub::start(shared, "127.0.0.1:0", 8);
  ASSERT_TRUE(started) << started.error();
  std::unique_ptr<hub::Server> server = std::move(started).value();
  const uint16_t port = server->port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The process id keeps test programs running at the same time apart. A leftover folder is
  // removed first, because a proof kept in it would make this a known device too early.
  const std::filesystem::path app_folder =
      std::filesystem::temp_directory_path() / ("tarvo-known-device-" + std::to_string(::getpid()));
  std::filesystem::remove_all(app_folder);

  // Each call opens its own connection, so threads can use it at the same time. An empty result
  // means that no answer came within the 30 s.
  auto post_login = [port](const std::string& email, const std::string& password, const std::string& forwarded,
                           const std::string& cookie = "") {
    json::Value body;
    body["email"] = email;
    body["password"] = password;
    raw_http::Headers headers = {{"Content-Type", "application/json"}, {"X-Forwarded-For", forwarded}};
    // The device cookie is sent behind an unrelated one, so the server has to find it by name
    // within the header.
    if (!cookie.empty()) headers.push_back({"Cookie", "theme=dark; " + cookie});
    raw_http::Connection c(port, 30s);
    return c.exchange(raw_http::request_text("POST", "/api/login", headers, json::print(body)));
  };

  // Signed in once before, from the browser and from the desktop program.
  std::optional<raw_http::Response> first = post_login("eve@example.com", kPassword, "198.51.100.10");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string set_cookie = first->header("Set-Cookie").value_or("");
  EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos) << set_cookie;
  // Everything from the first semicolon on is attributes for the browser. Only the name and value
  // before it go back to the server.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  ASSERT_TRUE(cookie.starts_with("tarvo_device=")) << set_cookie;
  // Signing in with a folder keeps the proof there under the server's address. The later sign-in
  // from the app passes the same folder and so is recognised.
  ASSERT_TRUE(app::login(base, "eve@example.com", kPassword, nullptr, app_folder));
  ASSERT_FALSE(settings::device_proof(app_folder, base).empty());

  // Answers in the order they came, once the one password-check slot is let go.
  std::mutex mutex;
  std::vector<std::string> answers;
  // Several threads report here, hence the lock. The position in the list is the evidence: the
  // checks at the end compare positions, not times.
  auto answered = [&](std::string what) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(what));
  };
  auth::set_sign_in_slots(1);
  // The only slot is taken by the test itself, so each password check has to wait in line. That
  // gives time to build the line in a known order before anything is served.
  std::optional<auth::SignInSlot> held = auth::SignInSlot::take();
  ASSERT_TRUE(held);
  std::atomic<bool> stop{false};
  std::atomic<int> next_network{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 32; ++i)
    flood.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        const int net = next_network++;
        std::optional<raw_http::Response> r =
            post_login("guess" + std::to_string(i) + "-" + std::to_string(n) + "@example.com", "not the password",
                       "10." + std::to_string(net / 256 % 256) + "." + std::to_string(net % 256) + ".7");
        // Only a guess whose password was checked counts; one that waited too long was not.
        if (r && r->status == 401) answered("guess");
      }
    });
  // Waits until at least n sign-ins are in line, for up to 30 s, and then looks again so that
  // running out of time gives false.
  auto queued = [](size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (auth::SignInSlot::waiting() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return auth::SignInSlot::waiting() >= n;
  };
  // The guesses must be in line before the known devices arrive. Otherwise being served first
  // would only mean having come first.
  ASSERT_TRUE(queued(32));
  // Each is written by one thread and read only after that thread is joined, so they need no lock.
  std::optional<int> browser, desktop;
  std::thread from_browser([&] {
    std::optional<raw_http::Response> r = post_login("eve@example.com", kPassword, "198.51.100.10", cookie);
    browser = r ? r->status : 0;
    answered("browser");
  });
  std::thread from_app([&] {
    util::Result<std::string> token = app::login(base, "eve@example.com", kPassword, nullptr, app_folder);
    desktop = token ? 200 : 0;
    answered("app");
  });
  // 32 guesses plus the browser and the app make 34, so both known devices are now waiting behind
  // the guesses.
  ASSERT_TRUE(queued(34));
  // The mark goes in before the slot is released, so no answer that the release makes possible can
  // be listed ahead of it.
  answered("let go");
  held.reset();
  from_browser.join();
  from_app.join();
  EXPECT_EQ(browser, 200);
  EXPECT_EQ(desktop, 200);

  // From a device that never signed in: behind the guesses waiting, let in all the same, if need
  // be after being asked to try again in a moment. More slots serve the line in time.
  auth::set_sign_in_slots(8);
  int fresh = 0;
  // An attempt may be turned away while the line is long, so up to 20 are made. Each is recorded
  // with its status, which lets the checks below find the one that got in.
  for (int attempt = 0; attempt < 20 && fresh != 200; ++attempt) {
    std::optional<raw_http::Response> r = post_login("eve@example.com", kPassword, "203.0.113.20");
    fresh = r ? r->status : 0;
    answered("new device " + std::to_string(fresh));
  }
  // The flood keeps going until the new device is in, so that device really competes with guesses.
  // A thread sees the flag only after its current request is answered, and the joins wait for
  // that.
  stop = true;
  for (std::thread& t : flood) t.join();

  std::lock_guard lock(mutex);
  const auto at = [&](const std::string& what) {
    // Gives the position of the first such answer, or the length of the list when there is none.
    return std::find(answers.begin(), answers.end(), what) - answers.begin();
  };
  const auto let_go = at("let go");
  // The search starts at the mark, so this is the first guess answered after the slot was
  // released.
  const auto first_guess = std::find(answers.begin() + let_go, answers.end(), "guess") - answers.begin();
  EXPECT_LT(at("browser"), first_guess);
  EXPECT_LT(at("app"), first_guess);
  EXPECT_LT(first_guess, at("new device 200"));
  // A missing answer has the list's length as its position, which would pass the comparison above;
  // this line rules that out.
  EXPECT_LT(at("new device 200"), static_cast<std::ptrdiff_t>(answers.size()));
  // The number of slots is shared by the whole process, so it is set back from the 8 used here
  // before other tests run.
  auth::set_sign_in_slots(4);
  std::filesystem::remove_all(app_folder);
}

TEST(AppLogin, EveryAnswerBecomesATokenOrAMessage) {
  struct Case {
    const char* name;
    uint16_t status;
    std::string body;
    bool ok;
    std::string result;
  };
  // A 200 counts only with a token that is a string. For other statuses the server's own error
  // text is shown, except when it is empty, is not JSON or just says 'Sign in first', which would
  // tell someone at the sign-in form nothing; then the status number is given.
  const std::vector<Case> cases = {
      {"a token", 200, R"({"token":"tok-1","user":{}})", true, "tok-1"},
      {"no token", 200, R"({"ok":true})", false, "The server did not return a session"},
      {"a token that is a number", 200, R"({"token":12})", false, "The server did not return a session"},
      {"not JSON", 200, "<html>", false, ""},
      {"'Sign in first'", 401, R"({"error":"Sign in first"})", false, "The server answered 401"},
      {"another error text", 401, R"({"error":"Wrong email or password"})", false, "Wrong email or password"},
      {"an empty error text", 401, R"({"error":""})", false, "The server answered 401"},
      {"a gateway page", 502, "<h1>Bad gateway</h1>", false, "The server answered 502"},
      {"throttled", 429, R"({"error":"Too many attempts, try again in 5 minutes"})", false,
       "Too many attempts, try again in 5 minutes"},
  };
  for (const Case& c : cases) {
    FakeServer server(json_reply(c.status, c.body));
    util::Result<std::string> r = app::login(server.url(), "ann@example.com", "pw");
    // This has to stop the test on a mismatch, because the branches below read the token or the
    // error, and only one of them exists.
    ASSERT_EQ(static_cast<bool>(r), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*r, c.result) << c.name;
    } else if (c.result.empty()) {
      EXPECT_EQ(r.error(), json::parse(c.body).error()) << c.name;  // the JSON reader's own text
    } else {
      EXPECT_EQ(r.error(), c.result) << c.name;
    }
  }
  util::Result<std::string> down = app::login(synctest::dead_url(), "ann@example.com", "pw");
  ASSERT_FALSE(down);
  // Only the start is compared, since the rest describes the network failure and can differ
  // between systems.
  EXPECT_TRUE(down.error().starts_with("Can't reach the server: ")) << down.error();
}

TEST(AppLogin, DeviceLabel) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> label;
  };
  // The first row prints both arguments joined by a space, and trimming leaves "Ann's laptop".
  // Blank output, a failing exit status and a missing command give no label, even when something
  // was printed before the failure. In the last row, octal 351 is the single byte E9, which is not
  // valid UTF-8 on its own and becomes the replacement character.
  const std::vector<Case> cases = {
      {"echo", {"  Ann's", "laptop  "}, "Ann's laptop"},
      {"printf", {"\\n \\t\\n"}, std::nullopt},
      {"false", {}, std::nullopt},
      {"sh", {"-c", "echo partial; exit 3"}, std::nullopt},
      {"no-such-command-here", {}, std::nullopt},
      {"printf", {"caf\\351"}, "caf\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::device_label(c.command, c.args), c.label) << c.command;
}

class Session : public ::testing::Test {
 protected:
  headless::Context ui;
  support::TempConfig config;

  // An App in normal mode whose team server is `server`.
  support::Built app_at(const std::string& server, settings::Settings saved = {}) {
    support::Built b = support::normal_app(std::move(saved), &ui.fake);
    // With a saved token the App has already started a check by now. It is forgotten before the
    // server's address is put in, so tests begin with no job pending and count only their own
    // requests.
    b.app->job.reset();
    b.app->team_server = server;
    return b;
  }
};

TEST_F(Session, TheFormIsSentTrimmedOnlyWhereItShouldBe) {
  // A refusal is enough here: it ends the job without a follow-up check, so the server sees
  // exactly one request.
  FakeServer server(json_reply(401, R"({"error":"Wrong email or password"})"));
  support::Built b = app_at(server.url());
  b.app->email = "  ann@example.com\t";
  b.app->password = " secret ";
  b.app->login_message = "old";
  b.app->start_login();
  // The old message goes away as soon as the form is sent, before any answer.
  EXPECT_EQ(b.app->login_message, "");
  ASSERT_TRUE(frames_until(ui, *b.app, [&] { return !b.app->job.has_value(); }));
  EXPECT_EQ(b.app->login_message, "Wrong email or password");
  ASSERT_EQ(server.seen().size(), 1u);
  const hub::Request r = server.seen().front();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "/api/login");
  // The spaces and tab around the e-mail are gone, but the password keeps its spaces, as they may
  // be part of it. The bodies are compared as text, so an extra field would fail too; no device
  // proof is sent, because none has been kept yet.
  json::Object body;
  body["email"] = json::Value("ann@example.com");
  body["kind"] = json::Value("app");
  body["label"] = json::Value(app::device_label("hostname", {}).value_or("Desktop"));
  body["password"] = json::Value(" secret ");
  EXPECT_EQ(r.body, json::print(json::Value(std::move(body))));
}

// The proof a team server gives with a sign-in is kept beside the settings, private to the
// user, and sent with the next sign-in to that server only.
TEST_F(Session, TheDevicesProofIsKeptBesideTheSettingsAndSentToItsServer) {
  FakeServer server(json_reply(200, R"({"token":"tok-1","device":"proof-1"})"));
  FakeServer other(json_reply(401, R"({"error":"Wrong email or password"})"));
  // Each sign-in uses a new App, so a proof that shows up in the second one can only have come
  // from the disk.
  auto sign_in = [&](const std::string& at) {
    support::Built b = app_at(at);
    b.app->email = "ann@example.com";
    b.app->password = "pw";
    b.app->start_login();
    // A successful login is followed by a check in the same job slot, so this waits for both to
    // end.
    EXPECT_TRUE(frames_until(ui, *b.app, [&] { return !b.app->job.has_value(); }));
  };
  auto device_of = [](const hub::Request& r) {
    // A body that cannot be read, a missing field and one that is not a string all give (none), so
    // the lists below can be compared directly.
    auto body = json::parse(r.body);
    const json::Value* v = body ? body->find("device") : nullptr;
    return v && v->as_string() ? v->as_string()->str() : std::string("(none)");
  };
  // What each sign-in sent, in order.
  auto sent = [&](FakeServer& at) {
    std::vector<std::string> out;
    // The check after a login reaches the same server; leaving out other addresses keeps one entry
    // per sign-in.
    for (const hub::Request& r : at.seen())
      if (r.url == "/api/login") out.push_back(device_of(r));
    return out;
  };
  sign_in(server.url());
  sign_in(server.url());
  sign_in(other.url());
  // The first request has nothing to send, the second sends what the first answer gave. The other
  // server gets nothing, since a proof belongs to the server that issued it.
  EXPECT_EQ(sent(server), (std::vector<std::string>{"(none)", "proof-1"}));
  EXPECT_EQ(sent(other), (std::vector<std::string>{"(none)"}));
  const std::filesystem::path kept = settings::data_dir() / "devices.json";
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(settings::device_proof(settings::data_dir(), server.url()), "proof-1");
}

TEST_F(Session, ASlowServerKeepsTheFormBusyAndSigningOutDiscardsTheAnswer) {
  FakeServer server(json_reply(200, R"({"token":"late"})"));
  // The server takes the request but keeps back its answer until release, which holds the login in
  // progress for as long as the test needs.
  server.hold();
  support::Built b = app_at(server.url());
  b.app->email = "ann@example.com";
  b.app->password = "pw";
  b.app->start_login();
  // The first request must have arrived before the repeated clicks, so that the count of one at
  // the end shows they sent nothing.
  ASSERT_TRUE(wait_until([&] { return server.seen().size() == 1; }));
  for (int i = 0; i < 3; ++i) {
    b.app->start_login();  // a second click starts nothing
    ui.frame(*b.app);
  }
  EXPECT_TRUE(b.app->job.has_value());
  EXPECT_EQ(b.app->screen, app::Screen::SignIn);
  // Signing out lets go of the job but does not stop the thread, which is still waiting for the
  // server.
  b.app->sign_out();
  EXPECT_FALSE(b.app->job.has_value());
  server.release();
  // Once no thread is running, the late answer has been handed over. Only then does another frame
  // prove that it is ignored; an earlier one could pass simply because nothing had come yet.
  ASSERT_TRUE(wait_until([&] { return b.app->background.running() == 0; }));
  ui.frame(*b.app);
  EXPECT_EQ(b.app->screen, app::Screen::SignIn);
  EXPECT_EQ(b.app->settings.token, "");
  EXPECT_EQ(server.seen().size(), 1u);  // no sign-out request without a token
}

TEST_F(Session, SigningOutTellsTheServerAndClearsEverything) {
  FakeServer server(json_reply(200, "{}"));
  // One round has a session to end on the server, the other has none. Both must clear the App and
  // the hub in the same way.
  for (const std::string token : {"tok-9", ""}) {
    support::Built b = app_at(server.url(), settings::Settings{token, true, "dark", "ann@example.com"});
    // The two rounds share one server, so requests are counted from here.
    const size_t before = server.seen().size();
    {
      hub::Locked h = b.h();
      // The fields checked below are filled in first, so that finding them empty afterwards means
      // that sign_out cleared them.
      h->remote = hub::Remote{server.url(), token};
      h->me = "u1";
      h->outbox.push_back(ops::Op(ops::RenameTeam{"t", "x"}));
      h->open_file = "f1";
      h->selection = {"n1"};
      h->status = "Online";
      h->workspace.users.push_back({"u1", "Ann", "ann@example.com", "", ""});
    }
    b.app->me = "u1";
    b.app->screen = app::Screen::Main;
    b.app->tabs = {"f1"};
    b.app->home = false;
    b.app->password = "typed";
    b.app->dialog = app::Dialog::Team;
    b.app->sign_out();
    {
      hub::Locked h = b.h();
      EXPECT_FALSE(h->remote.has_value());
      EXPECT_TRUE(h->workspace.users.empty());
      EXPECT_TRUE(h->outbox.empty());
      EXPECT_FALSE(h->open_file.has_value());
      EXPECT_TRUE(h->selection.empty());
      EXPECT_EQ(h->status, "");
      EXPECT_EQ(h->me, "");
    }
    EXPECT_EQ(b.app->me, "");
    EXPECT_TRUE(b.app->tabs.empty());
    EXPECT_TRUE(b.app->home);
    EXPECT_EQ(b.app->screen, app::Screen::SignIn);
    // The e-mail stays for the next sign-in, while the typed password is wiped.
    EXPECT_EQ(b.app->email, "ann@example.com");
    EXPECT_EQ(b.app->password, "");
    EXPECT_FALSE(b.app->dialog.has_value());
    // The saved token is already gone at this point, before the test waits for the server, so
    // signing out here does not depend on the server's answer.
    EXPECT_EQ(settings::load().token, "");
    if (token.empty()) {
      // Without a token there is no session to end, so no thread is started and no request is
      // sent.
      EXPECT_EQ(b.app->background.running(), 0u);
      EXPECT_EQ(server.seen().size(), before);
      continue;
    }
    // The request goes out in the background after sign_out has returned, so it has to be waited
    // for.
    ASSERT_TRUE(wait_until([&] { return server.seen().size() == before + 1; }));
    const hub::Request r = server.seen().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "/api/logout");
    EXPECT_EQ(r.body, "{}");
    bool bearer = false;
    // The token travels in the header while the body is an empty object. The other headers do not
    // matter, so any match will do.
    for (const auto& [name, value] : r.headers) bearer = bearer || (name == "Authorization" && value == "Bearer " + token);
    EXPECT_TRUE(bearer);
  }
}

TEST_F(Session, ASessionTheServerEndsLaterReturnsToTheFormAndKeepsTheQueue) {
  TeamServer team;
  ASSERT_TRUE(team.server);
  support::Built b = app_at(team.base, settings::Settings{"", true, "dark", ""});
  b.app->email = "eve@example.com";
  b.app->password = kPassword;
  b.app->start_login();
  // Nothing is replaced here: the login, the check and the first sync all run against the real
  // hub, and the main screen comes only after all three.
  ASSERT_TRUE(frames_until(ui, *b.app, [&] { return b.app->screen == app::Screen::Main; }))
      << b.app->login_message << b.app->connect_note;
  EXPECT_EQ(b.app->me, "U-eve");
  const std::string token = b.app->settings.token;
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(settings::load().token, token);
  EXPECT_EQ(settings::load().last_email, "eve@example.com");

  // The team server forgets the session; changes made meanwhile wait in the outbox.
  {
    hub::Locked h = team.shared->lock();
    // The session is ended before the changes are queued. The other way round, the running sync
    // could still send them and the count of two would not hold.
    h->workspace.revoke_sessions_of("U-eve", std::nullopt);
  }
  {
    hub::Locked h = b.h();
    h->outbox.push_back(ops::Op(ops::RenameTeam{"t", "x"}));
    h->outbox.push_back(ops::Op(ops::RenameTeam{"t", "y"}));
  }
  // The refusal comes from the running sync and reaches the App through the hub's status, so
  // frames have to run until one of them sees it.
  ASSERT_TRUE(frames_until(ui, *b.app, [&] { return b.app->screen == app::Screen::SignIn; }));
  EXPECT_EQ(b.app->login_message, "Your session has ended. Sign in again. 2 change(s) not sent yet are kept.");
  EXPECT_EQ(b.app->settings.token, "");
  EXPECT_EQ(settings::load().token, "");
  EXPECT_EQ(b.app->email, "eve@example.com");
  // The queue outlives the session, because the same person may come back and send it.
  EXPECT_EQ(b.h()->outbox.size(), 2u);

  // Signing in again as the same person keeps the queue and goes straight to the window.
  b.app->password = kPassword;
  b.app->start_login();
  ASSERT_TRUE(frames_until(ui, *b.app, [&] { return b.app->screen == app::Screen::Main; })) << b.app->login_message;
  // This text appears only when the same person returns, so it shows that the App did not begin an
  // empty session.
  EXPECT_EQ(b.app->current_toast->first, "Signed in again as Eve");
}

TEST_F(Session, AServerThatIsDownLeavesAMessageOnTheForm) {
  support::Built b = app_at(synctest::dead_url());
  b.app->email = "ann@example.com";
  b.app->password = "pw";
  b.app->start_login();
  // An unreachable server also ends the job, which frees the form for another try; the failed
  // login leaves the App on the sign-in screen.
  ASSERT_TRUE(frames_until(ui, *b.app, [&] { return !b.app->job.has_value(); }));
  EXPECT_TRUE(b.app->login_message.starts_with("Can't reach the server: ")) << b.app->login_message;
  EXPECT_EQ(b.app->screen, app::Screen::SignIn);
}

}  // namespace
