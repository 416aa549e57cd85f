#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "json/parse.h"
#include "json/print.h"
#include "model/write.h"
#include "net/http_client.h"
#include "ops/json.h"
#include "process.h"
#include "server/journal.h"
#include "server/store.h"
#include "web/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_changes(hub::Hub& hub);

class Journal : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-journal-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    data = dir / "ws.json";
    ASSERT_TRUE(server::write_data(data, server::data_text(webfix::workspace())).ok());
  }
  void TearDown() override { fs::remove_all(dir); }

  // A hub over the data file with a journal after `last`, as the server runs it.
  struct Running {
    Running(const fs::path& data, uint64_t last) : hub(webfix::workspace(), std::nullopt, 0, "https://t.test") {
      auto recovered = server::recover(data);
      if (!recovered || !recovered->workspace) throw std::runtime_error("recover");
      hub.workspace = std::move(*recovered->workspace);
      auto opened = server::FileJournal::open(data, std::max(last, recovered->last_seq));
      if (!opened) throw std::runtime_error(opened.error());
      journal = std::move(opened).value();
      hub.journal = journal.get();
    }
    hub::Hub hub;
    std::unique_ptr<server::FileJournal> journal;
  };

  model::Workspace recovered() {
    auto r = server::recover(data);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() && r->workspace ? std::move(*r->workspace) : model::Workspace{};
  }

  // The hub with the changes made, as the server holds it (repaired, as a hub repairs what it
  // is given) and saved whole at a cut.
  void changed_and_saved(Running& run) {
    make_changes(run.hub);
    run.hub.workspace.normalize();
    auto cut = run.journal->cut();
    ASSERT_TRUE(cut.ok());
    ASSERT_TRUE(run.journal->snapshot(*cut, server::data_text(run.hub.workspace)).ok());
  }
  // While the disk is full, this process may write no file past the journal's present length.
  void disk_full(bool full) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = full ? static_cast<rlim_t>(fs::file_size(journal_files().back())) : RLIM_INFINITY;
    rlimit r{limit, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
  }

  std::vector<fs::path> journal_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("ws.json.journal.", 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  fs::path data;
};

const model::Actor ann = model::Actor::member("ann");

