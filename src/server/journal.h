#pragma once
// The team server's journal: every kept change is appended to a journal file beside the data
// file and flushed to disk before its request is answered, so that no answered change is lost
// to a crash or a power cut. Concurrent requests share one flush (group commit).
//
// Files, for a data file FILE:
//   FILE.journal.N  segments of records, N the sequence number of the first record; a new
//                   segment starts at every snapshot and at every start of the server.
//   FILE.snapshots  which records each of the last two data files holds: lines "SHA256 N",
//                   the digest of the data file's bytes and the last sequence number in it.
// A record is its payload's length and CRC-32 (four bytes each, little-endian) and the payload,
// compact JSON {"seq", "at", "actor", "op", "ids"} for an operation, {"seq", "at", "auth"} for
// the account store's records that changed (auth/changes.h; journals of earlier versions hold
// {"seq", "at", "accounts"}, the whole store), or {"seq", "at", "batch": {"user", "id", "errors",
// "refused", "digest"}} for a sync batch done, after its operations: the first few refusal
// texts, the count of all, and the digest of its operations (records of earlier versions have
// neither of the last two). Every segment a snapshot starts repeats the batches remembered then,
// so that the memory outlives the segments it was in. Only a last record cut short (a crash in
// the middle of writing) is a torn tail, and is dropped; any other damage stops recovery with the
// file and the offset.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "json/value.h"
#include "model/records.h"
#include "util/result.h"

namespace server {

// What recovery found and did.
struct Recovered {
  std::optional<model::Workspace> workspace;  // none: no data file and no journal
  uint64_t last_seq = 0;                      // the last sequence number held
  size_t replayed = 0;                        // records applied on top of the data file
  size_t dropped_bytes = 0;                   // a torn tail left out
  // The data file is one a server saved (its digest is listed with the records it holds), so
  // it holds the workspace as a hub held it, repaired already.
  bool saved_by_server = false;
  // The sync batches the records remember, and how many of the records replayed were theirs
  // (the rest are changes).
  hub::SyncBatches batches;
  size_t batches_read = 0;
};

// Reads the data file and replays on it the journal records it does not hold yet. A data file
// that does not read, or a journal record that is damaged anywhere but cut short at the end of
// its segment, is an error naming the file and the record's offset; every file is left
// untouched.
// Records after `upto` are left out, as are records in a segment at or after the number the
// next segment starts with (a segment is started only once every record before it is on disk,
// so those were never answered).
// A data file whose digest is not listed among those a server saved here (when it saved any) has
// changed since it was written and is an error too, unless `take_edited`: then it is taken as the
// newest file saved, edited by hand, and the records after that one are replayed on it.
util::Result<Recovered> recover(const std::filesystem::path& data, uint64_t upto = UINT64_MAX,
                                bool take_edited = false);

class FileJournal : public hub::Journal {
 public:
  // Starts a new segment after `last_seq`. Without `durable`, records are written but not
  // flushed (for measuring what flushing costs; never for real data).
  static util::Result<std::unique_ptr<FileJournal>> open(const std::filesystem::path& data, uint64_t last_seq,
                                                         bool durable = true);
  ~FileJournal() override;

  bool admit() override;
  void record_op(const model::Actor& actor, std::string_view op_text, int64_t at_ms,
                 const std::vector<std::string>& ids) override;
  // Records the account store's records that changed since the store the journal last saw;
  // nothing when none did. Called under the hub's mutex, like `keep_accounts`.
  void record_accounts(const auth::Auth& accounts) override;
  // The account store as the data file and the records so far leave it: at the start, and
  // where a snapshot is cut.
  void keep_accounts(const auth::Auth& accounts);
  bool wait() override;
  void read_done() override;
  void settle(hub::Hub& hub) override;
  void record_batch(const std::string& user_id, const hub::SyncBatch& batch) override;
  hub::JournalMark recorded() override;
  hub::JournalMark saved() override;

  // While a write has failed: tries writing again (a small file beside the journal, flushed
  // and removed) and, when that works, starts a new segment and admits changes again. True
  // when the journal is writable afterwards. Called now and then by the server, with no lock.
  bool retry();
  // Whether the journal is refusing changes.
  bool failing();
  // The last sequence number recorded.
  uint64_t last_seq();
  // Bytes recorded since the current segment started, less the sync batches it carried over
  // from the last one.
  uint64_t segment_bytes();

  // How well flushes are shared: the flushes so far, the records they carried and the
  // requests that were waiting for the disk as each began.
  struct FlushCounts {
    uint64_t flushes = 0;
    uint64_t records = 0;
    uint64_t waiting = 0;
  };
  FlushCounts flush_counts();

  // Writes a snapshot: `text` (the data file's new content, holding every record up to
  // `upto`) becomes the data file, and the segments it makes unneeded go. `upto` and the new
  // segment come from `cut`, called with the hub's mutex held together with the copy.
  struct Cut {
    uint64_t upto = 0;
  };
  // Flushes and closes the current segment and starts the next one, which begins with the
  // sync batches remembered now; call it under the hub's mutex, right where the workspace is
  // copied for the snapshot.
  util::Result<Cut> cut(const hub::SyncBatches& batches = {});
  util::Status snapshot(const Cut& cut, const std::string& text);

 private:
  FileJournal(std::filesystem::path data, bool durable);
  void append(json::Value record);
  void append_locked(json::Value record);
  // Whether a record may be queued now; while writing fails, the calling thread's change is
  // refused instead.
  bool taking_locked();
  // Queues a record's printed payload, numbered `appended_`, for the next flush.
  void queue_locked(const std::string& payload);
  void fail_locked();
  util::Status start_segment(uint64_t first);
  bool flush_locked(std::unique_lock<std::mutex>& lock);

  std::filesystem::path data_;
  bool durable_;
  std::mutex m_;
  std::condition_variable cv_;
  int fd_ = -1;
  std::string pending_;    // framed records not yet written
  uint64_t appended_ = 0;  // last sequence number recorded
  uint64_t durable_seq_ = 0;
  uint64_t bytes_ = 0;
  uint64_t carried_ = 0;   // the bytes of the batch records a cut carried over
  bool flushing_ = false;
  auth::Auth accounts_;    // the store as the records so far leave it
  // A write failed: no record is taken until `retry` finds writing works again.
  bool failed_ = false;
  // The hub holds changes whose records were dropped: `settle` takes them out.
  bool stale_ = false;
  // Bumped whenever records not yet on disk are dropped, so that their writers learn it.
  uint64_t epoch_ = 0;
  // For each epoch that ended, the last record of it on disk.
  std::vector<uint64_t> dropped_after_;
  uint64_t durable_bytes_ = 0;  // the length of the segment whose records are on disk
  uint64_t waiting_ = 0;        // requests in `wait`
  FlushCounts counts_;
};

}  // namespace server
