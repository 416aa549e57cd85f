#pragma once
// The shared state of one running process: the workspace and everything the window, the
// HTTP workers, the sync threads and the agents share. It lives behind one lock (see
// `Shared`); every member here is called with that lock held and none of them blocks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/throttle.h"
#include "hub/file_texts.h"
#include "hub/http.h"
#include "hub/snapshots.h"
#include "hub/sync_views.h"
#include "mail/mailer.h"
#include "model/records.h"
#include "ops/op.h"
#include "util/guarded.h"
#include "util/result.h"

namespace hub {

// The port the desktop program's hub listens on.
inline constexpr uint16_t kDesktopPort = 29980;
// The desktop hub's port for this process: kDesktopPort, or TARVO_HUB_PORT when set to a number
// from 0 to 65535. The window serves its hub there and the stdio relay looks for it there, so
// tests can run both without the port of a running app (0 picks a free port for the window).
uint16_t desktop_port();
// The most status notes the hub keeps.
inline constexpr size_t kMaxNotes = 200;

// The team server the desktop client is signed in to.
struct Remote {
  std::string server;  // base address
  std::string token;   // session token, sent as "Bearer {token}"

  bool operator==(const Remote&) const = default;
};

// One agent's MCP session, kept under the value of its Mcp-Session-Id header.
struct McpSession {
  std::string client;                 // the agent's client name; its actor's agent name
  std::string user;                   // the member the agent acts for
  std::optional<std::string> file;    // the file its tools last worked in
  std::string key;                    // 16 lowercase hex characters
  // The file and the nodes the agent has marked as being worked on.
  std::optional<std::pair<std::string, std::vector<std::string>>> working;
  int64_t used = 0;                   // Unix seconds of its last request
  // The hub's count of agent requests at its last one: which session was used last, without
  // the ties of whole seconds.
  uint64_t turn = 0;

  // "agent:{key}": the user id of the agent's presence records.
  std::string presence_key() const { return "agent:" + key; }

  bool operator==(const McpSession&) const = default;
};

// One sync batch a person sent: the id its client gave it and what it was answered with. A
// batch sent again (its answer was lost on the way) is answered the same and applied once; the
// same id with other operations is refused.
struct SyncBatch {
  std::string id;
  // The first refusals' texts (at most kBatchErrorsKept, each cut to kBatchErrorChars): the
  // memory of every person's batches is journaled and carried into each new segment, so it stays
  // small whatever the answer held.
  std::vector<std::string> errors;
  bool done = false;  // false while a request is applying it
  size_t refused = 0;  // the operations refused in all
  // SHA-256 of the "ops" text it came with, in lowercase hex; empty for batches that records of
  // earlier versions remember (their operations are unknown, so any are taken as the same).
  std::string digest;

  // Counts one refusal, keeping its text while there is room.
  void refuse(std::string_view text);

