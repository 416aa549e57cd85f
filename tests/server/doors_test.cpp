// Every door of a running team server against hostile bodies: each is answered with the right
// refusal, and the server's peak resident memory hardly moves over the whole set. Also: a
// maximal MCP batch does not hold up other requests, and every page keeps out of frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "ops/json.h"
#include "process.h"
#include "support/raw_http.h"
#include "web/fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "owner's first password";

// The peak resident memory of a process in KiB (VmHWM), 0 when it cannot be read.
long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A JSON array of `n` zeros, and a form of `n` bare "a" fields.
std::string zeros(size_t bytes) {
  std::string out = "[0";
  while (out.size() + 3 < bytes) out += ",0";
  return out + "]";
}
std::string form_fields(size_t bytes) {
  std::string out = "a";
  while (out.size() + 2 < bytes) out += "&a";
  return out;
}

// The threads of a process (its status's Threads), 0 when it cannot be read.
long threads_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

// The middle of a few times, in milliseconds.
long middle(std::vector<long> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The middle time of nine answers to `ask`, each of which must be a 200.
template <class Ask>
long middle_answer_ms(Ask ask) {
  std::vector<long> times;
  for (int i = 0; i < 9; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    auto r = ask();
    EXPECT_TRUE(r && r->status == 200);
    times.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()));
  }
  return middle(std::move(times));
}

class Doors : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-doors-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    data = dir / "ws.json";
    proc::Process owner({"add-owner", "--data", data.string(), "--team", "Studio", "--name", "Olga", "--email",
                         "olga@example.com"},
                        {std::string(kPassword) + "\n", true, std::nullopt, {}});
    while (owner.line()) {
    }
    ASSERT_EQ(owner.wait(), 0);
    // The sanitizer keeps freed memory aside for a while to catch late uses; here that would
    // count every freed body as still held, so it keeps only a little.
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    asan += "quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
    server = std::make_unique<proc::Process>(
        std::vector<std::string>{"--data", data.string(), "--listen", "127.0.0.1:0", "--workers", "4"},
        proc::Io{std::nullopt, false, std::nullopt, {asan}});
    port = static_cast<uint16_t>(server->port());
    auto signed_in = post("/api/login", R"({"email":"olga@example.com","password":")" + std::string(kPassword) +
                                            R"(","kind":"web","label":"test"})");
    ASSERT_TRUE(signed_in);
    ASSERT_EQ(signed_in->status, 200) << signed_in->body;
    auto v = json::parse(signed_in->body);
    ASSERT_TRUE(v);
    const json::Value* t = v->find("token");
    ASSERT_TRUE(t && t->as_string()) << signed_in->body;
    token = *t->as_string();
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(dir);
  }

  std::optional<raw_http::Response> post(const std::string& path, const std::string& body, bool signed_in = false,
                                         const std::string& type = "application/json") {
    raw_http::Headers headers = {{"Content-Type", type}};
    if (signed_in) headers.push_back({"Authorization", "Bearer " + token});
    return raw_http::fetch(port, "POST", path, headers, body);
  }
  std::optional<raw_http::Response> get(const std::string& path, bool signed_in = false) {
    raw_http::Headers headers;
    if (signed_in) headers.push_back({"Authorization", "Bearer " + token});
    return raw_http::fetch(port, "GET", path, headers);
  }

  fs::path dir, data;
  std::unique_ptr<proc::Process> server;
  uint16_t port = 0;
  std::string token;
};

