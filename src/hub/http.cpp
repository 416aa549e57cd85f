#include "hub/http.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
// zlib takes its input as const.
#define ZLIB_CONST
#include <zlib.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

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

SharedBytes SharedBytes::own(std::string text) {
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

std::string Reply::text() const {
  std::string out;
  out.reserve(size());
  out += body;
  for (const SharedBytes& b : more) out += b.bytes;
  if (file) {
    std::string chunk(64 * 1024, '\0');
    for (uint64_t at = 0; at < file->size;) {
      const ssize_t n = ::pread(file->fd, chunk.data(), std::min<uint64_t>(chunk.size(), file->size - at),
                                static_cast<off_t>(at));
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
  r.headers.emplace_back("Cache-Control", "public, max-age=86400");
  r.status = 200;
  return r;
}

// ---- the server ----

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The request line and headers together; longer ones are answered 431.
constexpr uint32_t kHeaderLimit = 32 * 1024;
// The most a connection buffers of what it has received and not yet parsed.
constexpr size_t kReadBuffer = 64 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr std::chrono::milliseconds kLinger{2000};

Reply internal_error() { return Reply::err(500, "Internal error"); }

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f && c != ':'; });
}

bool plain_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

// The headers that frame the message on the wire; the server writes its own.
bool framing_header(std::string_view name) {
  return util::ascii_iequal(name, "Content-Length") || util::ascii_iequal(name, "Transfer-Encoding") ||
         util::ascii_iequal(name, "Connection");
}

}  // namespace

bool accepts_gzip(const Request& request) {
  std::optional<bool> gzip, any;
  for (const Header& h : request.headers) {
    if (!util::ascii_iequal(h.first, "Accept-Encoding")) continue;
    std::string_view rest = h.second;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      size_t semi = item.find(';');
      std::string_view coding = util::trim(item.substr(0, semi));
      double weight = 1;
      if (semi != std::string_view::npos) {
        std::string_view param = util::trim(item.substr(semi + 1));
        if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
          std::from_chars(param.data() + 2, param.data() + param.size(), weight);
        }
      }
      if (util::ascii_iequal(coding, "gzip") && !gzip) gzip = weight > 0;
      if (coding == "*" && !any) any = weight > 0;
    }
  }
  return gzip ? *gzip : any.value_or(false);
}

namespace {

bool compressible(std::string_view content_type) {
  std::string type = util::ascii_lower(util::trim(content_type.substr(0, content_type.find(';'))));
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/javascript" ||
         type == "application/xml" || type == "image/svg+xml";
}

std::optional<std::string> gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<const Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// What a connection knows about the request that the answer depends on.
struct Exchange {
  unsigned version = 11;
  bool keep_alive = false;
  bool head = false;
};

// An answer as it goes on the wire.
struct Message {
  std::string head;  // status line and headers
  std::string body;  // left unsent in the answer to HEAD, as are `more` and `file`
  std::vector<SharedBytes> more;
  std::shared_ptr<const FileBytes> file;
};

void add_header(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

// 'sha256-…' of a text, for a page's content security policy.
std::string csp_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {0};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n)) + "'";
}

// The content security policy of a page that brings none of its own: only its own inline
// scripts (by their hashes) and the server's own files run; it is never shown inside another
// site's frame. Inline styles stay allowed, as designs are drawn with them.
std::string page_policy(std::string_view html) {
  std::string scripts = "'self'";
  constexpr std::string_view open = "<script>", close = "</script>";
  for (size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at)) {
    at += open.size();
    const size_t end = html.find(close, at);
    if (end == std::string_view::npos) break;
    scripts += ' ';
    scripts += csp_hash(html.substr(at, end - at));
    at = end + close.size();
  }
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src * data: blob:; font-src 'self' data:; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

bool is_html(std::string_view content_type) {
  return util::ascii_iequal(util::trim(content_type.substr(0, content_type.find(';'))), "text/html");
}

