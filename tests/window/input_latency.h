#pragma once
// How soon the desktop program shows what a person's input did: a click that selects a box, a
// drag's release, and an arrow key that nudges the box, each timed from the input to the first
// picture of the screen that shows it. The program runs signed in to a team server of its own,
// on a virtual display, with one white artboard holding a red box, shown at zoom 1. Shared by
// the window test and the benchmark; needs TARVO_BINARY_DIR and the paths of tests/.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "mcp/wire.h"
#include "model/read.h"
#include "ops/json.h"
#include "ops/op.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/ports.h"
#include "support/raw_http.h"
#include "window/x11.h"

namespace input_latency {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figures {
  std::vector<double> click_ms, release_ms, arrow_ms;
  std::string error;  // why the run stopped, when it did
};

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Milliseconds from now until `shown`, looked for as often as the screen can be read; none when
// a few seconds pass first.
inline std::optional<double> time_until(const std::function<bool()>& shown) {
  const auto at = Clock::now();
  while (!shown()) {
    if (Clock::now() - at > std::chrono::seconds(10)) return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - at).count();
}

inline json::Value post(uint16_t port, const std::string& path, const json::Value& body, const std::string& token = "") {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  const std::string text = json::print(body);
  std::optional<raw_http::Response> r = raw_http::fetch(port, "POST", path, headers, std::string_view(text));
  if (!r) return json::Value();
  auto v = json::parse(r->body);
  return v ? std::move(v).value() : json::Value();
}

inline std::optional<wire::Answer> mcp(uint16_t port, const std::string& session, const std::string& body) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "127.0.0.1:" + std::to_string(port)}, {"Content-Type", "application/json"},
      {"Accept", "application/json, text/event-stream"}};
  if (!session.empty()) headers.push_back({"Mcp-Session-Id", session});
  try {
    return wire::send(port, "POST", "/mcp", headers, body);
  } catch (const std::exception&) {
    return std::nullopt;  // not listening yet
  }
}

