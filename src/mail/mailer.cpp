#include "mail/mailer.h"

#include <cstdio>

#include "util/text.h"

namespace mail {

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t cp = util::utf8_next(text, i);
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return std::string(util::trim(out));
}

std::string mask(std::string_view address) {
  size_t at = address.find('@');
  if (at == std::string_view::npos) return "***";
  std::string first = "*";
  if (at != 0) {
    size_t end = 0;
    util::utf8_next(address, end);  // the first character, whatever its length in bytes
    first = std::string(address.substr(0, end));
  }
  return first + "***@" + std::string(address.substr(at + 1));
}

namespace {

struct Sender {
  std::string_view recipient;
  std::string subject;
  std::string_view body;

  util::Status operator()(const Mailer::Log& log) const {
    std::string text = "---- mail (not sent, SMTP_HOST not set) ----\n";
    text += "From: " + log.sender + "\n";
    text += "To: " + mask(recipient) + "\n";
    text += "Subject: " + subject + "\n\n";
    text += body;
    text += "---- end of mail ----\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return {};
  }
};

}  // namespace

util::Status Mailer::send(std::string_view recipient, std::string_view subject, std::string_view body) const {
  return std::visit(Sender{recipient, one_line(subject), body}, form_);
}

}  // namespace mail
