#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hub/http.h"
#include "support/raw_http.h"

namespace {

using namespace std::chrono_literals;
using raw_http::Connection;
using raw_http::request_head;
using raw_http::request_text;

// How long a test waits for something that should happen at once; generous, as the tests may
// share a busy machine.
constexpr auto kPatience = 30000ms;

// Keeps every request the handler saw.
struct Recorder {
  std::mutex mutex;
  std::vector<hub::Request> seen;

  hub::Handler handler(hub::Reply reply = {"ok", {}, "text/plain", 200}) {
    return [this, reply](const hub::Request& r) {
      std::lock_guard lock(mutex);
      seen.push_back(r);
      return reply;
    };
  }
  hub::Request last() {
    std::lock_guard lock(mutex);
    return seen.empty() ? hub::Request{} : seen.back();
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

std::unique_ptr<hub::Server> start(hub::Handler handler, size_t workers = 4, const hub::ServerLimits& limits = {}) {
  auto server = hub::serve_handler("127.0.0.1:0", workers, std::move(handler), limits);
  if (!server) throw std::runtime_error(server.error());
  return std::move(server).value();
}

// Waits until `done` holds, for at most `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = kPatience) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool has_header(const hub::Request& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.first == name) return true;
  }
  return false;
}

TEST(Server, PassesRequestAsSent) {
  Recorder rec;
  auto server = start(rec.handler());
  Connection conn(server->port());
  auto res = conn.exchange(
      "PUT /a%20b//c/?x=%41&y=1 HTTP/1.1\r\nHost: h\r\nX-Mixed-Case: v1\r\nRemote_Addr: mine\r\n"
      "x-mixed-case: v2\r\nContent-Length: 3\r\n\r\nabc");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
  hub::Request r = rec.last();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.url, "/a%20b//c/?x=%41&y=1");
  EXPECT_EQ(r.body, "abc");
  EXPECT_EQ(r.query("x"), "A");
  EXPECT_TRUE(has_header(r, "X-Mixed-Case"));
  EXPECT_EQ(r.header("x-mixed-case"), "v1");
  // Every header as sent, in order, names in their own case, nothing added.
  const std::vector<hub::Header> sent = {
      {"Host", "h"}, {"X-Mixed-Case", "v1"}, {"Remote_Addr", "mine"}, {"x-mixed-case", "v2"}, {"Content-Length", "3"}};
  EXPECT_EQ(r.headers, sent);
}

