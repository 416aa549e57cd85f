#include <gtest/gtest.h>

#include "mail/mailer.h"

namespace {

TEST(Mail, OneLine) {
  struct Case {
    std::string in;
    std::string want;
  };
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

}  // namespace