// Edits whose results depend on the time and on ids made while applying them: replayed,
// they must come out the same, or a later edit that names those ids would no longer apply.
void make_changes(hub::Hub& hub) {
  ASSERT_TRUE(hub.submit(ann, ops::UpsertNodes{"f1", {webfix::board("N1", "P1", 40, 30, "One")}}).ok());
  model::Comment c = webfix::comment("C9", std::string("N1"), "ann", model::AuthorKind::Member, "Look");
  ASSERT_TRUE(hub.submit(ann, ops::AddComment{"f1", c}).ok());
  // An imported file's comments get new ids, and its missing page a new one.
  ops::CreateFile imported{"f9", "p1", "Imported", {webfix::board("M1", "gone", 10, 10, "M")}, {}, {c}};
  ASSERT_TRUE(hub.submit(ann, std::move(imported)).ok());
  ASSERT_NE(hub.workspace.file("f9")->comments.at(0).id, "C9");
  hub.workspace.auth.passwords["ann"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
  hub.accounts_changed();
  ASSERT_TRUE(hub.submit(ann, ops::RenameFile{"f1", "Renamed"}).ok());
  ASSERT_TRUE(hub.journal->wait());
}

TEST_F(Journal, ReplayGivesTheSameWorkspace) {
  Running run(data, 0);
  make_changes(run.hub);
  EXPECT_EQ(recovered(), run.hub.workspace);
  // Refused operations leave no record.
  EXPECT_FALSE(run.hub.submit(model::Actor::member("vic"), ops::RenameFile{"f1", "No"}).ok());
  EXPECT_EQ(run.journal->last_seq(), 5u);
}

TEST_F(Journal, ACommentPinnedAgainReplaysPinned) {
  Running run(data, 0);
  const model::Node board = webfix::board("N1", "P1", 40, 30, "One");
  ASSERT_TRUE(run.hub.submit(ann, ops::UpsertNodes{"f1", {board}}).ok());
  model::Comment c = webfix::comment("C9", std::string("N1"), "ann", model::AuthorKind::Member, "Look");
  ASSERT_TRUE(run.hub.submit(ann, ops::AddComment{"f1", c}).ok());
  ASSERT_TRUE(run.hub.submit(ann, ops::DeleteNodes{"f1", {"N1"}}).ok());
  ASSERT_TRUE(run.hub.submit(ann, ops::UpsertNodes{"f1", {board}}).ok());
  ASSERT_TRUE(run.hub.submit(ann, ops::PinComment{"f1", "C9", std::string("N1"), 7.0f, 8.0f}).ok());
  ASSERT_TRUE(run.journal->wait());
  const model::Workspace back = recovered();
  EXPECT_EQ(back, run.hub.workspace);
  const model::Comment& pinned = back.file("f1")->comments.back();
  EXPECT_EQ(pinned.node_id, std::optional<std::string>("N1"));
  EXPECT_EQ(pinned.x, 7.0f);
}

TEST_F(Journal, TornTailsAreLeftOut) {
  Running run(data, 0);
  make_changes(run.hub);
  const model::Workspace whole = run.hub.workspace;
  const fs::path seg = journal_files().back();
  const std::string bytes = slurp(seg);
  const struct {
    const char* what;
    std::string content;
    bool last_kept;
  } cases[] = {
      {"cut inside the last record", bytes.substr(0, bytes.size() - 5), false},
      {"cut inside the last header", bytes + std::string("\x10\x00", 2), true},
      // Fewer than the four bytes of a length.
      {"a few bytes after the end", bytes + "gar", true},
      {"a length past the end", bytes + std::string("\xff\xff\xff\x0f\x01\x02\x03\x04xyz", 11), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(seg, std::ios::binary | std::ios::trunc) << c.content;
    auto r = server::recover(data);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_GT(r->dropped_bytes, 0u);
    if (c.last_kept) {
      EXPECT_EQ(*r->workspace, whole);
    } else {
      EXPECT_EQ(r->workspace->file("f1")->name, webfix::workspace().file("f1")->name);
      EXPECT_NE(r->workspace->file("f1")->node("N1"), nullptr);
    }
  }
  // A whole record that does not read is damage, not a torn write: recovery refuses.
  std::ofstream(seg, std::ios::binary | std::ios::trunc) << bytes;
  {
    Running again(data, 0);
    again.journal->record_accounts(again.hub.workspace.auth);
    ASSERT_TRUE(again.journal->wait());
  }
  const fs::path newest = journal_files().back();
  std::string text = slurp(newest);
  ASSERT_GT(text.size(), 20u);
  text.replace(8, 1, "#");  // the payload, with its checksum fixed to match
  const uint32_t crc = static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(text.data() + 8),
                                                     static_cast<uInt>(text.size() - 8)));
  for (int i = 0; i < 4; ++i) text[static_cast<size_t>(4 + i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  std::ofstream(newest, std::ios::binary | std::ios::trunc) << text;
  EXPECT_FALSE(server::recover(data).ok());
}

// Every file beside the data file but the lock, with its bytes.
std::map<fs::path, std::string> files_in(const fs::path& dir) {
  std::map<fs::path, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() != ".lock") out[e.path()] = slurp(e.path());
  return out;
}

TEST_F(Journal, DamageAnywhereButACutShortEndRefusesToStartAndTouchesNothing) {
  {
    Running run(data, 0);
    make_changes(run.hub);
  }
  const fs::path seg = journal_files().back();
  const std::string bytes = slurp(seg);
  // Where each record starts.
  std::vector<size_t> starts;
  for (size_t at = 0; at < bytes.size();) {
    starts.push_back(at);
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    at += 8 + len;
  }
  ASSERT_EQ(starts.size(), 5u);
  const size_t second = starts[1];
  const size_t last = starts.back();
  const struct {
    const char* what;
    size_t offset;  // the byte flipped
    unsigned char mask;
    size_t record;  // where the damaged record starts
  } cases[] = {
      {"a middle record's length made smaller", second, 0x01, second},
      {"a middle record's length made larger", second + 1, 0x10, second},
      {"a middle record's length past the end", second + 3, 0x40, second},
      {"a middle record's checksum", second + 5, 0x01, second},
      {"a middle record's payload", second + 20, 0x02, second},
      {"the last record's length made smaller", last, 0x01, last},
      {"the last record's length past the end", last + 2, 0x01, last},
      {"the last record's checksum", last + 4, 0x80, last},
      {"the last record's payload", bytes.size() - 2, 0x04, last},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ c.mask);
    std::ofstream(seg, std::ios::binary | std::ios::trunc) << damaged;
    const auto before = files_in(dir);
    EXPECT_FALSE(server::recover(data).ok());
    proc::Io io;
    io.merge_errors = true;
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"}, io);
    std::string said;
    while (auto l = server.line()) said += *l + "\n";
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(said.find(seg.string()), std::string::npos) << said;
    EXPECT_NE(said.find("offset " + std::to_string(c.record)), std::string::npos) << said;
    EXPECT_EQ(files_in(dir), before);
  }
  // The same record cut short at the very end is a torn write: left out, the rest kept.
  std::ofstream(seg, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 3);
  auto r = server::recover(data);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->replayed, 4u);
  EXPECT_EQ(r->dropped_bytes, bytes.size() - 3 - last);
}

oauth::Pending pending(int i, int64_t expires) {
  oauth::Pending p;
  p.id = "pending-" + std::to_string(i);
  p.client_id = "client-" + std::to_string(i % 500);
  p.redirect_uri = "https://agent.example/callback/" + std::string(200, 'x');
  p.state = "state-" + std::to_string(i);
  p.challenge = std::string(43, 'c');
  p.scope = "mcp";
  p.expires = expires;
  return p;
}