  bool operator==(const SyncBatch&) const = default;
};
// How many refusal texts a remembered batch keeps, and the most characters of each.
inline constexpr size_t kBatchErrorsKept = 10;
inline constexpr size_t kBatchErrorChars = 1000;
// The most characters of a batch id.
inline constexpr size_t kBatchIdChars = 64;
// How many of a person's recent batches are remembered.
inline constexpr size_t kBatchesKept = 64;
// Each person's recent batches by user id, oldest first.
using SyncBatches = std::map<std::string, std::vector<SyncBatch>, std::less<>>;
// Puts `batch` among the person's batches (in place of one with its id), the oldest going once
// more than kBatchesKept are held.
void remember(SyncBatches& batches, const std::string& user_id, SyncBatch batch);
// The person's batch with this id; none when it is not remembered.
const SyncBatch* find_batch(const SyncBatches& batches, std::string_view user_id, std::string_view id);

struct Hub;

// An operation cleaned as it will be applied, with the text its journal record holds when a
// journal keeps it (empty otherwise). Made before the hub's lock is taken where the caller can,
// so that the printing is not done under the lock.
struct PreparedOp {
  ops::Op op;
  std::string text;
};
// `op` made ready for `Hub::submit`; its text is printed only when `journaled`.
PreparedOp prepare(ops::Op op, bool journaled);

// The answer to a change that could not be made durable; reads go on meanwhile.
inline constexpr std::string_view kCannotSave = "The server cannot save changes right now";

// Where a team server makes its changes durable before it answers them. The hub records under
// its mutex; the server waits, outside the mutex, before the answer goes out. A change whose
// record cannot be made durable is answered 503 (`kCannotSave`), and no one is shown it.
class Journal {
 public:
  virtual ~Journal() = default;
  // Whether a change may be made now; false while the journal cannot be written, and the
  // calling thread's answer is then refused (`wait` gives false). Called under the hub's mutex.
  virtual bool admit() = 0;
  // An operation applied by `actor` at `at_ms`, with the ids it made in the order it made them:
  // done again at that time with those ids, it gives the same result.
  // `op_text` is the operation as `ops::print_op_to` prints it.
  virtual void record_op(const model::Actor& actor, std::string_view op_text, int64_t at_ms,
                         const std::vector<std::string>& ids) = 0;
  // The account store after a change to it (sign-ins, passwords, invitations, …).
  virtual void record_accounts(const auth::Auth& accounts) = 0;
  // Waits until everything the calling thread recorded, and every change its answer may have
  // read, is on disk; false when that could not be written (the answer must not go out). A
  // wait that blocks gives up the request worker's place meanwhile (`StepAside`).
  virtual bool wait() = 0;
  // The calling thread's answer shows nothing that is not on disk already: nothing of the hub's
  // state (it is the same whatever the hub holds; called under the hub's mutex), or a state
  // whose records it knows are saved. It waits for no change to be saved.
  virtual void read_done() = 0;
  // After a `wait` that failed, under the hub's mutex: takes out of the hub every change the
  // journal could not keep.
  virtual void settle(Hub& hub) = 0;
  // A sync batch done, after the records of its operations, so that a restart still knows it.
  virtual void record_batch(const std::string& user_id, const SyncBatch& batch) = 0;
  // Under the hub's mutex: the last record made, which the hub's state now holds.
  virtual JournalMark recorded() = 0;
  // The last record on disk.
  virtual JournalMark saved() = 0;
};

// A status note: (Unix seconds, text).
using Note = std::pair<int64_t, std::string>;

// A number never given before in this process (any thread).
uint64_t fresh_serial();

struct Hub {
  model::Workspace workspace;
  // Desktop mode: the person signed in to the window ("" while nobody is). Team-server mode:
  // no value. Whether it has a value never changes for the life of the process.
  std::optional<std::string> me;
  std::string public_url;                 // base of review, invitation and reset links
  std::optional<std::string> open_file;   // the file open in the desktop editor
  // Raised each time an agent asks the editor to show `open_file`: the dashboard names a file
  // there without showing it, so asking for that same file changes nothing else the window sees.
  uint64_t open_asked = 0;
  std::optional<std::string> open_page;   // the page shown there
  // A number no other workspace of this process has had (`fresh_serial`): new for each hub and
  // each time the workspace is put in place whole (a team server's view, a sign-out). A file's
  // version tells its content only within one serial, so what the window keeps per file
  // version is kept under both.
  uint64_t serial = fresh_serial();
  std::vector<std::string> selection;     // the nodes selected there
  std::optional<Remote> remote;           // none while signed out
  // Operations applied here and not yet sent to the team server, oldest first; filled only
  // while `remote` has a value.
  std::vector<ops::Op> outbox;
  // The batch of the outbox's first operations that went to the team server without an answer:
  // it goes again as it was, under the same id, so the server applies it once. Cleared with the
  // outbox.
  struct OutBatch {
    std::string id;
    size_t ops = 0;
  };
  std::optional<OutBatch> out_batch;
  std::string status;                     // the sync status text the window shows
  std::string client_id;                  // this process's presence client id
  std::map<std::string, McpSession> mcp_sessions;
  uint64_t mcp_turns = 0;                 // agent requests so far, for McpSession::turn
  std::optional<std::filesystem::path> downloads;  // the installer folder the download routes offer
  std::vector<Note> notes;                // oldest first, at most kMaxNotes
  auth::Throttle throttle;
  std::optional<mail::Mailer> mailer;     // none: mails are printed
  std::optional<model::Cursor> cursor;    // the desktop pointer in page coordinates
  uint16_t port = 0;
  // Raised by every change worth keeping; the hook for whatever keeps a team server's data.
  bool dirty = false;
  // A person's personal key is accepted as a bearer token while the person has no password.
  bool legacy_tokens = true;
  // A team server's memory of the sync batches each person sent lately.
  SyncBatches batches;
  // A team server's journal (none on the desktop and in most tests): every kept change is
  // recorded there before it is answered.
  Journal* journal = nullptr;
  // Raised when the process is about to end: the sync and presence threads end instead of
  // waiting out their pause.
  bool stopping = false;
  // The addresses of a proxy in front of the team server, which writes the client's address
  // into X-Forwarded-For: only on their connections is that header believed (sign-in
  // throttling), as any client can write it. None: the header is never believed.
  std::vector<std::string> trusted_proxies;
  // A team server's printed files, kept between answers (unused on the desktop, whose
  // workspace the sync thread replaces wholesale).
  FileTexts texts;
  // Copies of files at their version for readers that work with the lock let go (the agents'
  // read tools): kept between readers on a team server, made afresh for each on the desktop.
  Snapshots snapshots;