// The status line; Content-Type; the reply's own headers in order (those that are not plain
// ASCII, or that would change the message's framing, left out); then the server's own. The
// body is compressed only when the client takes gzip and the hub did not encode it itself.
Message message_of(Reply reply, const Request& request, const Exchange& exchange) {
  const unsigned status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
  std::string_view reason = view(http::obsolete_reason(http::int_to_status(status)));
  if (reason == "<unknown-status>") reason = "Unknown";
  Message m;
  m.head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (plain_value(reply.content_type)) add_header(m.head, "Content-Type", reply.content_type);
  bool encoded = false, policy = false, frames = false, referrer = false, sniff = false;
  for (const Header& h : reply.headers) {
    if (!plain_name(h.first) || !plain_value(h.second) || framing_header(h.first)) continue;
    encoded = encoded || util::ascii_iequal(h.first, "Content-Encoding");
    policy = policy || util::ascii_iequal(h.first, "Content-Security-Policy");
    frames = frames || util::ascii_iequal(h.first, "X-Frame-Options");
    referrer = referrer || util::ascii_iequal(h.first, "Referrer-Policy");
    sniff = sniff || util::ascii_iequal(h.first, "X-Content-Type-Options");
    add_header(m.head, h.first, h.second);
  }
  // No answer is read as another type than it says; no page is shown in another site's frame
  // or tells other sites where it was (review links carry their token in the path).
  if (!sniff) add_header(m.head, "X-Content-Type-Options", "nosniff");
  if (is_html(reply.content_type)) {
    if (!policy) add_header(m.head, "Content-Security-Policy", page_policy(reply.body));
    if (!frames) add_header(m.head, "X-Frame-Options", "DENY");
    if (!referrer) add_header(m.head, "Referrer-Policy", "no-referrer");
  }
  // A reply with kept bytes chose its own encoding.
  if (!encoded && reply.more.empty() && !reply.file && !exchange.head && reply.body.size() >= kMinCompressed &&
      compressible(reply.content_type)) {
    add_header(m.head, "Vary", "Accept-Encoding");
    if (accepts_gzip(request)) {
      if (std::optional<std::string> packed = gzip(reply.body)) {
        reply.body = std::move(*packed);
        add_header(m.head, "Content-Encoding", "gzip");
      }
    }
  }
  add_header(m.head, "Content-Length", std::to_string(reply.size()));
  if (!exchange.keep_alive) {
    add_header(m.head, "Connection", "close");
  } else if (exchange.version < 11) {
    add_header(m.head, "Connection", "keep-alive");
  }
  m.head += "\r\n";
  m.body = std::move(reply.body);
  m.more = std::move(reply.more);
  m.file = std::move(reply.file);
  return m;
}

// The request target as a path: an absolute-form target ("http://host/path?q", as a proxy
// is sent) is served as its path and query; every other form stays as sent.
std::string origin_form(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() || !util::ascii_iequal(target.substr(0, scheme.size()), scheme)) continue;
    std::string_view rest = target.substr(scheme.size());
    const size_t path = rest.find_first_of("/?");
    if (path == std::string_view::npos) return "/";
    if (rest[path] == '?') return "/" + std::string(rest.substr(path));
    return std::string(rest.substr(path));
  }
  return std::string(target);
}

// Reads one request straight into a hub::Request: the headers in the order and case sent,
// the body up to the limit. Bytes beyond the limit are read and dropped, so that the
// connection stays in step with the client.
class RequestReader : public http::basic_parser<true> {
 public:
  RequestReader() {
    header_limit(kHeaderLimit);
    // No limit here: the body is cut by hand. (An empty limit counts as exceeded in some
    // versions of the library.)
    body_limit(std::numeric_limits<uint64_t>::max());
  }

