/*
 * Reads what routes ask of a request, builds and measures replies, and runs the listening side of
 * the server. serve_handler resolves the address, opens an acceptor for each distinct endpoint,
 * starts accepting on all of them and only then starts the I/O threads. An accepted socket goes
 * through accept and admit to open_session, which carries the connection from there with the
 * server's one Core. Server::Impl owns that Core, the context, the listeners and the threads, and
 * its stop takes them down in a fixed order.
 */
#include "hub/http.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "hub/census.h"
#include "hub/session.h"
#include "json/print.h"
#include "util/text.h"

namespace hub {

namespace {

// "a%2Fb+c" becomes "a/b c"; a "%" without two hex digits after it, as in "100%", stays as it is.
// UTF-8 is checked only once all is decoded, because one character may come as several escapes:
// the two bytes of "%C3%A9" are valid only together.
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
    // The name is compared undecoded, and a pair without "=" is passed over: "?page&page=2" gives
    // "2" for "page", while "?page=" gives an empty value rather than none.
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

SharedBytes SharedBytes::own(std::string text) {
  // The view must be taken after the move: a short text sits inside the string object itself, so a
  // view of the parameter would dangle.
  auto kept = std::make_shared<const std::string>(std::move(text));
  return {kept, *kept};
}

FileBytes::~FileBytes() {
  if (fd >= 0) ::close(fd);
}

size_t Reply::size() const {
  size_t n = body.size();
  for (const SharedBytes& b : more) n += b.bytes.size();
  if (file) n += static_cast<size_t>(file->size);
  return n;
}

// Copies everything into memory, the file included, unlike sending the reply.
std::string Reply::text() const {
  std::string out;
  out.reserve(size());
  out += body;
  for (const SharedBytes& b : more) out += b.bytes;
  if (file) {
    std::string chunk(64 * 1024, '\0');
    for (uint64_t at = 0; at < file->size;) {
      // pread takes its own offset and leaves the descriptor's position alone, so replies that
      // share the file do not disturb each other. A 150000-byte file comes in pieces of 65536,
      // 65536 and 18928.
      const ssize_t n = ::pread(file->fd, chunk.data(), std::min<uint64_t>(chunk.size(), file->size - at),
                                static_cast<off_t>(at));
      // An error or an early end of the file ends the text here, which is then shorter than size()
      // says.
      if (n <= 0) break;
      out.append(chunk.data(), static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
  }
  return out;
}

Reply Reply::json(uint16_t status, const json::Value& value) { return json_text(status, json::print(value)); }

Reply Reply::json_text(uint16_t status, std::string text) {
  Reply r;
  r.body = std::move(text);
  r.content_type = "application/json";
  r.status = status;
  return r;
}

Reply Reply::asset(std::string_view bytes, std::string_view content_type) {
  Reply r;
  r.body = std::string(bytes);
  r.content_type = std::string(content_type);
  // "public" lets shared caches keep the answer too, so the bytes must not depend on who asks.
  r.headers.emplace_back("Cache-Control", "public, max-age=86400");
  r.status = 200;
  return r;
}

// ---- the server ----

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct AddressParts {
  std::string host;
  std::string port;
};

// "[::1]:80" gives host "::1" and port "80". Without brackets "::1:80" is refused, as the host
// left before the last colon still holds colons and the split would be a guess.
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
  // At most five digits reach stoul, so it can neither throw nor overflow; 99999 gets past this
  // check and is refused by the next.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (std::stoul(std::string(port)) > 65535) return std::nullopt;
  parts.port = std::string(port);
  return parts;
}

// Accept errors that pass once some descriptors or memory are free again.
bool transient(const beast::error_code& ec) {
  // no_descriptors is this process's own limit; ENFILE is the table of the whole system being
  // full.
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec.value() == ENFILE;
}

std::mutex kept_mutex;

// The servers handed to Server::keep; stopped when the process exits.
std::vector<std::unique_ptr<Server>>& kept() {
  static std::vector<std::unique_ptr<Server>> servers;
  return servers;
}

}  // namespace

// When serve_handler fails before a Server exists, stop is not called and the members go in
// reverse order: the listeners before the context they are registered with, and the context before
// core.
struct Server::Impl {
  struct Listener {
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
  };

  Core core;
  // Optional so that stop can destroy the context while the Impl lives on.
  std::optional<asio::io_context> io;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::thread> threads;
  uint16_t port = 0;
  bool stopped = false;

  Impl(Handler handler, QuickHandler quick, const ServerLimits& limits, size_t workers)
      : core(std::move(handler), std::move(quick), limits, workers) {
    io.emplace();
  }

