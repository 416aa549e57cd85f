/*
 * Exercises the mail module from its text helpers up to delivery: folding text to one line,
 * masking an address, filling a template, parsing a mailbox, building the message for the wire,
 * and sending through the log, SMTP and capture mailers. The tests share no state; each makes its
 * own mailer, transport or outbox. Where a mailer prints, standard output is captured around the
 * send and compared. The built message is checked by reading it back, with unbase64 turning its
 * encoded parts into bytes again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/mailer.h"

namespace {

// Each control character becomes one space and then the ends are trimmed; runs inside are not
// joined, so CR LF leaves two spaces before Bcc. The row with Ā guards multi-byte letters: its
// second byte is 0x80, which a byte-wise test for C1 controls would wrongly replace.
TEST(Mail, OneLine) {
  struct Case {
    std::string in;
    std::string want;
  };
  // A literal is split after its hex escape because the escape takes every hex digit that follows,
  // and b is one.
  const Case cases[] = {
      {"Team A", "Team A"},
      {"  Team\r\nBcc: x@y\t ", "Team  Bcc: x@y"},
      {"a\x7f" "b", "a b"},
      {"a\xc2\x85" "b", "a b"},        // U+0085, a C1 control
      {"Ā\xc2\xa0", "Ā"},               // NBSP is white space, trimmed
      {"\n\n", ""},
      {"Ielūgums", "Ielūgums"},
  };
  for (const Case& c : cases) EXPECT_EQ(mail::one_line(c.in), c.want) << c.in;
}

// The first character and everything from the first @ stay, with three stars between. With nothing
// before the @ a fourth star stands for the letter, and without an @ nothing of the text is shown.
// The first character means a whole letter: ē is two bytes.
TEST(Mail, Mask) {
  EXPECT_EQ(mail::mask("anna@example.com"), "a***@example.com");
  EXPECT_EQ(mail::mask("@example.com"), "****@example.com");
  EXPECT_EQ(mail::mask("no-at-sign"), "***");
  EXPECT_EQ(mail::mask("ērika@x.lv"), "ē***@x.lv");
  EXPECT_EQ(mail::mask("a@b@c"), "a***@b@c");
}

TEST(Mail, LogMailerPrintsWithoutTheFullAddress) {
  mail::Mailer mailer = mail::Mailer::log("TARVO Canvas <no-reply@canvas.test>");
  testing::internal::CaptureStdout();
  util::Status sent = mailer.send("anna@example.com", "Subject\nline", "Sveiki!\n\nTARVO Canvas\n");
  // This ends the capture, so it comes before the checks, whose failure messages go to standard
  // output themselves.
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sent.ok());
  EXPECT_EQ(out,
            "---- mail (not sent, SMTP_HOST not set) ----\n"
            "From: TARVO Canvas <no-reply@canvas.test>\n"
            "To: a***@example.com\n"
            "Subject: Subject line\n\n"
            "Sveiki!\n\nTARVO Canvas\n"
            "---- end of mail ----\n");
}

TEST(Mail, FillPutsValuesOnOneLineInOrder) {
  // The value is folded to one line as it goes in, "x\ny " becoming "x y", and both places of {a}
  // are filled.
  EXPECT_EQ(mail::fill("{a} and {b}, {a}", {{"a", "x\ny "}, {"b", "y"}}), "x y and y, x y");
  // A value that carries a later key's placeholder is filled by that later key.
  EXPECT_EQ(mail::fill("Join {inviter}", {{"inviter", "{team}"}, {"team", "Studio"}}), "Join Studio");
  EXPECT_EQ(mail::fill("{missing} stays", {{"other", "v"}}), "{missing} stays");
  // The link and the inviter do not show in the subject: a value without a placeholder is passed
  // over.
  EXPECT_EQ(mail::fill(mail::kInvite.subject, {{"inviter", "Ann"}, {"team", "Dizains"}, {"link", "L"}}),
            "Ielūgums uz Tarvo Canvas komandu Dizains");
}

TEST(Mail, ParseMailbox) {
  struct Case {
    std::string text;
    bool ok;
    std::string name;
    std::string address;
  };
  const Case cases[] = {
      {"TARVO Canvas <no-reply@example.com>", true, "TARVO Canvas", "no-reply@example.com"},
      {"  \"Tarvo, Canvas\" <a@b.lv> ", true, "Tarvo, Canvas", "a@b.lv"},
      {"\"Say \\\"hi\\\"\" <a@b.lv>", true, "Say \"hi\"", "a@b.lv"},
      {"anna@example.com", true, "", "anna@example.com"},
      {"<anna@example.com>", true, "", "anna@example.com"},
      {"Ērika <ērika@piemērs.lv>", true, "Ērika", "ērika@piemērs.lv"},
      {"", false, "", ""},
      {"no-at-sign", false, "", ""},
      {"@example.com", false, "", ""},
      {"anna@", false, "", ""},
      {"anna@example.com\r\nBcc: x@y", false, "", ""},
      {"Name <anna@example.com", false, "", ""},
      {"Name <anna@example.com> tail", false, "", ""},
      {"Name <an na@example.com>", false, "", ""},
      {"a@b.lv, c@d.lv", false, "", ""},
      {"Na<me <a@b.lv>", false, "", ""},
  };
  for (const Case& c : cases) {
    util::Result<mail::Mailbox> box = mail::parse_mailbox(c.text);
    EXPECT_EQ(box.ok(), c.ok) << c.text;
    // EXPECT_EQ above does not stop the test, so this keeps a failed result from being
    // dereferenced.
    if (box && c.ok) {
      EXPECT_EQ(box->name, c.name) << c.text;
      EXPECT_EQ(box->address, c.address) << c.text;
    }
  }
}

// base64 back to bytes, for reading a built message.
std::string unbase64(const std::string& text) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = abc.find(c);
    // Skips the line breaks and the = padding, neither of which is in the alphabet.
    if (v == std::string::npos) continue;
    // Six bits come in per character and a byte leaves once eight are there. "TWE=" gives 18 bits:
    // the bytes M and a, and two left-over bits that are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

TEST(Mail, BuildMessage) {
  const mail::Mailbox from{"TARVO Canvas", "no-reply@team.test"};
  const mail::Mailbox to{"", "anna@example.com"};
  // This is 77 bytes, so 104 characters in base64, more than one line may hold: the subject has to
  // be split into several encoded words.
  const std::string subject = "Ielūgums uz Tarvo Canvas komandu " + std::string(40, 'x') + " ā";
  util::Result<std::string> built =
      mail::build_message(from, to, subject, "Sveiki!\n\nSaite: https://team.test/x\n", 1'700'000'000);
  ASSERT_TRUE(built) << built.error();
  const std::string& m = *built;
  const size_t split = m.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // The two extra characters keep the CRLF of the last header, so searches ending in CRLF can
  // match that line too.
  const std::string head = m.substr(0, split + 2);
  EXPECT_EQ(head.find("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"), 0u) << head;
  EXPECT_NE(head.find("\r\nFrom: TARVO Canvas <no-reply@team.test>\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nTo: anna@example.com\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(head.find("@team.test>\r\n"), std::string::npos);
  // Every line ends in CRLF and none is longer than 78 characters.
  for (size_t at = 0, end; (end = m.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_GT(end, at);
    EXPECT_EQ(m[end - 1], '\r');
    EXPECT_LE(end - at - 1, 78u);
  }
  // The subject comes back whole from its encoded words.
  const size_t s = head.find("Subject: ");
  // The cut relies on Message-ID following Subject directly; 9 is the length of "Subject: ".
  const std::string folded = head.substr(s + 9, head.find("\r\nMessage-ID") - s - 9);
  std::string decoded;
  for (size_t at = 0; (at = folded.find("=?UTF-8?B?", at)) != std::string::npos;) {
    const size_t end = folded.find("?=", at + 10);
    decoded += unbase64(folded.substr(at + 10, end - at - 10));
    at = end + 2;
  }
  EXPECT_EQ(decoded, subject);
  EXPECT_EQ(unbase64(m.substr(split + 4)), "Sveiki!\r\n\r\nSaite: https://team.test/x\r\n");
  // A plain subject stays as it is; a name with a comma is quoted.
  util::Result<std::string> plain =
      mail::build_message({"Tarvo, Canvas", "a@b.lv"}, to, "Hello", "x", 0);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("\r\nSubject: Hello\r\n"), std::string::npos);
  EXPECT_NE(plain->find("\r\nFrom: \"Tarvo, Canvas\" <a@b.lv>\r\n"), std::string::npos);
}

// A bad sender is reported by send, not when the mailer is made. A line break in the recipient is
// refused, while one in a subject is folded to a space. The transport gets bare addresses, and
// just the first row reaches it.
TEST(Mail, SmtpFormErrors) {
  std::vector<std::string> handed;
  auto transport = [&handed](const std::string& from, const std::string& to, const std::string&) -> util::Status {
    handed.push_back(from + " -> " + to);
    return {};
  };
  struct Case {
    std::string sender;
    std::string recipient;
    std::string error;  // empty: sent
  };
  const Case cases[] = {
      {"TARVO Canvas <no-reply@team.test>", "anna@example.com", ""},
      {"no at sign", "anna@example.com", "MAIL_FROM: "},
      {"TARVO Canvas <no-reply@team.test>", "anna@example.com\nBcc: x@y", "Not a valid email address"},
      {"TARVO Canvas <no-reply@team.test>", "nobody", "Not a valid email address"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    util::Status sent = mail::Mailer::smtp(transport, c.sender).send(c.recipient, "Subject", "Body\n");
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << sent.error();
      EXPECT_EQ(out, "Mail sent to a***@example.com: Subject\n");
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().rfind(c.error, 0), 0u) << sent.error();
    }
  }
  EXPECT_EQ(handed, std::vector<std::string>{"no-reply@team.test -> anna@example.com"});
}

TEST(Mail, CaptureCopiesShareOneOutboxAndTheQueueDeliversBeforeItGoes) {
  auto outbox = std::make_shared<mail::Outbox>();
  mail::Mailer one = mail::Mailer::capture(outbox);
  mail::Mailer two = one;
  EXPECT_TRUE(one.send("a@b.lv", "One\n", "1"));
  EXPECT_TRUE(two.send("c@d.lv", "Two", "2"));
  {
    // The queue's destructor at the end of this block waits until all twenty posts are delivered,
    // so reading the outbox afterwards needs no other wait: 2 sent directly and 20 queued make 22,
    // in the order posted.
    mail::Queue queue;
    for (int i = 0; i < 20; ++i) queue.post(one, "q@b.lv", "Queued " + std::to_string(i), "q");
  }
  std::vector<mail::Sent> mails = outbox->mails();
  ASSERT_EQ(mails.size(), 22u);
  EXPECT_EQ(mails[0].subject, "One");
  EXPECT_EQ(mails[1].recipient, "c@d.lv");
  EXPECT_EQ(mails[21].subject, "Queued 19");
}

}  // namespace
