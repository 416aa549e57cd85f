// A hub in desktop mode for the agent tests: the sample workspace, its first person signed in,
// served on a free loopback port with the guard's port set to it. Prints
// "listening on http://127.0.0.1:PORT" and serves until its standard input closes. Lines on
// standard input ask about its state: "notes" prints "notes " and the JSON array of the status
// notes' texts, "sessions" prints "sessions " and the number of live agent sessions.
#include <iostream>
#include <string>

#include "json/print.h"
#include "support/local_hub.h"

int main() {
  try {
    localhub::LocalHub local;
    std::cout << "listening on http://127.0.0.1:" << local.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      auto hub = local.hub->lock();
      if (line == "notes") {
        json::Array texts;
        for (const hub::Note& n : hub->notes) texts.emplace_back(n.second);
        std::cout << "notes " << json::print(json::Value(std::move(texts))) << std::endl;
      } else if (line == "sessions") {
        std::cout << "sessions " << hub->mcp_sessions.size() << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "desktop hub: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
