/*
 * Reads the mail server's settings from environment variables and delivers one finished message
 * per call through libcurl. The first function turns the variables into a settings record or an
 * error. The second builds the server URL from that record, then lets libcurl pull the message
 * text piece by piece through a read callback. A send makes its own handle and frees it on return,
 * so no connection is shared between calls.
 */
#include "net/smtp.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "net/http_client.h"

namespace net {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Upload {
  std::string_view rest;
};

// libcurl calls this again and again until it returns 0, which ends the message. A 100000-byte
// message read through a 65536-byte buffer goes out as 65536, then 34464, then 0 bytes. The view
// owns nothing, so the message must outlive the transfer.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::memcpy(buffer, upload->rest.data(), n);
  upload->rest.remove_prefix(n);
  return n;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

util::Result<SmtpSettings> smtp_from_environment() {
  SmtpSettings s;
  s.host = env("SMTP_HOST");
  if (s.host.empty()) return util::err("SMTP_HOST is not set");
  const std::string security = env("SMTP_SECURITY");
  if (security.empty() || security == "starttls") {
    s.security = SmtpSecurity::starttls;
  } else if (security == "tls") {
    s.security = SmtpSecurity::tls;
  } else if (security == "none") {
    s.security = SmtpSecurity::none;
  } else {
    return util::err("SMTP_SECURITY must be starttls, tls or none, not \"" + security + "\"");
  }
  // Needs the security word read first, since the default port follows from it; SMTP_PORT may
  // replace it below.
  s.port = s.security == SmtpSecurity::tls ? 465 : s.security == SmtpSecurity::none ? 25 : 587;
  if (const std::string port = env("SMTP_PORT"); !port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing stops quietly at the first non-digit, so "587x" gives 587 with the end short of the
    // text, and is refused. "70000" fits the unsigned value and is caught by the range check.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return util::err("SMTP_PORT must be a port number, not \"" + port + "\"");
    s.port = static_cast<uint16_t>(value);
  }
  s.user = env("SMTP_USER");
  s.password = env("SMTP_PASSWORD");
  return s;
}

util::Status smtp_send(const SmtpSettings& settings, const std::string& from, const std::string& to,
                       const std::string& message) {
  http_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return util::err("the mail client could not start");
  CURL* c = easy.get();
  // An IPv6 address needs brackets, or its colons would run into the port's: "::1" becomes
  // "[::1]".
  const std::string host = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
  const std::string url =
      std::string(settings.security == SmtpSecurity::tls ? "smtps://" : "smtp://") + host + ":" + std::to_string(settings.port);
  // libcurl keeps only the pointer to this list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, ("<" + to + ">").c_str()));
  Upload upload{message};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // With this level the send fails when the server offers no STARTTLS, instead of going on in
  // plain text.
  if (settings.security == SmtpSecurity::starttls) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!settings.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  const CURLcode rc = curl_easy_perform(c);
  // The buffer has the more exact text, but libcurl may leave it empty; then the code's general
  // description serves.
  if (rc != CURLE_OK) return util::err(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return {};
}

}  // namespace net
