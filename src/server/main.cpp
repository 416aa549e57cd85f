// tarvo-server: a team server. It keeps one workspace in a data file, serves it over HTTP to
// the desktop program, the browser client, review links and agents, and saves it whenever it
// changes, every ten minutes, and when it is told to stop.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "hub/router.h"
#include "invites/invites.h"
#include "mail/mailer.h"
#include "mcp/endpoint.h"
#include "net/smtp.h"
#include "oauth/oauth.h"
#include "seed.h"
#include "server/add_owner.h"
#include "server/data_lock.h"
#include "server/journal.h"
#include "server/store.h"
#include "util/ids.h"
#include "util/text.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvo-server --data FILE [--listen HOST:PORT] [--public-url URL] [--workers N]\n"
    "                    [--downloads DIR] [--no-legacy-tokens] [--trusted-proxy[=ADDRESS,...]] [--starter]\n"
    "                    [--journal-limit BYTES] [--no-fsync] [--take-edited-data]\n"
    "       tarvo-server add-owner --data FILE --team NAME --name NAME --email ADDRESS\n";

struct Options {
  std::string data;
  std::string listen = "127.0.0.1:8080";
  std::optional<std::string> public_url;
  size_t workers = 8;
  std::optional<std::string> downloads;
  bool legacy_tokens = true;
  // The addresses of a proxy in front of the server, which writes X-Forwarded-For: those given,
  // or the loopback ones of a proxy on the same host. None: there is no proxy.
  std::vector<std::string> proxies;
  bool starter = false;  // a missing data file starts as the sample workspace
  // A snapshot is written once the journal holds this many bytes.
  uint64_t journal_limit = 64ull << 20;
  // Off only to measure what flushing the journal costs: answered changes may then be lost.
  bool durable = true;
  // The data file was edited by hand on purpose: it is started from although no server saved it.
  bool take_edited = false;
};

// Connections take a descriptor each: the soft open-file limit goes up as far as the hard one
// allows, to 20,000 (enough for every connection the server takes and its own files).
void raise_open_files() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t want = files.rlim_max == RLIM_INFINITY ? 20000 : std::min<rlim_t>(files.rlim_max, 20000);
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < want) {
    files.rlim_cur = want;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

size_t open_files() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<size_t>(files.rlim_cur);
}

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
    } else if (a == "--trusted-proxy") {
      o.proxies = {"127.0.0.1", "::1", "::ffff:127.0.0.1"};
    } else if (a.starts_with("--trusted-proxy=")) {
      o.proxies.clear();
      for (std::string_view address : util::split(std::string_view(a).substr(a.find('=') + 1), ',')) {
        address = util::trim(address);
        if (address.empty()) continue;
        if (!auth::is_address(address)) {
          error = "--trusted-proxy takes IP addresses separated by commas; " + std::string(address) + " is not one";
          return std::nullopt;
        }
        o.proxies.emplace_back(address);
      }
      if (o.proxies.empty()) {
        error = "--trusted-proxy= needs the proxy's address";
        return std::nullopt;
      }
    } else if (a == "--starter") {
      o.starter = true;
    } else if (a == "--no-fsync") {
      o.durable = false;
    } else if (a == "--take-edited-data") {
      o.take_edited = true;
    } else if (a == "--journal-limit") {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0' || n == 0) {
        error = "--journal-limit takes a number of bytes";
        return std::nullopt;
      }
      o.journal_limit = n;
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

