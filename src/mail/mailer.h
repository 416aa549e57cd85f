#pragma once
// How the team server delivers its mails. Without a configured transport every mail is
// printed to standard output instead of being sent.
#include <string>
#include <string_view>
#include <variant>

#include "util/result.h"

namespace mail {

// The text on one line: control characters (C0, DEL and C1) become spaces, then white space
// is trimmed. Values put into mails and headers cannot start new lines this way.
std::string one_line(std::string_view text);

// An address fit for logs: "a***@example.com"; "***" without an at sign.
std::string mask(std::string_view address);

class Mailer {
 public:
  // Prints the whole mail to standard output; nothing is sent.
  struct Log {
    std::string sender;
  };

  using Form = std::variant<Log>;

  explicit Mailer(Form form) : form_(std::move(form)) {}
  static Mailer log(std::string sender) { return Mailer(Log{std::move(sender)}); }

  const Form& form() const { return form_; }

  util::Status send(std::string_view recipient, std::string_view subject, std::string_view body) const;

 private:
  Form form_;
};

}  // namespace mail