  Request request;
  unsigned version = 11;
  // The most of the body kept; beyond a limit under kMaxBody the read fails with body_limit.
  size_t limit = kMaxBody;

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int v,
                       beast::error_code&) override {
    request.method = view(method);
    request.url = origin_form(view(target));
    version = static_cast<unsigned>(v);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value, beast::error_code&) override {
    request.headers.emplace_back(view(name), view(value));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<uint64_t>& length, beast::error_code&) override {
    // A length announced ahead is taken as a hint only up to the limit; pages that are never
    // written to are never resident.
    if (length) request.body.reserve(static_cast<size_t>(std::min<uint64_t>(*length, limit)));
  }
  size_t on_body_impl(beast::string_view bytes, beast::error_code& ec) override {
    keep(bytes, ec);
    return bytes.size();
  }
  void on_chunk_header_impl(uint64_t, beast::string_view, beast::error_code&) override {}
  size_t on_chunk_body_impl(uint64_t, beast::string_view bytes, beast::error_code& ec) override {
    keep(bytes, ec);
    return bytes.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  void keep(beast::string_view bytes, beast::error_code& ec) {
    const size_t room = limit - request.body.size();
    if (bytes.size() > room) {
      if (limit < kMaxBody) {
        ec = http::error::body_limit;
        return;
      }
      request.cut = true;
    }
    request.body.append(bytes.data(), std::min(room, bytes.size()));
  }
};

