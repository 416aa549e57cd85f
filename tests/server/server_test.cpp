#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <atomic>
#include <thread>

#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "process.h"
#include "support/raw_http.h"
#include "web/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class TeamServer : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tarvo-server-" + std::to_string(::getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(TeamServer, StartsEmptyAndKeepsTheFilePrivate) {
  const fs::path data = dir / "new" / "workspace.json";
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const int port = server.port();
  auto health = raw_http::fetch(static_cast<uint16_t>(port), "GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, R"({"app":"tarvo-canvas","ok":true})");
  // The folder and the file exist from the start, for their owner alone.
  EXPECT_EQ(mode_of(data.parent_path()), 0700u);
  EXPECT_EQ(mode_of(data), 0600u);
  EXPECT_EQ(slurp(data), "{\"activity\":[],\"files\":[],\"presence\":[],\"projects\":[],\"rev\":0,\"teams\":[],\"users\":[]}\n");
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
}

TEST_F(TeamServer, UnreadableDataFileStopsIt) {
  const std::vector<std::string> bad = {"{\"users\": [", "", "{\"users\":[],\"teams\":[]}", "\xff\xfe"};
  for (const std::string& text : bad) {
    const fs::path data = dir / "ws.json";
    std::ofstream(data, std::ios::binary) << text;
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(server.wait(), 1) << text;
    EXPECT_EQ(server.line(std::chrono::milliseconds(100)), std::nullopt);  // never listened
    // Untouched: same bytes, same mode, nothing written beside it (not even the lock file).
    EXPECT_EQ(slurp(data), text);
    EXPECT_EQ(mode_of(data), 0640u);
    std::vector<std::string> beside;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"ws.json"}));
  }
  // A folder in the file's place.
  fs::create_directories(dir / "folder.json");
  proc::Process server({"--data", (dir / "folder.json").string(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(server.wait(), 1);
}

TEST_F(TeamServer, BadOptionsAndTakenPort) {
  proc::Process no_data({"--listen", "127.0.0.1:0"});
  EXPECT_EQ(no_data.wait(), 2);
  proc::Process unknown({"--data", (dir / "a.json").string(), "--frobnicate"});
  EXPECT_EQ(unknown.wait(), 2);

  proc::Process first({"--data", (dir / "a.json").string(), "--listen", "127.0.0.1:0"});
  const int port = first.port();
  proc::Process second({"--data", (dir / "b.json").string(), "--listen", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(second.wait(), 1);
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(), 0);
}

// The names under `folder`, sorted ("" for the folder itself when it is missing).
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return {""};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Standard error read along with standard output.
proc::Io merged() {
  proc::Io io;
  io.merge_errors = true;
  return io;
}

TEST_F(TeamServer, AStartThatFailsLeavesNoFiles) {
  // A listen address that does not read, and one that is taken, with the data file's folder
  // still to be made.
  proc::Process taken({"--data", (dir / "other.json").string(), "--listen", "127.0.0.1:0"});
  const std::string taken_port = std::to_string(taken.port());
  for (const std::string& listen : {std::string("nonsense"), "127.0.0.1:" + taken_port}) {
    const fs::path fresh = dir / "fresh" / "deeper" / "ws.json";
    proc::Process server({"--data", fresh.string(), "--listen", listen, "--starter"}, merged());
    EXPECT_EQ(server.wait(), 1) << listen;
    EXPECT_NE(server.line().value_or("").find("cannot listen on " + listen), std::string::npos) << listen;
    EXPECT_FALSE(fs::exists(dir / "fresh")) << listen;
  }

  // A data file that has been served before keeps exactly its files.
  const fs::path data = dir / "kept" / "ws.json";
  {
    proc::Process first({"--data", data.string(), "--listen", "127.0.0.1:0"});
    first.port();
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait(), 0);
  }
  const std::vector<std::string> before = files_in(dir / "kept");
  ASSERT_NE(std::find(before.begin(), before.end(), "ws.json.lock"), before.end());
  proc::Process again({"--data", data.string(), "--listen", "nonsense"});
  EXPECT_EQ(again.wait(), 1);
  EXPECT_EQ(files_in(dir / "kept"), before);
  taken.signal(SIGTERM);
  EXPECT_EQ(taken.wait(), 0);
}

TEST_F(TeamServer, TheAddressIsTheFirstLineOfAFreshStart) {
  proc::Process server({"--data", (dir / "ws.json").string(), "--listen", "127.0.0.1:0", "--starter"}, merged());
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.line(), "tarvo-server: " + (dir / "ws.json").string() +
                               " does not exist yet; starting with the sample workspace");
  const std::string password = server.line().value_or("");
  EXPECT_TRUE(password.starts_with("tarvo-server: sign in as ")) << password;
  EXPECT_TRUE(password.ends_with(" (shown only now)")) << password;
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
}

// The sample workspace of the view tests, whose people sign in with personal keys.
void write_fixture(const fs::path& data) {
  std::ofstream(data, std::ios::binary) << json::print(model::write_workspace_value(webfix::workspace()));
}

std::string add_board(const std::string& id) {
  ops::Op op = ops::UpsertNodes{"f1", {webfix::board(id, "P1", 40, 30, "Board " + id)}};
  return R"({"ops":[)" + json::print(ops::write_op_value(op)) + "]}";
}

TEST_F(TeamServer, KeepsChangesAcrossARestart) {
  const fs::path data = dir / "ws.json";
  write_fixture(data);
  {
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    auto res = raw_http::fetch(static_cast<uint16_t>(server.port()), "POST", "/api/sync",
                               {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}}, add_board("N1"));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_NE(res->body.find(R"("errors":[])"), std::string::npos) << res->body;
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  EXPECT_EQ(mode_of(data), 0600u);
  EXPECT_TRUE(fs::exists(dir / "ws.json.bak"));
  auto saved = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_NE(saved->file("f1")->node("N1"), nullptr);

  proc::Process again({"--data", data.string(), "--listen", "127.0.0.1:0"});
  auto res = raw_http::fetch(static_cast<uint16_t>(again.port()), "GET", "/api/files/f1", {{"Authorization", "Bearer key-ann"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find(R"("id":"N1","name":"Board N1")"), std::string::npos);
}

// A start writes the data file anew as the hub holds it, unless the file is the one a server
// saved with nothing to replay on it: then the start leaves it as it is. A change made after
// such a start is kept all the same.
TEST_F(TeamServer, AStartOnItsOwnFileLeavesItAsItIs) {
  const fs::path data = dir / "ws.json";
  write_fixture(data);
  auto inode = [&data] {
    struct stat st {};
    ::stat(data.c_str(), &st);
    return st.st_ino;
  };
  // Starts a server, sends `body` to /api/sync when there is one, and stops it; whether the
  // data file was written anew by the start.
  auto run = [&](const std::string& body) {
    const ino_t before = inode();
    const std::string text = slurp(data);
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    const int port = server.port();  // printed once the data file is ready
    const bool written = inode() != before || slurp(data) != text;
    if (!body.empty()) {
      auto res = raw_http::fetch(static_cast<uint16_t>(port), "POST", "/api/sync",
                                 {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}}, body);
      EXPECT_TRUE(res && res->body.find(R"("errors":[])") != std::string::npos);
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    return written;
  };
  EXPECT_TRUE(run(""));  // written by hand, not by a server
  EXPECT_FALSE(run(add_board("N2")));
  EXPECT_FALSE(run(""));
  auto kept = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_NE(kept->file("f1")->node("N2"), nullptr);

  // A change that reached only the journal (the server killed) is replayed, and the start
  // writes the file anew.
  {
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    auto res = raw_http::fetch(static_cast<uint16_t>(server.port()), "POST", "/api/sync",
                               {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}},
                               add_board("N3"));
    EXPECT_TRUE(res && res->status == 200);
    server.signal(SIGKILL);
    server.wait();
  }
  EXPECT_TRUE(run(""));
  kept = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_NE(kept->file("f1")->node("N3"), nullptr);
}

TEST_F(TeamServer, DataFileSurvivesAKill) {
  const fs::path data = dir / "ws.json";
  write_fixture(data);
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const int port = server.port();
  std::atomic<bool> stop{false};
  std::atomic<int> applied{0};
  std::thread writer([&] {
    raw_http::Connection conn(static_cast<uint16_t>(port));
    for (int i = 0; !stop; ++i) {
      auto res = conn.exchange(raw_http::request_text(
          "POST", "/api/sync", {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}},
          add_board("K" + std::to_string(i))));
      if (!res) break;
      if (res->status == 200) ++applied;
    }
  });
  // Every answered change is in the journal by the time it is answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (applied < 50 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.signal(SIGKILL);
  EXPECT_EQ(server.wait(), 128 + SIGKILL);
  stop = true;
  writer.join();
  ASSERT_GE(applied, 50);

  // The restart replays the journal and writes a data file of its own before it listens.
  proc::Process again({"--data", data.string(), "--listen", "127.0.0.1:0"});
  EXPECT_GT(again.port(), 0);
  auto saved = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_NE(saved->file("f1")->node("K0"), nullptr);
  EXPECT_NE(saved->file("f1")->node("K49"), nullptr);
  EXPECT_EQ(mode_of(data), 0600u);
}

TEST_F(TeamServer, ASecondServerOnTheSameDataByAnotherNameIsRefused) {
  const fs::path data = dir / "ws.json";
  write_fixture(data);
  fs::create_directories(dir / "other");
  const fs::path sym = dir / "other" / "sym.json";
  const fs::path hard = dir / "other" / "hard.json";
  fs::create_symlink(data, sym);
  fs::create_hard_link(data, hard);
  {
    proc::Process first({"--data", data.string(), "--listen", "127.0.0.1:0"});
    const int port = first.port();
    for (const fs::path& name : {sym, hard}) {
      SCOPED_TRACE(name.string());
      proc::Io io;
      io.merge_errors = true;
      proc::Process second({"--data", name.string(), "--listen", "127.0.0.1:0"}, io);
      const std::optional<std::string> said = second.line();
      EXPECT_EQ(second.wait(), 1);
      EXPECT_NE(said.value_or("").find("is in use by a running server"), std::string::npos) << said.value_or("");
    }
    auto res = raw_http::fetch(static_cast<uint16_t>(port), "POST", "/api/sync",
                               {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}}, add_board("N1"));
    ASSERT_TRUE(res);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
  }
  // A server through the symbolic link writes the file it names and leaves the link a link.
  {
    proc::Process through({"--data", sym.string(), "--listen", "127.0.0.1:0"});
    auto res = raw_http::fetch(static_cast<uint16_t>(through.port()), "POST", "/api/sync",
                               {{"Authorization", "Bearer key-ann"}, {"Content-Type", "application/json"}}, add_board("N2"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    proc::Process second({"--data", data.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(second.wait(), 1);
    through.signal(SIGTERM);
    EXPECT_EQ(through.wait(), 0);
  }
  EXPECT_TRUE(fs::is_symlink(sym));
  auto saved = model::read_workspace_text(slurp(data));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_NE(saved->file("f1")->node("N1"), nullptr);
  EXPECT_NE(saved->file("f1")->node("N2"), nullptr);
}

}  // namespace
