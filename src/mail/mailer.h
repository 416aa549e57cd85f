#pragma once
// How the team server delivers its mails: over SMTP, printed to standard output (when no SMTP
// server is configured), or kept in a list (tests).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.h"

namespace mail {

// The text on one line: control characters (C0, DEL and C1) become spaces, then white space
// is trimmed. Values put into mails and headers cannot start new lines this way.
std::string one_line(std::string_view text);

// An address fit for logs: "a***@example.com"; "***" without an at sign.
std::string mask(std::string_view address);

// Every "{key}" of the template replaced by the value on one line, pair after pair: a later
// pair also sees what an earlier one put in.
std::string fill(std::string_view tmpl, const std::vector<std::pair<std::string_view, std::string_view>>& values);

// The texts of one kind of mail.
struct Template {
  std::string_view subject;
  std::string_view body;
};
// An invitation to a team: {inviter}, {team}, {link}.
extern const Template kInvite;
// A link that sets a new password: {link}.
extern const Template kReset;
// The notice that the password was changed: {link} (the page that sends a reset link).
extern const Template kChanged;

// A mailbox: an optional display name and an address.
struct Mailbox {
  std::string name;
  std::string address;
};

// "Name <local@domain>", "\"Quoted, Name\" <local@domain>" or a bare "local@domain". Control
// characters, white space or angle brackets inside the address, and an address without a
// local part or a domain are refused.
util::Result<Mailbox> parse_mailbox(std::string_view text);

// The message as sent over SMTP: Date (from `now`, Unix seconds), From, To, Subject
// (encoded words when it is not plain ASCII), Message-ID, MIME-Version, a UTF-8 text body in
// base64; every line ends in CRLF.
util::Result<std::string> build_message(const Mailbox& from, const Mailbox& to, std::string_view subject,
                                        std::string_view body, int64_t now);

// Hands one built message to an SMTP server: the envelope sender, the recipient and the
// message. Gives the server's or the connection's error text on failure.
using Transport =
    std::function<util::Status(const std::string& from, const std::string& to, const std::string& message)>;

// One kept mail.
struct Sent {
  std::string recipient;
  std::string subject;
  std::string body;
};

// The mails a capturing mailer kept, shared by its copies.
class Outbox {
 public:
  void add(Sent mail);
  std::vector<Sent> mails() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> mails_;
};

class Mailer {
 public:
  // Sends over SMTP as `sender` (a mailbox, e.g. "TARVO Canvas <no-reply@example.com>").
  struct Smtp {
    Transport transport;
    std::string sender;
  };
  // Prints the whole mail to standard output; nothing is sent.
  struct Log {
    std::string sender;
  };
  // Keeps the mail in a list; nothing is sent.
  struct Capture {
    std::shared_ptr<Outbox> outbox;
  };

  using Form = std::variant<Smtp, Log, Capture>;

  explicit Mailer(Form form) : form_(std::move(form)) {}
  static Mailer log(std::string sender) { return Mailer(Log{std::move(sender)}); }
  static Mailer smtp(Transport transport, std::string sender) {
    return Mailer(Smtp{std::move(transport), std::move(sender)});
  }
  static Mailer capture(std::shared_ptr<Outbox> outbox) { return Mailer(Capture{std::move(outbox)}); }

  const Form& form() const { return form_; }

  util::Status send(std::string_view recipient, std::string_view subject, std::string_view body) const;

 private:
  Form form_;
};

// Sends mails one after another on a thread of its own, for answers that must not wait for
// (or show) the delivery. The thread starts with the first mail; the destructor sends what is
// still queued and joins it. Work that makes a mail (and must not show in an answer's time
// either) can be queued as well.
class Queue {
 public:
  Queue() = default;
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  void post(Mailer mailer, std::string recipient, std::string subject, std::string body);
  // Runs `job` on the queue's thread, in turn with the mails.
  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> items_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace mail