// The request workers: a fixed number of threads that each run one handler call at a time.
class Workers {
 public:
  explicit Workers(size_t n) {
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() { stop(); }

  void post(std::function<void()> job) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
      queued_.store(jobs_.size(), std::memory_order_relaxed);
      wake = sleeping_ > 0;
    }
    if (wake) ready_.notify_one();
  }

  // Drops the jobs not started and waits for the running ones.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
      queued_.store(0, std::memory_order_relaxed);
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  // How long a worker that found nothing to do looks for the next job before it sleeps. Under
  // load the next request arrives within microseconds, and putting a thread to sleep and
  // waking it again costs more than that; when nothing comes, a worker has spent a moment.
  static constexpr std::chrono::microseconds kLookout{50};

  void run() {
    while (true) {
      if (queued_.load(std::memory_order_relaxed) == 0) {
        const auto until = std::chrono::steady_clock::now() + kLookout;
        while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
      }
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++sleeping_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --sleeping_;
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        queued_.store(jobs_.size(), std::memory_order_relaxed);
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  // The jobs waiting, readable without the lock by workers looking out for the next one.
  std::atomic<size_t> queued_ = 0;
  size_t sleeping_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A connection as the census sees it: something it can ask to close.
class Sheddable {
 public:
  virtual ~Sheddable() = default;
  // Closes the connection soon, on its own thread.
  virtual void shed() = 0;
};

// The open connections, in all and per peer address, and those waiting for a request's bytes
// (idle, or a request not yet whole), oldest first. When the open connections near the cap,
// each new one closes the connection that has waited longest, so that slow or idle clients
// cannot fill the server and shut everyone else out.
class Census {
 public:
  using Waiting = std::list<std::weak_ptr<Sheddable>>;
  // Where a connection stands in the waiting list (only the census touches it).
  struct Place {
    Waiting::iterator at;
    bool listed = false;
  };

  explicit Census(const ServerLimits& limits)
      : limits_(limits), shed_from_(shedding_from(limits.connections)) {}

  // The open connections from which each new one sheds the oldest waiting: a tenth of the
  // places (at most 1000) are kept for newcomers; none below ten places.
  static size_t shedding_from(size_t cap) {
    const size_t margin = std::min(cap / 10, size_t{1000});
    return margin == 0 ? std::numeric_limits<size_t>::max() : cap - margin;
  }

  bool enter(const std::string& peer) {
    std::shared_ptr<Sheddable> oldest;
    bool admitted = false;
    {
      std::lock_guard lock(mutex_);
      if (open_ >= shed_from_) oldest = pop_oldest();
      if (open_ < limits_.connections) {
        size_t& mine = peers_[peer];
        if (mine < limits_.per_peer) {
          ++mine;
          ++open_;
          admitted = true;
        } else if (mine == 0) {
          peers_.erase(peer);
        }
      }
    }
    if (oldest) oldest->shed();
    return admitted;
  }
  void leave(const std::string& peer, Place& place) {
    std::lock_guard lock(mutex_);
    unlist(place);
    --open_;
    auto it = peers_.find(peer);
    if (--it->second == 0) peers_.erase(it);
  }
  // The connection waits for a request from now on (it goes to the end of the list).
  void waiting(Place& place, std::weak_ptr<Sheddable> who) {
    std::lock_guard lock(mutex_);
    unlist(place);
    place.at = waiting_.insert(waiting_.end(), std::move(who));
    place.listed = true;
  }
  // The connection's request is whole: it is being answered.
  void busy(Place& place) {
    std::lock_guard lock(mutex_);
    unlist(place);
  }
  size_t open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  void unlist(Place& place) {
    if (!place.listed) return;
    waiting_.erase(place.at);
    place.listed = false;
  }
  // The connection that has waited longest and is still there; it leaves the list.
  std::shared_ptr<Sheddable> pop_oldest() {
    // Each entry stays in the list until its connection moves or leaves (its place points at
    // it); one tried is moved to the end so that it is not chosen twice. A connection that is
    // going away leaves the list itself.
    for (size_t tries = waiting_.size(); tries > 0; --tries) {
      std::shared_ptr<Sheddable> first = waiting_.front().lock();
      waiting_.splice(waiting_.end(), waiting_, waiting_.begin());
      if (first) return first;
    }
    return nullptr;
  }

  const ServerLimits limits_;
  const size_t shed_from_;
  std::mutex mutex_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> peers_;
  Waiting waiting_;
};

// What every connection of one server shares. It outlives every handler call: the server joins
// its threads before it goes.
struct Core {
  Handler handler;
  QuickHandler quick;
  ServerLimits limits;
  std::shared_ptr<Census> census;
  Workers workers;

  Core(Handler h, QuickHandler q, const ServerLimits& l, size_t n)
      : handler(std::move(h)), quick(std::move(q)), limits(l), census(std::make_shared<Census>(l)), workers(n) {}

  Message answer(const Request& request, const Exchange& exchange) {
    Reply reply;
    try {
      reply = handler(request);
    } catch (...) {
      reply = internal_error();
    }
    return wire(std::move(reply), request, exchange);
  }

  // The answer of the quick handler, made on the connection's own thread; none when it
  // leaves the request to the workers.
  std::optional<Message> quick_answer(const Request& request, const Exchange& exchange) {
    if (!quick) return std::nullopt;
    std::optional<Reply> reply;
    try {
      reply = quick(request);
    } catch (...) {
      reply = internal_error();
    }
    if (!reply) return std::nullopt;
    return wire(std::move(*reply), request, exchange);
  }

  static Message wire(Reply reply, const Request& request, const Exchange& exchange) {
    try {
      return message_of(std::move(reply), request, exchange);
    } catch (...) {
      return message_of(internal_error(), request, exchange);
    }
  }
};

bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// One client connection. Its handlers run on its own strand; it reads one request, hands it to
// a worker, writes the answer, and only then reads the next request, so pipelined requests are
// answered in order. Every wait has a deadline, after which the connection is closed.
class Connection : public Sheddable, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Core& core, std::string peer)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(kReadBuffer),
        core_(core),
        census_(core.census),
        peer_(std::move(peer)) {}
  ~Connection() override { census_->leave(peer_, place_); }

  void start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->wait_request(); });
  }

  void shed() override {
    asio::post(socket_.get_executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    });
  }

 private:
  const ServerLimits& limits() const { return core_.limits; }

  // Moving a deadline is only a store: the timer stays set for the earliest deadline it was
  // given, and when it fires it either closes the connection or sets itself for the one that
  // holds now. Setting and cancelling a timer for every step of every request would cost more
  // than reading the request.
  void deadline(Clock::time_point at) {
    due_ = at;
    if (!armed_ || timer_.expiry() > at) arm(at);
  }

  // No deadline while a worker answers the request.
  void no_deadline() { due_ = Clock::time_point::max(); }

  void arm(Clock::time_point at) {
    armed_ = true;
    timer_.expires_at(at);
    timer_.async_wait([weak = weak_from_this(), round = ++rounds_](beast::error_code ec) {
      auto self = weak.lock();
      // A wait that a later arm replaced reports nothing.
      if (!self || round != self->rounds_) return;
      self->armed_ = false;
      if (ec) return;
      if (self->due_ <= Clock::now()) {
        self->timed_out_ = true;
        self->close();
      } else if (self->due_ != Clock::time_point::max()) {
        self->arm(self->due_);
      }
    });
  }

  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  // An idle connection waits for its next bytes without holding a buffer.
  void wait_request() {
    census_->waiting(place_, weak_from_this());
    if (buffer_.size() > 0) return read_header();
    buffer_.shrink_to_fit();
    deadline(Clock::now() + limits().idle);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->read_header();
    });
  }

  void read_header() {
    started_ = Clock::now();
    deadline(started_ + std::min(limits().headers, limits().request));
    reader_.emplace();
    http::async_read_header(socket_, buffer_, *reader_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return refuse(ec);
    const Request& request = reader_->request;
    exchange_ = Exchange{reader_->version, reader_->keep_alive(), request.method == "HEAD"};
    if (reader_->is_done()) return dispatch();

    size_t limit = kMaxBody;
    if (limits().body) {
      try {
        limit = std::min(limits().body(request), kMaxBody);
      } catch (...) {
      }
    }
    reader_->limit = limit;
    // A body announced beyond a strict limit is refused before any of it is read.
    if (limit < kMaxBody && reader_->content_length() && *reader_->content_length() > limit) return too_large();

    deadline(started_ + limits().request);
    if (reader_->version >= 11 && expects_continue(request)) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  static bool expects_continue(const Request& request) {
    std::optional<std::string> expect = request.header("Expect");
    return expect && util::ascii_iequal(*expect, "100-continue");
  }

  void read_body() {
    http::async_read(socket_, buffer_, *reader_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) return self->dispatch();
      // A request that missed its deadline is dropped.
      if (self->timed_out_ || ec == asio::error::operation_aborted) return self->close();
      if (ec == http::error::body_limit) return self->too_large();
      // A body that did not arrive whole (the stream broke, or its framing went wrong part
      // way) is never acted on: what came of it is not what the client meant to send.
      self->answer_now(Reply::err(400, "The request body did not arrive whole"));
    });
  }

  void too_large() { answer_now(Reply::err(413, "Request body too large")); }

  // Answers without the handler and closes the connection after the answer.
  void answer_now(Reply reply) {
    census_->busy(place_);
    const Request request = reader_ ? std::move(reader_->request) : Request{};
    reader_.reset();
    exchange_.keep_alive = false;
    exchange_.head = false;
    write(message_of(std::move(reply), request, exchange_));
  }

  void dispatch() {
    census_->busy(place_);
    no_deadline();
    Request request = std::move(reader_->request);
    reader_.reset();
    request.peer = peer_;
    if (std::optional<Message> quick = core_.quick_answer(request, exchange_)) return write(std::move(*quick));
    core_.workers.post([self = shared_from_this(), request = std::move(request), exchange = exchange_] {
      auto message = std::make_shared<Message>(self->core_.answer(request, exchange));
      asio::post(self->socket_.get_executor(), [self, message] { self->write(std::move(*message)); });
    });
  }

  // The answer goes out a part at a time, each part with its own deadline: a client that
  // takes a large answer slowly but steadily gets all of it, one that stops is cut off.
  static constexpr size_t kPart = 64 * 1024;

  void write(Message message) {
    reply_ = std::move(message);
    parts_.clear();
    add_part(asio::buffer(reply_.head));
    // The answer to HEAD announces the length of the body it leaves out.
    if (!exchange_.head) {
      add_part(asio::buffer(reply_.body));
      for (const SharedBytes& b : reply_.more) add_part(asio::buffer(b.bytes.data(), b.bytes.size()));
    } else {
      reply_.file.reset();
    }
    next_part_ = 0;
    file_offset_ = 0;
    write_next();
  }

  void add_part(asio::const_buffer bytes) {
    const char* data = static_cast<const char*>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += kPart)
      parts_.push_back(asio::buffer(data + at, std::min(kPart, bytes.size() - at)));
  }

  void write_next() {
    deadline(Clock::now() + limits().reply);
    auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->on_written(ec);
      self->write_next();
    };
    if (next_part_ < parts_.size()) {
      // Short parts (the head and a small body) go together.
      size_t end = next_part_, total = 0;
      while (end < parts_.size() && (end == next_part_ || total + parts_[end].size() <= kPart))
        total += parts_[end++].size();
      group_.assign(parts_.begin() + static_cast<std::ptrdiff_t>(next_part_),
                    parts_.begin() + static_cast<std::ptrdiff_t>(end));
      next_part_ = end;
      return asio::async_write(socket_, group_, done);
    }
    if (reply_.file && file_offset_ < reply_.file->size) {
      chunk_.resize(static_cast<size_t>(std::min<uint64_t>(kPart, reply_.file->size - file_offset_)));
      const ssize_t n = ::pread(reply_.file->fd, chunk_.data(), chunk_.size(), static_cast<off_t>(file_offset_));
      // A file that shrank or cannot be read any more: the announced length cannot be kept.
      if (n <= 0) return close();
      chunk_.resize(static_cast<size_t>(n));
      file_offset_ += static_cast<uint64_t>(n);
      return asio::async_write(socket_, asio::buffer(chunk_), done);
    }
    on_written({});
  }

  void on_written(beast::error_code ec) {
    reply_ = Message();
    chunk_.clear();
    chunk_.shrink_to_fit();
    if (ec) return close();
    if (!exchange_.keep_alive) return linger();
    wait_request();
  }

  // After the last answer no request is read any more, but what the client still sends is read
  // and dropped for a moment: closing with unread bytes would reset the connection, and the
  // client could lose the answer.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline(Clock::now() + std::min(limits().idle, kLinger));
    buffer_.clear();
    discard_.resize(4096);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  // A request that cannot be read: malformed requests get a short answer, then the
  // connection closes; anything else just closes it.
  void refuse(beast::error_code ec) {
    reader_.reset();
    if (timed_out_ || !is_parse_error(ec)) return close();
    const bool too_large = ec == http::error::header_limit;
    Reply reply = too_large ? Reply::err(431, "Request headers too large") : Reply::err(400, "Bad request");
    exchange_ = Exchange{11, false, false};
    census_->busy(place_);
    write(message_of(std::move(reply), Request{}, exchange_));
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  Core& core_;
  std::shared_ptr<Census> census_;
  const std::string peer_;
  Census::Place place_;

  Clock::time_point started_;
  Clock::time_point due_ = Clock::time_point::max();
  bool armed_ = false;
  uint64_t rounds_ = 0;
  bool timed_out_ = false;
  std::optional<RequestReader> reader_;
  Exchange exchange_;
  Message reply_;
  std::vector<asio::const_buffer> parts_;
  std::vector<asio::const_buffer> group_;
  size_t next_part_ = 0;
  uint64_t file_offset_ = 0;
  std::string chunk_;
  std::string discard_;
};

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