TEST_F(Journal, AccountChangesCostTheirOwnRecordsAndReplayExactly) {
  Running run(data, 0);
  auth::Auth& store = run.hub.workspace.auth;
  // A full store: 500 clients with long return addresses, 999 waiting requests.
  for (int i = 0; i < 500; ++i) {
    oauth::OAuthClient c;
    c.client_id = "client-" + std::to_string(i);
    c.name = "Agent " + std::to_string(i);
    for (int k = 0; k < 4; ++k) c.redirect_uris.push_back("https://agent.example/" + std::to_string(k) + std::string(400, 'r'));
    store.oauth_clients.push_back(std::move(c));
  }
  for (int i = 0; i < 999; ++i) store.oauth_pending.push_back(pending(i, 1000 + i));
  run.hub.accounts_changed();
  ASSERT_TRUE(run.journal->wait());
  ASSERT_GT(run.journal->segment_bytes(), 1u << 20);
  EXPECT_EQ(recovered(), run.hub.workspace);

  // Each change as the account routes make them, with what it may add to the journal.
  const struct {
    const char* what;
    std::function<void(auth::Auth&)> change;
    uint64_t most;
  } cases[] = {
      {"a waiting request added", [](auth::Auth& a) { a.oauth_pending.push_back(pending(5000, 99999)); }, 1024},
      {"the oldest dropped for a new one",
       [](auth::Auth& a) {
         a.oauth_pending.erase(a.oauth_pending.begin());
         a.oauth_pending.push_back(pending(5001, 99999));
       },
       1024},
      {"one answered in the middle", [](auth::Auth& a) { a.oauth_pending.erase(a.oauth_pending.begin() + 400); }, 256},
      {"a session made and a password set",
       [](auth::Auth& a) {
         auth::Session s;
         s.id = "S1";
         s.user_id = "ann";
         s.token_hash = std::string(64, 'a');
         a.sessions.push_back(s);
         a.passwords["ann"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
       },
       1024},
      {"a session renewed and a password removed",
       [](auth::Auth& a) {
         a.sessions.at(0).last_seen = 77;
         a.passwords.erase("ann");
       },
       1024},
      {"requests sorted by when they run out", [](auth::Auth& a) { std::swap(a.oauth_pending[0], a.oauth_pending[1]); },
       64u << 10},
      {"a client replaced", [](auth::Auth& a) { a.oauth_clients[7].name = "Renamed"; }, 16u << 10},
      {"the known devices' key made", [](auth::Auth& a) { a.device_key = std::string(64, 'd'); }, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = run.journal->segment_bytes();
    c.change(store);
    run.hub.accounts_changed();
    ASSERT_TRUE(run.journal->wait());
    EXPECT_LT(run.journal->segment_bytes() - before, c.most);
    EXPECT_EQ(recovered(), run.hub.workspace);
  }
  // A call that changed nothing records nothing.
  const uint64_t seq = run.journal->last_seq();
  run.hub.accounts_changed();
  EXPECT_EQ(run.journal->last_seq(), seq);
}

TEST_F(Journal, SnapshotsHoldWhatTheyCutWhereverACrashStopsThem) {
  Running run(data, 0);
  make_changes(run.hub);
  const std::string old_data = slurp(data);
  std::map<fs::path, std::string> old_segments;
  for (const fs::path& p : journal_files()) old_segments[p] = slurp(p);

  // As the server does it: the copy and the cut together, then more changes, then the write.
  const model::Workspace at_cut = run.hub.workspace;
  auto cut = run.journal->cut();
  ASSERT_TRUE(cut.ok());
  ASSERT_TRUE(run.hub.submit(ann, ops::RenameFile{"f1", "After the cut"}).ok());
  ASSERT_TRUE(run.journal->snapshot(*cut, server::data_text(at_cut)).ok());
  ASSERT_TRUE(run.journal->wait());
  // The records up to the cut went with their segment; the one after it stays.
  for (const auto& [p, _] : old_segments) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(recovered(), run.hub.workspace);

  // A crash after the digest was written and before the data file was replaced: the old data
  // file and the old segments are still there, and all of them are replayed.
  std::ofstream(data, std::ios::binary | std::ios::trunc) << old_data;
  for (const auto& [p, bytes] : old_segments) std::ofstream(p, std::ios::binary) << bytes;
  // Those records were replayed on the old file before: without the snapshot's digest list
  // recovery could not tell.
  model::Workspace before_snapshot = recovered();
  EXPECT_EQ(before_snapshot.file("f1")->name, "After the cut");
  EXPECT_EQ(before_snapshot, run.hub.workspace);
}

std::string board_ops(const std::string& id) {
  // A board and a child in one operation: either both are there after a crash or neither.
  model::Node child = webfix::board(id + "-c", "P1", 10, 10, "Child");
  child.kind = model::NodeKind::Rect;
  child.parent = id;
  ops::Op op = ops::UpsertNodes{"f1", {webfix::board(id, "P1", 40, 30, "Board " + id), child}};
  return R"({"ops":[)" + json::print(ops::write_op_value(op)) + "]}";
}

// The node ids of the file "f1" in a sync answer's view (none when the answer has no such file).
std::set<std::string> f1_node_ids(const std::string& answer) {
  std::set<std::string> ids;
  auto v = json::parse(answer);
  if (!v) return ids;
  const json::Value* view = v->find("view");
  const json::Value* files = view ? view->find("files") : nullptr;
  if (!files || !files->as_array()) return ids;
  for (const json::Value& f : *files->as_array()) {
    const json::Value* id = f.find("id");
    const json::Value* nodes = f.find("nodes");
    if (!id || !id->as_string() || *id->as_string() != "f1" || !nodes || !nodes->as_array()) continue;
    for (const json::Value& n : *nodes->as_array())
      if (const json::Value* nid = n.find("id"); nid && nid->as_string()) ids.insert(std::string(*nid->as_string()));
  }
  return ids;
}

// The answers one flush releases may show a state later than their own change, shared among
// them: each still shows its sender's change, and nothing any answer showed is lost either.
TEST_F(Journal, NoAnsweredChangeIsLostToAKill) {
  std::mt19937 random(20261216);
  std::set<std::string> answered;
  std::set<std::string> sent;
  std::set<std::string> shown;
  std::vector<std::string> own_missing;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0", "--journal-limit", "20000"});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    std::mutex m;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; !stop; ++i) {
          const std::string id = "R" + std::to_string(round) + "C" + std::to_string(c) + "I" + std::to_string(i);
          {
            std::lock_guard lock(m);
            sent.insert(id);
          }
          net::HttpRequest req;
          req.method = "POST";
          req.url = base + "/api/sync";
          req.bearer = "key-ann";
          req.body = board_ops(id);
          auto res = net::http_send(req);
          if (!res) break;  // the server is gone
          if (res->status == 200 && res->body.find(R"("errors":[])") != std::string::npos) {
            const std::set<std::string> ids = f1_node_ids(res->body);
            std::lock_guard lock(m);
            answered.insert(id);
            shown.insert(ids.begin(), ids.end());
            if (!ids.contains(id) || !ids.contains(id + "-c")) own_missing.push_back(id);
            ++count;
          }
        }
      });
    }
    // Killed at a different moment each round, with requests under way.
    const int target = std::uniform_int_distribution<int>(5, 60)(random);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    server.signal(SIGKILL);
    EXPECT_EQ(server.wait(), 128 + SIGKILL);
    stop = true;
    for (std::thread& t : clients) t.join();
    ASSERT_GE(count, target);

    auto r = server::recover(data);
    ASSERT_TRUE(r.ok()) << r.error();
    const model::File* f1 = r->workspace->file("f1");
    for (const std::string& id : answered) EXPECT_NE(f1->node(id), nullptr) << id;
    for (const std::string& id : sent) EXPECT_EQ(f1->node(id) == nullptr, f1->node(id + "-c") == nullptr) << id;
    for (const std::string& id : shown) EXPECT_NE(f1->node(id), nullptr) << id << " was shown but not kept";
    EXPECT_TRUE(own_missing.empty()) << own_missing.size() << " answers left out their own change, first "
                                     << own_missing.front();
  }
}

