#include "hub/http.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>

#include "json/print.h"
#include "util/text.h"

namespace hub {

namespace {

std::string decode_query_value(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < v.size() && util::hex_digit(v[i + 1]) >= 0 && util::hex_digit(v[i + 2]) >= 0) {
      out.push_back(static_cast<char>(util::hex_digit(v[i + 1]) * 16 + util::hex_digit(v[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return util::utf8_sanitize(out);
}

}  // namespace

// ---- requests and replies ----

std::optional<std::string> Request::query(std::string_view name) const {
  size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(url).substr(q + 1);
  while (true) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      return decode_query_value(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

std::optional<std::string> Request::bearer() const {
  for (const Header& h : headers) {
    if (!util::ascii_iequal(h.first, "authorization")) continue;
    // Only the first Authorization header counts, whatever its scheme.
    std::string_view value = h.second;
    constexpr std::string_view scheme = "Bearer ";
    if (value.substr(0, scheme.size()) != scheme) return std::nullopt;
    return std::string(util::trim(value.substr(scheme.size())));
  }
  return std::nullopt;
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (util::ascii_iequal(h.first, name)) return h.second;
  }
  return std::nullopt;
}

Reply Reply::err(uint16_t status, std::string_view message) {
  json::Value v;
  v["error"] = json::Value(message);
  return json(status, v);
}

Reply Reply::json(uint16_t status, const json::Value& value) {
  Reply r;
  r.body = json::print(value);
  r.content_type = "application/json";
  r.status = status;
  return r;
}

Reply Reply::asset(std::string_view bytes, std::string_view content_type) {
  Reply r;
  r.body = std::string(bytes);
  r.content_type = std::string(content_type);
  r.headers.emplace_back("Cache-Control", "public, max-age=86400");
  r.status = 200;
  return r;
}

// ---- the server ----

namespace {

// httplib adds the peer's and its own address to the parsed headers under these names.
constexpr std::string_view kSyntheticHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

std::vector<Header> headers_of(const httplib::Request& req) {
  // The library's entries come after any the client sent under the same name, so the last
  // one of each name is the library's.
  std::vector<const std::string*> skip;
  for (std::string_view name : kSyntheticHeaders) {
    auto range = req.headers.equal_range(std::string(name));
    if (range.first == range.second) continue;
    skip.push_back(&std::prev(range.second)->second);
  }
  std::vector<Header> out;
  out.reserve(req.headers.size());
  for (const auto& [name, value] : req.headers) {
    if (std::find(skip.begin(), skip.end(), &value) != skip.end()) continue;
    out.emplace_back(name, value);
  }
  return out;
}

bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f && c != ':'; });
}

bool plain_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

void write_reply(Reply reply, httplib::Response& res) {
  res.status = reply.status;
  res.body = std::move(reply.body);
  auto ct = res.headers.equal_range("Content-Type");
  res.headers.erase(ct.first, ct.second);
  // Headers that are not plain ASCII (or hold control characters) are left out.
  if (plain_value(reply.content_type)) res.headers.emplace("Content-Type", reply.content_type);
  for (const Header& h : reply.headers) {
    if (plain_name(h.first) && plain_value(h.second)) {
      res.headers.emplace(h.first, h.second);
    }
  }
}

Reply internal_error() { return Reply::err(500, "Internal error"); }

bool has_content_length(const httplib::Request& req) { return req.has_header("Content-Length"); }

bool is_chunked(const httplib::Request& req) {
  return util::ascii_iequal(req.get_header_value("Transfer-Encoding"), "chunked");
}

// Whether the request announces a body. The library would read a body without either
// framing until the peer closes, so such a request is routed at once with an empty body.
bool has_body(const httplib::Request& req) { return has_content_length(req) || is_chunked(req); }

// The request being handled on this thread, from its headers until its body is read.
thread_local std::optional<Request> pending;

struct AddressParts {
  std::string host;
  std::string port;
};

std::optional<AddressParts> split_address(std::string_view address) {
  AddressParts parts;
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      return std::nullopt;
    }
    parts.host = std::string(address.substr(1, close - 1));
    port = address.substr(close + 2);
  } else {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    parts.host = std::string(address.substr(0, colon));
    if (parts.host.find(':') != std::string::npos) return std::nullopt;
    port = address.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (std::stoul(std::string(port)) > 65535) return std::nullopt;
  parts.port = std::string(port);
  return parts;
}

void set_reuse_address(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// The system's reason why the resolved addresses cannot be listened on; the library only
// reports that binding failed.
std::string bind_error(const addrinfo* list, std::string_view address) {
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (sock < 0) return std::strerror(errno);
    set_reuse_address(sock);
    int failed = bind(sock, ai->ai_addr, ai->ai_addrlen) != 0 || listen(sock, 5) != 0;
    int code = errno;
    close(sock);
    if (failed) return std::strerror(code);
  }
  return "cannot listen on " + std::string(address);
}

std::mutex kept_mutex;
std::vector<Server*>* kept = nullptr;

}  // namespace

struct Server::Impl {
  Handler handler;
  std::counting_semaphore<> gate;
  httplib::Server http;
  std::thread thread;
  std::atomic<bool> finished{false};
  uint16_t port = 0;

