// Password sign-ins per second through the sign-in route, bound by Argon2id: one thread as the
// baseline, then as many threads as the team server has workers (8), each signing in its own
// person from its own network address so that only the hashing limits them. The hub's lock is
// free while a password is verified, so eight threads should come close to eight times one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "auth/password.h"
#include "json/print.h"

namespace {

constexpr int kPeople = 8;
constexpr const char* kPassword = "a long enough password";

hub::SharedHub& shared() {
  static hub::SharedHub hub = [] {
    // A team server lets half its workers verify at once; here every thread may, so that the
    // figure is the hashing's own.
    auth::set_sign_in_slots(kPeople);
    model::Workspace ws;
    const std::string hash = auth::hash_password(kPassword).value();
    for (int i = 0; i < kPeople; ++i) {
      const std::string id = "U" + std::to_string(i);
      ws.users.push_back({id, "Person " + std::to_string(i), "p" + std::to_string(i) + "@example.com", "#888888", ""});
      ws.auth.passwords[id] = hash;
    }
    return hub::share(hub::Hub(std::move(ws), std::nullopt, 0, ""));
  }();
  return hub;
}

void SignIns(benchmark::State& state) {
  const int who = state.thread_index() % kPeople;
  json::Value body;
  body["email"] = "p" + std::to_string(who) + "@example.com";
  body["password"] = kPassword;
  hub::Request r;
  r.method = "POST";
  r.url = "/api/login";
  r.body = json::print(body);
  r.peer = "10.0.0." + std::to_string(who);
  for (auto _ : state) {
    hub::Reply reply = auth::login(shared(), r);
    if (reply.status != 200) state.SkipWithError(reply.body.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignIns)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

}  // namespace