// Accept errors that pass once some descriptors or memory are free again.
bool transient(const beast::error_code& ec) {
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

struct Server::Impl {
  struct Listener {
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
  };

  Core core;
  std::optional<asio::io_context> io;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::thread> threads;
  uint16_t port = 0;
  bool stopped = false;

  Impl(Handler handler, QuickHandler quick, const ServerLimits& limits, size_t workers)
      : core(std::move(handler), std::move(quick), limits, workers) {
    io.emplace();
  }

  void accept(Listener& l) {
    l.acceptor.async_accept(asio::make_strand(*io), [this, &l](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
      if (ec) {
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
    if (ec) return;
    std::string address = peer.address().to_string();
    if (!core.census->enter(address)) return;  // the socket closes as it goes
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Connection>(std::move(socket), core, std::move(address))->start();
  }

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
    if (std::find(endpoints.begin(), endpoints.end(), ep) == endpoints.end()) endpoints.push_back(ep);
  }
  freeaddrinfo(resolved);
  if (endpoints.empty()) return util::err("cannot listen on " + std::string(address));

  auto impl = std::make_unique<Server::Impl>(std::move(handler), std::move(quick), limits, std::max<size_t>(workers, 1));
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
    if (ec) return util::err(ec.message());
    impl->port = l->acceptor.local_endpoint().port();
    impl->listeners.push_back(std::move(l));
  }
  for (auto& l : impl->listeners) impl->accept(*l);
  const size_t io_threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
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