  // Keeps one accept pending per listener, each completion starting the next. Every connection
  // gets a strand of its own, so its handlers do not run at the same time though several threads
  // run the context. The handlers hold `l` by reference, so a listener must outlive them.
  void accept(Listener& l) {
    l.acceptor.async_accept(asio::make_strand(*io), [this, &l](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
      if (ec) {
        // Other errors concern the one connection that failed, so the next is accepted at once.
        if (!transient(ec)) return accept(l);
        // Out of descriptors: wait for some connections to end instead of spinning.
        l.retry.expires_after(std::chrono::milliseconds(50));
        l.retry.async_wait([this, &l](beast::error_code ec) {
          if (!ec) accept(l);
        });
        return;
      }
      admit(std::move(socket));
      accept(l);
    });
  }

  void admit(tcp::socket socket) {
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    // The client may have gone already, which leaves no address to count it under.
    if (ec) return;
    std::string address = peer.address().to_string();
    if (!core.census->enter(address)) return;  // the socket closes as it goes
    socket.set_option(tcp::no_delay(true), ec);
    open_session(std::move(socket), core, std::move(address));
  }

  // Must not run on an I/O thread, which cannot join itself. Once those threads are joined no
  // accept handler can run, so the listeners they refer to may go. `stopped` makes a second call
  // harmless, as when the destructor follows an explicit stop.
  void stop() {
    if (stopped) return;
    stopped = true;
    io->stop();
    for (std::thread& t : threads) t.join();
    threads.clear();
    core.workers.stop();
    listeners.clear();
    // Destroying the context destroys the handlers it still holds, and with them the
    // connections they keep.
    io.reset();
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

uint16_t Server::port() const { return impl_->port; }

size_t Server::connections() const { return impl_->core.census->open(); }

size_t Server::connection_cap() const { return impl_->core.limits.connections; }

void Server::stop() { impl_->stop(); }

void Server::keep(std::unique_ptr<Server> server) {
  std::lock_guard lock(kept_mutex);
  kept().push_back(std::move(server));
}

util::Result<std::unique_ptr<Server>> serve_handler(std::string_view address, size_t workers, Handler handler,
                                                    const ServerLimits& limits, QuickHandler quick) {
  std::optional<AddressParts> parts = split_address(address);
  if (!parts) return util::err("invalid socket address");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* resolved = nullptr;
  if (int rc = getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &resolved); rc != 0) {
    return util::err(gai_strerror(rc));
  }
  std::vector<tcp::endpoint> endpoints;
  for (const addrinfo* ai = resolved; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    tcp::endpoint ep;
    std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
    ep.resize(ai->ai_addrlen);
    // A resolver may list one address twice, and binding it again would fail the whole start.
    if (std::find(endpoints.begin(), endpoints.end(), ep) == endpoints.end()) endpoints.push_back(ep);
  }
  freeaddrinfo(resolved);
  if (endpoints.empty()) return util::err("cannot listen on " + std::string(address));

  workers = std::max<size_t>(workers, 1);
  ServerLimits fitted = limits;
  // With no limit, or one that cannot be read, the caller's limits stand.
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    fitted = fit_to_files(limits, static_cast<size_t>(files.rlim_cur), workers);
  auto impl = std::make_unique<Server::Impl>(std::move(handler), std::move(quick), fitted, workers);
  for (tcp::endpoint ep : endpoints) {
    // Port 0 lets the system choose for the first address; the others take the same port.
    if (impl->port != 0) ep.port(impl->port);
    auto l = std::make_unique<Server::Impl::Listener>(*impl->io);
    beast::error_code ec;
    l->acceptor.open(ep.protocol(), ec);
    // SO_REUSEADDR only: with SO_REUSEPORT a second server would bind a port that is already
    // serving and silently share its requests.
    if (!ec) l->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) l->acceptor.bind(ep, ec);
    if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // One address that fails fails the start; the listeners opened before it close with `impl`.
    if (ec) return util::err(ec.message());
    impl->port = l->acceptor.local_endpoint().port();
    impl->listeners.push_back(std::move(l));
  }
  // Comes before the threads start, because run() returns at once when the context has no work.
  for (auto& l : impl->listeners) impl->accept(*l);
  // Half the processors, from 1 to 4: 16 give 4, 6 give 3, and an unknown count, reported as 0,
  // gives 1.
  const size_t io_threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  // Stays valid when `impl` moves into the Server, as only the pointer to it moves; stop joins the
  // threads before it is freed.
  Server::Impl* self = impl.get();
  for (size_t i = 0; i < io_threads; ++i) {
    impl->threads.emplace_back([self] {
      // A handler that throws (out of memory) costs its connection, never the thread.
      while (true) {
        try {
          self->io->run();
          return;
        } catch (...) {
        }
      }
    });
  }
  return std::make_unique<Server>(std::move(impl));
}

}  // namespace hub