TEST(Server, AnyMethodWordReachesTheHandler) {
  Recorder rec;
  auto server = start(rec.handler());
  for (const char* method : {"FOO", "PROPFIND", "M-SEARCH", "get", "CONNECT", "TRACE", "PATCH"}) {
    Connection conn(server->port());
    auto res = conn.exchange(std::string(method) + " /health HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 200) << method;
    EXPECT_EQ(rec.last().method, method);
    EXPECT_EQ(rec.last().url, "/health") << method;
  }
}

TEST(Server, BodiesAreCutAtTheLimit) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string big(9 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  Connection conn(server->port());
  auto res = conn.exchange(request_text("POST", "/api/sync", {{"Content-Type", "application/json"}}, big));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  hub::Request r = rec.last();
  ASSERT_EQ(r.body.size(), hub::kMaxBody);
  EXPECT_EQ(r.body.size(), 8388608u);
  EXPECT_TRUE(r.body == std::string_view(big).substr(0, hub::kMaxBody));
  EXPECT_TRUE(r.cut);

  // The connection stays usable after a cut body.
  ASSERT_TRUE(conn.exchange(request_text("POST", "/x", {}, "small")));
  EXPECT_EQ(rec.last().body, "small");
  EXPECT_FALSE(rec.last().cut);

  // A body of exactly the limit is whole, also when it comes in chunks.
  ASSERT_TRUE(conn.exchange(request_text("POST", "/x", {}, big.substr(0, hub::kMaxBody))));
  EXPECT_EQ(rec.last().body.size(), hub::kMaxBody);
  EXPECT_FALSE(rec.last().cut);
  std::string chunked = "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < big.size(); at += 1 << 20) {
    chunked += "100000\r\n" + big.substr(at, 1 << 20) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  ASSERT_TRUE(conn.exchange(chunked));
  EXPECT_TRUE(rec.last().body == std::string_view(big).substr(0, hub::kMaxBody));
  EXPECT_TRUE(rec.last().cut);
}

TEST(Server, BodyFramings) {
  Recorder rec;
  auto server = start(rec.handler());
  struct Case {
    const char* request;
    const char* method;
    const char* body;
  };
  const Case cases[] = {
      // Without a length the request is routed at once with an empty body.
      {"POST /x HTTP/1.1\r\nHost: h\r\n\r\n", "POST", ""},
      {"PATCH /x HTTP/1.1\r\nHost: h\r\n\r\n", "PATCH", ""},
      {"DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n", "DELETE", ""},
      {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", "POST", ""},
      {"POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "POST", "abcde"},
      {"DELETE /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi", "DELETE", "hi"},
      // A form upload arrives as the bytes sent, not parsed into parts.
      {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 9\r\n\r\n--b--\r\nxy",
       "POST", "--b--\r\nxy"},
      {"OPTIONS /x HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS", ""},
      {"HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n", "HEAD", ""},
      // Every method's body is read.
      {"GET /x HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "GET", "hello"},
      {"HEAD /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi", "HEAD", "hi"},
      {"OPTIONS /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "OPTIONS", "hi"},
      {"DELETE /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "DELETE", "hi"},
      {"FOO /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nfoo", "FOO", "foo"},
  };
  for (const Case& c : cases) {
    Connection conn(server->port());
    auto res = conn.exchange(c.request);
    ASSERT_TRUE(res) << c.request;
    EXPECT_EQ(res->status, 200) << c.request;
    hub::Request r = rec.last();
    EXPECT_EQ(r.method, c.method) << c.request;
    EXPECT_EQ(r.body, c.body) << c.request;
    EXPECT_FALSE(r.cut) << c.request;
    const bool head = std::string_view(c.request).substr(0, 5) == "HEAD ";
    EXPECT_EQ(res->body, head ? "" : "ok") << c.request;
    // The answer to HEAD announces the length of the body it leaves out.
    EXPECT_EQ(res->header("Content-Length"), "2") << c.request;
    EXPECT_EQ(r.header("Content-Type").value_or("multipart"), std::string_view(c.request).find("multipart") != std::string_view::npos
                                                                  ? "multipart/form-data; boundary=b"
                                                                  : "multipart")
        << c.request;
  }
}

TEST(Server, AsksForTheBodyWhenTheClientWaits) {
  Recorder rec;
  auto server = start(rec.handler());
  Connection conn(server->port());
  ASSERT_TRUE(conn.send("POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  auto interim = conn.receive();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  EXPECT_EQ(rec.count(), 0u);
  ASSERT_TRUE(conn.send("hello"));
  auto res = conn.receive();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(rec.last().body, "hello");
}

TEST(Server, KeepAliveConnectionsStayInStep) {
  Recorder rec;
  auto server = start(rec.handler());
  Connection conn(server->port());
  // Bodies are read to their end whatever the method, so what follows a body is the next
  // request, never its rest.
  const std::pair<const char*, const char*> steps[] = {
      {"POST /one HTTP/1.1\r\nHost: h\r\n\r\n", "/one"},
      {"GET /two HTTP/1.1\r\nHost: h\r\nContent-Length: 35\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n", "/two"},
      {"HEAD /three HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", "/three"},
      {"POST /four HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", "/four"},
  };
  for (const auto& [request, path] : steps) {
    auto res = conn.exchange(request);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(rec.last().url, path);
  }
  EXPECT_EQ(rec.seen.size(), 4u);
  EXPECT_EQ(rec.seen[1].body, "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n");
}

// Requests sent back to back without waiting are answered one by one, in the order sent.
TEST(Server, PipelinedRequestsAreAnsweredInOrder) {
  auto server = start([](const hub::Request& r) { return hub::Reply{r.url + ":" + r.body, {}, "text/plain", 200}; }, 4);
  Connection conn(server->port());
  ASSERT_TRUE(conn.send("GET /first HTTP/1.1\r\nHost: h\r\n\r\n"
                        "POST /second HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody"
                        "HEAD /third HTTP/1.1\r\nHost: h\r\n\r\n"
                        "GET /fourth HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  const char* expected[] = {"/first:", "/second:body", "", "/fourth:"};
  for (const char* body : expected) {
    auto res = conn.receive(std::string_view(body).empty());
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, body);
  }
  EXPECT_TRUE(conn.closed_within(kPatience));
}

TEST(Server, SendsReplyAndDropsUnplainHeaders) {
  hub::Reply reply;
  reply.status = 201;
  reply.content_type = "application/x-test";
  reply.body = "body bytes";
  reply.headers = {{"X-One", "1"},         {"X-Two", "caf\xC3\xA9"}, {"X-\xC3\x89", "2"},
                   {"X-Cr", "a\r\nX-Injected: 1"}, {"X-Three", "3"}, {"Cache-Control", "no-store"},
                   {"Content-Length", "99"}};
  Recorder rec;
  auto server = start(rec.handler(reply));
  Connection conn(server->port());
  // A Range header does not cut the answer either.
  auto res = conn.exchange("GET /x HTTP/1.1\r\nHost: h\r\nRange: bytes=0-1\r\n\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "body bytes");
  EXPECT_EQ(res->header("Content-Type"), "application/x-test");
  EXPECT_EQ(res->header("Content-Length"), "10");
  EXPECT_EQ(res->header("X-One"), "1");
  EXPECT_EQ(res->header("X-Three"), "3");
  EXPECT_EQ(res->header("Cache-Control"), "no-store");
  EXPECT_FALSE(res->header("X-Two"));
  EXPECT_FALSE(res->header("X-\xC3\x89"));
  EXPECT_FALSE(res->header("X-Cr"));
  EXPECT_FALSE(res->header("X-Injected"));
  EXPECT_FALSE(res->header("Content-Range"));
  EXPECT_FALSE(res->header("Accept-Ranges"));
}

// The answer's headers go out in the order the hub gave them, in their own case, after
// Content-Type; a name may repeat.
TEST(Server, ReplyHeadersKeepTheirOrder) {
  hub::Reply reply{"x", {{"x-b", "1"}, {"X-A", "2"}, {"x-b", "3"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "text/plain", 200};
  Recorder rec;
  auto server = start(rec.handler(reply));
  auto res = raw_http::fetch(server->port(), "GET", "/");
  ASSERT_TRUE(res);
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& h : res->headers) {
    if (h.first != "Content-Length") own.push_back(h);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "text/plain"}, {"x-b", "1"}, {"X-A", "2"}, {"x-b", "3"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
      // Then the server's own.
      {"X-Content-Type-Options", "nosniff"}};
  EXPECT_EQ(own, expected);
}

// Large text answers are compressed with gzip when the client takes it, never with brotli
// (whose slowest setting took seconds per large view); the handler still sees the header sent.
TEST(Server, CompressesOnlyWhenTheClientTakesGzip) {
  Recorder rec;
  auto server = start(rec.handler({std::string(200000, 'a'), {}, "application/json", 200}));
  struct Case {
    const char* accept;  // nullptr: no Accept-Encoding header
    bool gzip;
  };
  const Case cases[] = {{"br, gzip", true}, {"gzip;q=0.5", true}, {"*", true},      {"br", false},
                        {"gzip;q=0", false}, {"identity", false}, {nullptr, false}, {"GZIP", true}};
  for (const Case& c : cases) {
    raw_http::Headers headers;
    if (c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    auto res = raw_http::fetch(server->port(), "GET", "/v", headers);
    const std::string what = c.accept ? c.accept : "(none)";
    ASSERT_TRUE(res) << what;
    if (c.gzip) {
      EXPECT_EQ(res->header("Content-Encoding"), "gzip") << what;
      EXPECT_LT(res->body.size(), 10000u) << what;
      EXPECT_EQ(rec.last().header("Accept-Encoding"), c.accept);
    } else {
      EXPECT_FALSE(res->header("Content-Encoding")) << what;
      EXPECT_EQ(res->body.size(), 200000u) << what;
    }
  }
  // A reply the hub encoded itself, and a short one, go as they are.
  auto own = start([](const hub::Request& r) {
    if (r.url == "/short") return hub::Reply{"{}", {}, "application/json", 200};
    return hub::Reply{std::string(5000, 'z'), {{"Content-Encoding", "identity"}}, "text/html", 200};
  });
  for (const char* path : {"/short", "/encoded"}) {
    auto res = raw_http::fetch(own->port(), "GET", path, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->header("Content-Encoding"), "gzip") << path;
  }
}

TEST(Server, ZeroWorkersServe) {
  Recorder rec;
  auto server = start(rec.handler(), 0);
  Connection conn(server->port());
  for (int i = 0; i < 3; ++i) {
    auto res = conn.exchange(request_text("GET", "/health"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
  }
}

TEST(Server, TakenPortFailsWithSystemText) {
  Recorder rec;
  auto first = start(rec.handler());
  std::string address = "127.0.0.1:" + std::to_string(first->port());
  auto second = hub::serve_handler(address, 4, rec.handler());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::strerror(EADDRINUSE));
  EXPECT_EQ(second.error(), "Address already in use");

  // The first server still answers.
  auto res = raw_http::fetch(first->port(), "GET", "/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(Server, BadAddressFails) {
  Recorder rec;
  for (const char* address : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:http", "127.0.0.1:70000", "::1:80", "[::1]"}) {
    auto server = hub::serve_handler(address, 1, rec.handler());
    ASSERT_FALSE(server) << address;
    EXPECT_EQ(server.error(), "invalid socket address") << address;
  }
}

TEST(Server, MalformedRequestsAreRefused) {
  Recorder rec;
  auto server = start(rec.handler());
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"G(T /x HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", 400},
      {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    Connection conn(server->port());
    auto res = conn.exchange(c.request);
    ASSERT_TRUE(res) << c.request.substr(0, 60);
    EXPECT_EQ(res->status, c.status) << c.request.substr(0, 60);
    EXPECT_EQ(res->header("Content-Type"), "application/json");
    EXPECT_TRUE(conn.closed_within(kPatience));
  }
  EXPECT_EQ(rec.count(), 0u);
}

TEST(Server, ThrowingHandlerAnswers500) {
  auto server = start([](const hub::Request& r) -> hub::Reply {
    if (r.url == "/throw") throw std::runtime_error("boom");
    if (r.url == "/int") throw 42;
    return {"fine", {}, "text/plain", 200};
  }, 1);
  Connection conn(server->port());
  for (const char* path : {"/throw", "/int"}) {
    auto res = conn.exchange(request_text("GET", path));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, R"({"error":"Internal error"})");
    EXPECT_EQ(res->header("Content-Type"), "application/json");
  }
  // The single worker is free again.
  auto res = conn.exchange(request_text("GET", "/ok"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "fine");
}

// What the quick handler answers never waits for a worker: with the only worker held by a
// slow request, its answers come at once, a throw in it is a 500, and what it leaves queues
// for the worker as before.
TEST(Server, QuickAnswersDoNotWaitForWorkers) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> holding{false};
  hub::Handler slow = [&](const hub::Request& r) {
    if (r.url == "/hold") {
      holding = true;
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    return hub::Reply{"worker " + r.url, {}, "text/plain", 200};
  };
  hub::QuickHandler quick = [](const hub::Request& r) -> std::optional<hub::Reply> {
    if (r.url == "/live") return hub::Reply{"quick", {}, "text/plain", 200};
    if (r.url == "/boom") throw std::runtime_error("boom");
    return std::nullopt;
  };
  auto started = hub::serve_handler("127.0.0.1:0", 1, slow, {}, quick);
  ASSERT_TRUE(started) << started.error();
  auto server = std::move(started).value();

  Connection held(server->port());
  ASSERT_TRUE(held.send(request_text("GET", "/hold")));
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  Connection waiting(server->port());
  ASSERT_TRUE(waiting.send(request_text("GET", "/other")));

  Connection conn(server->port());
  auto live = conn.exchange(request_text("GET", "/live"));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->body, "quick");
  auto boom = conn.exchange(request_text("GET", "/boom"));
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, R"({"error":"Internal error"})");

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  auto first = held.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "worker /hold");
  auto second = waiting.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "worker /other");
}

// Handler calls waiting for the disk hold no worker: with one worker, every request sent
// reaches the wait while the first still waits (so one flush could carry them all), and the
// work outside the wait still runs one call at a time.
TEST(Server, WaitsAsideHoldNoWorker) {
  constexpr int kRequests = 6;
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int waiting = 0;
  std::atomic<int> working{0};
  std::atomic<int> most_working{0};
  hub::Handler handler = [&](const hub::Request& r) {
    const int now = ++working;
    int most = most_working.load();
    while (now > most && !most_working.compare_exchange_weak(most, now)) {
    }
    --working;
    const bool ok = hub::wait_aside([&] {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      return true;
    });
    return hub::Reply{ok ? "kept " + r.url : "lost", {}, "text/plain", 200};
  };
  auto server = start(handler, 1);
  std::vector<std::unique_ptr<Connection>> conns;
  for (int i = 0; i < kRequests; ++i) {
    conns.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(conns.back()->send(request_text("POST", "/change/" + std::to_string(i))));
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return waiting == kRequests; })) << waiting << " waiting";
    release = true;
  }
  changed.notify_all();
  for (int i = 0; i < kRequests; ++i) {
    auto answer = conns[static_cast<size_t>(i)]->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "kept /change/" + std::to_string(i));
  }
  EXPECT_EQ(most_working.load(), 1);
  // Outside a worker the wait simply runs.
  EXPECT_FALSE(hub::wait_aside([] { return false; }));
}

TEST(Server, LongPathReachesHandler) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string path = "/" + std::string(8000, 'a');
  Connection conn(server->port());
  auto res = conn.exchange("POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\nz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(rec.last().url, path);
}

TEST(Server, StopsAndFreesPort) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string address = "127.0.0.1:" + std::to_string(server->port());
  Connection open(server->port());
  ASSERT_TRUE(open.exchange(request_text("GET", "/")));
  server->stop();
  server->stop();
  // Open connections end with the server.
  EXPECT_TRUE(open.closed_within(kPatience));
  auto again = hub::serve_handler(address, 1, rec.handler());
  ASSERT_TRUE(again) << again.error();
  auto res = raw_http::fetch(again.value()->port(), "GET", "/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// ---- hostile clients ----

// Sends `piece` every 20 ms until the server closes the connection or `limit` passes; true
// when the server closed it.
bool trickle(Connection& conn, std::string_view piece, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!conn.send(piece)) return true;
    if (conn.closed_within(20ms)) return true;
  }
  return false;
}

// Every wait has a deadline: a connection that misses one is closed, whether or not bytes
// keep trickling in, and the request it was sending is never handled.
TEST(Server, DeadlinesCloseSlowConnections) {
  Recorder rec;
  hub::ServerLimits limits;
  limits.headers = 300ms;
  limits.request = 600ms;
  limits.idle = 300ms;
  auto server = start(rec.handler(), 2, limits);

  {  // headers that never end
    Connection conn(server->port());
    ASSERT_TRUE(conn.send("GET /slow HTTP/1.1\r\n"));
    EXPECT_TRUE(trickle(conn, "X-Drip: 1\r\n", kPatience));
  }
  {  // a body that never ends
    Connection conn(server->port());
    ASSERT_TRUE(conn.send("POST /slow HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n"));
    EXPECT_TRUE(trickle(conn, "x", kPatience));
  }
  {  // a connection that never sends anything
    Connection conn(server->port());
    EXPECT_TRUE(conn.closed_within(kPatience));
  }
  {  // a kept-alive connection that goes quiet after its answer
    Connection conn(server->port());
    ASSERT_TRUE(conn.exchange(request_text("GET", "/quick")));
    EXPECT_TRUE(conn.closed_within(kPatience));
  }
  EXPECT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().url, "/quick");
  EXPECT_TRUE(eventually([&] { return server->connections() == 0; }));
}

// A client that does not read its answer loses it after the deadline, and its connection.
TEST(Server, UnreadRepliesAreAbandoned) {
  hub::ServerLimits limits;
  limits.reply = 300ms;
  std::atomic<bool> answered{false};
  auto server = start([&answered](const hub::Request& r) {
    if (r.url != "/big") return hub::Reply{"ok", {}, "text/plain", 200};
    answered = true;
    return hub::Reply{std::string(64 << 20, 'b'), {}, "application/octet-stream", 200};
  }, 1, limits);
  Connection conn(server->port());
  int small = 4096;
  setsockopt(conn.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  ASSERT_TRUE(conn.send(request_text("GET", "/big")));
  ASSERT_TRUE(eventually([&] { return answered.load(); }));
  EXPECT_TRUE(eventually([&] { return server->connections() == 0; }));
  auto res = raw_http::fetch(server->port(), "GET", "/small");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
}

// A body that does not arrive whole is never handed on: 400 while the connection stands.
TEST(Server, IncompleteBodiesAreNotActedOn) {
  struct Case {
    const char* name;
    const char* request;
    bool half_close;  // the client stops sending after the request
  };
  const Case cases[] = {
      {"length longer than sent", "POST /part HTTP/1.1\r\nHost: h\r\nContent-Length: 110\r\n\r\n0123456789", true},
      {"bad chunk size after a good chunk",
       "POST /part HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nde\r\n0\r\n\r\n", false},
      {"2^64 chunk size after a good chunk",
       "POST /part HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10000000000000000\r\nde\r\n", false},
      {"no last chunk", "POST /part HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true},
  };
  Recorder rec;
  auto server = start(rec.handler());
  for (const Case& c : cases) {
    Connection conn(server->port());
    ASSERT_TRUE(conn.send(c.request)) << c.name;
    if (c.half_close) shutdown(conn.fd(), SHUT_WR);
    auto res = conn.receive();
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body, R"({"error":"The request body did not arrive whole"})") << c.name;
    EXPECT_TRUE(conn.closed_within(kPatience)) << c.name;
  }
  EXPECT_EQ(rec.count(), 0u);
}

// A route's strict body limit: a body announced beyond it is refused before it is read, one
// that grows beyond it (chunked) as soon as it does; the handler never sees either.
TEST(Server, StrictBodyLimits) {
  Recorder rec;
  hub::ServerLimits limits;
  limits.body = [](const hub::Request& r) { return r.url == "/small" ? size_t{16} : hub::kMaxBody; };
  auto server = start(rec.handler(), 2, limits);
  const std::string big(17, 'x');
  {
    Connection conn(server->port());
    // Only the head is sent: the answer comes without the body.
    auto res = conn.exchange(request_head("POST", "/small", {}, 1u << 30));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(res->body, R"({"error":"Request body too large"})");
  }
  {
    Connection conn(server->port());
    auto res = conn.exchange("POST /small HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                             std::string(16, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
  }
  EXPECT_EQ(rec.count(), 0u);
  // At the limit, and on other routes, bodies pass as before.
  auto at = raw_http::fetch(server->port(), "POST", "/small", {}, std::string(16, 'a'));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->status, 200);
  auto other = raw_http::fetch(server->port(), "POST", "/other", {}, big);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(rec.last().body, big);
}

// The sender of a guarded body is asked from the headers: a refusal is the answer, given before
// any of the body is sent, and the handler never runs. A guarded body announced beyond its
// strict limit is refused before it is read too; a sender who is let in is served as usual.
TEST(Server, GuardedBodiesAskTheSenderFirst) {
  hub::ServerLimits limits;
  limits.body = [](const hub::Request&) { return hub::BodyLimit(hub::kMaxBody, false, true); };
  limits.sender = [](const hub::Request& r) -> std::optional<hub::Reply> {
    if (r.bearer() == "member") return std::nullopt;
    return hub::Reply::err(401, "Sign in first");
  };
  Recorder rec;
  auto server = start(rec.handler(), 2, limits);
  {
    Connection stranger(server->port());
    ASSERT_TRUE(stranger.send(request_head("POST", "/sync", {}, 4 * 1024 * 1024)));
    auto refused = stranger.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body, R"({"error":"Sign in first"})");
    EXPECT_TRUE(stranger.closed_within(kPatience));
  }
  {
    Connection member(server->port());
    ASSERT_TRUE(member.send(request_head("POST", "/sync", {{"Authorization", "Bearer member"}}, hub::kMaxBody + 1)));
    auto refused = member.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
  }
  EXPECT_EQ(rec.count(), 0u);
  auto served = raw_http::fetch(server->port(), "POST", "/sync", {{"Authorization", "Bearer member"}}, "body bytes");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(rec.last().body, "body bytes");
}

// Bodies being read or waiting for their answer are bounded over the whole server: one that
// would pass the budget is turned away at once, unread, and room comes back as answers go.
TEST(Server, BodiesBeyondTheBudgetAreTurnedAway) {
  hub::ServerLimits limits;
  limits.body_bytes = 1000;
  Recorder rec;
  auto server = start(rec.handler(), 2, limits);
  Connection slow(server->port());
  // The server asks for the body once it has made room for it.
  ASSERT_TRUE(slow.send(request_head("POST", "/big", {{"Expect", "100-continue"}}, 800)));
  auto go_on = slow.receive();
  ASSERT_TRUE(go_on);
  ASSERT_EQ(go_on->status, 100);
  ASSERT_TRUE(slow.send(std::string(100, 'a')));
  auto busy = raw_http::fetch(server->port(), "POST", "/more", {}, std::string(300, 'b'));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->header("Retry-After"), "1");
  EXPECT_EQ(rec.count(), 0u);
  ASSERT_TRUE(slow.send(std::string(700, 'a')));
  auto done = slow.receive();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  auto after = raw_http::fetch(server->port(), "POST", "/more", {}, std::string(300, 'b'));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Every answer says its type is meant; every page keeps out of other sites' frames and allows
// only its own inline scripts.
TEST(Server, SecurityHeaders) {
  const std::string page = "<!doctype html><script>run()</script><p>x</p><script>more()</script>";
  auto server = start([&](const hub::Request& r) {
    if (r.url == "/page") return hub::Reply{page, {}, "text/html; charset=utf-8", 200};
    if (r.url == "/own") return hub::Reply{page, {{"Content-Security-Policy", "default-src 'none'"}}, "text/html", 200};
    return hub::Reply{"{}", {}, "application/json", 200};
  });
  auto json = raw_http::fetch(server->port(), "GET", "/data");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(json->header("Content-Security-Policy"));
  auto html = raw_http::fetch(server->port(), "GET", "/page");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(html->header("X-Frame-Options"), "DENY");
  EXPECT_EQ(html->header("Referrer-Policy"), "no-referrer");
  const std::string policy = html->header("Content-Security-Policy").value_or("");
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  // sha256 of "run()" and of "more()", base64.
  EXPECT_NE(policy.find("'sha256-"), std::string::npos) << policy;
  EXPECT_EQ(std::count(policy.begin(), policy.end(), '-') >= 2, true);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  size_t hashes = 0;
  for (size_t at = policy.find("'sha256-"); at != std::string::npos; at = policy.find("'sha256-", at + 1)) ++hashes;
  EXPECT_EQ(hashes, 2u);
  // A page's own policy stands.
  auto own = raw_http::fetch(server->port(), "GET", "/own");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->header("Content-Security-Policy"), "default-src 'none'");
  EXPECT_EQ(own->header("X-Frame-Options"), "DENY");
}

// A target in absolute form is served as its path and query.
TEST(Server, AbsoluteFormTargets) {
  Recorder rec;
  auto server = start(rec.handler());
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.com/api/me?x=1", "/api/me?x=1"},
      {"HTTPS://example.com:8443/a/b", "/a/b"},
      {"http://example.com", "/"},
      {"http://example.com?q=2", "/?q=2"},
      {"/plain?x", "/plain?x"},
  };
  for (const auto& [target, path] : cases) {
    auto res = raw_http::fetch(server->port(), "GET", target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(rec.last().url, path) << target;
  }
}

// A file answer is read from disk as it is sent, whole, with its length; HEAD leaves it out.
TEST(Server, FileReplies) {
  char name[] = "/tmp/tarvo-file-reply-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string bytes(300 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  unlink(name);
  auto file = std::make_shared<const hub::FileBytes>(fd, bytes.size());
  auto server = start([&](const hub::Request&) {
    hub::Reply r{"", {}, "application/octet-stream", 200};
    r.file = file;
    return r;
  });
  Connection conn(server->port());
  auto res = conn.exchange(request_text("GET", "/f"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(res->body == bytes);
  auto head = conn.exchange(request_text("HEAD", "/f"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(bytes.size()));
  // The connection stays in step after both.
  auto again = conn.exchange(request_text("GET", "/f"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->body == bytes);
}

// Near the cap, each new connection closes the one that has waited longest for a request, so
// that idle or slow clients cannot keep everyone else out.
TEST(Server, ShedsTheOldestWaitingConnectionNearTheCap) {
  hub::ServerLimits limits;
  limits.connections = 10;
  Recorder rec;
  auto server = start(rec.handler(), 2, limits);
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 9; ++i) {
    idle.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(eventually([&] { return server->connections() == static_cast<size_t>(i + 1); }));
  }
  // A slow client that sent half a request counts as waiting too.
  ASSERT_TRUE(idle[1]->send("GET /slow HTTP/1.1\r\n"));
  for (int i = 0; i < 5; ++i) {
    auto res = raw_http::fetch(server->port(), "GET", "/fresh");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_TRUE(idle[0]->closed_within(kPatience));
  EXPECT_TRUE(idle[1]->closed_within(kPatience));
}

// Connections beyond a cap are closed as soon as they come; the others are served as before.
TEST(Server, ConnectionCaps) {
  for (bool per_peer : {false, true}) {
    hub::ServerLimits limits;
    (per_peer ? limits.per_peer : limits.connections) = 3;
    Recorder rec;
    auto server = start(rec.handler(), 2, limits);
    std::vector<std::unique_ptr<Connection>> open;
    for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(eventually([&] { return server->connections() == 3; })) << per_peer;
    Connection over(server->port());
    EXPECT_TRUE(over.closed_within(kPatience)) << per_peer;
    for (auto& c : open) EXPECT_TRUE(c->exchange(request_text("GET", "/in"))) << per_peer;
    open.pop_back();
    ASSERT_TRUE(eventually([&] { return server->connections() == 2; })) << per_peer;
    Connection again(server->port());
    EXPECT_TRUE(again.exchange(request_text("GET", "/again"))) << per_peer;
  }
}

// How many of three requests, each on a connection of its own, are answered 200.
int answered_of_three(uint16_t port) {
  int answered = 0;
  for (int i = 0; i < 3; ++i) {
    auto res = raw_http::fetch(port, "GET", "/health");
    if (res && res->status == 200) ++answered;
  }
  return answered;
}

// Clients that send their headers a line at a time cost the server a connection each, never
// a worker: /health keeps being answered while 64 of them trickle, more than the workers.
TEST(Server, SlowHeaderClientsDoNotStallOthers) {
  Recorder rec;
  auto server = start(rec.handler(), 4);
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(slow.back()->send("GET /slow HTTP/1.1\r\nHost: h\r\n"));
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      for (auto& c : slow) c->send("X-Drip: 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  ASSERT_TRUE(eventually([&] { return server->connections() >= 64; }));
  EXPECT_EQ(answered_of_three(server->port()), 3);
  EXPECT_GE(server->connections(), 64u);  // the slow ones were still open
  done = true;
  drip.join();
  EXPECT_EQ(rec.count(), 3u);
}

// Lifts the limit on open descriptors so that a test can hold `wanted` of them; false when the
// system does not allow that many.
bool allow_descriptors(rlim_t wanted) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur >= wanted) return true;
  if (lim.rlim_max < wanted) return false;
  lim.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

TEST(Server, ThousandsOfIdleConnectionsDoNotStallOthers) {
  constexpr size_t kIdle = 2000;
  if (!allow_descriptors(2 * kIdle + 256)) GTEST_SKIP() << "the system allows too few open files";
  Recorder rec;
  hub::ServerLimits limits;
  limits.idle = 60s;  // they stay open however long it takes to open them all
  limits.per_peer = 2 * kIdle;  // all from one address
  auto server = start(rec.handler(), 4, limits);
  std::vector<std::unique_ptr<Connection>> idle;
  for (size_t i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<Connection>(server->port()));
  ASSERT_TRUE(eventually([&] { return server->connections() == kIdle; })) << server->connections();
  auto res = raw_http::fetch(server->port(), "GET", "/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  idle.clear();
  EXPECT_TRUE(eventually([&] { return server->connections() == 0; }));
}

}  // namespace
