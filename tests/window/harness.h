#pragma once
// What the window tests that run the real program share: waiting for a condition under a
// deadline, a free port, reading a file, JSON requests to a team server, a team server started
// for the test (with an owner of its own or with the sample workspace), an agent on the
// program's hub, the fixture that starts the program on a virtual display with a home of its
// own, and the one-artboard page of the screenshot tests. Include it before window/x11.h: the
// X headers' macros break the operations' headers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/screenshot.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/wire.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "ops/op.h"
#include "seed.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/ports.h"
#include "support/raw_http.h"

namespace harness {

// Waits for `done`, looking again every `step`; false when `limit` passes first. The limit only
// matters when something is wrong, so it is generous for a loaded machine.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90),
                       std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

using ports::free_port;

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string text_of(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->as_string() ? *f->as_string() : "";
}

// One JSON POST to the team server; the answer's body, parsed (null when it is not JSON).
inline json::Value call(uint16_t port, const std::string& path, const json::Value& body, const std::string& token = "") {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  const std::string text = json::print(body);
  std::optional<raw_http::Response> r = raw_http::fetch(port, "POST", path, headers, std::string_view(text));
  if (!r) return json::Value();
  auto v = json::parse(r->body);
  return v ? std::move(v).value() : json::Value();
}

// Sends operations through the team server's sync endpoint as the session of `token`.
inline json::Value sync_ops(uint16_t port, const std::string& token, const std::vector<ops::Op>& list) {
  json::Value body;
  json::Array arr;
  for (const ops::Op& op : list) arr.push_back(ops::write_op_value(op));
  body["ops"] = json::Value(std::move(arr));
  return call(port, "/api/sync", body, token);
}

// A session token of the person `email` from the team server: "app" for the program, "web" for
// a browser; empty when the sign-in is refused.
inline std::string login(uint16_t port, const std::string& email, const std::string& password,
                         const std::string& kind = "app") {
  json::Value body;
  body["email"] = email;
  body["password"] = password;
  body["kind"] = kind;
  body["label"] = "window test";
  return text_of(call(port, "/api/login", body), "token");
}

// A team server of the test's own, its data in one file; stopped with the object.
struct TeamServer {
  std::optional<proc::Process> process;
  uint16_t port = 0;
  std::string team;             // the team of an owned server
  std::string email, password;  // the person of a server with the sample workspace
};

// Makes the team "Studio" and its owner the way a team server's first person is made
// (add-owner), then starts the server on a port of its own. Use with ASSERT_NO_FATAL_FAILURE.
inline void start_owned(TeamServer& out, const std::filesystem::path& data, const std::string& name,
                        const std::string& email, const std::string& password) {
  {
    proc::Process owner({"add-owner", "--data", data.string(), "--team", "Studio", "--name", name, "--email", email},
                        {password + "\n", true, std::nullopt, {}});
    ASSERT_EQ(owner.wait(std::chrono::seconds(60)), 0);
  }
  auto stored = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(stored) << stored.error();
  out.team = stored->teams.at(0).id;
  out.process.emplace(std::vector<std::string>{"--data", data.string(), "--listen", "127.0.0.1:0"});
  out.port = static_cast<uint16_t>(out.process->port());
}

// Starts a team server with the sample workspace; its port and its person ("You", with a
// password of its own) are read from what it prints. Use with ASSERT_NO_FATAL_FAILURE.
inline void start_starter(TeamServer& out, const std::filesystem::path& data) {
  out.process.emplace(std::vector<std::string>{"--data", data.string(), "--listen", "127.0.0.1:0", "--starter"},
                      proc::Io{std::nullopt, true, std::nullopt, {}});
  int port = 0;
  while (port == 0 || out.password.empty()) {
    std::optional<std::string> line = out.process->line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "the team server did not start";
    if (line->rfind("listening on http://", 0) == 0) port = std::stoi(line->substr(line->rfind(':') + 1));
    std::smatch m;
    if (std::regex_search(*line, m, std::regex("sign in as (\\S+) with the password (\\S+)"))) {
      out.email = m[1].str();
      out.password = m[2].str();
    }
  }
  out.port = static_cast<uint16_t>(port);
}

// An agent on the program's hub (MCP over HTTP on the same machine).
struct Agent {
  uint16_t port;
  std::string session;

  std::optional<wire::Answer> post(const std::string& body) {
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
  bool start() {
    auto a = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                  R"("capabilities":{},"clientInfo":{"name":"window test","version":"1"}}})");
    if (!a || a->status != 200) return false;
    session = a->header("Mcp-Session-Id").value_or("");
    return !session.empty();
  }
  // The text a tool answers.
  std::string tool(const std::string& name, const std::string& arguments = "{}") {
    auto a = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + name +
                  R"(","arguments":)" + arguments + "}}");
    return a ? a->body : "";
  }
};

// The first group of `re` in `text`, or "".
inline std::string first_match(const std::string& text, const std::string& re) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(re)) ? m[1].str() : "";
}

