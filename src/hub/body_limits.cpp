#include "hub/body_limits.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <limits>

#include "util/text.h"

namespace hub {

namespace {

namespace http = boost::beast::http;

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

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

RequestReader::RequestReader() {
  header_limit(kHeaderLimit);
  // No limit here: the body is cut by hand. (An empty limit counts as exceeded in some
  // versions of the library.)
  body_limit(std::numeric_limits<uint64_t>::max());
}

void RequestReader::on_request_impl(http::verb, string_view method, string_view target, int v, error_code&) {
  request.method = view(method);
  request.url = origin_form(view(target));
  version = static_cast<unsigned>(v);
}

void RequestReader::on_field_impl(http::field, string_view name, string_view value, error_code&) {
  request.headers.emplace_back(view(name), view(value));
}

void RequestReader::on_body_init_impl(const boost::optional<uint64_t>& length, error_code&) {
  // A length announced ahead is taken as a hint only up to the limit; pages that are never
  // written to are never resident.
  if (length) request.body.reserve(static_cast<size_t>(std::min<uint64_t>(*length, limit)));
}

size_t RequestReader::on_body_impl(string_view bytes, error_code& ec) {
  keep(bytes, ec);
  return bytes.size();
}

size_t RequestReader::on_chunk_body_impl(uint64_t, string_view bytes, error_code& ec) {
  keep(bytes, ec);
  return bytes.size();
}

void RequestReader::keep(string_view bytes, error_code& ec) {
  const size_t room = limit - request.body.size();
  if (bytes.size() > room) {
    if (!cut_beyond) {
      ec = http::error::body_limit;
      return;
    }
    request.cut = true;
  }
  request.body.append(bytes.data(), std::min(room, bytes.size()));
}

std::shared_ptr<BodyBudget::Share> BodyBudget::take(size_t bytes) {
  size_t held = held_.load();
  do {
    if (bytes > ceiling_ || held > ceiling_ - bytes) return nullptr;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return std::make_shared<Share>(*this, bytes);
}

}  // namespace hub
