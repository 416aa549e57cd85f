#pragma once
// Delivery of built mail messages to an SMTP server (libcurl).
#include <cstdint>
#include <string>

#include "util/result.h"

namespace net {

enum class SmtpSecurity { starttls, tls, none };

struct SmtpSettings {
  std::string host;
  uint16_t port = 587;
  SmtpSecurity security = SmtpSecurity::starttls;
  std::string user;      // empty: no sign-in
  std::string password;
};

// The settings from the environment: SMTP_HOST (none: no SMTP), SMTP_PORT (default 587, 465
// with tls, 25 with none), SMTP_SECURITY ("starttls", "tls" or "none"), SMTP_USER,
// SMTP_PASSWORD. A port or security word that does not read is an error.
util::Result<SmtpSettings> smtp_from_environment();

// Sends `message` (headers and body, CRLF line ends) from `from` to `to`, each a bare address.
// Gives up after 10 s without a connection and 60 s for the whole exchange.
util::Status smtp_send(const SmtpSettings& settings, const std::string& from, const std::string& to,
                       const std::string& message);

}  // namespace net
