// The dashboard against a real team server, driven by simulated keys and clicks on a virtual
// display: the search narrows the cards, a card opens its file fitted into view, and a rename
// from the file menu reaches the team server. The pictures stay in the build tree under
// window-shots/dashboard/.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "app/screenshot.h"
#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "ops/json.h"
#include "ops/op.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/raw_http.h"
#include "window/x11.h"

namespace {

using namespace harness;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "olga's long password";
const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "dashboard";

// Light appearance: the centre, a card, and the artboards' fill.
constexpr uint32_t kCentre = 0xe9eae9;
constexpr uint32_t kCard = 0xffffff;
constexpr uint32_t kOrange = 0xff6b3d;

json::Value call(uint16_t port, const std::string& method, const std::string& path, const json::Value& body,
                 const std::string& token = "") {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  const std::string text = method == "GET" ? "" : json::print(body);
  std::optional<raw_http::Response> r = raw_http::fetch(port, method, path, headers, std::string_view(text));
  if (!r) return json::Value();
  auto v = json::parse(r->body);
  return v ? std::move(v).value() : json::Value();
}

// A file with one orange artboard far from the page's origin: shown unfitted (at the default
// view) it lies outside the canvas; fitted, it covers the canvas's middle.
ops::Op file_op(const std::string& id, const std::string& name) {
  model::Page page = model::Page::make("Page 1", "");
  page.id = id + "-page";
  model::Node board;
  board.id = id + "-board";
  board.kind = model::NodeKind::Artboard;
  board.name = "Board";
  board.page = page.id;
  board.x = 3000;
  board.y = 2000;
  board.w = 400;
  board.h = 300;
  board.style.fill = "#ff6b3d";
  board.style.opacity = 1.0f;
  return ops::Op(ops::CreateFile{id, "p1", name, {board}, {page}, {}});
}

class Dashboard : public harness::WindowTest {
 public:
  Dashboard() : WindowTest("tc-dashboard", kShots) {}
};

TEST_F(Dashboard, SearchOpenFittedAndRenameOnTheTeamServer) {
  TeamServer server;
  ASSERT_NO_FATAL_FAILURE(start_owned(server, home / "team.json", "Olga Owner", "olga@example.com", kPassword));
  const uint16_t port = server.port;
  const std::string& team = server.team;
  const std::string token = login(port, "olga@example.com", kPassword);
  ASSERT_FALSE(token.empty());
  json::Value sync;
  json::Array list;
  for (const ops::Op& op : {ops::Op(ops::CreateProject{"p1", team, "Web", false}), file_op("f1", "Landing"),
                            file_op("f2", "Pricing"), file_op("f3", "Docs")})
    list.push_back(ops::write_op_value(op));
  sync["ops"] = json::Value(std::move(list));
  const json::Value made = call(port, "POST", "/api/sync", sync, token);
  ASSERT_EQ(json::print(*made.find("errors")), "[]") << json::print(made);

  // The program starts signed in with that session, in the light appearance.
  save_session(token, false, "light", "olga@example.com");
  ASSERT_NO_FATAL_FAILURE(start_canvas(free_port(), port));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  // Three cards from x = 288, 285 apart; their bodies below the thumbnails at y = 392.
  auto card_x = [](int i) { return 288 + 285 * i; };
  x11::Shot shot;
  auto cards = [&] {
    shot = x.shot(1440, 900);
    int n = 0;
    for (int i = 0; i < 3; ++i) n += shot.at(card_x(i) + 4, 392) == kCard;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return cards() == 3; })) << "no dashboard with three cards";
  save(shot, "cards-light.png");
  int orange = 0;
  for (int y = 200; y < 350; ++y)
    for (int x0 = card_x(0) + 8; x0 < card_x(0) + 261; ++x0) orange += shot.at(x0, y) == kOrange;
  EXPECT_GT(orange, 1000) << "the first thumbnail shows no artboard";

  // The search narrows the cards to the one file it finds.
  x.focus_at(720, 100);
  ASSERT_TRUE(eventually([&] {
    x.move(800, 100);
    x.click();
    x.type("pric");
    return eventually([&] { return cards() == 1; }, std::chrono::seconds(10));
  })) << "the search did not narrow the cards";
  save(shot, "search-light.png");

  // A click on the card opens the file with its page fitted: the artboard fills the middle of
  // the canvas (between the left panel with the tool rail, 304, and the right panel, 1160).
  x.move(card_x(0) + 100, 385);
  x.click();
  const bool fitted = eventually([&] {
    shot = x.shot(1440, 900);
    return shot.at(732, 472) == kOrange;
  });
  save(shot, "opened-light.png");
  ASSERT_TRUE(fitted) << "the file did not open fitted";

  // Back on the dashboard, the search is kept; the card's "⋯" menu renames the file.
  x.move(60, 22);
  x.click();
  ASSERT_TRUE(eventually([&] { return cards() == 1; }));
  const int menu_x = card_x(0) + 269 - 8 - 6 - 12, menu_y = 192 + 8 + 6 + 12;
  ASSERT_TRUE(eventually([&] {
    x.move(menu_x, menu_y);
    x.click();
    // The menu stands right of the card, over the empty centre.
    return eventually([&] { return x.shot(1440, 900).at(640, 262) != kCentre; }, std::chrono::seconds(10));
  })) << "the file menu did not open";
  save(x.shot(1440, 900), "menu-light.png");
  // "Rename", the second entry: the menu's top 2 below the button, 8 of padding, rows 36 apart.
  x.move(menu_x + 40, menu_y + 12 + 2 + 8 + 36 + 14);
  x.click();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  save(x.shot(1440, 900), "rename-light.png");
  x.type("Pricing 2026");
  x.key(XK_Return);
  raw_http::Headers auth = {{"Authorization", "Bearer " + token}};
  EXPECT_TRUE(eventually([&] {
    auto r = raw_http::fetch(port, "GET", "/api/workspace", auth, std::string_view());
    return r && r->body.find("Pricing 2026") != std::string::npos;
  })) << "the new name did not reach the team server";
}

}  // namespace
