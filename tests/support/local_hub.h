#pragma once
// A hub in desktop mode over the sample workspace, its first person signed in, with the agent
// endpoints, served on a free loopback port (the guard's port set to it) until it goes.
#include <memory>
#include <stdexcept>
#include <string>

#include "hub/router.h"
#include "mcp/endpoint.h"
#include "seed.h"

namespace localhub {

struct LocalHub {
  hub::SharedHub hub;
  std::unique_ptr<hub::Server> server;

  LocalHub() {
    seed::Starter sample = seed::starter();
    hub = hub::share(hub::Hub(std::move(sample.workspace), sample.you, 0, "http://127.0.0.1:29980"));
    mcp::plug(hub);
    auto started = hub::start(hub, "127.0.0.1:0", 4);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(started).value();
    hub->lock()->port = server->port();
  }
  ~LocalHub() {
    if (server) server->stop();
  }

  uint16_t port() const { return server->port(); }
};

}  // namespace localhub
