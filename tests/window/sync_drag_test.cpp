// The desktop program signed in to a real team server, moving and resizing nodes with the
// pointer while a second client of the same person changes other nodes of the same file
// every 50 ms: every gesture reaches the team server as the person saw it at release, and
// while a drag is held its node is never shown back at its old place, however many syncs
// land meanwhile. The last picture stays in the build tree under window-shots/.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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

constexpr const char* kPassword = "olga's long password";
const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots";

std::string errors_of(const json::Value& answer) {
  const json::Value* e = answer.find("errors");
  return e ? json::print(*e) : "no answer";
}

model::Node rect(std::string id, std::optional<std::string> parent, float x, float y, float w, float h,
                 std::string fill) {
  model::Node n;
  n.id = id;
  n.name = std::move(id);
  n.kind = parent ? model::NodeKind::Rect : model::NodeKind::Artboard;
  n.parent = std::move(parent);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.style.opacity = 1.0f;
  n.style.fill = std::move(fill);
  return n;
}

// A box the test moves and resizes: its colour on screen and where the test expects it.
struct Box {
  std::string id;
  uint32_t rgb = 0;
  int x = 0, y = 0, w = 60, h = 40;
};

class SyncDrag : public harness::WindowTest {
 public:
  SyncDrag() : WindowTest("tc-syncdrag", kShots) {}
};

