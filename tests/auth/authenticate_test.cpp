#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/fixture.h"
#include "model/records.h"
#include "util/clock.h"

using namespace fixture;

namespace {

constexpr int64_t kThirtyDays = 30 * kDay;

TEST(Authenticate, SessionsAndPersonalKeys) {
  struct Case {
    std::string token;
    bool legacy;
    std::optional<std::string> user;
    std::optional<size_t> touched;  // the session whose last_seen becomes now
    int64_t expires_after = 0;      // that session's expiry afterwards
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"web-tok", false, kOwner, 0, kNow + kThirtyDays},        // 10 days left: slides to 30
      {"app-tok", false, kEditor, 1, kNow + 40 * kDay},         // 40 days left: never moves back
      {"mcp-tok", false, kViewer, 2, kNow + 10 * kDay},         // agent sessions do not slide
      {"dup-tok", false, kInsider, 4, kNow + kThirtyDays},      // the expired twin is passed over
      {"now-tok", true, none, std::nullopt},                    // expires this very second
      {"gone-tok", false, none, 6, kNow + kThirtyDays},         // the user was removed
      {"both-tok", true, kEditor, 7, kNow + kThirtyDays},       // a session beats a personal key
      {"key-viewer", true, kViewer, std::nullopt},
      {"key-viewer", false, none, std::nullopt},                // only when the caller opts in
      {"key-owner", true, none, std::nullopt},                  // has a password
      {"key-outsider", true, kOutsider, std::nullopt},
      {"key-viewe", true, none, std::nullopt},
      {"KEY-VIEWER", true, none, std::nullopt},
      {"", true, none, std::nullopt},                           // even though some keys are empty
      {"nothing", true, none, std::nullopt},
  };
  util::ScopedClock clock(kNow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + (c.legacy ? " (legacy accepted)" : ""));
    model::Workspace ws = workspace();
    std::vector<auth::Session> expected = ws.auth.sessions;
    if (c.touched) {
      expected[*c.touched].last_seen = kNow;
      expected[*c.touched].expires = c.expires_after;
    }
    EXPECT_EQ(ws.authenticate(c.token, c.legacy), c.user);
    EXPECT_EQ(ws.auth.sessions, expected);
  }
}

TEST(Authenticate, SessionIndexFindsTheLiveSession) {
  util::ScopedClock clock(kNow);
  const model::Workspace ws = workspace();
  struct Case {
    std::string token;
    std::optional<size_t> index;
  };
  const std::vector<Case> cases = {
      {"web-tok", 0}, {"dup-tok", 4}, {"gone-tok", 6}, {"now-tok", std::nullopt},
      {"", std::nullopt}, {"key-viewer", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ws.session_index(c.token), c.index) << c.token;

  util::advance_clock_ms(kDay * 1000);  // a day on, the live twin has expired too
  EXPECT_EQ(ws.session_index("dup-tok"), std::nullopt);
  EXPECT_EQ(ws.session_index("web-tok"), 0u);
}

TEST(Authenticate, UseKeepsAWebSessionAlive) {
  util::ScopedClock clock(kNow);
  model::Workspace ws = workspace();
  // Used every 20 days, a web session never lapses; the mcp session lapses on schedule.
  EXPECT_EQ(ws.authenticate("web-tok", false), kOwner);
  for (int i = 1; i <= 5; ++i) {
    util::advance_clock_ms(20 * kDay * 1000);
    EXPECT_EQ(ws.authenticate("web-tok", false), kOwner) << i;
  }
  EXPECT_EQ(ws.auth.sessions[0].expires, kNow + 100 * kDay + kThirtyDays);
  EXPECT_EQ(ws.authenticate("mcp-tok", false), std::nullopt);
}

}  // namespace
