#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "hub/http.h"

namespace {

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
};

std::unique_ptr<hub::Server> start(hub::Handler handler, size_t workers = 4) {
  auto server = hub::serve_handler("127.0.0.1:0", workers, std::move(handler));
  if (!server) throw std::runtime_error(server.error());
  return std::move(server).value();
}

struct Response {
  int status = 0;
  std::vector<hub::Header> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    hub::Request r;
    r.headers = headers;
    return r.header(name);
  }
};

// A plain TCP connection, for requests that HTTP clients do not send. Reads give up after a
// few seconds, so a server that waits for bytes that never come fails the test.
class Raw {
 public:
  explicit Raw(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{3, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) throw std::runtime_error(strerror(errno));
  }
  ~Raw() { close(fd_); }

  void send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  // One answer (with a Content-Length; without its body when it answers HEAD), or nothing
  // when none arrives in time.
  std::optional<Response> receive(bool answers_head = false) {
    std::string buf;
    size_t header_end;
    while ((header_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(buf)) return std::nullopt;
    }
    Response res;
    std::string head = buf.substr(0, header_end);
    res.status = std::stoi(head.substr(9, 3));
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
      size_t next = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      res.headers.emplace_back(line.substr(0, colon), value);
      pos = next;
    }
    size_t length = answers_head ? 0 : std::stoul(res.header("Content-Length").value_or("0"));
    while (buf.size() < header_end + 4 + length) {
      if (!fill(buf)) return std::nullopt;
    }
    res.body = buf.substr(header_end + 4, length);
    return res;
  }

  std::optional<Response> exchange(std::string_view request) {
    send(request);
    return receive(request.substr(0, 5) == "HEAD ");
  }

 private:
  bool fill(std::string& buf) {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_;
};

bool has_header(const hub::Request& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.first == name) return true;
  }
  return false;
}

TEST(Server, PassesRequestAsSent) {
  Recorder rec;
  auto server = start(rec.handler());
  Raw conn(server->port());
  auto res = conn.exchange(
      "PUT /a%20b//c/?x=%41&y=1 HTTP/1.1\r\nHost: h\r\nX-Mixed-Case: v1\r\nRemote_Addr: mine\r\n"
      "Content-Length: 3\r\n\r\nabc");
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
  // The library's own address entries are gone; a client's header of such a name stays.
  EXPECT_EQ(r.header("REMOTE_ADDR"), "mine");
  for (const auto& h : r.headers) {
    EXPECT_NE(h.second, "127.0.0.1") << h.first;
  }
  EXPECT_FALSE(r.header("REMOTE_PORT"));
  EXPECT_FALSE(r.header("LOCAL_ADDR"));
  EXPECT_FALSE(r.header("LOCAL_PORT"));
  EXPECT_EQ(r.headers.size(), 4u);  // Host, X-Mixed-Case, Remote_Addr, Content-Length
}

TEST(Server, BodiesAreCutAtTheLimit) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string big(9 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  httplib::Client client("127.0.0.1", server->port());
  auto res = client.Post("/api/sync", big, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  hub::Request r = rec.last();
  ASSERT_EQ(r.body.size(), hub::kMaxBody);
  EXPECT_EQ(r.body.size(), 8388608u);
  EXPECT_TRUE(r.body == std::string_view(big).substr(0, hub::kMaxBody));
  EXPECT_TRUE(r.cut);

  // The connection stays usable after a cut body.
  auto again = client.Post("/x", "small", "text/plain");
  ASSERT_TRUE(again);
  EXPECT_EQ(rec.last().body, "small");
  EXPECT_FALSE(rec.last().cut);

  // A body of exactly the limit is whole.
  ASSERT_TRUE(client.Post("/x", big.substr(0, hub::kMaxBody), "text/plain"));
  EXPECT_EQ(rec.last().body.size(), hub::kMaxBody);
  EXPECT_FALSE(rec.last().cut);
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
  };
  for (const Case& c : cases) {
    Raw conn(server->port());
    auto res = conn.exchange(c.request);
    ASSERT_TRUE(res) << c.request;
    EXPECT_EQ(res->status, 200) << c.request;
    hub::Request r = rec.last();
    EXPECT_EQ(r.method, c.method) << c.request;
    EXPECT_EQ(r.body, c.body) << c.request;
    EXPECT_EQ(res->body, std::string_view(c.request).substr(0, 5) == "HEAD " ? "" : "ok") << c.request;
    EXPECT_EQ(r.header("Content-Type").value_or("multipart"), std::string_view(c.request).find("multipart") != std::string_view::npos
                                                                  ? "multipart/form-data; boundary=b"
                                                                  : "multipart")
        << c.request;
  }
}

