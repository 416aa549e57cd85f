// The desktop program against a real team server, driven like a person would: tarvo-server
// with an owner made by add-owner, tarvo-canvas signed in through its form with simulated
// keys and clicks on a virtual display, files opened as tabs, and a change that a second
// person sends to the team server arriving in the program. The pictures of the sign-in
// screen and of the tab bar stay in the build tree under window-shots/.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "app/screenshot.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/wire.h"
#include "model/read.h"
#include "ops/json.h"
#include "ops/op.h"
#include "server/process.h"
#include "support/display.h"
#include "window/x11.h"

namespace {

using namespace harness;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kOwnerPassword = "olga's long password";
constexpr const char* kBobPassword = "bob's long password";
const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots";

model::File new_file(std::string id, std::string name) {
  model::File f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.pages = {model::Page::make("Page 1", "")};
  return f;
}

class SignIn : public harness::WindowTest {
 public:
  SignIn() : WindowTest("tc-signin", kShots) {}
};

constexpr uint32_t kCardFill = 0x161817;
constexpr uint32_t kBar = 0x0e1211;
constexpr uint32_t kChip = 0x1f2321;

// The runs of rows in column x from y0 on whose colour differs from `fill`: [start, end).
std::vector<std::pair<int, int>> runs(const x11::Shot& s, int x, int y0, int y1, uint32_t fill) {
  std::vector<std::pair<int, int>> out;
  int start = -1;
  for (int y = y0; y < y1; ++y) {
    const bool other = s.at(x, y) != fill;
    if (other && start < 0) start = y;
    if (!other && start >= 0) {
      out.push_back({start, y});
      start = -1;
    }
  }
  return out;
}

// Whether the rectangle holds a pixel of a colour other than the two given.
bool marked(const x11::Shot& s, int x0, int y0, int x1, int y1, uint32_t a, uint32_t b) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (s.at(x, y) != a && s.at(x, y) != b) return true;
  return false;
}

