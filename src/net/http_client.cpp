#include "net/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "util/text.h"

namespace net {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Header lines of every answer pass by, interim ones (100 Continue) included: a new status
// line starts the list again, so only the final answer's headers remain.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(std::string(trim_ascii(line.substr(0, colon))), std::string(trim_ascii(line.substr(colon + 1))));
  }
  return size * count;
}

std::once_flag g_init;

// Asked often while an exchange runs; a non-zero answer stops it.
int on_progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

void http_init() {
  std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string want = util::ascii_lower(name);
  for (const auto& [key, value] : headers)
    if (util::ascii_lower(key) == want) return value;
  return std::nullopt;
}

std::string_view strip_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

struct HttpClient::Handle {
  std::unique_ptr<CURL, EasyDeleter> easy;
};

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

util::Result<HttpResponse> http_send(const HttpRequest& request) { return HttpClient().send(request); }

util::Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  http_init();
  if (!handle_) handle_ = std::make_unique<Handle>();
  if (!handle_->easy) handle_->easy.reset(curl_easy_init());
  if (!handle_->easy) return util::err("The HTTP client could not start");
  CURL* c = handle_->easy.get();
  // The options point into this call's buffers: they go when it returns, and the open
  // connection stays for the next request.
  struct Reset {
    CURL* c;
    ~Reset() { curl_easy_reset(c); }
  } reset{c};

  char error[CURL_ERROR_SIZE] = {};
  HttpResponse response;

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Threads other than the main one must never get SIGALRM or SIGPIPE from the library.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  // gzip only: it is cheap for the server to make, unlike brotli at its highest quality.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  if (request.cancel) {
    if (request.cancel->load()) return util::err("The request was cancelled");
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  if (request.method == "POST") {
    // The library reads the body while it sends: it must be the request's own bytes.
    std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }
  }

  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    // A value with a line break would start a header of its own.
    if (line.find_first_of("\r\n") != std::string::npos) return;
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  if (request.bearer) add("Authorization: Bearer " + *request.bearer);
  if (request.body || request.method == "POST") add("Content-Type: " + request.content_type);
  // Large bodies go at once instead of waiting for a "100 Continue" first.
  add("Expect:");
  for (const auto& [name, value] : request.headers) add(name + ": " + value);
  std::unique_ptr<curl_slist, ListDeleter> header_list(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return util::err(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace net
