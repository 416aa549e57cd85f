// The desktop program's password sign-in against a team server that serves the account routes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/accounts.h"
#include "app/app.h"
#include "hub/hub.h"
#include "hub/router.h"

namespace {

constexpr const char* kPassword = "a long enough password";

struct TeamServer {
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
  std::string base;

  TeamServer() {
    model::Workspace ws;
    ws.users.push_back({"U-eve", "Eve", "Eve@Example.com", "#e5484d", ""});
    EXPECT_TRUE(ws.set_password("U-eve", kPassword));
    shared = hub::share(hub::Hub(std::move(ws), std::nullopt, 0, "http://127.0.0.1:0"));
    auth::plug(shared);
    auto started = hub::start(shared, "127.0.0.1:0", 2);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) server = std::move(started).value();
    base = "http://127.0.0.1:" + std::to_string(server ? server->port() : 1);
  }
};

TEST(AppLogin, SignsInAsAnAppSessionAndReportsTheServersRefusal) {
  TeamServer team;
  ASSERT_TRUE(team.server);

  util::Result<std::string> token = app::login(team.base, "  eve@example.com ", kPassword);
  ASSERT_TRUE(token) << token.error();
  {
    hub::Locked h = team.shared->lock();
    const model::Workspace& ws = h->workspace;
    const std::optional<size_t> i = ws.session_index(*token);
    ASSERT_TRUE(i);
    EXPECT_EQ(ws.auth.sessions[*i].user_id, "U-eve");
    EXPECT_EQ(ws.auth.sessions[*i].kind, auth::SessionKind::app);
    EXPECT_FALSE(ws.auth.sessions[*i].label.empty());
  }

  util::Result<std::string> wrong = app::login(team.base, "eve@example.com", "not the password at all");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Wrong email or password");
}

}  // namespace