TEST_F(SignIn, SignInOpenTabsAndSeeAnotherPersonsChange) {
  // The owner, made the way a team server's first person is.
  TeamServer server;
  ASSERT_NO_FATAL_FAILURE(start_owned(server, home / "team.json", "Olga Owner", "olga@example.com", kOwnerPassword));
  const uint16_t port = server.port;
  const std::string& team = server.team;
  const std::string olga = login(port, "olga@example.com", kOwnerPassword, "web");
  ASSERT_FALSE(olga.empty());

  // A project with three files, and Bob invited as an editor.
  const json::Value made = sync_ops(port, olga,
                                    {ops::Op(ops::CreateProject{"p1", team, "Web", false}),
                                     ops::Op(ops::CreateFile{"f1", "p1", "Landing", {}, new_file("f1", "").pages, {}}),
                                     ops::Op(ops::CreateFile{"f2", "p1", "Pricing", {}, new_file("f2", "").pages, {}}),
                                     ops::Op(ops::CreateFile{"f3", "p1", "Docs", {}, new_file("f3", "").pages, {}})});
  ASSERT_EQ(json::print(*made.find("errors")), "[]") << json::print(made);
  json::Value invite;
  invite["email"] = "bob@example.com";
  invite["team_id"] = team;
  invite["role"] = "Editor";
  ASSERT_EQ(text_of(call(port, "/api/invites", invite, olga), "error"), "");
  std::string link;
  while (link.empty()) {
    std::optional<std::string> line = server.process->line();
    ASSERT_TRUE(line) << "no invitation mail";
    if (const size_t at = line->find("/invite/"); at != std::string::npos) link = line->substr(at + 8, 64);
  }
  json::Value accept;
  accept["token"] = link;
  accept["name"] = "Bob";
  accept["password"] = kBobPassword;
  const std::string bob = text_of(call(port, "/api/invite/accept", accept), "token");
  ASSERT_FALSE(bob.empty());

  // The desktop program, pointed at the team server, with a home of its own.
  const uint16_t hub_port = free_port();
  ASSERT_NO_FATAL_FAILURE(start_canvas(hub_port, port));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  // The sign-in card: its two fields and its button stand in one column of the card. Its
  // layout settles once the fonts of its sizes are made, within the first frames.
  x11::Shot shot;
  std::vector<std::pair<int, int>> rows, seen;
  auto since = Clock::now();
  auto card_rows = [&] {
    shot = x.shot(1440, 900);
    if (shot.at(10, 10) != kBar || shot.at(530, 280) != kCardFill) return std::vector<std::pair<int, int>>();
    return runs(shot, 800, 270, 700, kCardFill);
  };
  ASSERT_TRUE(eventually([&] {
    rows = card_rows();
    if (rows != seen) {
      seen = rows;
      since = Clock::now();
    }
    return rows.size() >= 3 && Clock::now() - since >= std::chrono::milliseconds(400);
  })) << "no sign-in card";
  save(shot, "signin-dark.png");
  x.focus_at(720, 100);
  const uint32_t field = shot.at(800, (rows[0].first + rows[0].second) / 2);
  // Whether a field (a row of the card) shows something typed: marks left of the column.
  auto typed = [&](size_t row) {
    rows = card_rows();
    return rows.size() > row && marked(shot, 560, rows[row].first + 2, 700, rows[row].second - 2, field, field);
  };

  // A field takes the keys once a click has made it active, which its text cursor shows at
  // its left end (keys sent along with the click would still go to the field left).
  auto active = [&](size_t row) {
    rows = card_rows();
    return rows.size() > row && marked(shot, 552, rows[row].first + 2, 564, rows[row].second - 2, field, field);
  };

  // Clicks a field and waits until it is active.
  auto activate = [&](size_t row) {
    if (!eventually([&] { return rows.size() > row || (rows = card_rows()).size() > row; })) return false;
    x.move(700, (rows[row].first + rows[row].second) / 2);
    x.click();
    return eventually([&] { return active(row); });
  };

  ASSERT_TRUE(activate(0)) << "the address field did not take the keys";
  x.type("olga@example.com");
  ASSERT_TRUE(eventually([&] { return typed(0); })) << "the address did not appear";
  ASSERT_TRUE(activate(1)) << "the password field did not take the keys";
  x.type(kOwnerPassword);
  const bool password_typed = eventually([&] { return typed(1); });
  save(shot, "signin-typed-dark.png");
  ASSERT_TRUE(password_typed) << "the password did not appear";
  save(shot, "signin-typed-dark.png");
  EXPECT_FALSE(marked(shot, 700, rows[0].first + 2, 850, rows[0].second - 2, field, field))
      << "the password went into the address field";
  x.move(700, (rows[2].first + rows[2].second) / 2);
  x.click();

  // Signed in and in step with the team server: the program's agents see the files.
  Agent agent{hub_port, ""};
  ASSERT_TRUE(eventually([&] { return agent.session.empty() ? agent.start() : true; }));
  ASSERT_TRUE(eventually([&] { return agent.tool("list_files").find("Landing") != std::string::npos; }))
      << agent.tool("list_files");

  // Three files opened by the agent come up as three tabs; the last is the active one.
  auto tab_x = [](int i) { return 128 + 196 * i; };
  for (int i = 0; i < 3; ++i) {
    agent.tool("open_file", R"({"file_id":"f)" + std::to_string(i + 1) + R"("})");
    const bool shown = eventually([&] {
      shot = x.shot(1440, 900);
      return shot.at(tab_x(i) + 100, 33) == kChip;
    });
    if (!shown) save(shot, "tabs-missing-dark.png");
    ASSERT_TRUE(shown) << "tab " << i << ": " << agent.tool("get_basic_info");
  }
  save(shot, "tabs-dark.png");
  EXPECT_EQ(shot.at(tab_x(0) + 100, 33), kBar);
  EXPECT_EQ(shot.at(tab_x(1) + 100, 33), kBar);
  EXPECT_TRUE(marked(shot, tab_x(0) + 28, 15, tab_x(0) + 80, 30, kBar, kBar)) << "the first tab's title";

  // A click on the first tab shows that file.
  x.move(tab_x(0) + 100, 22);
  x.click();
  ASSERT_TRUE(eventually([&] {
    const x11::Shot s = x.shot(1440, 900);
    return s.at(tab_x(0) + 100, 33) == kChip && s.at(tab_x(2) + 100, 33) == kBar;
  }));

  // Bob renames the file on the team server; the program's hub has the new name soon after.
  const json::Value renamed = sync_ops(port, bob, {ops::Op(ops::RenameFile{"f1", "Landing v2"})});
  ASSERT_EQ(json::print(*renamed.find("errors")), "[]") << json::print(renamed);
  EXPECT_TRUE(eventually([&] { return agent.tool("list_files").find("Landing v2") != std::string::npos; },
                         std::chrono::seconds(30)))
      << agent.tool("list_files");
}

}  // namespace
