#include "hub/session.h"

#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>

#include "hub/body_limits.h"
#include "hub/compression.h"
#include "hub/page_headers.h"
#include "util/text.h"

namespace hub {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The most a connection buffers of what it has received and not yet parsed.
constexpr size_t kReadBuffer = 64 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr std::chrono::milliseconds kLinger{2000};

Reply internal_error() { return Reply::err(500, "Internal error"); }

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

// The status line; Content-Type; the reply's own headers in order (those that are not plain
// ASCII, or that would change the message's framing, left out); then the server's own. The
// body is compressed only when the client takes gzip and the hub did not encode it itself.
Message message_of(Reply reply, const Request& request, const Exchange& exchange) {
  const unsigned status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
  std::string_view reason = view(http::obsolete_reason(http::int_to_status(status)));
  if (reason == "<unknown-status>") reason = "Unknown";
  Message m;
  m.head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (sendable({"Content-Type", reply.content_type})) add_header(m.head, "Content-Type", reply.content_type);
  bool encoded = false;
  for (const Header& h : reply.headers) {
    if (!sendable(h)) continue;
    encoded = encoded || util::ascii_iequal(h.first, "Content-Encoding");
    add_header(m.head, h.first, h.second);
  }
  add_guard_headers(m.head, reply);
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

Message Core::answer(const Request& request, const Exchange& exchange) {
  Reply reply;
  try {
    reply = handler(request);
  } catch (...) {
    reply = internal_error();
  }
  return wire(std::move(reply), request, exchange);
}

std::optional<Message> Core::quick_answer(const Request& request, const Exchange& exchange) {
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

Message Core::wire(Reply reply, const Request& request, const Exchange& exchange) {
  try {
    return message_of(std::move(reply), request, exchange);
  } catch (...) {
    return message_of(internal_error(), request, exchange);
  }
}

namespace {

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

    BodyLimit limit;
    if (limits().body) {
      try {
        limit = limits().body(request);
      } catch (...) {
      }
    }
    if (limit.bytes >= kMaxBody) limit.bytes = kMaxBody;
    else limit.cut = false;
    reader_->limit = limit.bytes;
    reader_->cut_beyond = limit.cut;
    // A body announced beyond a strict limit is refused before any of it is read.
    if (!limit.cut && reader_->content_length() && *reader_->content_length() > limit.bytes) return too_large();

    deadline(started_ + limits().request);
    if (limit.guarded && limits().sender && !body_arrived()) return check_sender();
    accept_body();
  }

  // Whether the whole body came in with the headers, read already or waiting in the socket.
  // Asking for its sender before reading it then spares nothing, and costs two passes between
  // threads; the handler asks as well.
  bool body_arrived() {
    const boost::optional<uint64_t> announced = reader_->content_length();
    if (!announced) return false;
    beast::error_code ec;
    const size_t waiting = socket_.available(ec);
    return !ec && buffer_.size() + waiting >= *announced;
  }

  // The sender of a guarded body is checked on a worker (the check may wait for the hub) while
  // the body waits unread; a refusal is the answer, and the body is never read.
  void check_sender() {
    census_->busy(place_);
    Request headers = reader_->request;
    headers.peer = peer_;
    core_.workers.post([self = shared_from_this(), headers = std::move(headers)] {
      std::optional<Reply> refusal;
      try {
        refusal = self->limits().sender(headers);
      } catch (...) {
        refusal = internal_error();
      }
      asio::post(self->socket_.get_executor(), [self, refusal = std::move(refusal)]() mutable {
        // The request missed its deadline meanwhile.
        if (!self->socket_.is_open()) return;
        if (refusal) return self->answer_now(std::move(*refusal));
        // A body announced beyond even a limit that cuts is refused unread once its sender is
        // known: cut, it would be refused all the same, after all of it was sent.
        if (self->reader_->content_length() && *self->reader_->content_length() > self->reader_->limit)
          return self->too_large();
        self->census_->waiting(self->place_, self->weak_from_this());
        self->accept_body();
      });
    });
  }

  // Reads the body once the server has room for it: its announced length (or, when it comes in
  // chunks, its limit) is taken from the server's body budget until its answer is made.
  void accept_body() {
    const boost::optional<uint64_t> announced = reader_->content_length();
    const size_t want = announced ? static_cast<size_t>(std::min<uint64_t>(*announced, reader_->limit)) : reader_->limit;
    body_share_ = core_.bodies.take(want);
    if (!body_share_) {
      Reply busy = Reply::err(503, "The server is busy; try again in a moment");
      busy.headers.emplace_back("Retry-After", "1");
      return answer_now(std::move(busy));
    }
    if (reader_->version >= 11 && expects_continue(reader_->request)) {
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
    body_share_.reset();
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
    // The body counts against the budget until the answer is made.
    std::shared_ptr<BodyBudget::Share> share = std::move(body_share_);
    if (std::optional<Message> quick = core_.quick_answer(request, exchange_)) return write(std::move(*quick));
    core_.workers.post([self = shared_from_this(), request = std::move(request), exchange = exchange_,
                        share = std::move(share)]() mutable {
      auto message = std::make_shared<Message>(self->core_.answer(request, exchange));
      share.reset();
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
    // A large answer counts against the budget of answers not yet taken; one part goes into the
    // socket's own buffer at once.
    size_t held = 0;
    for (const asio::const_buffer& part : parts_) held += part.size();
    listed_answer_ = held > kPart;
    if (listed_answer_) census_->answering(place_, weak_from_this(), held);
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
      if (self->listed_answer_) self->census_->taken(self->place_);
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
    if (listed_answer_) census_->answered(place_);
    listed_answer_ = false;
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
  std::shared_ptr<BodyBudget::Share> body_share_;
  bool listed_answer_ = false;
  Exchange exchange_;
  Message reply_;
  std::vector<asio::const_buffer> parts_;
  std::vector<asio::const_buffer> group_;
  size_t next_part_ = 0;
  uint64_t file_offset_ = 0;
  std::string chunk_;
  std::string discard_;
};

}  // namespace

void open_session(tcp::socket socket, Core& core, std::string peer) {
  std::make_shared<Connection>(std::move(socket), core, std::move(peer))->start();
}

StepAside::StepAside() : workers_(Workers::current) {
  if (workers_) workers_->step_aside();
}

StepAside::~StepAside() {
  if (workers_) workers_->step_back();
}

bool wait_aside(const std::function<bool()>& wait) {
  StepAside aside;
  return wait();
}

}  // namespace hub