TEST(Server, KeepAliveConnectionsStayInStep) {
  Recorder rec;
  auto server = start(rec.handler());
  Raw conn(server->port());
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

TEST(Server, SendsReplyAndDropsUnplainHeaders) {
  hub::Reply reply;
  reply.status = 201;
  reply.content_type = "application/x-test";
  reply.body = "body bytes";
  reply.headers = {{"X-One", "1"},         {"X-Two", "caf\xC3\xA9"}, {"X-\xC3\x89", "2"},
                   {"X-Cr", "a\r\nX-Injected: 1"}, {"X-Three", "3"}, {"Cache-Control", "no-store"}};
  Recorder rec;
  auto server = start(rec.handler(reply));
  Raw conn(server->port());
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
}

// Large JSON answers are compressed with gzip when the client takes it, never with brotli
// (whose slowest setting took seconds per large view); the handler still sees the header sent.
TEST(Server, CompressesWithGzipNeverBrotli) {
  Recorder rec;
  auto server = start(rec.handler({std::string(200000, 'a'), {}, "application/json", 200}));
  Raw both(server->port());
  auto res = both.exchange("GET /v HTTP/1.1\r\nHost: h\r\nAccept-Encoding: br, gzip\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->header("Content-Encoding"), "gzip");
  EXPECT_EQ(rec.last().header("Accept-Encoding"), "br, gzip");
  Raw br_only(server->port());
  res = br_only.exchange("GET /v HTTP/1.1\r\nHost: h\r\nAccept-Encoding: br\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->header("Content-Encoding"));
  EXPECT_EQ(res->body.size(), 200000u);
}

TEST(Server, ZeroWorkersServe) {
  Recorder rec;
  auto server = start(rec.handler(), 0);
  httplib::Client client("127.0.0.1", server->port());
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/health");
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
  httplib::Client client("127.0.0.1", first->port());
  auto res = client.Get("/");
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

TEST(Server, IdleConnectionsDoNotStallRequests) {
  Recorder rec;
  auto server = start(rec.handler(), 4);
  // Browsers open connections ahead of time and leave them idle.
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<Raw>(server->port()));
  Raw conn(server->port());
  auto res = conn.exchange("GET /now HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  idle.clear();
}

TEST(Server, ThrowingHandlerAnswers500) {
  auto server = start([](const hub::Request& r) -> hub::Reply {
    if (r.url == "/throw") throw std::runtime_error("boom");
    if (r.url == "/int") throw 42;
    return {"fine", {}, "text/plain", 200};
  }, 1);
  httplib::Client client("127.0.0.1", server->port());
  for (const char* path : {"/throw", "/int"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, R"({"error":"Internal error"})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }
  // The single worker is free again.
  auto res = client.Get("/ok");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "fine");
}

TEST(Server, LongPathReachesHandler) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string path = "/" + std::string(8000, 'a');
  Raw conn(server->port());
  auto res = conn.exchange("POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\nz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(rec.last().url, path);
}

TEST(Server, StopsAndFreesPort) {
  Recorder rec;
  auto server = start(rec.handler());
  std::string address = "127.0.0.1:" + std::to_string(server->port());
  server->stop();
  server->stop();
  auto again = hub::serve_handler(address, 1, rec.handler());
  ASSERT_TRUE(again) << again.error();
  httplib::Client client("127.0.0.1", again.value()->port());
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
