#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/router.h"

namespace {

// A router that answers one path with its own name and records the calls it sees.
hub::Plugin answering(std::string path, std::string name, std::vector<std::string>* calls) {
  return [path = std::move(path), name = std::move(name), calls](const hub::SharedHub&,
                                                                    const hub::Request& r) -> std::optional<hub::Reply> {
    calls->push_back(name);
    if (r.url != path) return std::nullopt;
    return hub::Reply::err(418, name);
  };
}

hub::Request get(std::string url) {
  hub::Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

TEST(Plug, TeamServerRoutersComeFirstAndOnlyOnATeamServer) {
  for (bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "desktop" : "team server");
    auto shared = hub::share(hub::Hub(model::Workspace{}, desktop ? std::optional<std::string>("U-me") : std::nullopt,
                                      0, "https://team.test"));
    std::vector<std::string> calls;
    hub::plug(shared, answering("/api/login", "accounts", &calls), hub::PlugMode::team_server);
    hub::plug(shared, answering("/oauth/token", "oauth", &calls), hub::PlugMode::team_server);
    hub::plug(shared, answering("/mcp", "agents", &calls), hub::PlugMode::any_mode);

    // The first router that answers decides; the ones after it are not asked.
    hub::Reply login = hub::route(shared, get("/api/login"));
    EXPECT_EQ(login.status, desktop ? 404 : 418);
    const std::vector<std::string> first = {desktop ? "agents" : "accounts"};
    EXPECT_EQ(calls, first);

    calls.clear();
    EXPECT_EQ(hub::route(shared, get("/mcp")).status, 418);
    const std::vector<std::string> asked =
        desktop ? std::vector<std::string>{"agents"} : std::vector<std::string>{"accounts", "oauth", "agents"};
    EXPECT_EQ(calls, asked);

    // Answers built from embedded bytes alone never reach a plug-in.
    calls.clear();
    EXPECT_EQ(hub::route(shared, get("/health")).status, 200);
    EXPECT_TRUE(calls.empty());
  }
}

}  // namespace
