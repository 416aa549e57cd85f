#pragma once
// Reading a request within its limits: the headers up to their size limit, the body up to the
// route's limit, cut or refused beyond it.
#include <boost/beast/http/basic_parser.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hub/http.h"

namespace hub {

// The request line and headers together; longer ones are answered 431.
inline constexpr uint32_t kHeaderLimit = 32 * 1024;

// The request target as a path: an absolute-form target ("http://host/path?q", as a proxy
// is sent) is served as its path and query; every other form stays as sent.
std::string origin_form(std::string_view target);

// Reads one request straight into a hub::Request: the headers in the order and case sent,
// the body up to the limit. Bytes beyond the limit are read and dropped, so that the
// connection stays in step with the client.
class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  RequestReader();

  Request request;
  unsigned version = 11;
  // The most of the body kept; beyond it the body is cut (`cut_beyond`) or the read fails with
  // body_limit.
  size_t limit = kMaxBody;
  bool cut_beyond = true;

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;
  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int v,
                       error_code&) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<uint64_t>& length, error_code&) override;
  size_t on_body_impl(string_view bytes, error_code& ec) override;
  void on_chunk_header_impl(uint64_t, string_view, error_code&) override {}
  size_t on_chunk_body_impl(uint64_t, string_view bytes, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  void keep(string_view bytes, error_code& ec);
};

// The bytes of request bodies a server holds at once, under a ceiling.
class BodyBudget {
 public:
  explicit BodyBudget(size_t ceiling) : ceiling_(ceiling) {}

  // Bytes taken from the budget, given back when the last owner lets go.
  class Share {
   public:
    Share(BodyBudget& budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    ~Share() { budget_.held_.fetch_sub(bytes_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    BodyBudget& budget_;
    size_t bytes_;
  };

  // `bytes` of the budget, or none when they do not fit (nothing is taken then).
  std::shared_ptr<Share> take(size_t bytes);
  size_t held() const { return held_.load(); }

 private:
  const size_t ceiling_;
  std::atomic<size_t> held_ = 0;
};

}  // namespace hub
