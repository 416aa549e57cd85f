/*
 * Turns a subject, a body and a recipient into a mail and delivers it in one of three ways:
 * printed to standard output, stored in an outbox, or built as a MIME message and given to a
 * transport. Texts come from templates filled with one-line values. Mailboxes are parsed and
 * checked before a message is built, so header lines are assembled from parsed parts. A queue runs
 * sends on one background thread, so the posting thread doesn't wait for delivery. The outbox and
 * the queue each guard their list with their own mutex.
 */
#include "mail/mailer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "util/ids.h"
#include "util/text.h"

namespace mail {

// Control characters, line breaks included, become one space each and the ends are trimmed:
// "a\r\nb" gives "a", two spaces, "b". A header built from the result therefore can't be split
// into two lines.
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

// Makes one pass over the text per pair, replacing each "{key}" found. Keys are given without
// braces, and a placeholder no pair names stays in the text as written.
std::string fill(std::string_view tmpl, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  std::string text(tmpl);
  for (const auto& [key, value] : values) {
    const std::string placeholder = "{" + std::string(key) + "}";
    const std::string with = one_line(value);
    std::string out;
    size_t from = 0;
    // The search runs over the old text while the result grows in `out`, so a value that contains
    // its own placeholder is not expanded again and the loop ends.
    for (size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
      out.append(text, from, at - from);
      out += with;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

// {team} stands in the subject and in the body, so both need filling. The 7 days are only words
// here: no mail code sets or checks how long the link lasts.
const Template kInvite{
    "Ielūgums uz Tarvo Canvas komandu {team}",
    "Sveiki!\n\n{inviter} tevi uzaicina uz Tarvo Canvas komandu {team}.\n\nIzveido paroli: {link}\n\n"
    "Saite derīga 7 dienas.\n\nTARVO Canvas\n"};
const Template kReset{
    "Tarvo Canvas paroles atiestatīšana",
    "Sveiki!\n\nLai iestatītu jaunu Tarvo Canvas paroli, atver šo saiti: {link}\n\n"
    "Saite derīga 1 stundu. Ja paroli neprasīji, šo vēstuli vari ignorēt.\n\nTARVO Canvas\n"};
const Template kChanged{
    "Tava Tarvo Canvas parole ir nomainīta",
    "Sveiki!\n\nTava Tarvo Canvas konta parole tikko tika nomainīta, un pārējās ierīces ir izrakstītas.\n\n"
    "Ja to nedarīji tu, uzreiz iestati jaunu paroli: {link}\n\nTARVO Canvas\n"};

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool has_control(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (is_control(util::utf8_next(text, i))) return true;
  return false;
}

// Accepts non-ASCII characters but refuses those that would end or divide a mailbox in a header,
// such as angle brackets and commas. The last at sign must have text on both sides: "anna@" fails
// because the sign is at 4 and the size is 5.
util::Status check_address(std::string_view address) {
  if (address.empty()) return util::err("no address");
  for (size_t i = 0; i < address.size();) {
    const char32_t c = util::utf8_next(address, i);
    if (is_control(c) || util::is_white_space(c) || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' ||
        c == 0xfffd)
      return util::err("the address \"" + one_line(address) + "\" has a character an address can't have");
  }
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
    return util::err("the address \"" + std::string(address) + "\" needs a name, an at sign and a domain");
  return {};
}

std::string base64(std::string_view bytes) {
  // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock also writes a closing
  // NUL, hence the extra byte. 4 bytes need 8 + 1; the returned count, 8, leaves the NUL out and
  // the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

// Encoded words of at most 75 characters each, never splitting a character, folded onto
// continuation lines.
std::string encoded_words(std::string_view text) {
  constexpr size_t kChunk = 36;  // bytes whose base64 (48 characters) keeps a header line under 78
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    // Takes whole characters while the chunk stays within 36 bytes. Twenty 2-byte characters make
    // one word of 18 and one of 2. A single character is far shorter than the limit, so `end`
    // moves on each time and the outer loop finishes.
    for (size_t next = i; next < text.size();) {
      util::utf8_next(text, next);
      if (next - i > kChunk) break;
      end = next;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// A display name as a phrase: as it is when it holds only letters, digits and spaces, quoted
// when it holds other printable ASCII, encoded words otherwise.
std::string phrase(std::string_view name) {
  if (!plain_ascii(name)) return encoded_words(name);
  bool atoms = true;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '.' || c == '_')) atoms = false;
  if (atoms) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// "Field: mailbox", folded before the address when the line would pass 78 characters.
std::string mailbox_header(std::string_view field, const Mailbox& box) {
  std::string line = std::string(field) + ": ";
  if (box.name.empty()) return line + box.address + "\r\n";
  const std::string name = phrase(box.name);
  // Only the part after the last line break counts, since encoded words may already have folded
  // the name.
  const size_t last_line = name.size() - (name.rfind('\n') == std::string::npos ? 0 : name.rfind('\n') + 1);
  // The 3 stands for the space and the two angle brackets. "From: " (6), a name of 30 and an
  // address of 40 make 79, so the address goes on its own line.
  const bool fold = line.size() + last_line + box.address.size() + 3 > 78;
  return line + name + (fold ? "\r\n <" : " <") + box.address + ">\r\n";
}

std::string rfc5322_date(int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Fixed English names keep the header independent of the process locale. Time 0 gives "Thu, 01
  // Jan 1970 00:00:00 +0000".
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

// Visitor with one overload per form of mailer. The recipient and body are views, so it must not
// outlive the call to `send` that creates it.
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

  util::Status operator()(const Mailer::Capture& capture) const {
    // The views are copied into strings because the stored mail outlives this call.
    capture.outbox->add(Sent{std::string(recipient), subject, std::string(body)});
    return {};
  }

  // Both mailboxes must parse and the message must build before the transport is called. When the
  // transport fails, its detailed error goes to standard error and the caller gets a general
  // sentence.
  util::Status operator()(const Mailer::Smtp& smtp) const {
    util::Result<Mailbox> from = parse_mailbox(smtp.sender);
    if (!from) return util::err("MAIL_FROM: " + from.error());
    util::Result<Mailbox> to = parse_mailbox(recipient);
    if (!to) return util::err("Not a valid email address");
    util::Result<std::string> message = build_message(*from, *to, subject, body, std::time(nullptr));
    if (!message) return util::err(message.error());
    util::Status sent = smtp.transport ? smtp.transport(from->address, to->address, *message)
                                       : util::Status(util::err("no SMTP transport"));
    // One write each, so lines of parallel mails never interleave.
    if (!sent) {
      const std::string line = "Mail to " + mask(recipient) + " failed: " + sent.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      return util::err("Could not send the email");
    }
    const std::string line = "Mail sent to " + mask(recipient) + ": " + subject + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
  }
};

}  // namespace

// Takes a bare address or a name followed by an address in angle brackets. Empty text is read as a
// bare address and then refused by `check_address`.
util::Result<Mailbox> parse_mailbox(std::string_view text) {
  const std::string_view trimmed = util::trim(text);
  if (has_control(trimmed)) return util::err("the mailbox has a control character");
  Mailbox box;
  const size_t open = trimmed.rfind('<');
  if (open == std::string_view::npos) {
    box.address = std::string(trimmed);
  } else {
    // The first ">" must also be the last character, so a name holding one is refused even in
    // quotes.
    if (trimmed.back() != '>' || trimmed.find('>') != trimmed.size() - 1)
      return util::err("the mailbox \"" + std::string(trimmed) + "\" does not end its address with \">\"");
    box.address = std::string(trimmed.substr(open + 1, trimmed.size() - open - 2));
    std::string_view name = util::trim(trimmed.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        // Undoes the escaping done by `phrase`: a backslash is dropped and the next character
        // kept. The bound stops a backslash just before the closing quote from pulling that quote
        // into the name.
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        unquoted += name[i];
      }
      box.name = std::move(unquoted);
    } else {
      if (name.find('<') != std::string_view::npos || name.find('"') != std::string_view::npos)
        return util::err("the mailbox \"" + std::string(trimmed) + "\" has a name that is not quoted");
      box.name = std::string(name);
    }
  }
  if (util::Status ok = check_address(box.address); !ok) return util::err(ok.error());
  return box;
}

util::Result<std::string> build_message(const Mailbox& from, const Mailbox& to, std::string_view subject,
                                        std::string_view body, int64_t now) {
  if (!util::utf8_valid(subject) || !util::utf8_valid(body) || !util::utf8_valid(from.name) ||
      !util::utf8_valid(to.name))
    return util::err("The mail is not valid UTF-8");
  // Repeated here although `send` already does it, so that direct callers also get a subject of
  // one line.
  const std::string line = one_line(subject);
  const size_t at = from.address.rfind('@');
  std::string m;
  m += "Date: " + rfc5322_date(now) + "\r\n";
  m += mailbox_header("From", from);
  m += mailbox_header("To", to);
  m += "Subject: " + (plain_ascii(line) ? line : encoded_words(line)) + "\r\n";
  m += "Message-ID: <" + util::new_token(16) + "@" + from.address.substr(at + 1) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "\r\n";
  // Text travels with CRLF line ends; base64 keeps every byte of it intact.
  std::string crlf;
  for (size_t i = 0; i < body.size(); ++i) {
    // Adds a carriage return only where one is missing: "a\nb\r\n" becomes "a\r\nb\r\n", without
    // doubling the second one.
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf += '\r';
    crlf += body[i];
  }
  const std::string encoded = base64(crlf);
  // Cuts the base64 into lines of 76 characters: a 100-byte body gives 136 characters, so lines of
  // 76 and 60. An empty body adds no line.
  for (size_t i = 0; i < encoded.size(); i += 76) m += encoded.substr(i, 76) + "\r\n";
  return m;
}

void Outbox::add(Sent mail) {
  std::lock_guard lock(mutex_);
  mails_.push_back(std::move(mail));
}

// Returns a copy made under the lock, so the caller can read it while other threads go on adding.
std::vector<Sent> Outbox::mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

size_t Outbox::size() const {
  std::lock_guard lock(mutex_);
  return mails_.size();
}

util::Status Mailer::send(std::string_view recipient, std::string_view subject, std::string_view body) const {
  return std::visit(Sender{recipient, one_line(subject), body}, form_);
}

// Blocks until the worker has run every job still queued. No other thread may be posting by then,
// as `worker_` is read here without the lock.
Queue::~Queue() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the worker can't test its condition, miss the change and then sleep
    // through the notification.
    closing_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Queue::post(Mailer mailer, std::string recipient, std::string subject, std::string body) {
  // The job owns the mailer and the strings, because it may run long after the caller's arguments
  // are gone.
  post([mailer = std::move(mailer), mail = Sent{std::move(recipient), std::move(subject), std::move(body)}] {
    // The result is nobody's business here: the mailer reports a failure on standard error.
    (void)mailer.send(mail.recipient, mail.subject, mail.body);
  });
}

void Queue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(job));
    // The thread starts with the first job, so an unused queue costs none. Testing under the lock
    // keeps two simultaneous posts from starting two workers; the new thread waits for the lock in
    // `run`.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void Queue::run() {
  // No answer waits for this thread: being woken must not take the processor from the thread
  // that woke it, or the work queued after an answer would show in how long that answer took.
  sched_param batch{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return closing_ || !items_.empty(); });
    // Waking with an empty list means the queue is closing. Checking the list rather than
    // `closing_` lets jobs posted before the close run first.
    if (items_.empty()) return;
    std::vector<std::function<void()>> batch = std::move(items_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before reuse.
    items_.clear();
    lock.unlock();
    // Jobs run in posting order without the lock, so `post` never waits for a delivery and a job
    // may itself post. A job must not throw: an exception leaving the thread would end the
    // process.
    for (const auto& job : batch) job();
    lock.lock();
  }
}

}  // namespace mail
