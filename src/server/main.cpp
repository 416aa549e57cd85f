// tarvo-server: a team server. It keeps one workspace in a data file, serves it over HTTP to
// the desktop program, the browser client, review links and agents, and saves it whenever it
// changes, every ten minutes, and when it is told to stop.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hub/router.h"
#include "seed.h"
#include "server/store.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvo-server --data FILE [--listen HOST:PORT] [--public-url URL] [--workers N]\n"
    "                    [--downloads DIR] [--no-legacy-tokens] [--starter]\n";

struct Options {
  std::string data;
  std::string listen = "127.0.0.1:8080";
  std::optional<std::string> public_url;
  size_t workers = 8;
  std::optional<std::string> downloads;
  bool legacy_tokens = true;
  bool starter = false;  // a missing data file starts as the sample workspace
};

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--no-legacy-tokens") {
      o.legacy_tokens = false;
    } else if (a == "--starter") {
      o.starter = true;
    } else if (a == "--data" || a == "--listen" || a == "--public-url" || a == "--workers" || a == "--downloads") {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      if (a == "--data") o.data = *v;
      else if (a == "--listen") o.listen = *v;
      else if (a == "--public-url") o.public_url = *v;
      else if (a == "--downloads") o.downloads = *v;
      else {
        char* end = nullptr;
        unsigned long n = std::strtoul(v->c_str(), &end, 10);
        if (v->empty() || *end != '\0' || n == 0 || n > 256) {
          error = "--workers takes a number from 1 to 256";
          return std::nullopt;
        }
        o.workers = n;
      }
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (o.data.empty()) {
    error = "--data is needed";
    return std::nullopt;
  }
  return o;
}

// The host part of a listen address as it stands in a URL ("[::1]" keeps its brackets).
std::string url_host(const std::string& listen) {
  const size_t colon = listen.rfind(':');
  return colon == std::string::npos ? listen : listen.substr(0, colon);
}

// Writes the workspace when it changed (or always, with `force`). A failed write raises the
// dirty flag again so the next round tries once more.
void save(const hub::SharedHub& shared, const std::string& path, bool force) {
  std::string text;
  {
    std::lock_guard lock(shared->mutex);
    if (!force && !shared->hub.dirty) return;
    text = server::data_text(shared->hub.workspace);
    shared->hub.dirty = false;
  }
  if (util::Status s = server::write_data(path, text); !s) {
    std::cerr << "tarvo-server: saving failed: " << s.error() << std::endl;
    std::lock_guard lock(shared->mutex);
    shared->hub.dirty = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<Options> opts = parse_options(argc, argv, error);
  if (!opts) {
    std::cerr << "tarvo-server: " << error << "\n" << kUsage;
    return 2;
  }

  auto loaded = server::read_data(opts->data);
  if (!loaded) {
    std::cerr << "tarvo-server: " << opts->data << " does not read as a workspace (" << loaded.error()
              << "); it is left as it is" << std::endl;
    return 1;
  }
  const bool fresh = !loaded->has_value();
  model::Workspace ws;
  std::string seeded_key;
  if (!fresh) {
    ws = std::move(**loaded);
  } else if (opts->starter) {
    seed::Starter sample = seed::starter();
    ws = std::move(sample.workspace);
    if (const model::User* you = ws.user(sample.you)) seeded_key = you->token;
    std::cerr << "tarvo-server: " << opts->data << " does not exist yet; starting with the sample workspace" << std::endl;
  } else {
    std::cerr << "tarvo-server: " << opts->data << " does not exist yet; starting empty" << std::endl;
  }
  if (std::getenv("TARVO_SMTP_URL"))
    std::cerr << "tarvo-server: mail delivery over SMTP is not available yet; mails are printed" << std::endl;

  // Every thread started from here on inherits the blocked signals; only the wait below
  // takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  hub::Hub h(std::move(ws), std::nullopt, 0, opts->public_url.value_or(""));
  if (opts->downloads) h.downloads = *opts->downloads;
  h.legacy_tokens = opts->legacy_tokens;
  hub::SharedHub shared = hub::share(std::move(h));

  auto started = hub::start(shared, opts->listen, opts->workers);
  if (!started) {
    std::cerr << "tarvo-server: cannot listen on " << opts->listen << ": " << started.error() << std::endl;
    return 1;
  }
  std::unique_ptr<hub::Server> server = std::move(started).value();
  const std::string base = "http://" + url_host(opts->listen) + ":" + std::to_string(server->port());
  {
    std::lock_guard lock(shared->mutex);
    shared->hub.port = server->port();
    if (!opts->public_url) shared->hub.public_url = base;
  }
  if (fresh) save(shared, opts->data, true);
  std::cout << "listening on " << base << std::endl;
  if (!seeded_key.empty())
    std::cerr << "tarvo-server: sign in as \"You\" of the sample workspace with the personal key " << seeded_key
              << std::endl;

  using Clock = std::chrono::steady_clock;
  constexpr auto kEvery = std::chrono::minutes(10);
  auto last_full = Clock::now();
  const timespec tick{1, 0};
  while (true) {
    siginfo_t info;
    const int sig = sigtimedwait(&stop_signals, &info, &tick);
    if (sig == SIGINT || sig == SIGTERM) {
      save(shared, opts->data, true);
      std::cout.flush();
      std::cerr.flush();
      // The HTTP threads are never joined: the process simply ends with them.
      std::_Exit(0);
    }
    // Session renewals never raise the dirty flag, so the whole state is written now and then.
    const bool periodic = Clock::now() - last_full >= kEvery;
    if (periodic) last_full = Clock::now();
    save(shared, opts->data, periodic);
  }
}