inline model::Node rect(std::string id, std::optional<std::string> parent, float x, float y, float w, float h,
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

// Runs `rounds` of each input in the program started from `canvas` on `display_name`, with
// `home` as its home (left for the caller to remove).
inline Figures measure(const std::string& display_name, const fs::path& home, const std::string& canvas, int rounds) {
  Figures out;
  auto fail = [&](std::string why) {
    out.error = std::move(why);
    return out;
  };
  const std::string email = "lena@example.com", password = "lena's long password";
  const fs::path data = home / "team.json";
  {
    proc::Process owner({"add-owner", "--data", data.string(), "--team", "Studio", "--name", "Lena", "--email", email},
                        {password + "\n", true, std::nullopt, {}});
    if (owner.wait(std::chrono::seconds(60)) != 0) return fail("add-owner failed");
  }
  std::string team;
  {
    std::ifstream in(data);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto stored = model::read_workspace_text(text);
    if (!stored || stored->teams.empty()) return fail("the team server's data does not read");
    team = stored->teams.front().id;
  }
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const auto port = static_cast<uint16_t>(server.port());
  json::Value login;
  login["email"] = email;
  login["password"] = password;
  login["kind"] = "app";
  login["label"] = "input latency";
  const json::Value answer = post(port, "/api/login", login);
  const json::Value* token_value = answer.find("token");
  if (!token_value || !token_value->as_string()) return fail("no sign-in: " + json::print(answer));
  const std::string token = *token_value->as_string();

  // The artboard at the page's origin with the red box at (100, 100).
  const model::Page page = model::Page::make("Page 1", "");
  model::Node board = rect("board", std::nullopt, 0, 0, 600, 400, "#ffffff");
  board.page = page.id;
  const std::vector<model::Node> nodes = {board, rect("box", "board", 100, 100, 60, 40, "#ff0000")};
  json::Value sync;
  json::Array list;
  list.push_back(ops::write_op_value(ops::Op(ops::CreateProject{"p1", team, "Web", false})));
  list.push_back(ops::write_op_value(ops::Op(ops::CreateFile{"f1", "p1", "Latency", nodes, {page}, {}})));
  sync["ops"] = json::Value(std::move(list));
  const json::Value made = post(port, "/api/sync", sync, token);
  const json::Value* errors = made.find("errors");
  if (!errors || json::print(*errors) != "[]") return fail("the file was not made: " + json::print(made));

  settings::Settings saved{token, true, "dark", email};
  saved.save_to(home / "config" / "TarvoCanvas");
  const uint16_t hub = ports::free_port();
  const pid_t pid = display::spawn({canvas}, {"DISPLAY=" + display_name, "HOME=" + home.string(),
                                               "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                               "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=" + std::to_string(hub),
                                               "TARVO_TEAM_SERVER=http://127.0.0.1:" + std::to_string(port)});
  if (pid <= 0) return fail("the program did not start");
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      (void)display::wait_for(pid, std::chrono::seconds(10));
    }
  } reaper{pid};

  // An agent on the program's hub opens the file, as in the window tests.
  std::string session;
  const bool agent = eventually(
      [&] {
        auto a = mcp(hub, "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                              R"("capabilities":{},"clientInfo":{"name":"input latency","version":"1"}}})");
        if (!a || a->status != 200) return false;
        session = a->header("Mcp-Session-Id").value_or("");
        return !session.empty();
      },
      std::chrono::seconds(60));
  if (!agent) return fail("no hub");
  auto tool = [&](const std::string& name, const std::string& arguments) {
    auto a = mcp(hub, session,
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
                     arguments + "}}");
    return a ? a->body : std::string();
  };
  if (!eventually([&] { return tool("list_files", "{}").find("Latency") != std::string::npos; },
                  std::chrono::seconds(60)))
    return fail("the program did not sync the file");
  tool("open_file", R"({"file_id":"f1"})");

  x11::Session x(display_name);
  if (!x.ok()) return fail("no display");
  x.focus_at(720, 100);
  x.move(228, 22);
  x.click();
  // Where the box is on screen: the page fits the canvas at zoom 1.
  constexpr uint32_t kRed = 0xff0000;
  int bx = 0, by = 0;
  const bool found = eventually(
      [&] {
        const x11::Shot shot = x.shot(1440, 900);
        int x0 = shot.w, y0 = shot.h, x1 = -1, y1 = -1;
        for (int yy = 0; yy < shot.h; ++yy)
          for (int xx = 0; xx < shot.w; ++xx)
            if (shot.at(xx, yy) == kRed) x0 = std::min(x0, xx), y0 = std::min(y0, yy), x1 = std::max(x1, xx), y1 = std::max(y1, yy);
        bx = x0, by = y0;
        return x1 - x0 + 1 == 60 && y1 - y0 + 1 == 40;
      },
      std::chrono::seconds(60));
  if (!found) return fail("the box was not shown at zoom 1");
  const int row = by + 20;  // the box's middle row, which the moves below keep
  // The box stands at left edge `left` on the middle row: red just inside both edges, not red
  // a few pixels outside them.
  auto box_at = [&](int left) {
    return x.pixel(left + 3, row) == kRed && x.pixel(left + 56, row) == kRed && x.pixel(left - 5, row) != kRed &&
           x.pixel(left + 64, row) != kRed;
  };
  // Around the box's top-left corner, outside it: what the selection draws there.
  auto corner = [&] {
    std::vector<uint32_t> px;
    for (int dy = -6; dy < 0; ++dy)
      for (int dx = -6; dx < 0; ++dx) px.push_back(x.pixel(bx + dx, by + dy));
    return px;
  };
  // Clicks an empty place of the artboard: nothing selected, the corner left bare.
  std::vector<uint32_t> bare;
  auto deselect = [&] {
    x.move(bx + 200, by + 200);
    x.click();
    return eventually(
        [&] {
          std::vector<uint32_t> now = corner();
          const bool plain = std::all_of(now.begin(), now.end(), [&](uint32_t c) { return c == now.front(); });
          if (plain) bare = now;
          return plain;
        },
        std::chrono::seconds(20));
  };

  for (int i = 0; i < rounds; ++i) {
    // A click that selects the box.
    if (!deselect()) return fail("the selection did not go");
    x.move(bx + 30, by + 20);
    // The pointer rests over the box before the press, as a person's hand does; whatever the
    // hover drew is on screen after the idle repaint, and the click is timed from there.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    bare = corner();
    x.click();
    auto click = time_until([&] { return corner() != bare; });
    if (!click) return fail("the click did not select the box");
    out.click_ms.push_back(*click);

    // A drag by 30 to the right or back, in three steps, each waited for on screen; then the
    // last step and the release together.
    const int sign = i % 2 == 0 ? 1 : -1;
    x.button(true);
    for (int step = 1; step <= 2; ++step) {
      x.move(bx + 30 + sign * 10 * step, by + 20);
      if (!eventually([&] { return box_at(bx + sign * 10 * step); }, std::chrono::seconds(20)))
        return fail("the box did not follow the drag");
    }
    x.move(bx + 30 + sign * 30, by + 20);
    x.button(false);
    auto release = time_until([&] { return box_at(bx + sign * 30); });
    if (!release) return fail("the box did not reach the release point");
    out.release_ms.push_back(*release);
    bx += sign * 30;

    // Shift and an arrow key, tapped, nudge the selected box by 10.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x.chord(XK_Shift_L, XK_Right);
    auto arrow = time_until([&] { return box_at(bx + 10); });
    if (!arrow) return fail("the arrow key did not move the box");
    out.arrow_ms.push_back(*arrow);
    bx += 10;
  }
  return out;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace input_latency