// A test of the program in a window: a virtual display and a home of the test's own, the
// program started there (and killed at the end), and its pictures kept under `shots`.
class WindowTest : public ::testing::Test {
 public:
  WindowTest(std::string prefix, std::filesystem::path shots) : prefix_(std::move(prefix)), shots(std::move(shots)) {}

  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::string t = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    home = ::mkdtemp(t.data());
    std::filesystem::create_directories(shots);
  }
  void TearDown() override {
    if (canvas > 0) {
      ::kill(canvas, SIGKILL);
      ::waitpid(canvas, nullptr, 0);
    }
    std::filesystem::remove_all(home);
  }

  // The program's session saved as a person's last sign-in leaves it.
  void save_session(const std::string& token, bool dark, const std::string& theme, const std::string& email) {
    settings::Settings saved{token, dark, theme, email};
    saved.save_to(home / "config" / "TarvoCanvas");
  }
  // The program's environment: the display, the home, the hub's port and, when given, the team
  // server's address. The sanitizer's leak report is the headless tests' concern: Mesa and the
  // X libraries keep memory until the process ends.
  std::vector<std::string> env(uint16_t hub_port, uint16_t team_port = 0, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> out{"DISPLAY=" + display.name(),
                                 "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "PATH=" + path,
                                 "ASAN_OPTIONS=" + asan,
                                 "TARVO_HUB_PORT=" + std::to_string(hub_port)};
    if (team_port) out.push_back("TARVO_TEAM_SERVER=http://127.0.0.1:" + std::to_string(team_port));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
  // Starts the desktop program with its hub on `hub_port`, signed in to the team server on
  // `team_port` by the saved session. Use with ASSERT_NO_FATAL_FAILURE.
  void start_canvas(uint16_t hub_port, uint16_t team_port) {
    canvas = display::spawn({std::string(TARVO_BINARY_DIR) + "/tarvo-canvas"}, env(hub_port, team_port));
    ASSERT_GT(canvas, 0);
  }
  // Starts the program signed in, as the sample's person, to `server` (started here with the
  // sample workspace), with `agent` on its hub (a free port), and has the agent open the
  // sample's "Landing page", shown on its first page. Use with ASSERT_NO_FATAL_FAILURE.
  void start_on_landing_page(TeamServer& server, Agent& agent) {
    ASSERT_NO_FATAL_FAILURE(start_starter(server, home / "team.json"));
    const std::string token = login(server.port, server.email, server.password);
    ASSERT_FALSE(token.empty());
    save_session(token, true, "dark", server.email);
    agent.port = free_port();
    agent.session.clear();
    ASSERT_NO_FATAL_FAILURE(start_canvas(agent.port, server.port));
    ASSERT_TRUE(eventually([&] { return agent.session.empty() ? agent.start() : true; })) << "no hub";
    std::string files;
    ASSERT_TRUE(eventually([&] {
      files = agent.tool("list_files");
      return files.find("Landing page") != std::string::npos;
    })) << files;
    // The first file listed is the sample's "Landing page".
    const std::string file_id = first_match(files, R"(\\"id\\": \\"([0-9A-Z]+))");
    ASSERT_FALSE(file_id.empty()) << files;
    agent.tool("open_file", R"({"file_id":")" + file_id + R"("})");
    std::string info;
    ASSERT_TRUE(eventually([&] {
      info = agent.tool("get_basic_info");
      return !first_match(info, "Home \\(([^)]+)\\) \\(open\\)").empty();
    })) << info;
  }
  // Keeps a picture of the screen (anything with w, h and rgba()) under the test's folder.
  template <class Shot>
  void save(const Shot& s, const std::string& name) {
    platform::Image img{static_cast<uint32_t>(s.w), static_cast<uint32_t>(s.h), s.rgba()};
    app::write_image((shots / name).string(), img);
  }

  display::VirtualDisplay display;
  std::string prefix_;
  std::filesystem::path shots;
  std::filesystem::path home;
  std::string path = "/usr/bin:/bin";
  std::string asan = "detect_leaks=0";
  pid_t canvas = -1;
};

// The starter workspace with one more page, `page_name`, in its first file: a 200 × 120
// artboard at (100, 50) filled with `fill`, holding `child`; written to `path` for --workspace.
inline void write_one_artboard_page(const std::filesystem::path& path, const std::string& page_name,
                                    const std::string& board_id, const std::string& board_name,
                                    const std::string& fill, model::Node child) {
  seed::Starter s = seed::starter();
  model::File& file = s.workspace.files.front();
  model::Page page = model::Page::make(page_name, "");
  file.pages.push_back(page);
  model::Node board;
  board.id = board_id;
  board.kind = model::NodeKind::Artboard;
  board.name = board_name;
  board.page = page.id;
  board.x = 100;
  board.y = 50;
  board.w = 200;
  board.h = 120;
  board.style.opacity = 1.0f;
  board.style.fill = fill;
  child.parent = board.id;
  file.nodes.push_back(board);
  file.nodes.push_back(std::move(child));
  std::ofstream(path) << json::print(model::write_workspace_value(s.workspace));
}

// A 40 × 40 box at (20, 20) of its artboard, filled with `fill`.
inline model::Node box_node(const std::string& id, model::NodeKind kind, const std::string& fill) {
  model::Node n;
  n.id = id;
  n.kind = kind;
  n.x = 20;
  n.y = 20;
  n.w = 40;
  n.h = 40;
  n.style.opacity = 1.0f;
  n.style.fill = fill;
  return n;
}

}  // namespace harness
