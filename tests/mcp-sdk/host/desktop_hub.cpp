// A hub in desktop mode for the agent tests: the sample workspace, its first person signed in,
// served on a free loopback port with the guard's port set to it. Prints
// "listening on http://127.0.0.1:PORT" and serves until its standard input closes.
#include <iostream>
#include <string>

#include "hub/router.h"
#include "mcp/endpoint.h"
#include "seed.h"

int main() {
  seed::Starter sample = seed::starter();
  hub::SharedHub shared =
      hub::share(hub::Hub(std::move(sample.workspace), sample.you, 0, "http://127.0.0.1:" + std::to_string(hub::kDesktopPort)));
  mcp::plug(shared);
  auto started = hub::start(shared, "127.0.0.1:0", 4);
  if (!started) {
    std::cerr << "desktop hub: " << started.error() << std::endl;
    return 1;
  }
  std::unique_ptr<hub::Server> server = std::move(started).value();
  shared->lock()->port = server->port();
  std::cout << "listening on http://127.0.0.1:" << server->port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server->stop();
  return 0;
}
