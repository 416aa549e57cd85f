// Random bytes as the body of a POST to /mcp on a desktop hub over the starter workspace,
// signed in as its first person, from an agent whose session is open: one message or a batch,
// any method, any tool with any arguments (ids written as placeholders, see starter_ids.h).
// Besides crashes, leaks and hangs it checks that the answer is what the endpoint promises (a
// JSON body, or an empty 202) and that the workspace the tools leave behind still writes to
// JSON that reads back equal: nothing an agent sends may store a value a later read refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hub/hub.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/endpoint.h"
#include "model/read.h"
#include "model/write.h"
#include "starter_ids.h"
#include "util/clock.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

constexpr const char* kSession = "00112233445566778899aabbccddeeff";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const seed::Starter& start = fuzzing::starter();
  hub::SharedHub shared = hub::share(hub::Hub(start.workspace, start.you, 29980, "http://127.0.0.1:29980"));
  uint64_t revision = 0;  // the workspace revision before the request
  {
    auto hub = shared->lock();
    hub->mcp_sessions[kSession] = hub::McpSession{"Fuzzing agent", start.you, std::nullopt, "0011223344556677",
                                                  std::nullopt, util::now()};
    revision = hub->workspace.rev;
  }

  hub::Request request;
  request.method = "POST";
  request.url = "/mcp";
  request.headers = {{"Content-Type", "application/json"}, {"Mcp-Session-Id", kSession}};
  request.body = fuzzing::with_ids(std::string_view(reinterpret_cast<const char*>(data), size));
  const hub::Reply reply = hub::mcp_route(shared, request);
  // A long answer goes out as its body followed by kept pieces: the client reads them as one.
  const std::string body = reply.text();

  switch (reply.status) {
    case 202:
      if (!body.empty()) broken("a 202 answer has a body", body);
      break;
    case 200:
    case 400:
      if (!json::parse(body).ok()) broken("the answer is not JSON", body);
      break;
    default:
      broken("an answer the endpoint never gives", std::to_string(reply.status) + " " + reply.body);
  }

  auto hub = shared->lock();
  if (hub->workspace.rev == revision && hub->workspace.presence == start.workspace.presence) return 0;
  const std::string written = json::print(model::write_workspace_value(hub->workspace));
  auto again = model::read_workspace_text(written);
  if (!again.ok()) broken("the workspace after the tools does not read", again.error());
  if (!(*again == hub->workspace)) broken("the workspace after the tools reads differently", written);
  return 0;
}
