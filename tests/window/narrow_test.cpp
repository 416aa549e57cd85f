// The dashboard and the tab bar as a viewer meets them on a virtual display, against a real
// team server: two file menus opened one click after the other, a double-click on a text of a
// file the viewer may only view, then nine open files in a window of 900 × 560 and 1100 × 700
// points. The pictures stay in the build tree under window-shots/narrow/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "window/x11.h"

namespace {

using namespace harness;
namespace fs = std::filesystem;

constexpr const char* kOwnerPassword = "olga's long password";
constexpr const char* kBobPassword = "bob's long password";
const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "narrow";

// Light appearance: a card, the bar's border and the text's red.
constexpr uint32_t kCard = 0xffffff;
constexpr uint32_t kBarBorder = 0xe3e5e4;

// A file with one orange artboard; the last one also holds a large red text.
ops::Op file_op(const std::string& id, const std::string& name, bool text) {
  model::Page page = model::Page::make("Page 1", "");
  page.id = id + "-page";
  model::Node board;
  board.id = id + "-board";
  board.kind = model::NodeKind::Artboard;
  board.name = "Board";
  board.page = page.id;
  board.w = 400;
  board.h = 300;
  board.style.fill = text ? "#ffffff" : "#ff6b3d";
  board.style.opacity = 1.0f;
  std::vector<model::Node> nodes{board};
  if (text) {
    model::Node t;
    t.id = id + "-text";
    t.kind = model::NodeKind::Text;
    t.name = "Headline";
    t.parent = board.id;
    t.x = 40;
    t.y = 100;
    t.w = 320;
    t.h = 80;
    t.text = "Hello";
    t.style.font_size = 64;
    t.style.color = "#ff0000";
    t.style.opacity = 1.0f;
    nodes.push_back(t);
  }
  return ops::Op(ops::CreateFile{id, "p1", name, nodes, {page}, {}});
}

// Pixels of `box` that differ between two pictures.
int differences(const x11::Shot& a, const x11::Shot& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

class Narrow : public harness::WindowTest {
 public:
  Narrow() : WindowTest("tc-narrow", kShots) {}
};

TEST_F(Narrow, MenusDoubleClickAndNineTabsAsAViewer) {
  TeamServer server;
  ASSERT_NO_FATAL_FAILURE(start_owned(server, home / "team.json", "Olga Owner", "olga@example.com", kOwnerPassword));
  const uint16_t port = server.port;
  const std::string olga = login(port, "olga@example.com", kOwnerPassword, "web");
  ASSERT_FALSE(olga.empty());
  std::vector<ops::Op> made{ops::Op(ops::CreateProject{"p1", server.team, "Web", false})};
  for (int i = 1; i <= 9; ++i)
    made.push_back(file_op("f" + std::to_string(i), "A design file called number " + std::to_string(i), i == 9));
  const json::Value answer = sync_ops(port, olga, made);
  ASSERT_EQ(json::print(*answer.find("errors")), "[]") << json::print(answer);
  // Bob joins the team as a viewer.
  json::Value invite;
  invite["email"] = "bob@example.com";
  invite["team_id"] = server.team;
  invite["role"] = "Viewer";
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
  ASSERT_FALSE(text_of(call(port, "/api/invite/accept", accept), "token").empty());
  const std::string bob = login(port, "bob@example.com", kBobPassword);
  ASSERT_FALSE(bob.empty());

  save_session(bob, false, "light", "bob@example.com");
  Agent agent{free_port(), ""};
  ASSERT_NO_FATAL_FAILURE(start_canvas(agent.port, port));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  // The dashboard: three cards in the first row, from x = 288, 278 apart (262 wide beside
  // the list's scroll bar).
  auto card_x = [](int i) { return 288 + 278 * i; };
  x11::Shot shot;
  ASSERT_TRUE(eventually([&] {
    shot = x.shot(1440, 900);
    int n = 0;
    for (int i = 0; i < 3; ++i) n += shot.at(card_x(i) + 6, 392) == kCard;
    return n == 3;
  })) << "no dashboard with cards";
  const x11::Shot before = shot;
  x.focus_at(720, 100);

  // Two menus in a row: the first card's "⋯", then the second's. One click each.
  auto menu_button = [&](int i) { x.move(card_x(i) + 262 - 26, 218); };
  menu_button(0);
  x.click();
  ASSERT_TRUE(eventually([&] {
    shot = x.shot(1440, 900);
    return differences(before, shot, 585, 240, 700, 300) > 1000;
  })) << "the first menu did not open";
  save(shot, "first-menu.png");
  menu_button(1);
  x.click();
  const bool second = eventually([&] {
    shot = x.shot(1440, 900);
    return differences(before, shot, 850, 240, 960, 300) > 1000;
  }, std::chrono::seconds(10));
  save(shot, "second-menu.png");
  EXPECT_TRUE(second) << "the click on the second card's \"⋯\" did not open its menu";
  EXPECT_EQ(differences(before, shot, 585, 240, 700, 300), 0) << "the first menu is still open";
  // A click on the title closes the menu and does nothing else.
  x.move(300, 100);
  x.click();
  EXPECT_TRUE(eventually([&] { return differences(before, x.shot(1440, 900), 850, 240, 960, 300) == 0; }));

  // Bob opens the nine files (through the agent on his hub): nine tabs, the text file shown.
  ASSERT_TRUE(eventually([&] { return agent.session.empty() ? agent.start() : true; })) << "no hub";
  for (int i = 1; i <= 9; ++i) {
    const x11::Shot bar = x.shot(1440, 44);
    agent.tool("open_file", R"({"file_id":"f)" + std::to_string(i) + R"("})");
    // The window shows each file (a new tab) before the next is opened.
    ASSERT_TRUE(eventually([&] { return differences(bar, x.shot(1440, 44), 0, 0, 1000, 44) > 0; })) << i;
  }
  // The red text on the fitted page.
  int rx = 0, ry = 0, red = 0;
  ASSERT_TRUE(eventually([&] {
    shot = x.shot(1440, 900);
    rx = ry = red = 0;
    for (int y = 50; y < 900; y += 2)
      for (int x0 = 310; x0 < 1150; x0 += 2)
        if (shot.at(x0, y) == 0xff0000) {
          rx += x0;
          ry += y;
          ++red;
        }
    return red > 50;
  })) << "the text file did not open";
  save(shot, "nine-tabs-1440.png");

  // A viewer's double-click on the text, then typing: the greyed Text field takes no keys.
  x.move(rx / red, ry / red);
  x.click();
  x.click();
  const x11::Shot clicked = [&] {
    x11::Shot s;
    eventually([&] {
      s = x.shot(1440, 900);
      return differences(shot, s, 1161, 44, 1440, 900) > 0;  // the inspector shows the text
    }, std::chrono::seconds(10));
    return s;
  }();
  save(clicked, "viewer-double-click.png");
  x.type("xyz");
  // The keys went to the canvas: no caret, no letters in the greyed Text field, however long
  // one looks.
  x11::Shot typed;
  for (int i = 0; i < 10; ++i) {
    typed = x.shot(1440, 900);
    const int changed = differences(clicked, typed, 1180, 385, 1420, 430);
    EXPECT_EQ(changed, 0) << "the Text field changed after typing";
    if (changed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  save(typed, "viewer-typed.png");

  // Nine tabs in narrow windows, in the editor and on the dashboard.
  const Window w = x.find("Tarvo Canvas");
  ASSERT_NE(w, 0u);
  for (const auto& [width, height] : {std::pair{900, 560}, std::pair{1100, 700}}) {
    x.resize(w, width, height);
    ASSERT_TRUE(eventually([&, width = width] {
      shot = x.shot(1440, 900);
      return shot.at(width - 1, 43) == kBarBorder && shot.at(width + 4, 43) != kBarBorder;
    })) << width;
    save(shot, "editor-" + std::to_string(width) + ".png");
    const x11::Shot editor = shot;
    x.move(60, 22);
    x.click();
    ASSERT_TRUE(eventually([&, width = width, height = height] {
      shot = x.shot(1440, 900);
      return differences(editor, shot, 0, 50, width, height) > 10000;
    })) << "no dashboard at " << width;
    save(shot, "dashboard-" + std::to_string(width) + ".png");
    // Back to the text file through its tab, the last one shown.
    agent.tool("open_file", R"({"file_id":"f9"})");
  }
}

}  // namespace