TEST_F(Doors, HostileBodiesAreRefusedWithinBoundedMemory) {
  const size_t big = 8 * 1024 * 1024 - 64;
  const std::string json_zeros = zeros(big);
  const std::string form_a = form_fields(big);
  // What the server holds anyway once it has served a few large requests: a large benign sync
  // body and a large MCP request, so that the peak below measures only what the hostile set adds.
  const std::string benign = R"({"ops":[],"note":")" + std::string(big - 64, 'x') + R"("})";
  for (int i = 0; i < 2; ++i) {
    auto warm = post("/api/sync", benign, true);
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->status, 200) << warm->body.substr(0, 200);
    auto mcp = post("/mcp", R"({"id":1,"method":"tools/call","params":{"name":"get_guide","arguments":{"x":")" +
                                 std::string(big - 128, 'y') + R"("}}})",
                    true);
    ASSERT_TRUE(mcp);
    ASSERT_EQ(mcp->status, 200);
  }
  const long before = peak_kib(server->pid());
  ASSERT_GT(before, 0);

  struct Door {
    std::string path;
    std::string body;
    bool signed_in;
    int status;
    std::string type = "application/json";
  };
  const std::string presence_zeros = R"({"presence":)" + zeros(1024 * 1024 - 64) + "}";
  const std::string presence_deep = R"({"presence":{"file_id":"f","selection":)" + zeros(1024 * 1024 - 128) + "}}";
  std::string batch = "[";
  for (int i = 0; i < 50000; ++i) batch += (i ? "," : "") + std::string(R"({"id":0,"method":"tools/list"})");
  batch += "]";
  const std::vector<Door> doors = {
      {"/api/login", json_zeros, false, 413},
      {"/api/forgot", json_zeros, false, 413},
      {"/api/reset", json_zeros, false, 413},
      {"/api/invite/accept", json_zeros, false, 413},
      {"/oauth/register", json_zeros, false, 413},
      {"/oauth/token", form_a, false, 413, "application/x-www-form-urlencoded"},
      {"/oauth/token", json_zeros, false, 413},
      {"/oauth/revoke", form_a, false, 413, "application/x-www-form-urlencoded"},
      {"/review/no-such-link/comment", json_zeros, false, 413},
      {"/review/no-such-link/comment", R"({"text":"hi","x":)" + zeros(200 * 1024) + "}", false, 404},
      {"/api/files/nope/comment", json_zeros, true, 413},
      {"/api/files/nope/comment", R"({"text":"hi","node_id":)" + zeros(200 * 1024) + "}", false, 401},
      {"/api/presence", json_zeros, true, 413},
      {"/api/presence", presence_zeros, true, 400},
      {"/api/presence", presence_deep, true, 400},
      {"/api/sync", R"({"ops":[],"presence":)" + zeros(big - 64) + "}", true, 200},
      {"/api/sync", R"({"ops":[],"agents":[)" + zeros(big - 64) + "]}", true, 200},
      {"/mcp", json_zeros, true, 400},
      {"/mcp", batch, true, 400},
      {"/mcp", R"({"id":1,"method":"tools/call","params":{"name":"get_guide","arguments":)" + zeros(big - 128) + "}}",
       true, 400},
  };
  for (const Door& door : doors) {
    auto r = post(door.path, door.body, door.signed_in, door.type);
    ASSERT_TRUE(r) << door.path;
    EXPECT_EQ(r->status, door.status) << door.path << " " << r->body.substr(0, 200);
  }
  const long after = peak_kib(server->pid());
  std::printf("peak resident memory: %ld KiB before the hostile set, %ld KiB after (+%ld KiB)\n", before, after,
              after - before);
  EXPECT_LE(after - before, 64 * 1024) << "the hostile set raised the peak by " << (after - before) / 1024 << " MiB";
}

