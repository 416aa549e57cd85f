// Requests per second of the hub's HTTP server under many keep-alive connections: GET /health
// (no shared state, answered on the I/O threads) and GET /api/workspace (the sample workspace,
// signed in, answered by the request workers), each with 64 and
// with 1,024 connections, beside a bare server on the same HTTP library that answers every
// request with "hello" from its I/O threads: the most a server on that library gets out of this
// machine. Each figure is one load run of a few seconds from a client in this process, whose
// connections come from as many loopback addresses as the server's per-address cap asks;
// "errors" counts failed connections and answers other than 200, and "of_bare" relates a figure
// to the bare server's with the same number of connections.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub/router.h"
#include "seed.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kRun = std::chrono::seconds(3);
constexpr size_t kWorkers = 8;
// Connections a load opens from one loopback address, under the server's cap for one address.
constexpr size_t kPerAddress = 128;

size_t io_threads() { return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4); }

// ---- the bare server ----

class Hello {
 public:
  Hello() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    for (size_t i = 0; i < io_threads(); ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Hello() {
    io_.stop();
    for (std::thread& t : threads_) t.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;

    void read() {
      request = {};
      http::async_read(socket, buffer, request, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (!ec) self->write();
      });
    }
    void write() {
      response = {http::status::ok, request.version()};
      response.set(http::field::content_type, "text/plain");
      response.body() = "hello";
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::async_write(socket, response, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (!ec) self->read();
      });
    }
  };

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Session>(std::move(socket))->read();
      }
      accept();
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// ---- the hub ----

struct Hub {
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
  std::string key;  // the personal key of the sample's person "You"

  Hub() {
    seed::Starter sample = seed::starter();
    if (const model::User* you = sample.workspace.user(sample.you)) key = you->token;
    shared = hub::share(hub::Hub(std::move(sample.workspace), std::nullopt, 0, ""));
    auto started = hub::start(shared, "127.0.0.1:0", kWorkers);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(started).value();
  }
};

Hub& the_hub() {
  static Hub h;
  return h;
}

Hello& the_hello() {
  static Hello h;
  return h;
}

// ---- the load ----

struct Figures {
  uint64_t answers = 0;
  uint64_t errors = 0;
  double seconds = 0;
};

// `connections` keep-alive connections that each send the request, wait for its answer and
// send it again until the run is over.
Figures load(uint16_t port, const std::string& request, size_t connections) {
  asio::io_context io;
  // An answer that never comes ends the run all the same.
  asio::steady_timer give_up(io, kRun + std::chrono::seconds(10));

  struct Run {
    const std::string& request;
    asio::io_context& io;
    asio::steady_timer& give_up;
    std::atomic<uint64_t> answers{0}, errors{0};
    std::atomic<size_t> clients{0};
    std::atomic<bool> over{false};
  } run{request, io, give_up};

  struct Client : std::enable_shared_from_this<Client> {
    explicit Client(Run& r) : run(r), socket(asio::make_strand(r.io)) { ++run.clients; }
    ~Client() {
      if (--run.clients == 0) asio::post(run.io, [&r = run] { r.give_up.cancel(); });
    }
    Run& run;
    tcp::socket socket;
    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;

    void start(const tcp::endpoint& at, const asio::ip::address& from) {
      beast::error_code opened;
      socket.open(tcp::v4(), opened);
      if (!opened) socket.bind(tcp::endpoint(from, 0), opened);
      if (opened) {
        ++run.errors;
        return;
      }
      socket.async_connect(at, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
          ++self->run.errors;
          return;
        }
        beast::error_code ignored;
        self->socket.set_option(tcp::no_delay(true), ignored);
        self->send();
      });
    }
    void send() {
      if (run.over) return;
      asio::async_write(socket, asio::buffer(run.request), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) {
          ++self->run.errors;
          return;
        }
        self->parser.emplace();
        self->parser->body_limit(64 << 20);
        http::async_read(self->socket, self->buffer, *self->parser, [self](beast::error_code ec, size_t) {
          if (ec) {
            ++self->run.errors;
            return;
          }
          if (self->parser->get().result_int() != 200) {
            ++self->run.errors;
          } else if (!self->run.over) {
            ++self->run.answers;  // those that come after the run are not counted
          }
          self->send();
        });
      });
    }
  };

  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  // The server takes at most 256 connections from one address, as it should from a client; the
  // load's clients stand for many, so they come from loopback addresses of their own, 128 each.
  for (size_t i = 0; i < connections; ++i) {
    const auto from = asio::ip::make_address_v4(0x7f000002u + static_cast<uint32_t>(i / kPerAddress));
    std::make_shared<Client>(run)->start(at, from);
  }
  const auto begin = std::chrono::steady_clock::now();
  asio::steady_timer timer(io, kRun);
  timer.async_wait([&run](beast::error_code) { run.over = true; });
  give_up.async_wait([&io](beast::error_code ec) {
    if (!ec) io.stop();
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  for (std::thread& t : threads) t.join();
  const double seconds = std::min(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                                  std::chrono::duration<double>(kRun).count());
  return {run.answers.load(), run.errors.load(), seconds};
}

std::string get(const std::string& target, const std::string& key = "") {
  std::string r = "GET " + target + " HTTP/1.1\r\nHost: bench\r\n";
  if (!key.empty()) r += "Authorization: Bearer " + key + "\r\n";
  return r + "\r\n";
}

// Connections do not run out of descriptors: the client's and the server's ends are both here.
void allow_descriptors() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

std::map<size_t, double> bare_rates;

void report(benchmark::State& state, const Figures& f, bool bare) {
  const size_t connections = static_cast<size_t>(state.range(0));
  const double rate = f.seconds > 0 ? static_cast<double>(f.answers) / f.seconds : 0;
  state.SetIterationTime(f.seconds);
  state.counters["req/s"] = rate;
  state.counters["errors"] = static_cast<double>(f.errors);
  if (bare) {
    bare_rates[connections] = rate;
  } else if (auto it = bare_rates.find(connections); it != bare_rates.end() && it->second > 0) {
    state.counters["of_bare"] = rate / it->second;
  }
}

void BM_BareHello(benchmark::State& state) {
  allow_descriptors();
  const uint16_t port = the_hello().port();
  for (auto _ : state) report(state, load(port, get("/"), static_cast<size_t>(state.range(0))), true);
}

void BM_Health(benchmark::State& state) {
  allow_descriptors();
  const uint16_t port = the_hub().server->port();
  for (auto _ : state) report(state, load(port, get("/health"), static_cast<size_t>(state.range(0))), false);
}

void BM_Workspace(benchmark::State& state) {
  allow_descriptors();
  Hub& h = the_hub();
  const std::string request = get("/api/workspace", h.key);
  for (auto _ : state) report(state, load(h.server->port(), request, static_cast<size_t>(state.range(0))), false);
}

BENCHMARK(BM_BareHello)->Arg(64)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Health)->Arg(64)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Workspace)->Arg(64)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