TEST_F(SyncDrag, EveryGestureReachesTheTeamServerWhileAnotherClientSyncs) {
  TeamServer server;
  ASSERT_NO_FATAL_FAILURE(start_owned(server, home / "team.json", "Olga Owner", "olga@example.com", kPassword));
  const uint16_t port = server.port;
  const std::string& team = server.team;
  // Olga's two sessions: the program's, and a second client of hers that edits meanwhile.
  const std::string app_token = login(port, "olga@example.com", kPassword, "app");
  const std::string other_token = login(port, "olga@example.com", kPassword, "web");
  ASSERT_FALSE(app_token.empty());
  ASSERT_FALSE(other_token.empty());

  // A white artboard holding five coloured boxes in a row, and three grey nodes below them
  // that the second client keeps moving.
  const model::Page page = model::Page::make("Page 1", "");
  std::vector<Box> boxes;
  const std::pair<uint32_t, const char*> colours[] = {
      {0xff0000, "#ff0000"}, {0x00c000, "#00c000"}, {0x0000ff, "#0000ff"}, {0xff00ff, "#ff00ff"}, {0x00c0c0, "#00c0c0"}};
  std::vector<model::Node> nodes;
  model::Node board = rect("board", std::nullopt, 0, 0, 600, 400, "#ffffff");
  board.page = page.id;
  nodes.push_back(board);
  for (int k = 0; k < 5; ++k) {
    Box b{"m" + std::to_string(k + 1), colours[k].first, 20 + 115 * k, 40};
    nodes.push_back(rect(b.id, "board", static_cast<float>(b.x), static_cast<float>(b.y), 60, 40, colours[k].second));
    boxes.push_back(b);
  }
  for (int k = 0; k < 3; ++k)
    nodes.push_back(rect("o" + std::to_string(k + 1), "board", 40.0f + 150.0f * static_cast<float>(k), 260, 50, 50,
                         "#888888"));
  const json::Value made = sync_ops(port, app_token,
                                    {ops::Op(ops::CreateProject{"p1", team, "Web", false}),
                                     ops::Op(ops::CreateFile{"f1", "p1", "Landing", nodes, {page}, {}})});
  ASSERT_EQ(errors_of(made), "[]") << json::print(made);

  // The program, with the program's session saved as a person's last sign-in leaves it.
  save_session(app_token, true, "dark", "olga@example.com");
  const uint16_t hub_port = free_port();
  ASSERT_NO_FATAL_FAILURE(start_canvas(hub_port, port));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  Agent agent{hub_port, ""};
  ASSERT_TRUE(eventually([&] { return agent.session.empty() ? agent.start() : true; }, std::chrono::seconds(60)));
  ASSERT_TRUE(eventually([&] { return agent.tool("list_files").find("Landing") != std::string::npos; },
                         std::chrono::seconds(60)))
      << agent.tool("list_files");
  agent.tool("open_file", R"({"file_id":"f1"})");
  // The keyboard to the window, and a click on the file's tab, as a person starts.
  x.focus_at(720, 100);
  x.move(228, 22);
  x.click();
  // Where the page's origin lies on screen: found from the first box once it is painted. The
  // page fits the canvas at zoom 1, so a pointer moved by n pixels moves a node by n units.
  x11::Shot shot;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  ASSERT_TRUE(eventually([&] {
    shot = x.shot(1440, 900);
    x0 = shot.w, y0 = shot.h, x1 = -1, y1 = -1;
    for (int yy = 0; yy < shot.h; ++yy)
      for (int xx = 0; xx < shot.w; ++xx)
        if (shot.at(xx, yy) == boxes[0].rgb) {
          x0 = std::min(x0, xx), y0 = std::min(y0, yy), x1 = std::max(x1, xx), y1 = std::max(y1, yy);
        }
    // The card's picture shows the box too, smaller: the canvas shows it 60 wide.
    return x1 >= 0 && std::abs(x1 - x0 + 1 - 60) <= 1;
  }, std::chrono::seconds(60))) << "the file was not shown";
  ASSERT_NEAR(x1 - x0 + 1, 60, 1) << "the page is not shown at zoom 1";
  ASSERT_NEAR(y1 - y0 + 1, 40, 1);
  const int ox = x0 - boxes[0].x, oy = y0 - boxes[0].y;

  // The second client: a sync every 50 ms that moves the grey nodes.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::mutex failed_mutex;
  std::string failed;
  std::thread other([&] {
    for (int i = 0; !stop; ++i) {
      const auto next = Clock::now() + std::chrono::milliseconds(50);
      std::vector<model::Node> moved;
      for (int k = 0; k < 3; ++k) {
        model::Node n = rect("o" + std::to_string(k + 1), "board",
                             40.0f + 150.0f * static_cast<float>(k) + static_cast<float>((i + 7 * k) % 40), 260, 50, 50,
                             "#888888");
        moved.push_back(std::move(n));
      }
      const json::Value answer = sync_ops(port, other_token, {ops::Op(ops::UpsertNodes{"f1", moved})});
      if (errors_of(answer) != "[]") {
        std::lock_guard<std::mutex> lock(failed_mutex);
        if (failed.empty()) failed = json::print(answer);
      }
      ++rounds;
      std::this_thread::sleep_until(next);
    }
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Joiner() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } joiner{stop, other};

  // Whether a box stands as `b` says, read on its middle row: a move by its left edge, a
  // resize by its right edge (the one the handle drags): the box's colour just inside the
  // edge and not just outside it (the selection outline covers the edge itself).
  auto shown_as = [&](const Box& b, bool resize, int row) {
    const int edge = resize ? ox + b.x + b.w : ox + b.x;
    const int in = resize ? edge - 4 : edge + 3;
    const int out = resize ? edge + 3 : edge - 4;
    return x.pixel(in, row) == b.rgb && x.pixel(out, row) != b.rgb;
  };

  int watched_samples = 0;
  for (int i = 0; i < 50; ++i) {
    Box& b = boxes[static_cast<size_t>((i / 2) % 5)];
    const bool resize = i % 2 == 1;
    const int sign = (i / 10) % 2 == 0 ? 1 : -1;
    const int dx = sign * (resize ? 21 : 30), dy = sign * (resize ? 15 : 24);
    const std::string what = (resize ? "resize " : "move ") + std::to_string(i) + " of " + b.id;
    const Box start = b;
    // A move takes the box by its middle (which selects it); a resize takes the bottom-right
    // handle of the box that the move before it left selected.
    const int px = resize ? ox + b.x + b.w - 3 : ox + b.x + b.w / 2;
    const int py = resize ? oy + b.y + b.h - 3 : oy + b.y + b.h / 2;
    x.move(px, py);
    x.button(true);
    // The pointer goes in three steps, each waited for on screen as a person's hand pauses
    // (the first already past the distance that makes a press a drag).
    auto place = [&](int step) {
      Box c = start;
      const int mx = dx * step / 3, my = dy * step / 3;
      if (resize) {
        c.w += mx;
        c.h += my;
      } else {
        c.x += mx;
        c.y += my;
      }
      return c;
    };
    auto row_of = [&](const Box& c) { return oy + c.y + std::min(c.h, start.h) / 2; };
    for (int step = 1; step <= 3; ++step) {
      x.move(px + dx * step / 3, py + dy * step / 3);
      const bool ok = eventually([&] { return shown_as(place(step), resize, row_of(place(step))); });
      if (!ok) save(x.shot(1440, 900), "sync-drag-stuck.png");
      ASSERT_TRUE(ok) << what << ", step " << step;
    }
    b = place(3);
    if (i % 10 == 4) {
      // Held for two seconds, long enough for several syncs of the program: every look finds
      // the box where the pointer took it, never back at its old place.
      const auto until = Clock::now() + std::chrono::seconds(2);
      int bad = 0;
      while (Clock::now() < until) {
        if (!shown_as(b, resize, row_of(b)) || shown_as(start, resize, row_of(start))) {
          if (bad++ == 0) save(x.shot(1440, 900), "sync-drag-held.png");
        }
        ++watched_samples;
      }
      EXPECT_EQ(bad, 0) << what << ": the held box was not where the pointer took it";
    }
    x.button(false);
    // After the release the box stays where it was let go.
    const bool kept = eventually([&] { return shown_as(b, resize, row_of(b)); });
    if (!kept) save(x.shot(1440, 900), "sync-drag-released.png");
    ASSERT_TRUE(kept) << what << " after release: expected at " << b.x << "," << b.y << " size " << b.w << "x" << b.h;
  }
  const int synced = rounds.load();
  stop = true;
  other.join();
  EXPECT_GE(watched_samples, 20);
  EXPECT_GE(synced, 50) << "the second client hardly ran";
  {
    std::lock_guard<std::mutex> lock(failed_mutex);
    EXPECT_EQ(failed, "") << "the second client's changes were refused";
  }

  // Every gesture is in the team server's file, as the person left it.
  std::string seen;
  const bool all_there = eventually([&] {
    const json::Value answer = sync_ops(port, other_token, {});
    const json::Value* view = answer.find("view");
    if (!view) return false;
    auto ws = model::read_workspace_value(json::Value(*view));
    if (!ws) return false;
    const model::File* f = ws->file("f1");
    if (!f) return false;
    seen.clear();
    bool same = true;
    for (const Box& b : boxes) {
      const model::Node* n = f->node(b.id);
      if (!n) return false;
      seen += b.id + " at " + std::to_string(n->x) + "," + std::to_string(n->y) + " size " + std::to_string(n->w) +
              "x" + std::to_string(n->h) + "; ";
      same = same && n->x == static_cast<float>(b.x) && n->y == static_cast<float>(b.y) &&
             n->w == static_cast<float>(b.w) && n->h == static_cast<float>(b.h);
    }
    return same;
  });
  save(x.shot(1440, 900), "sync-drag.png");
  std::string want;
  for (const Box& b : boxes)
    want += b.id + " at " + std::to_string(b.x) + "," + std::to_string(b.y) + " size " + std::to_string(b.w) + "x" +
            std::to_string(b.h) + "; ";
  EXPECT_TRUE(all_there) << "the team server has " << seen << "\nexpected " << want;
}

}  // namespace
