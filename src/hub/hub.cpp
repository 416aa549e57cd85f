#include "hub/hub.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "auth/digest.h"
#include "model/read.h"
#include "ops/json.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/number.h"
#include "util/text.h"

namespace hub {

namespace {

constexpr std::string_view kSignInFirst = "Sign in first";
constexpr std::string_view kUpdateApp = "Update the Tarvo Canvas app and sign in with your email and password";

}  // namespace

uint16_t desktop_port() {
  if (const char* v = std::getenv("TARVO_HUB_PORT")) {
    auto n = util::parse_decimal(v);
    if (n && *n >= 0 && *n <= 65535 && *n == static_cast<double>(static_cast<int>(*n))) return static_cast<uint16_t>(*n);
  }
  return kDesktopPort;
}

uint64_t fresh_serial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Hub::Hub(model::Workspace ws, std::optional<std::string> me_id, uint16_t listen_port, std::string base_url)
    : workspace(std::move(ws)),
      me(std::move(me_id)),
      public_url(std::move(base_url)),
      client_id(util::new_token(8)),
      port(listen_port) {
  workspace.normalize();
}

std::optional<model::Workspace> Hub::load(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto ws = model::read_workspace_text(text);
  if (!ws) return std::nullopt;
  return std::move(ws).value();
}

void SyncBatch::refuse(std::string_view text) {
  ++refused;
  if (errors.size() < kBatchErrorsKept) errors.push_back(util::utf8_take(text, kBatchErrorChars));
}

void remember(SyncBatches& batches, const std::string& user_id, SyncBatch batch) {
  std::vector<SyncBatch>& mine = batches[user_id];
  std::erase_if(mine, [&](const SyncBatch& b) { return b.id == batch.id; });
  mine.push_back(std::move(batch));
  if (mine.size() > kBatchesKept) mine.erase(mine.begin(), mine.end() - static_cast<std::ptrdiff_t>(kBatchesKept));
}

const SyncBatch* find_batch(const SyncBatches& batches, std::string_view user_id, std::string_view id) {
  auto mine = batches.find(user_id);
  if (mine == batches.end()) return nullptr;
  for (const SyncBatch& b : mine->second)
    if (b.id == id) return &b;
  return nullptr;
}

void Hub::note(std::string text) {
  if (notes.size() >= kMaxNotes) notes.erase(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(notes.size() - kMaxNotes + 1));
  notes.emplace_back(util::now(), std::move(text));
}

PreparedOp prepare(ops::Op op, bool journaled) {
  // Cleaned before it is applied, so that the journal keeps the operation as applied and every
  // record reads back at the next start.
  ops::clean_values(op);
  PreparedOp out{std::move(op), {}};
  // Where people are is never saved.
  if (journaled && !out.op.kind_info().transient) ops::print_op_to(out.text, out.op);
  return out;
}

util::Status Hub::submit(const model::Actor& actor, ops::Op op) {
  return submit(actor, prepare(std::move(op), journal != nullptr));
}

util::Status Hub::submit(const model::Actor& actor, PreparedOp prepared) {
  ops::Op& op = prepared.op;
  const bool kept = !op.kind_info().transient;
  const std::string* named = op.file_id();
  const std::string file_id = named ? *named : std::string();
  // The operation itself is still needed afterwards only to go to the team server.
  auto applied_op = [&]() -> ops::Op { return remote ? op : std::move(op); };
  if (journal && kept) {
    if (!journal->admit()) return util::err(std::string(kCannotSave));
    // Made ready without a journal in view: printed now, under the lock.
    if (prepared.text.empty()) ops::print_op_to(prepared.text, op);
    // One time and recorded ids, so that replaying the journal gives this very result.
    const int64_t at = util::now_ms();
    util::ThreadClock frozen(at);
    util::IdRecording made;
    if (auto applied = workspace.apply_tracked(actor, applied_op()); !applied) return applied;
    journal->record_op(actor, prepared.text, at, made.ids);
  } else if (auto applied = workspace.apply_tracked(actor, applied_op()); !applied) {
    return applied;
  }
  if (kept) dirty = true;
  // What a kept operation may have changed is printed again when next asked for; one that
  // names no file (an activity entry notes its editor on a file) may have changed any.
  if (named || kept) {
    texts.changed(workspace, named ? &file_id : nullptr);
    snapshots.changed(named ? &file_id : nullptr);
  }
  // The team server hears of every kind, presence included.
  if (remote) outbox.push_back(std::move(op));
  return {};
}

SnapshotRef Hub::snapshot(const model::File& file) {
  // The desktop's files also change outside `submit` (the canvas's gestures, the sync thread's
  // views), so a kept copy could not be trusted there.
  return snapshots.get(file, !desktop());
}

void Hub::accounts_changed() {
  dirty = true;
  if (journal) journal->record_accounts(workspace.auth);
}

std::optional<model::User> Hub::authed(const Request& request) {
  std::optional<std::string> token = request.bearer();
  if (!token) return std::nullopt;
  std::optional<std::string> id = workspace.authenticate(*token, legacy_tokens);
  if (!id) return std::nullopt;
  if (const model::User* user = workspace.user(*id)) return *user;
  return std::nullopt;
}

Reply Hub::unauthorized(const Request& request) const {
  std::optional<std::string> token = request.bearer();
  if (!token || token->empty()) return Reply::err(401, kSignInFirst);
  for (const model::User& user : workspace.users) {
    if (user.token.empty() || !auth::constant_time_equal(user.token, *token)) continue;
    // The key is someone's: tell them why it no longer opens the door.
    if (!legacy_tokens || workspace.auth.passwords.contains(user.id)) return Reply::err(401, kUpdateApp);
    return Reply::err(401, kSignInFirst);
  }
  return Reply::err(401, kSignInFirst);
}

std::string Hub::link_url(std::string_view token) const {
  std::string_view base = public_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += "/review/";
  out += token;
  return out;
}

model::User Hub::make_user(std::string name, std::string email) const {
  model::User user;
  user.id = util::new_id();
  user.name = std::move(name);
  user.email = std::move(email);
  user.color = std::string(model::kPalette[workspace.users.size() % model::kPalette.size()]);
  user.token = util::new_token(24);
  return user;
}

}  // namespace hub