  // A hub over `workspace`, every file of it repaired first. `me` chooses the mode: a value
  // (possibly "") for the desktop program, none for a team server.
  Hub(model::Workspace workspace, std::optional<std::string> me, uint16_t port, std::string public_url);

  bool desktop() const { return me.has_value(); }

  // The workspace kept in the file at `path`, not yet repaired; none when the file is
  // missing or unreadable or does not read as a workspace. Why is not told: the caller falls
  // back to a starter workspace.
  static std::optional<model::Workspace> load(const std::filesystem::path& path);

  // Adds a status note stamped now; the oldest goes once kMaxNotes are held.
  void note(std::string text);

  // The one way an operation reaches the workspace: applied under `actor` with its rights
  // checks, or refused with the reason and nothing changed. A success marks the hub dirty
  // (presence comes and goes and is not worth keeping) and, while signed in to a team
  // server, queues the operation for it.
  util::Status submit(const model::Actor& actor, ops::Op op);
  // The same for an operation made ready before the lock was taken (`prepare`), so that the
  // hub is held for less time.
  util::Status submit(const model::Actor& actor, PreparedOp op);

  // To be called after any change to the account store (`workspace.auth`) that must survive a
  // restart: marks the hub dirty and records the store in the journal.
  void accounts_changed();

  // An immutable copy of `file` (a file of the workspace) at its version, to be read once the
  // lock is let go.
  SnapshotRef snapshot(const model::File& file);

  // The person whose token the request bears: a live session (whose use renews it) or, while
  // legacy keys are accepted, the personal key of someone without a password. Takes the hub
  // for writing, as the renewal changes the workspace.
  std::optional<model::User> authed(const Request& request);

  // The 401 answer for a request that `authed` refused: "Sign in first", or, for a personal
  // key that may no longer be used, a request to update the app and sign in with a password.
  Reply unauthorized(const Request& request) const;

  // The review link of a share token: the public base address without trailing "/", then
  // "/review/{token}".
  std::string link_url(std::string_view token) const;

  // A new person (not yet added): fresh id, the palette colour after the people already
  // there, and a fresh personal key.
  model::User make_user(std::string name, std::string email) const;
};

struct Shared;

// A router of a subsystem built on top of the hub (agents, accounts, authorization,
// invitations): it answers the requests it owns and gives nothing for the rest. The hub
// knows these routers only through this type, so it never depends on them.
using Plugin = std::function<std::optional<Reply>(const std::shared_ptr<Shared>&, const Request&)>;

// Whether a request may send its body: none when it may, else the answer to give at once.
using SenderCheck = std::function<std::optional<Reply>(const std::shared_ptr<Shared>&, const Request&)>;

// The body limit of the requests of one method whose path matches `path`: segments between
// "/", where "{}" stands for any one segment (as in the router's own table).
struct BodyRule {
  std::string method;
  std::string path;
  size_t bytes = 0;
  // At kMaxBody: a longer body is cut and handed on (else it is answered 413).
  bool cut = false;
  // Asked with the headers before any of the body is read (none: every sender may).
  SenderCheck sender{};
};

struct Plugins {
  // Asked first, in this order, when the hub runs as a team server.
  std::vector<Plugin> team_server;
  // Asked in both modes, before the hub's own routes.
  std::vector<Plugin> any_mode;
};

// The hub behind its one lock, shared by reference counting between the window, the HTTP
// workers and the sync threads. The hub is reached only through a lock handle:
//   hub::Locked h = shared->lock();   // held until `h` goes
//   h->workspace ...
// Take what is needed under the lock and let it go before encoding, compressing, parsing,
// touching the file system or the network.
struct Shared : util::Guarded<Hub> {
  explicit Shared(Hub h) : util::Guarded<Hub>(std::move(h)), desktop(with([](const Hub& hub) { return hub.desktop(); })) {}

  // The hub's mode, which never changes (`Hub::desktop`), readable without the lock.
  const bool desktop;

  // Outside the guarded state: set up before the server starts and only read afterwards, so
  // reading needs no lock.
  Plugins plugins;
  // Body limits beyond the default (kSmallBody), set up with the plug-in routers.
  std::vector<BodyRule> body_rules;
  // The addresses of a trusted proxy in front of the team server: their connections are not
  // held to the per-address cap (none: no proxy).
  std::vector<std::string> proxies;
  // The hub's journal, also reachable without the lock so that answers can wait for it.
  Journal* journal = nullptr;
  // The views sync answers showed lately, with a lock of their own.
  SyncViews sync_views;
};

using Locked = Shared::Locked;
using SharedHub = std::shared_ptr<Shared>;

inline SharedHub share(Hub hub) { return std::make_shared<Shared>(std::move(hub)); }

}  // namespace hub