// Strangers announce full bodies to the routes that take the largest, send 7 MiB and stall: each
// is refused from its headers alone (the answer comes before any of the body is sent), and the
// server holds none of what they send. So is a signed-in body announced beyond its limit.
TEST_F(Doors, StrangersBodiesAreRefusedBeforeTheyAreRead) {
  const long before = peak_kib(server->pid());
  ASSERT_GT(before, 0);
  const std::string stalled(7 * 1024 * 1024, 'x');
  std::vector<std::unique_ptr<raw_http::Connection>> held;
  for (int i = 0; i < 64; ++i) {
    const char* path = i % 2 ? "/mcp" : "/api/sync";
    auto conn = std::make_unique<raw_http::Connection>(port, 10s);
    ASSERT_TRUE(conn->send(raw_http::request_head("POST", path, {{"Content-Type", "application/json"}}, 8 * 1024 * 1024)));
    auto r = conn->receive();
    ASSERT_TRUE(r) << path << " was not answered before its body";
    EXPECT_EQ(r->status, 401) << path;
    (void)conn->send(stalled);  // dropped by the server, or refused once it has closed
    held.push_back(std::move(conn));
  }
  for (const char* path : {"/mcp", "/api/sync"}) {
    raw_http::Connection over(port, 10s);
    ASSERT_TRUE(over.send(raw_http::request_head(
        "POST", path, {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}}, 9 * 1024 * 1024)));
    auto r = over.receive();
    ASSERT_TRUE(r) << path << " was not answered before its body";
    EXPECT_EQ(r->status, 413) << path;
  }
  const long after = peak_kib(server->pid());
  std::printf("peak resident memory: %ld KiB before 64 stalled strangers, %ld KiB after (+%ld KiB)\n", before, after,
              after - before);
  EXPECT_LE(after - before, 64 * 1024);
  // The server still serves its people.
  auto me = get("/api/me", true);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
}

// While a maximal batch of agent requests runs again and again, other requests are answered:
// the batch takes the hub's lock per message.
TEST_F(Doors, AMaximalBatchDoesNotHoldUpOthers) {
  std::string batch = "[";
  for (int i = 0; i < 100; ++i) batch += (i ? "," : "") + std::string(R"({"id":0,"method":"tools/list"})");
  batch += "]";
  std::atomic<bool> done{false};
  std::atomic<int> batches{0};
  std::thread agent([&] {
    while (!done) {
      auto r = post("/mcp", batch, true);
      if (r && r->status == 200) ++batches;
    }
  });
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (batches == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const long health = middle_answer_ms([&] { return get("/health"); });
  const long me = middle_answer_ms([&] { return get("/api/me", true); });
  done = true;
  agent.join();
  EXPECT_GT(batches.load(), 0);
  // How long they took is the bench's to tell; here they must be answered.
  std::printf("beside maximal batches: the middle /health answer %ld ms, /api/me %ld ms\n", health, me);
}

// An agent's write_html of a million empty elements is refused as soon as the reading passes
// the cap, and the reading happens outside the hub's lock: while four agents send such texts
// again and again, the server's other requests are answered.
TEST_F(Doors, AnHtmlBombIsRefusedAtOnceAndHoldsUpNoOne) {
  auto view = post("/api/sync", "{}", true);
  ASSERT_TRUE(view);
  auto v = json::parse(view->body);
  ASSERT_TRUE(v);
  const json::Value* teams = (*v)["view"].find("teams");
  ASSERT_TRUE(teams && teams->as_array() && !teams->as_array()->empty()) << view->body.substr(0, 300);
  const std::string team = *(*teams->as_array())[0].find("id")->as_string();
  const std::string ops = "[" + json::print(ops::write_op_value(ops::CreateProject{"pB", team, "Bombs", false})) + "," +
                          json::print(ops::write_op_value(ops::CreateFile{
                              "fB", "pB", "Target", {webfix::board("AB", "PB", 400, 300, "Board")},
                              {{"PB", "Page 1", "", false}}, {}})) +
                          "]";
  auto made = post("/api/sync", R"({"ops":)" + ops + "}", true);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body.substr(0, 300);

  std::string bomb;
  for (int i = 0; i < 1024 * 1024; ++i) bomb += "<i></i>";
  const std::string call = json::print(json::Value(json::Object{
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "tools/call"},
      {"params", json::Object{{"name", "write_html"},
                              {"arguments", json::Object{{"file_id", "fB"}, {"parent_id", "AB"}, {"html", bomb}}}}}}));
  const std::string head =
      raw_http::request_head("POST", "/mcp", {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                             call.size());
  // Milliseconds from the body's last byte to the refusal.
  auto refused_after = [&]() -> long {
    raw_http::Connection conn(port, 30s);
    if (!conn.send(head) || !conn.send(call)) return -1;
    const auto sent = std::chrono::steady_clock::now();
    auto r = conn.receive();
    const auto answered = std::chrono::steady_clock::now();
    if (!r || r->status != 200 || r->body.find("more than 10000 nodes") == std::string::npos) {
      ADD_FAILURE() << (r ? r->body.substr(0, 300) : std::string("no answer"));
      return -1;
    }
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - sent).count());
  };
  // Every bomb is refused for its count of nodes (the reading stops at the cap, which the HTML
  // reader's own test checks by what it read); how soon is printed for the bench, beside the
  // same server's /health answer, and is no part of the test.
  const long health_alone = middle_answer_ms([&] { return get("/health"); });
  std::vector<long> alone;
  for (int i = 0; i < 5; ++i) alone.push_back(refused_after());
  for (long ms : alone) EXPECT_GE(ms, 0);

  // Four agents send such texts again and again; meanwhile everyone else is answered.
  std::atomic<bool> done{false};
  std::atomic<int> refusals{0};
  std::vector<std::thread> agents;
  for (int a = 0; a < 4; ++a)
    agents.emplace_back([&] {
      while (!done)
        if (refused_after() >= 0) ++refusals;
    });
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (refusals == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const long health = middle_answer_ms([&] { return get("/health"); });
  const long file = middle_answer_ms([&] { return get("/api/me", true); });
  done = true;
  for (std::thread& t : agents) t.join();
  EXPECT_GT(refusals.load(), 0);
  std::printf("refused %ld ms after the body alone, beside /health alone %ld ms; beside four bombing agents "
              "/health %ld ms, /api/me %ld ms\n",
              middle(alone), health_alone, health, file);
}

