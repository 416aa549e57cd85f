#include "server/journal.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "auth/changes.h"
#include "auth/digest.h"
#include "auth/read.h"
#include "auth/write.h"
#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "ops/json.h"
#include "server/store.h"
#include "util/clock.h"
#include "util/ids.h"

namespace server {

namespace {

namespace fs = std::filesystem;

constexpr size_t kHeader = 8;
// A record larger than this is taken for a torn or damaged length.
constexpr uint32_t kMaxRecord = 256u << 20;

// The journal the calling thread last recorded into, up to which sequence number, in which
// epoch, and whether a change of the thread's was refused outright.
thread_local const FileJournal* t_journal = nullptr;
thread_local uint64_t t_seq = 0;
thread_local uint64_t t_epoch = 0;
thread_local bool t_refused = false;
// An answer that recorded nothing and shows nothing of the hub (`read_done`) waits for no record.
thread_local bool t_read_done = false;
thread_local uint64_t t_read_seq = 0;
thread_local uint64_t t_read_epoch = 0;

uint32_t crc_of(std::string_view bytes) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string frame(std::string_view payload) {
  const uint32_t len = static_cast<uint32_t>(payload.size());
  const uint32_t crc = crc_of(payload);
  std::string out(kHeader, '\0');
  for (int i = 0; i < 4; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xFF);
    out[static_cast<size_t>(4 + i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  out.append(payload);
  return out;
}

uint32_t le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// What the bytes from a record's start to the end of its segment are, when they are not a
// whole record.
enum class Tail { none, torn, damaged };

Tail tail_of(std::string_view rest) {
  // A header cut short, or the zeros of a file the system had made longer when the crash came
  // and whose bytes never arrived.
  if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0'; })) return Tail::torn;
  // No record is that long, so no write of one was cut short: text appended to the file (its
  // first bytes read as a length of hundreds of megabytes) is damage, as soon as the four bytes
  // of the length are there.
  if (rest.size() >= 4 && le32(rest.data()) > kMaxRecord) return Tail::damaged;
  if (rest.size() < kHeader) return Tail::torn;
  const uint32_t len = le32(rest.data());
  if (rest.size() - kHeader >= len) return Tail::none;
  // The length runs past the end. That is a write cut short only if what follows the header
  // could be the start of its payload: payloads are printed JSON, which holds no byte below
  // 0x20, while every header does (lengths stay far below 16 MiB). Nor may those bytes be a
  // whole payload by their checksum: then the record is whole and its length is what broke.
  const std::string_view after = rest.substr(kHeader);
  if (std::any_of(after.begin(), after.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return Tail::damaged;
  if (le32(rest.data() + 4) == crc_of(after)) return Tail::damaged;
  return Tail::torn;
}

json::Value actor_value(const model::Actor& actor) {
  json::Value v(json::Object{});
  if (const auto* m = actor.as_member()) {
    v["member"] = m->user_id;
  } else if (const auto* a = actor.as_agent()) {
    v["agent"] = a->agent;
    v["user"] = a->user_id;
  } else if (const auto* c = actor.as_client()) {
    v["client"] = c->name;
    v["file"] = c->file_id;
    v["can_comment"] = c->can_comment;
  }
  return v;
}

std::optional<std::string> str_of(json::Value& v, const char* key) {
  json::Value& f = v[key];
  if (!f.is_string()) return std::nullopt;
  return std::string(*f.as_string());
}

util::Result<model::Actor> read_actor(json::Value& v) {
  if (!v.is_object()) return util::err("actor is not an object");
  if (auto m = str_of(v, "member")) return model::Actor::member(*m);
  if (auto a = str_of(v, "agent")) {
    auto u = str_of(v, "user");
    if (!u) return util::err("agent without user");
    return model::Actor::agent(*u, *a);
  }
  if (auto c = str_of(v, "client")) {
    auto f = str_of(v, "file");
    json::Value& can = v["can_comment"];
    if (!f || !can.is_bool()) return util::err("client without file");
    return model::Actor::client(*f, *c, *can.as_bool());
  }
  return util::err("unknown actor");
}

// One record read back.
struct Record {
  uint64_t seq = 0;
  int64_t at = 0;
  json::Value body;
};

util::Result<Record> read_record(std::string_view payload) {
  auto v = json::parse(payload);
  if (!v) return std::move(v).take_error();
  Record r;
  r.body = std::move(v).value();
  if (!r.body.is_object()) return util::err("record is not an object");
  // Found, not made: a member made for a missing key would move the other one.
  const json::Value* seq = r.body.find("seq");
  const json::Value* at = r.body.find("at");
  if (!seq || !at || !seq->as_u64() || !(at->as_u64() || at->as_i64())) return util::err("record without seq or at");
  r.seq = *seq->as_u64();
  r.at = at->as_u64() ? static_cast<int64_t>(*at->as_u64()) : *at->as_i64();
  return r;
}

json::Value batch_value(const std::string& user_id, const hub::SyncBatch& batch) {
  json::Value v(json::Object{});
  v["user"] = user_id;
  v["id"] = batch.id;
  json::Array errors;
  for (const std::string& e : batch.errors) errors.emplace_back(e);
  v["errors"] = json::Value(std::move(errors));
  v["refused"] = static_cast<uint64_t>(batch.refused);
  if (!batch.digest.empty()) v["digest"] = batch.digest;
  return v;
}

util::Status read_batch(json::Value& v, hub::SyncBatches& batches) {
  auto user = str_of(v, "user");
  auto id = str_of(v, "id");
  json::Value& errors = v["errors"];
  if (!user || !id || !errors.is_array()) return util::err("a batch without user, id or errors");
  hub::SyncBatch batch{*id, {}, true, 0, {}};
  // Records of earlier versions kept every text in full and neither the count nor the digest:
  // they are kept as a batch now is.
  for (json::Value& e : *errors.as_array()) {
    if (!e.is_string()) return util::err("a batch error that is not a text");
    batch.refuse(*e.as_string());
  }
  if (const json::Value* refused = v.find("refused")) {
    if (!refused->as_u64()) return util::err("a batch count that is not a number");
    batch.refused = std::max<size_t>(batch.refused, static_cast<size_t>(*refused->as_u64()));
  }
  if (const json::Value* digest = v.find("digest")) {
    if (!digest->is_string()) return util::err("a batch digest that is not a text");
    batch.digest = *digest->as_string();
  }
  hub::remember(batches, *user, std::move(batch));
  return {};
}

// Applies one record to the workspace as it was applied the first time.
util::Status replay(model::Workspace& ws, hub::SyncBatches& batches, Record& r) {
  if (r.body["batch"].is_object()) return read_batch(r.body["batch"], batches);
  util::ThreadClock at(r.at);
  if (r.body["auth"].is_object()) return auth::apply_changes(ws.auth, std::move(r.body["auth"]));
  // Journals of earlier versions held the whole store after each change.
  if (r.body["accounts"].is_object()) {
    auto accounts = auth::read_auth_value(r.body["accounts"]);
    if (!accounts) return std::move(accounts).take_error();
    ws.auth = std::move(accounts).value();
    return {};
  }
  auto actor = read_actor(r.body["actor"]);
  if (!actor) return std::move(actor).take_error();
  auto op = ops::read_op_value(r.body["op"]);
  if (!op) return std::move(op).take_error();
  std::vector<std::string> ids;
  if (json::Value& list = r.body["ids"]; list.is_array()) {
    for (json::Value& id : *list.as_array())
      if (id.is_string()) ids.emplace_back(*id.as_string());
  }
  util::IdReplay same_ids(std::move(ids));
  if (util::Status s = ws.apply_tracked(*actor, std::move(op).value()); !s)
    std::fprintf(stderr, "tarvo-server: journal record %llu no longer applies (%s); skipped\n",
                 static_cast<unsigned long long>(r.seq), s.error().c_str());
  return {};
}

fs::path snapshots_path(const fs::path& data) { return data.string() + ".snapshots"; }

// The journal segments of the data file, by their first sequence number.
std::vector<std::pair<uint64_t, fs::path>> segments(const fs::path& data) {
  std::vector<std::pair<uint64_t, fs::path>> out;
  const fs::path folder = data.parent_path().empty() ? fs::path(".") : data.parent_path();
  const std::string prefix = data.filename().string() + ".journal.";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 19)
      continue;
    out.emplace_back(std::stoull(digits), e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

util::Result<std::string> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return sys_error("cannot open " + path.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return sys_error("cannot read " + path.string());
  return text;
}

// The last sequence number held by the newest data file a server saved here; none when no
// server saved one (no list of digests).
std::optional<uint64_t> newest_snapshot_seq(const fs::path& data) {
  std::error_code ec;
  if (!fs::exists(snapshots_path(data), ec)) return std::nullopt;
  auto text = slurp(snapshots_path(data));
  if (!text) return 0;
  std::istringstream lines(*text);
  std::string sha;
  uint64_t seq = 0;
  if (lines >> sha >> seq) return seq;
  return 0;
}

// The last sequence number held by the data file whose bytes have this digest.
std::optional<uint64_t> snapshot_seq(const fs::path& data, const std::string& digest) {
  auto text = slurp(snapshots_path(data));
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string sha;
  uint64_t seq = 0;
  while (lines >> sha >> seq)
    if (sha == digest) return seq;
  return std::nullopt;
}

}  // namespace

util::Result<Recovered> recover(const fs::path& data, uint64_t upto, bool take_edited) {
  Recovered out;
  // The file is read once, from its mapped pages: its records are read straight from the bytes
  // while another thread takes their digest.
  auto bytes = map_data(data);
  if (!bytes) return util::err(data.string() + " does not read as a workspace (" + bytes.error() + ")");
  // Which records the data file holds already: none when no snapshot ever listed it (a data
  // file from before the journal, or the first one).
  uint64_t held = 0;
  if (*bytes) {
    const std::string_view text = (*bytes)->bytes();
    std::future<std::string> digest = std::async(std::launch::async, [text] { return auth::sha256_hex(text); });
    auto loaded = model::read_workspace_text(text);
    const std::string sha = digest.get();
    if (!loaded) return util::err(data.string() + " does not read as a workspace (" + loaded.error() + ")");
    out.workspace = std::move(loaded).value();
    if (std::optional<uint64_t> seq = snapshot_seq(data, sha)) {
      held = *seq;
      out.saved_by_server = true;
    } else if (std::optional<uint64_t> newest = newest_snapshot_seq(data)) {
      // A server saved a data file here, and this is not it: its bytes changed since, by hand
      // or by damage, and starting silently would serve the changed contents as saved ones.
      if (!take_edited)
        return util::err(data.string() + " is not the file the server saved last: its contents changed since it was "
                         "written (edited, or damaged); to start from the file as it is now, start once with "
                         "--take-edited-data");
      // Taken as the newest saved file, edited: the changes recorded after that one still apply.
      held = *newest;
    }
  }
  out.last_seq = held;

  const auto segs = segments(data);
  for (size_t k = 0; k < segs.size(); ++k) {
    const fs::path& path = segs[k].second;
    auto text = slurp(path);
    if (!text) return std::move(text).take_error();
    const std::string_view all(*text);
    size_t at = 0;
    while (at < all.size()) {
      const std::string_view rest = all.substr(at);
      auto damaged = [&](const std::string& what) {
        return util::err(path.string() + ": the record at offset " + std::to_string(at) + " is damaged (" + what + ")");
      };
      if (const Tail tail = tail_of(rest); tail != Tail::none) {
        if (tail == Tail::damaged) return damaged("its length does not match the record");
        // A crash in the middle of a write: the record was never acknowledged.
        out.dropped_bytes += rest.size();
        break;
      }
      const uint32_t len = le32(rest.data());
      const std::string_view payload = rest.substr(kHeader, len);
      if (le32(rest.data() + 4) != crc_of(payload)) return damaged("its checksum does not match");
      auto record = read_record(payload);
      if (!record) return damaged("it does not read: " + record.error());
      at += kHeader + len;
      const uint64_t next_first = k + 1 < segs.size() ? segs[k + 1].first : UINT64_MAX;
      if (record->seq <= out.last_seq || record->seq > upto || record->seq >= next_first) continue;
      if (!out.workspace) out.workspace = model::Workspace{};
      const json::Value* batch = std::as_const(record->body).find("batch");
      if (batch && batch->is_object()) ++out.batches_read;
      if (util::Status s = replay(*out.workspace, out.batches, *record); !s)
        return util::err(path.string() + ": record " + std::to_string(record->seq) + " at offset " +
                         std::to_string(at - kHeader - len) + " does not read (" + s.error() + ")");
      out.last_seq = record->seq;
      ++out.replayed;
    }
  }
  return out;
}

FileJournal::FileJournal(fs::path data, bool durable) : data_(std::move(data)), durable_(durable) {}

FileJournal::~FileJournal() {
  if (fd_ >= 0) ::close(fd_);
}

util::Result<std::unique_ptr<FileJournal>> FileJournal::open(const fs::path& data, uint64_t last_seq, bool durable) {
  std::unique_ptr<FileJournal> j(new FileJournal(data, durable));
  j->appended_ = j->durable_seq_ = last_seq;
  if (util::Status s = j->start_segment(last_seq + 1); !s) return std::move(s).take_error();
  return j;
}

util::Status FileJournal::start_segment(uint64_t first) {
  const fs::path path = data_.string() + ".journal." + std::to_string(first);
  if (util::Status made = make_folder(data_.parent_path()); !made) return made;
  // A segment of this name can hold only a torn tail of an earlier run (a record it held would
  // have been replayed and counted), or records that were never on disk, which would otherwise
  // stand before the new records.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return sys_error("cannot open " + path.string());
  sync_folder(data_.parent_path());
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  bytes_ = 0;
  carried_ = 0;
  durable_bytes_ = 0;
  return {};
}

bool FileJournal::admit() {
  std::lock_guard lock(m_);
  if (!failed_) return true;
  t_journal = this;
  t_refused = true;
  return false;
}

void FileJournal::append(json::Value record) {
  // Numbered and queued in one step, so the file holds the records in the order of their
  // numbers.
  std::lock_guard lock(m_);
  append_locked(std::move(record));
}

bool FileJournal::taking_locked() {
  t_journal = this;
  if (!failed_) return true;
  // A change made while nothing can be written: refused, and taken out of the hub again by
  // `settle` (the account store's were made in place).
  t_refused = true;
  stale_ = true;
  return false;
}

void FileJournal::append_locked(json::Value record) {
  if (!taking_locked()) return;
  record["seq"] = ++appended_;
  queue_locked(json::print(record));
}

void FileJournal::queue_locked(const std::string& payload) {
  pending_ += frame(payload);
  bytes_ += payload.size() + kHeader;
  t_seq = appended_;
  t_epoch = epoch_;
}

void FileJournal::record_op(const model::Actor& actor, std::string_view op_text, int64_t at_ms,
                            const std::vector<std::string>& ids) {
  // Printed as `append` would print the record, without building its tree: the hub waits for
  // this under its lock in every change. The keys go in sorted order, "seq" last.
  std::string text = "{\"actor\":";
  json::print_to(text, actor_value(actor));
  text += ",\"at\":";
  text += std::to_string(at_ms);
  text += ",\"ids\":[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text.push_back(',');
    json::append_quoted(text, ids[i]);
  }
  text += "],\"op\":";
  text += op_text;
  text += ",\"seq\":";
  std::lock_guard lock(m_);
  if (!taking_locked()) return;
  text += std::to_string(++appended_);
  text.push_back('}');
  queue_locked(text);
}

void FileJournal::record_accounts(const auth::Auth& accounts) {
  json::Value changes = auth::follow_changes(accounts_, accounts);
  if (changes.is_null()) return;
  json::Value v(json::Object{});
  v["at"] = util::now_ms();
  v["auth"] = std::move(changes);
  append(std::move(v));
}

namespace {

json::Value batch_record(const std::string& user_id, const hub::SyncBatch& batch) {
  json::Value v(json::Object{});
  v["at"] = util::now_ms();
  v["batch"] = batch_value(user_id, batch);
  return v;
}

}  // namespace

void FileJournal::record_batch(const std::string& user_id, const hub::SyncBatch& batch) {
  append(batch_record(user_id, batch));
}

void FileJournal::keep_accounts(const auth::Auth& accounts) { accounts_ = accounts; }

void FileJournal::fail_locked() {
  // Every record not on disk is dropped, and the segment cut back to the ones that are, so
  // that no refused change is found there later.
  failed_ = true;
  if (appended_ > durable_seq_) stale_ = true;
  pending_.clear();
  appended_ = durable_seq_;
  bytes_ = durable_bytes_;
  dropped_after_.push_back(durable_seq_);
  ++epoch_;
  if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(durable_bytes_)) != 0)
    std::fprintf(stderr, "tarvo-server: cutting the journal back failed: %s\n", std::strerror(errno));
}

bool FileJournal::flush_locked(std::unique_lock<std::mutex>& lock) {
  // One writer at a time; everything recorded until now goes in one write and one flush.
  flushing_ = true;
  std::string batch;
  batch.swap(pending_);
  const uint64_t upto = appended_;
  const int fd = fd_;
  ++counts_.flushes;
  counts_.records += upto - durable_seq_;
  counts_.waiting += waiting_;
  lock.unlock();
  util::Status written = write_all(fd, batch);
  if (written && durable_ && ::fdatasync(fd) != 0) written = sys_error("fdatasync");
#ifdef TARVO_BENCH
  // A slow disk, simulated for the load test: TARVO_BENCH_FLUSH_DELAY_US more per flush.
  static const long delay_us = [] {
    const char* v = std::getenv("TARVO_BENCH_FLUSH_DELAY_US");
    return v ? std::atol(v) : 0L;
  }();
  if (delay_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
#endif
  lock.lock();
  flushing_ = false;
  if (written) {
    durable_seq_ = std::max(durable_seq_, upto);
    durable_bytes_ += batch.size();
  } else {
    std::fprintf(stderr, "tarvo-server: writing the journal failed (%s); changes are refused until it works again\n",
                 written.error().c_str());
    fail_locked();
  }
  cv_.notify_all();
  return written.ok();
}

bool FileJournal::wait() {
  // Made only once the wait really blocks (before the lock, so that it goes after the lock
  // does): most answers, reads above all, find what they wait for on disk already.
  std::optional<hub::StepAside> aside;
  uint64_t mine = 0;
  uint64_t epoch = 0;
  std::unique_lock lock(m_, std::defer_lock);
  if (t_journal != this) {
    // An answer that recorded nothing may still have read changes not yet on disk: it goes
    // out once they are, or not at all.
    lock.lock();
    mine = t_read_done ? t_read_seq : appended_;
    epoch = t_read_done ? t_read_epoch : epoch_;
    t_read_done = false;
  } else {
    mine = t_seq;
    epoch = t_epoch;
    const bool refused = t_refused;
    t_journal = nullptr;
    t_seq = 0;
    t_refused = false;
    t_read_done = false;
    if (refused) return false;
    lock.lock();
  }
  ++waiting_;
  struct Done {
    uint64_t& n;
    ~Done() { --n; }
  } done{waiting_};
  while (true) {
    // Records of an earlier epoch were kept up to where that epoch's writing failed.
    if (epoch_ != epoch) return mine <= dropped_after_[epoch];
    if (durable_seq_ >= mine) return true;
    if (failed_) return false;
    if (!aside) {
      // The worker's place goes to the next request while this one waits for the disk, so that
      // every change made meanwhile joins the next flush. The pool's lock is not taken under
      // the journal's, which every change needs.
      lock.unlock();
      aside.emplace();
      lock.lock();
      continue;
    }
    if (flushing_) cv_.wait(lock);
    else flush_locked(lock);
  }
}

hub::JournalMark FileJournal::recorded() {
  std::lock_guard lock(m_);
  return {epoch_, appended_};
}

hub::JournalMark FileJournal::saved() {
  std::lock_guard lock(m_);
  return {epoch_, durable_seq_};
}

void FileJournal::read_done() {
  std::lock_guard lock(m_);
  t_read_done = true;
  t_read_seq = 0;
  t_read_epoch = epoch_;
}

void FileJournal::settle(hub::Hub& hub) {
  uint64_t upto = 0;
  {
    std::lock_guard lock(m_);
    if (!stale_) return;
    upto = durable_seq_;
  }
  // Nothing is written while the journal fails, so the files hold exactly what is on disk.
  auto recovered = recover(data_, upto);
  if (!recovered) {
    std::fprintf(stderr, "tarvo-server: reading back what is saved failed: %s\n", recovered.error().c_str());
    return;
  }
  hub.workspace = recovered->workspace ? std::move(*recovered->workspace) : model::Workspace{};
  // Batches whose records were dropped are forgotten with their changes: sent again, they apply.
  hub.batches = std::move(recovered->batches);
  hub.serial = hub::fresh_serial();
  hub.workspace.normalize();
  hub.texts = hub::FileTexts();
  // The files went back to what is saved, their versions too: a kept copy could stand for
  // another state under the same version.
  hub.snapshots = hub::Snapshots();
  accounts_ = hub.workspace.auth;
  std::lock_guard lock(m_);
  stale_ = false;
}

bool FileJournal::retry() {
  {
    std::lock_guard lock(m_);
    if (!failed_) return true;
    if (stale_) return false;
  }
  // What a record would need: room for a few of them, and a flush that works.
  const fs::path probe = data_.string() + ".journal.probe";
  bool works = false;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    works = write_all(fd, std::string(64 << 10, '\0')).ok() && ::fdatasync(fd) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
  }
  if (!works) return false;
  std::lock_guard lock(m_);
  if (!failed_ || stale_) return !failed_;
  // A new segment, so that whatever the failed one holds past its last record on disk stays
  // behind (recovery leaves out records a later segment's number supersedes).
  if (util::Status s = start_segment(durable_seq_ + 1); !s) return false;
  failed_ = false;
  std::fprintf(stderr, "tarvo-server: writing the journal works again; changes are accepted\n");
  return true;
}

bool FileJournal::failing() {
  std::lock_guard lock(m_);
  return failed_;
}

uint64_t FileJournal::last_seq() {
  std::lock_guard lock(m_);
  return appended_;
}

FileJournal::FlushCounts FileJournal::flush_counts() {
  std::lock_guard lock(m_);
  return counts_;
}

uint64_t FileJournal::segment_bytes() {
  std::lock_guard lock(m_);
  return bytes_ > carried_ ? bytes_ - carried_ : 0;
}

util::Result<FileJournal::Cut> FileJournal::cut(const hub::SyncBatches& batches) {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return !flushing_; });
  if (stale_) return util::err("the workspace holds changes the journal could not keep");
  if (!pending_.empty() && !flush_locked(lock)) return util::err("writing the journal failed");
  Cut c{appended_};
  if (util::Status s = start_segment(appended_ + 1); !s) return std::move(s).take_error();
  // The segments before the cut go with the snapshot, the batch records in them too: the new
  // segment repeats them, on disk before the old ones can go.
  bool any = false;
  for (const auto& [user, list] : batches) {
    for (const hub::SyncBatch& b : list) {
      if (!b.done) continue;
      append_locked(batch_record(user, b));
      any = true;
    }
  }
  if (any && !flush_locked(lock)) return util::err("writing the journal failed");
  // What the last segment held already is no new record: counted toward the limit, a memory
  // larger than the limit would start a snapshot at once after every snapshot.
  carried_ = bytes_;
  return c;
}

util::Status FileJournal::snapshot(const Cut& cut, const std::string& text) {
  // The digest goes on record before the data file is replaced: whichever of the old and the
  // new file a crash leaves, recovery knows which records it holds.
  std::string lines = auth::sha256_hex(text) + " " + std::to_string(cut.upto) + "\n";
  if (auto old = slurp(snapshots_path(data_))) {
    std::istringstream in(*old);
    std::string first;
    if (std::getline(in, first) && !first.empty()) lines += first + "\n";
  } else if (auto bytes = map_data(data_); bytes && *bytes) {
    // The first snapshot: the data file it replaces (from before the journal) holds no record,
    // and stays one a server may start from until the new one is in place.
    lines += auth::sha256_hex((*bytes)->bytes()) + " 0\n";
  }
  if (util::Status s = write_file(snapshots_path(data_), lines, false); !s) return s;
  if (util::Status s = write_data(data_, text); !s) return s;
  // Every segment that starts at or before the cut holds records the data file now has.
  for (const auto& [first, path] : segments(data_)) {
    if (first > cut.upto) continue;
    std::error_code ec;
    fs::remove(path, ec);
  }
  sync_folder(data_.parent_path());
  return {};
}

}  // namespace server