  Impl(Handler h, size_t workers) : handler(std::move(h)), gate(static_cast<std::ptrdiff_t>(workers)) {}

  void answer(Request request, httplib::Response& res) {
    Reply reply;
    try {
      gate.acquire();
      struct Release {
        std::counting_semaphore<>& gate;
        ~Release() { gate.release(); }
      } release{gate};
      reply = handler(request);
    } catch (...) {
      reply = internal_error();
    }
    write_reply(std::move(reply), res);
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

uint16_t Server::port() const { return impl_->port; }

void Server::stop() {
  if (!impl_->thread.joinable()) return;
  // stop() only takes effect once the listening loop runs.
  while (!impl_->http.is_running() && !impl_->finished) std::this_thread::yield();
  impl_->http.stop();
  impl_->thread.join();
}

void Server::keep(std::unique_ptr<Server> server) {
  std::lock_guard lock(kept_mutex);
  if (!kept) kept = new std::vector<Server*>();
  kept->push_back(server.release());
}

util::Result<std::unique_ptr<Server>> serve_handler(std::string_view address, size_t workers, Handler handler) {
  std::optional<AddressParts> parts = split_address(address);
  if (!parts) return util::err("invalid socket address");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* resolved = nullptr;
  if (int rc = getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &resolved); rc != 0) {
    return util::err(gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> resolved_guard(resolved, freeaddrinfo);

  if (workers == 0) workers = 1;
  auto impl = std::make_unique<Server::Impl>(std::move(handler), workers);
  Server::Impl* self = impl.get();
  httplib::Server& http = impl->http;

  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, with which a second server
  // binds a port that is already serving and silently shares its requests.
  http.set_socket_options([](int sock) { set_reuse_address(sock); });
  // A connection holds a pool thread for its whole keep-alive life, idle or not, so the pool
  // is larger than the number of workers; the gate bounds the requests handled at once.
  size_t pool = std::max<size_t>(16, 4 * workers);
  http.new_task_queue = [pool] { return new httplib::ThreadPool(pool); };
  http.set_tcp_nodelay(true);

  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.headers.clear();
    write_reply(internal_error(), res);
  });

  http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    // The library's request object is not const; clearing the ranges keeps it from
    // answering a Range header with parts of our replies.
    auto& own = const_cast<httplib::Request&>(req);
    own.ranges.clear();
    Request request{req.method, req.target, headers_of(req), {}};
    // The library compresses with brotli at its slowest setting, which takes seconds for a
    // large workspace view; answers are offered gzip when the client takes it, never brotli.
    auto accept = own.headers.equal_range("Accept-Encoding");
    for (auto it = accept.first; it != accept.second;) {
      if (it->second.find("gzip") != std::string::npos) {
        it->second = "gzip";
        ++it;
      } else {
        it = own.headers.erase(it);
      }
    }
    if (!has_body(req)) {
      self->answer(std::move(request), res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library reads bodies through content readers only for a few methods, and leaves
    // other methods' body bytes in the stream to be taken for the next request. Every body
    // goes through the POST reader; the handler puts the method back before the answer is
    // written (which leaves out the body of an answer to HEAD).
    own.method = "POST";
    // A form upload would be parsed into parts; the routes want the bytes as sent.
    auto ct = own.headers.equal_range("Content-Type");
    for (auto it = ct.first; it != ct.second; ++it) {
      if (it->second.rfind("multipart/form-data", 0) == 0) it->second = "application/octet-stream";
    }
    pending = std::move(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto with_body = [self](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Request request = pending ? std::move(*pending) : Request{req.method, req.target, headers_of(req), {}};
    pending.reset();
    // Bytes past the limit are read and dropped so the connection stays in step; a read
    // error ends the body with what arrived.
    std::string body;
    bool cut = false;
    reader([&body, &cut](const char* data, size_t n) {
      const size_t room = kMaxBody - body.size();
      if (n > room) cut = true;
      body.append(data, std::min(n, room));
      return true;
    });
    request.body = std::move(body);
    request.cut = cut;
    const_cast<httplib::Request&>(req).method = request.method;
    self->answer(std::move(request), res);
  };
  // Any path: the request line is at most 8 KiB, far below what the regex can take.
  http.Post(R"([\s\S]*)", with_body);

  int port = std::stoi(parts->port);
  int bound = port == 0 ? http.bind_to_any_port(parts->host) : (http.bind_to_port(parts->host, port) ? port : -1);
  if (bound < 0) return util::err(bind_error(resolved, address));
  impl->port = static_cast<uint16_t>(bound);
  impl->thread = std::thread([self] {
    self->http.listen_after_bind();
    self->finished = true;
  });
  return std::make_unique<Server>(std::move(impl));
}

}  // namespace hub