// The data file's folder on a filesystem of 2 MiB where the machine lets the test mount one;
// elsewhere the server is held to a file size instead (RLIMIT_FSIZE), which fails its writes
// the same way. Either way writing can be made to fail, and to work again, from outside.
class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-full-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // TARVO_TEST_NO_MOUNT tries the other way on a machine that could mount.
    mounted = !std::getenv("TARVO_TEST_NO_MOUNT") && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
    if (!mounted) std::fprintf(stderr, "no filesystem mounted for the test; file size limits instead\n");
    data = dir / "ws.json";
    ASSERT_TRUE(server::write_data(data, server::data_text(webfix::workspace())).ok());
  }
  void TearDown() override {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }

  void fail_writes(pid_t server) {
    if (mounted) {
      // Fills what is left; the journal's file may still have room in its last block.
      std::ofstream filler(dir / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
      return;
    }
    uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(dir)) largest = std::max(largest, fs::file_size(e.path()));
    rlimit limit{static_cast<rlim_t>(largest), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(server, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  }
  void let_writes(pid_t server) {
    if (mounted) {
      fs::remove(dir / "filler");
      return;
    }
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(server, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  }

  fs::path dir;
  fs::path data;
  bool mounted = false;
};

TEST_F(FullDisk, RefusedChangesAreInvisibleAndWritingResumesByItself) {
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  auto send = [&](const std::string& method, const std::string& path, std::optional<std::string> body) {
    net::HttpRequest req;
    req.method = method;
    req.url = base + path;
    req.bearer = "key-ann";
    req.body = std::move(body);
    auto res = net::http_send(req);
    EXPECT_TRUE(res.ok());
    return res.ok() ? std::move(res).value() : net::HttpResponse{};
  };
  auto change = [&](const std::string& id) { return send("POST", "/api/sync", board_ops(id)).status; };
  std::vector<std::string> accepted;
  ASSERT_EQ(change("A1"), 200);
  accepted.push_back("A1");

  fail_writes(server.pid());
  // Once the disk is full the next change that needs room is refused, and so is every change
  // after it.
  std::vector<std::string> refused;
  for (int i = 0; i < 200 && refused.size() < 3; ++i) {
    const std::string id = "B" + std::to_string(i);
    const net::HttpResponse res = send("POST", "/api/sync", board_ops(id));
    if (res.status == 200 && refused.empty()) {
      accepted.push_back(id);
      continue;
    }
    EXPECT_EQ(res.status, 503) << id << " " << res.body;
    EXPECT_NE(res.body.find("The server cannot save changes right now"), std::string::npos) << res.body;
    refused.push_back(id);
  }
  ASSERT_EQ(refused.size(), 3u);
  // Reads go on, and show none of the refused changes.
  const net::HttpResponse read = send("GET", "/api/files/f1", std::nullopt);
  EXPECT_EQ(read.status, 200);
  for (const std::string& id : accepted) EXPECT_NE(read.body.find("\"" + id + "\""), std::string::npos) << id;
  for (const std::string& id : refused) EXPECT_EQ(read.body.find("\"" + id + "\""), std::string::npos) << id;

  // Once there is room again, changes are accepted without a restart.
  let_writes(server.pid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (int i = 0; status != 200 && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::string id = "C" + std::to_string(i);
    status = change(id);
    if (status == 200) accepted.push_back(id);
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status, 200);

  server.signal(SIGKILL);
  EXPECT_EQ(server.wait(), 128 + SIGKILL);
  auto r = server::recover(data);
  ASSERT_TRUE(r.ok()) << r.error();
  const model::File* f1 = r->workspace->file("f1");
  // Exactly the accepted changes: each made a board and its child.
  const model::Workspace before = webfix::workspace();
  size_t made = 0;
  for (const model::Node& n : f1->nodes) made += before.file("f1")->node(n.id) == nullptr;
  EXPECT_EQ(made, 2 * accepted.size());
  for (const std::string& id : accepted) EXPECT_NE(f1->node(id), nullptr) << id;
  for (const std::string& id : refused) EXPECT_EQ(f1->node(id), nullptr) << id;
}

// A file change the journal could not keep is taken out of the hub, the file's version with it;
// the agents' copy of the file at that version goes too, so the next change, which takes the
// same version number again, is never read as the lost one.
TEST_F(Journal, ACopyOfALostChangeIsNotReadAgain) {
  Running run(data, 0);
  ASSERT_NO_FATAL_FAILURE(changed_and_saved(run));
  ASSERT_NO_FATAL_FAILURE(disk_full(true));
  ASSERT_TRUE(run.hub.submit(ann, ops::RenameFile{"f1", "Lost"}).ok());
  EXPECT_EQ(run.hub.snapshot(*run.hub.workspace.file("f1"))->file().name, "Lost");
  EXPECT_FALSE(run.journal->wait());
  run.journal->settle(run.hub);
  ASSERT_NO_FATAL_FAILURE(disk_full(false));
  EXPECT_TRUE(run.journal->retry());
  ASSERT_TRUE(run.hub.submit(ann, ops::RenameFile{"f1", "Kept"}).ok());
  EXPECT_TRUE(run.journal->wait());
  EXPECT_EQ(run.hub.snapshot(*run.hub.workspace.file("f1"))->file().name, "Kept");
}

TEST_F(Journal, ARefusedAccountChangeIsTakenBackOutOfTheHub) {
  Running run(data, 0);
  ASSERT_NO_FATAL_FAILURE(changed_and_saved(run));
  const model::Workspace kept = run.hub.workspace;
  ASSERT_NO_FATAL_FAILURE(disk_full(true));
  run.hub.workspace.auth.passwords["bob"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$Ym9i";
  run.hub.accounts_changed();
  const bool written = run.journal->wait();
  EXPECT_FALSE(written);
  EXPECT_TRUE(run.journal->failing());
  run.journal->settle(run.hub);
  EXPECT_EQ(run.hub.workspace, kept);
  // Refused before they are applied, while writing fails.
  EXPECT_FALSE(run.hub.submit(ann, ops::RenameFile{"f1", "Refused"}).ok());
  EXPECT_FALSE(run.journal->wait());
  EXPECT_FALSE(run.journal->retry());
  ASSERT_NO_FATAL_FAILURE(disk_full(false));
  EXPECT_TRUE(run.journal->retry());
  ASSERT_TRUE(run.hub.submit(ann, ops::RenameFile{"f1", "Kept"}).ok());
  EXPECT_TRUE(run.journal->wait());
  model::Workspace saved = recovered();
  saved.normalize();
  EXPECT_EQ(saved, run.hub.workspace);
  EXPECT_EQ(saved.file("f1")->name, "Kept");
  EXPECT_FALSE(recovered().auth.passwords.contains("bob"));
}

// The body of a sync request carrying `op` as its JSON, changed by `edit` first: hostile values
// are put in as a client could send them, which no operation built here would hold.
std::string hostile_body(const ops::Op& op, const std::function<void(json::Value&)>& edit) {
  json::Value v = ops::write_op_value(op);
  edit(v);
  return R"({"ops":[)" + json::print(v) + "]}";
}

// The person's view as a sync answers it, without the presence records that no start keeps.
std::string view_of(const std::string& base, const std::string& key) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = base + "/api/sync";
  req.bearer = key;
  req.body = "{}";
  auto res = net::http_send(req);
  if (!res || res->status != 200) return "no answer";
  auto v = json::parse(res->body);
  if (!v) return "no JSON";
  json::Value view = std::move((*v)["view"]);
  view.as_object()->erase("presence");
  return json::print(view);
}

// Every kind of operation that carries numbers or texts, with values from beyond a float's
// range, integers beyond any field's, control characters and bytes that are no UTF-8: whatever
// the server answered, a kill and a start give it back, and the start works.
TEST_F(Journal, HostileValuesReadBackAfterAKill) {
  const std::string control = std::string("a\x01\x1f\x7f", 4) + std::string(1, '\0') + "\n\t\"\\\xF0\x9F\x98\x80";
  model::Comment comment = webfix::comment("CH", std::string("A"), "ann", model::AuthorKind::Member, control);
  model::Node node = webfix::board("NH", "P1", 40, 30, control);
  node.text = control;
  const double huge = 1e39;
  auto far_node = [&](json::Value& n) {
    n["x"] = huge;
    n["y"] = -huge;
    n["w"] = huge;
    n["h"] = 3.4028235e38;
    n["style"]["opacity"] = huge;
    n["style"]["font_size"] = -huge;
    n["style"]["radius"] = 1e-45;
  };
  const struct {
    const char* what;
    const char* key;
    std::string body;
  } cases[] = {
      {"upsert_nodes", "key-ann",
       hostile_body(ops::UpsertNodes{"f1", {node}}, [&](json::Value& v) { far_node((*v["nodes"].as_array())[0]); })},
      {"rename_file, bytes that are no UTF-8 (refused whole)", "key-ann",
       std::string(R"({"ops":[{"op":"rename_file","id":"f1","name":"x)") + "\xff\xfe\xc0\x80" + R"("}]})"},
      {"add_comment", "key-ann",
       hostile_body(ops::AddComment{"f1", comment},
                    [&](json::Value& v) {
                      v["comment"]["x"] = huge;
                      v["comment"]["y"] = -huge;
                    })},
      {"add_comment, a time beyond any integer", "key-ann",
       hostile_body(ops::AddComment{"f1", webfix::comment("CT", std::nullopt, "ann", model::AuthorKind::Member, "t")},
                    [&](json::Value& v) { v["comment"]["created"] = 1e30; })},
      {"add_comment, the largest integer", "key-ann",
       hostile_body(ops::AddComment{"f1", webfix::comment("CU", std::nullopt, "ann", model::AuthorKind::Member, "t")},
                    [&](json::Value& v) { v["comment"]["created"] = uint64_t{9223372036854775807u}; })},
      {"pin_comment", "key-ann",
       hostile_body(ops::PinComment{"f1", "c1", std::nullopt, 0, 0},
                    [&](json::Value& v) {
                      v["x"] = huge;
                      v["y"] = -huge;
                    })},
      {"reply_comment", "key-ann", hostile_body(ops::ReplyComment{"f1", "c1", {"RH", "ann", model::AuthorKind::Member, control, 5}}, [](json::Value&) {})},
      {"create_file", "key-ann",
       hostile_body(ops::CreateFile{"fH", "p1", control, {node}, {{"PH", control, "", false}}, {comment}},
                    [&](json::Value& v) {
                      far_node((*v["nodes"].as_array())[0]);
                      (*v["comments"].as_array())[0]["x"] = huge;
                    })},
      {"rename_file", "key-ann", hostile_body(ops::RenameFile{"f1", control}, [](json::Value&) {})},
      {"set_pages", "key-ann",
       hostile_body(ops::SetPages{"f1", {{"P1", control, control, false}, {"P2", "", "", false}}}, [](json::Value&) {})},
      {"create_link", "key-ann", hostile_body(ops::CreateLink{"f1", {"tok-H", control, true, 9, false}}, [](json::Value&) {})},
      {"create_link, a time beyond any integer", "key-ann",
       hostile_body(ops::CreateLink{"f1", {"tok-T", "t", true, 9, false}}, [](json::Value& v) { v["link"]["created"] = -1e300; })},
      {"create_team", "key-ann", hostile_body(ops::CreateTeam{"tH", control}, [](json::Value&) {})},
      {"rename_team", "key-ann", hostile_body(ops::RenameTeam{"tH", control + "2"}, [](json::Value&) {})},
      {"create_project", "key-ann", hostile_body(ops::CreateProject{"pH", "tH", control, false}, [](json::Value&) {})},
      {"update_project", "key-ann",
       hostile_body(ops::UpdateProject{"pH", control + "3", std::nullopt, std::nullopt}, [](json::Value&) {})},
      {"log_activity", "key-ann",
       hostile_body(ops::LogActivity{{"aH", "f1", "ann", "", control, "edit", 5, "t1"}},
                    [&](json::Value& v) { v["activity"]["at"] = -huge; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string answered;
    {
      proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
      const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
      net::HttpRequest req;
      req.method = "POST";
      req.url = base + "/api/sync";
      req.bearer = c.key;
      req.body = c.body;
      auto res = net::http_send(req);
      ASSERT_TRUE(res.ok());
      // A body that does not read is refused whole; every other is answered.
      EXPECT_EQ(res->status, std::string_view(c.what).ends_with("(refused whole)") ? 400 : 200) << res->body;
      answered = view_of(base, c.key);
      server.signal(SIGKILL);
      EXPECT_EQ(server.wait(), 128 + SIGKILL);
    }
    proc::Process again({"--data", data.string(), "--listen", "127.0.0.1:0"});
    int port = 0;
    try {
      port = again.port();
    } catch (const std::exception& e) {
      FAIL() << "the server did not start again: " << e.what();
    }
    EXPECT_EQ(view_of("http://127.0.0.1:" + std::to_string(port), c.key), answered);
    again.signal(SIGKILL);
    again.wait();
  }
}

// What the server says when it does not start, and its exit status.
std::pair<std::optional<int>, std::string> failed_start(const std::vector<std::string>& args) {
  proc::Io io;
  io.merge_errors = true;
  proc::Process server(args, io);
  std::string said;
  while (auto l = server.line()) said += *l + "\n";
  return {server.wait(), said};
}

// Text appended to a segment is no write cut short, whatever its first bytes say as a length:
// recovery stops there, names the file and the offset, and changes nothing.
TEST_F(Journal, TextAppendedToTheJournalIsDamage) {
  {
    Running run(data, 0);
    make_changes(run.hub);
  }
  const fs::path seg = journal_files().back();
  const std::string bytes = slurp(seg);
  const struct {
    const char* what;
    std::string appended;
  } cases[] = {
      {"printable text", "garbage that is no record at all"},
      // Too short for a header, but their length already says more than any record holds.
      {"four bytes", "garb"},
      {"seven bytes", "garbage"},
      {"a bare JSON line", R"({"seq":6,"at":1,"actor":{"member":"ann"},"op":{"op":"rename_file","id":"f1","name":"X"}})" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(seg, std::ios::binary | std::ios::trunc) << bytes + c.appended;
    const auto before = files_in(dir);
    EXPECT_FALSE(server::recover(data).ok());
    auto [status, said] = failed_start({"--data", data.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find(seg.string() + ": the record at offset " + std::to_string(bytes.size())), std::string::npos)
        << said;
    EXPECT_EQ(files_in(dir), before);
  }
}

// A data file that reads but is not the one a server saved (one byte changed) is refused the
// same way; started once with --take-edited-data, the server takes it as it is, and later
// starts need nothing more.
TEST_F(Journal, ADataFileNoServerSavedIsRefusedUnlessTakenOnPurpose) {
  {
    Running run(data, 0);
    changed_and_saved(run);
  }
  std::string text = slurp(data);
  const size_t at = text.find("Studio");
  ASSERT_NE(at, std::string::npos);
  text[at + 4] = 'j';  // "Studjo"
  std::ofstream(data, std::ios::binary | std::ios::trunc) << text;
  const auto before = files_in(dir);
  EXPECT_FALSE(server::recover(data).ok());
  auto [status, said] = failed_start({"--data", data.string(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find(data.string()), std::string::npos) << said;
  EXPECT_NE(said.find("--take-edited-data"), std::string::npos) << said;
  EXPECT_EQ(files_in(dir), before);

  {
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0", "--take-edited-data"});
    ASSERT_GT(server.port(), 0);
    server.signal(SIGKILL);
    server.wait();
  }
  EXPECT_EQ(recovered().teams.at(0).name, "Studjo");
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  EXPECT_GT(server.port(), 0);
}

// A batch the server journaled, killed before its answer went out (or after: the server cannot
// tell), and sent again to the started server: it is answered as the first time and applied
// once. A snapshot (a stop with SIGTERM) keeps the memory too.
TEST_F(Journal, ABatchSentAgainAfterAKillIsAppliedOnce) {
  const std::string body =
      R"({"batch":"after-kill","ops":[)" +
      json::print(ops::write_op_value(ops::CreateLink{"f1", {"tok-k", "Once", true, 1, false}})) + "," +
      json::print(ops::write_op_value(ops::CreateFile{"fk", "p1", "Made once", {webfix::board("K1", "", 40, 30, "K")}, {}, {}})) +
      "]}";
  // The same id with other operations: refused, also once the memory came back from the journal.
  const std::string other = R"({"batch":"after-kill","ops":[)" +
                            json::print(ops::write_op_value(ops::RenameFile{"f1", "Not this"})) + "]}";
  auto send = [&](proc::Process& server) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/sync";
    net::HttpRequest req;
    req.method = "POST";
    req.url = base;
    req.bearer = "key-ann";
    req.body = body;
    auto res = net::http_send(req);
    if (!res || res->status != 200) return std::string("no answer");
    auto v = json::parse(res->body);
    req.body = other;
    auto refused = net::http_send(req);
    if (!refused || refused->status != 409) return std::string("the other body was not refused");
    return v ? json::print((*v)["errors"]) : "no JSON";
  };
  {
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(send(server), "[]");
    server.signal(SIGKILL);
    server.wait();
  }
  for (int stop : {SIGKILL, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(stop);
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(send(server), "[]");
    server.signal(stop);
    server.wait();
    const model::Workspace back = recovered();
    EXPECT_EQ(std::count_if(back.files.begin(), back.files.end(), [](const model::File& f) { return f.id == "fk"; }), 1);
    const std::vector<model::ShareLink>& links = back.file("f1")->links;
    EXPECT_EQ(std::count_if(links.begin(), links.end(), [](const model::ShareLink& l) { return l.token == "tok-k"; }), 1);
    EXPECT_NE(back.file("f1")->name, "Not this");
  }
}

// A record's length, checksum and payload, as the journal frames them.
std::string framed(std::string_view payload) {
  const uint32_t len = static_cast<uint32_t>(payload.size());
  const uint32_t crc = static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xFF);
    out[static_cast<size_t>(4 + i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  return out + std::string(payload);
}

// A batch record as earlier versions wrote it (no digest of its operations, no count) still
// reads: the batch sent again is answered as it was the first time, whatever it carries.
TEST_F(Journal, BatchRecordsOfEarlierVersionsStillRead) {
  { Running run(data, 0); }
  std::ofstream(journal_files().back(), std::ios::binary | std::ios::app)
      << framed(R"({"at":5,"batch":{"errors":["first","second"],"id":"old-1","user":"ann"},"seq":1})");
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  net::HttpRequest req;
  req.method = "POST";
  req.url = base + "/api/sync";
  req.bearer = "key-ann";
  req.body = R"({"batch":"old-1","ops":[)" + json::print(ops::write_op_value(ops::RenameFile{"f1", "Again"})) + "]}";
  auto res = net::http_send(req);
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(res->status, 200) << res->body;
  auto v = json::parse(res->body);
  ASSERT_TRUE(v);
  EXPECT_EQ(json::print((*v)["errors"]), R"(["first","second"])");
  EXPECT_EQ(view_of(base, "key-ann").find("Again"), std::string::npos);
}

// The bytes a process has written so far: files, pipes and sockets ("wchar" of /proc/PID/io).
uint64_t written_by(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("wchar:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// The journal segments beside the data file now (none that goes while they are listed is missed
// for long: a segment lives until the next snapshot).
std::set<std::string> segment_names(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("ws.json.journal.", 0) == 0) out.insert(it->path().filename().string());
  return out;
}

// Refusals that quote hostile values are remembered with their batches, journaled, and carried
// into each new segment; none of that may make the server snapshot again and again. Ten bodies
// of seven operations, each with a 1 MiB text where a list belongs, against a journal limit of
// 4 MiB: at most one snapshot and a few MiB written, while they come and for the server's next
// few rounds; after a stop and a start the same.
TEST_F(Journal, HostileRefusalsDoNotMakeTheServerSnapshotWithoutEnd) {
  const std::string huge(1 << 20, 'x');
  const std::vector<std::string> args = {"--data", data.string(), "--listen", "127.0.0.1:0", "--journal-limit",
                                         std::to_string(4 << 20)};
  struct Watched {
    size_t segments = 0;   // made while watched
    uint64_t written = 0;  // bytes the server wrote meanwhile
  };
  // Watches the segments the server makes while `work` runs and for the server's next few
  // rounds of checks (it checks the journal's size once a second), or until a second one shows.
  auto watch = [&](proc::Process& server, const std::function<void()>& work) {
    const std::set<std::string> before = segment_names(dir);
    const uint64_t written = written_by(server.pid());
    std::mutex m;
    std::set<std::string> made;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      while (!done) {
        for (const std::string& name : segment_names(dir)) {
          std::lock_guard lock(m);
          if (!before.count(name)) made.insert(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    work();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(m);
        if (made.size() > 1) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    watcher.join();
    return Watched{made.size(), written_by(server.pid()) - written};
  };
  {
    proc::Process server(args);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/sync";
    const Watched w = watch(server, [&] {
      for (int i = 0; i < 10; ++i) {
        std::string body = R"({"batch":"hostile-)" + std::to_string(i) + R"(","ops":[)";
        for (int k = 0; k < 7; ++k)
          body += std::string(k ? "," : "") + R"({"op":"upsert_nodes","file_id":"f1","nodes":")" + huge + "\"}";
        body += "]}";
        net::HttpRequest req;
        req.method = "POST";
        req.url = url;
        req.bearer = "key-ann";
        req.body = std::move(body);
        auto res = net::http_send(req);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->status, 200);
      }
    });
    EXPECT_LE(w.segments, 1u);
    EXPECT_LT(w.written, uint64_t{16} << 20);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  proc::Process again(args);
  ASSERT_GT(again.port(), 0);
  const Watched w = watch(again, [] {});
  EXPECT_LE(w.segments, 1u);
  EXPECT_LT(w.written, uint64_t{16} << 20);
  uintmax_t kept = 0;
  for (const auto& [path, bytes] : files_in(dir)) kept += bytes.size();
  EXPECT_LT(kept, uintmax_t{16} << 20);
}

// What a start says the journal gave it: the changes, and the sync batches it remembered apart;
// after a clean stop, when the journal holds only the batches a snapshot carried over, nothing.
TEST_F(Journal, AStartSaysWhatTheJournalGaveIt) {
  auto run = [&](const std::string& body, int stop) {
    proc::Io io;
    io.merge_errors = true;
    proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"}, io);
    const int port = server.port();
    if (!body.empty()) {
      net::HttpRequest req;
      req.method = "POST";
      req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/sync";
      req.bearer = "key-ann";
      req.body = body;
      auto res = net::http_send(req);
      EXPECT_TRUE(res.ok() && res->status == 200 && res->body.find(R"("errors":[])") != std::string::npos);
    }
    server.signal(stop);
    std::string said;
    while (auto l = server.line()) said += *l + "\n";
    server.wait();
    return said;
  };
  auto two_boards = [](const std::string& batch, const std::string& a, const std::string& b) {
    return R"({"batch":")" + batch + R"(","ops":[)" +
           json::print(ops::write_op_value(ops::UpsertNodes{"f1", {webfix::board(a, "P1", 40, 30, a)}})) + "," +
           json::print(ops::write_op_value(ops::UpsertNodes{"f1", {webfix::board(b, "P1", 40, 30, b)}})) + "]}";
  };
  run(two_boards("said-1", "S1", "S2"), SIGTERM);
  const std::string clean = run("", SIGTERM);
  EXPECT_EQ(clean.find("journal"), std::string::npos) << clean;
  run(two_boards("said-2", "S3", "S4"), SIGKILL);
  const std::string killed = run("", SIGTERM);
  EXPECT_NE(killed.find("2 change(s) from the journal applied"), std::string::npos) << killed;
  EXPECT_NE(killed.find("2 sync batch(es)"), std::string::npos) << killed;
}

}  // namespace