// Writes a snapshot: the workspace copied under the lock together with the journal's cut,
// encoded and written outside it. A failure leaves the journal holding everything.
bool snapshot(const hub::SharedHub& shared, server::FileJournal& journal, server::DataLock& lock) {
  model::Workspace copy;
  server::FileJournal::Cut cut;
  {
    hub::Locked h = shared->lock();
    // Changes the journal could not keep are not saved either.
    journal.settle(*h);
    auto c = journal.cut(h->batches);
    if (!c) {
      std::cerr << "tarvo-server: saving failed: " << c.error() << std::endl;
      return false;
    }
    cut = *c;
    copy = h->workspace;
    journal.keep_accounts(copy.auth);
    h->dirty = false;
  }
  if (util::Status s = journal.snapshot(cut, server::data_text(copy)); !s) {
    std::cerr << "tarvo-server: saving failed: " << s.error() << std::endl;
    return false;
  }
  lock.follow();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks of a megabyte or more (whole answers for clients that take no gzip, a large file's
  // text being read) come straight from the system and go back to it when freed. Left to
  // itself, glibc raises this bound after each such block and then keeps the next ones in the
  // worker threads' arenas, which hold on to them long after the answer went out.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  if (argc > 1 && std::string_view(argv[1]) == "add-owner")
    return server::add_owner(std::vector<std::string>(argv + 2, argv + argc));
  std::string error;
  std::optional<Options> opts = parse_options(argc, argv, error);
  if (!opts) {
    std::cerr << "tarvo-server: " << error << "\n" << kUsage;
    return 2;
  }
  raise_open_files();

  // Mail goes over SMTP when SMTP_HOST is set; otherwise every mail is printed (development).
  std::optional<mail::Mailer> mailer;
  if (const char* host = std::getenv("SMTP_HOST"); host && *host) {
    auto settings = net::smtp_from_environment();
    if (!settings) {
      std::cerr << "tarvo-server: " << settings.error() << std::endl;
      return 1;
    }
    const char* from = std::getenv("MAIL_FROM");
    std::string sender = from && *from ? from : "TARVO Canvas <no-reply@" + settings->host + ">";
    if (auto parsed = mail::parse_mailbox(sender); !parsed) {
      std::cerr << "tarvo-server: MAIL_FROM: " << parsed.error() << std::endl;
      return 1;
    }
    mailer = mail::Mailer::smtp(
        [smtp = *settings](const std::string& envelope_from, const std::string& to, const std::string& message) {
          return net::smtp_send(smtp, envelope_from, to, message);
        },
        std::move(sender));
  }

  // Held until the process ends: no second server or `add-owner` writes the same file.
  auto data_lock = server::DataLock::take(opts->data);
  if (!data_lock) {
    std::cerr << "tarvo-server: " << data_lock.error() << std::endl;
    return 1;
  }
  // From here on the file goes by the name it resolves to: a snapshot replaces the file that
  // a symbolic link names, not the link.
  const std::string given = opts->data;
  opts->data = (*data_lock)->path().string();
  // A server that never started leaves no files: not the lock file or the folder it made, nor
  // the journal segment it made, which holds no record before the server listens.
  std::unique_ptr<server::FileJournal> journal;
  std::filesystem::path made_segment;
  auto give_up = [&](const std::string& why) {
    std::cerr << "tarvo-server: " << why << std::endl;
    journal.reset();
    std::error_code ec;
    if (!made_segment.empty() && std::filesystem::file_size(made_segment, ec) == 0 && !ec)
      std::filesystem::remove(made_segment, ec);
    (*data_lock)->abandon();
    return 1;
  };

  auto recovered = server::recover(opts->data, UINT64_MAX, opts->take_edited);
  if (!recovered) return give_up(recovered.error() + "; the data file and the journal are left as they are");
  // Said after the address, which is the first line a started server prints.
  std::vector<std::string> notes;
  if (recovered->dropped_bytes > 0)
    notes.push_back("the journal ended in an unfinished record (" + std::to_string(recovered->dropped_bytes) +
                    " bytes, never answered); left out");
  // The records of sync batches are no changes: after a clean stop the journal holds only those
  // a snapshot carried over, and nothing was lost to tell of.
  const size_t changes = recovered->replayed - recovered->batches_read;
  if (changes > 0) {
    std::string note = std::to_string(changes) + " change(s) from the journal applied";
    if (recovered->batches_read > 0)
      note += "; " + std::to_string(recovered->batches_read) + " sync batch(es) remembered from it";
    notes.push_back(std::move(note));
  }
  const bool fresh = !recovered->workspace.has_value();
  model::Workspace ws;
  std::optional<std::pair<std::string, std::string>> first_sign_in;  // e-mail and password
  if (!fresh) {
    ws = std::move(*recovered->workspace);
  } else if (opts->starter) {
    seed::Starter sample = seed::starter();
    ws = std::move(sample.workspace);
    if (const model::User* you = ws.user(sample.you)) {
      // "You" signs in with a password made now and shown only once.
      std::string password = util::new_token(12);
      if (ws.set_password(you->id, password)) first_sign_in = {you->email, std::move(password)};
    }
    notes.push_back(given + " does not exist yet; starting with the sample workspace");
  } else {
    notes.push_back(given + " does not exist yet; starting empty");
  }
  // The segment this start writes to; one a stopped server left empty is opened again.
  const std::filesystem::path segment = opts->data + ".journal." + std::to_string(recovered->last_seq + 1);
  std::error_code ec;
  const bool segment_existed = std::filesystem::exists(segment, ec);
  auto opened = server::FileJournal::open(opts->data, recovered->last_seq, opts->durable);
  if (!opened) return give_up("cannot start the journal: " + opened.error());
  journal = std::move(opened).value();
  if (!segment_existed) made_segment = segment;

  // Every thread started from here on inherits the blocked signals; only the wait below
  // takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A file that may grow no further is a failed write (refused and tried again), not the end of
  // the process.
  signal(SIGXFSZ, SIG_IGN);

  hub::Hub h(std::move(ws), std::nullopt, 0, opts->public_url.value_or(""));
  if (opts->downloads) h.downloads = *opts->downloads;
  h.legacy_tokens = opts->legacy_tokens;
  h.trusted_proxies = opts->proxies;
  h.mailer = std::move(mailer);
  h.journal = journal.get();
  h.batches = std::move(recovered->batches);
  // The store as replay leaves it, so that the first change records only itself.
  journal->keep_accounts(h.workspace.auth);
  hub::SharedHub shared = hub::share(std::move(h));
  shared->journal = journal.get();
  shared->proxies = opts->proxies;
  // Half the workers may verify passwords at once; the others stay free for everything else.
  auth::set_sign_in_slots(opts->workers / 2);
  auth::plug(shared);
  oauth::plug(shared);
  invites::plug(shared);
  mcp::plug(shared);

  auto started = hub::start(shared, opts->listen, opts->workers);
  if (!started) return give_up("cannot listen on " + opts->listen + ": " + started.error());
  std::unique_ptr<hub::Server> server = std::move(started).value();
  if (const size_t cap = server->connection_cap(); cap < hub::ServerLimits{}.connections)
    notes.push_back("the open-file limit of " + std::to_string(open_files()) + " leaves room for " +
                    std::to_string(cap) + " connections at once, not " +
                    std::to_string(hub::ServerLimits{}.connections));
  const std::string base = "http://" + url_host(opts->listen) + ":" + std::to_string(server->port());
  {
    hub::Locked h = shared->lock();
    h->port = server->port();
    if (!opts->public_url) h->public_url = base;
  }
  // Every start begins from a data file of its own, as the hub holds it (repaired): what is
  // read back after a refused change is then the hub's own state. A fresh start, and one that
  // replayed a journal, cannot go on without it. A file a server saved, with nothing replayed
  // on it and no torn tail left behind, is that already: writing it again would only delay
  // the start by printing and syncing the whole workspace. (The sync batches replayed on it are
  // not in the data file; the segments that hold them stay until the next snapshot carries them.)
  const bool current = recovered->saved_by_server && changes == 0 && recovered->dropped_bytes == 0;
  if (!current && !snapshot(shared, *journal, **data_lock) && (fresh || changes > 0)) return 1;
  std::cout << "listening on " << base << std::endl;
  for (const std::string& note : notes) std::cerr << "tarvo-server: " << note << std::endl;
  if (first_sign_in)
    std::cerr << "tarvo-server: sign in as " << first_sign_in->first << " with the password " << first_sign_in->second
              << " (shown only now)" << std::endl;

  using Clock = std::chrono::steady_clock;
  constexpr auto kEvery = std::chrono::minutes(10);
  auto last_full = Clock::now();
  const timespec tick{1, 0};
  while (true) {
    siginfo_t info;
    const int sig = sigtimedwait(&stop_signals, &info, &tick);
    if (sig == SIGINT || sig == SIGTERM) {
#ifdef TARVO_BENCH
      // For the load test: how many records each flush carried, beside the requests waiting.
      const server::FileJournal::FlushCounts c = journal->flush_counts();
      if (c.flushes > 0)
        std::cerr << "tarvo-server: " << c.records << " records in " << c.flushes << " flushes ("
                  << static_cast<double>(c.records) / static_cast<double>(c.flushes) << " a flush, "
                  << static_cast<double>(c.waiting) / static_cast<double>(c.flushes)
                  << " requests waiting as each began)" << std::endl;
#endif
      const bool saved = snapshot(shared, *journal, **data_lock);
      std::cout.flush();
      std::cerr.flush();
      // The HTTP threads are never joined: the process simply ends with them. A failed save
      // shows in the status, for whatever supervises the server.
      std::_Exit(saved ? 0 : 1);
    }
    // While the journal cannot be written, changes are refused; writing is tried again here
    // until it works.
    if (journal->failing()) {
      journal->settle(*shared->lock());
      journal->retry();
    }
    // Answers about a large workspace are megabytes each, and glibc keeps what they freed in
    // every worker's arena; handing it back once a second keeps the process near what it holds.
    malloc_trim(0);
    // Every change is in the journal already; a snapshot keeps it short. Session renewals and
    // presence are not journaled, so the whole state is also written now and then.
    const bool periodic = Clock::now() - last_full >= kEvery;
    if (periodic || journal->segment_bytes() >= opts->journal_limit) {
      last_full = Clock::now();
      snapshot(shared, *journal, **data_lock);
    }
  }
}