// A read waits for no change to reach the disk when none is waiting, and a request that waits
// for nothing keeps its worker: many clients reading at once, more than there are workers, are
// answered by the workers there are, with no thread made for them.
TEST_F(Doors, ReadsThatWaitForNothingTakeNoMoreThreads) {
  ASSERT_TRUE(get("/api/workspace", true));
  const long before = threads_of(server->pid());
  ASSERT_GT(before, 0);
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (int c = 0; c < 32; ++c)
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto r = get(i % 2 ? "/api/workspace" : "/api/me", true);
        if (r && r->status == 200) ++answered;
      }
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(answered.load(), 32 * 20);
  EXPECT_EQ(threads_of(server->pid()), before);
}

// Every page keeps out of other sites' frames; every answer says its type is meant; HEAD is
// answered as GET without a body.
TEST_F(Doors, PagesCarryTheirHeaders) {
  for (const char* path : {"/", "/app", "/download", "/review/no-such-link", "/forgot", "/oauth/authorize"}) {
    auto r = get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(r->header("X-Frame-Options"), "DENY") << path;
    const std::string policy = r->header("Content-Security-Policy").value_or("");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << path << ": " << policy;
    EXPECT_TRUE(r->header("Referrer-Policy")) << path;
  }
  auto health = get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->header("X-Content-Type-Options"), "nosniff");

  for (const char* path : {"/health", "/", "/api/me"}) {
    raw_http::Connection conn(port);
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    auto head = conn.exchange("HEAD " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n" + auth + "\r\n");
    auto full = conn.exchange("GET " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n" + auth + "\r\n");
    ASSERT_TRUE(head && full) << path;
    EXPECT_EQ(head->status, full->status) << path;
    EXPECT_EQ(head->header("Content-Length"), std::to_string(full->body.size())) << path;
  }
  // A target in absolute form is served as its path.
  raw_http::Connection conn(port);
  auto absolute = conn.exchange("GET http://elsewhere.example/health HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->status, 200);
  EXPECT_NE(absolute->body.find("\"ok\":true"), std::string::npos);
}

}  // namespace
