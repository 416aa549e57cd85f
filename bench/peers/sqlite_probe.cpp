// The peer of the team server's durable writes, for scripts/bench-server: CLIENTS threads, each
// with its own connection to one SQLite database in WAL mode with synchronous=FULL, each
// committing one small row change a transaction for SECONDS. SQLite is the peer only: the
// product keeps its changes in its own journal.
//
// Usage: sqlite_probe FOLDER CLIENTS SECONDS
// Prints the transactions committed per second.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite_probe: %s: %s\n", sql, error ? error : "?");
  sqlite3_free(error);
  return false;
}

sqlite3* open_db(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_probe: cannot open %s\n", path.c_str());
    return nullptr;
  }
  sqlite3_busy_timeout(db, 60000);
  if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=FULL")) return nullptr;
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sqlite_probe FOLDER CLIENTS SECONDS\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/peer.sqlite";
  const int clients = std::max(1, std::atoi(argv[2]));
  const auto length = std::chrono::seconds(std::max(1, std::atoi(argv[3])));
  sqlite3* setup = open_db(path);
  if (!setup || !exec(setup, "CREATE TABLE IF NOT EXISTS nodes (id INTEGER PRIMARY KEY, x REAL, body TEXT)") ||
      !exec(setup, "INSERT OR REPLACE INTO nodes VALUES (1, 0, 'a node of a design file')"))
    return 1;
  sqlite3_close(setup);

  std::atomic<uint64_t> committed = 0;
  std::atomic<bool> failed = false;
  const auto until = std::chrono::steady_clock::now() + length;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      sqlite3* db = open_db(path);
      if (!db) {
        failed = true;
        return;
      }
      sqlite3_stmt* move = nullptr;
      sqlite3_prepare_v2(db, "UPDATE nodes SET x = x + 1 WHERE id = 1", -1, &move, nullptr);
      while (std::chrono::steady_clock::now() < until) {
        // One change, one transaction: committed means on disk, as an answered change is.
        if (!exec(db, "BEGIN IMMEDIATE")) {
          failed = true;
          break;
        }
        const int step = sqlite3_step(move);
        sqlite3_reset(move);
        if (step != SQLITE_DONE || !exec(db, "COMMIT")) {
          failed = true;
          break;
        }
        ++committed;
      }
      sqlite3_finalize(move);
      sqlite3_close(db);
    });
  }
  for (std::thread& t : threads) t.join();
  if (failed) return 1;
  std::printf("%.1f\n", static_cast<double>(committed.load()) / static_cast<double>(length.count()));
  return 0;
}
