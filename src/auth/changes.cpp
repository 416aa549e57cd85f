/*
 * Turns the difference between two copies of the account store into a JSON object, and replays
 * such an object onto a store. follow_changes writes what differs between `kept` and `now`, then
 * brings `kept` up to `now`, so that the next call reports only later changes. The record lists
 * share one templated path: diff and write_diff on the writing side, read_diff and apply on the
 * reading side, with Kind giving each record's member name, key and JSON form. Passwords and the
 * device key are handled directly. Each object builds on the one before, so they must be applied
 * in the order they were made.
 */
#include "auth/changes.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "auth/oauth_read.h"
#include "auth/oauth_write.h"
#include "auth/read.h"
#include "auth/write.h"

namespace auth {

namespace {

// How one kind of record is named, written and read.
template <typename T>
struct Kind;

// Kind has no general body, so a list of a type without a specialization does not compile. `name`
// is the member that follow writes and apply_member looks up, besides the prefix of error texts:
// after a rename, changes written under the old name would pass unnoticed.
template <>
struct Kind<Session> {
  static constexpr const char* name = "sessions";
  // Returned by reference because diff and apply keep string_views of keys in their maps; a key
  // returned by value would be gone before the lookup.
  static const std::string& key(const Session& v) { return v.id; }
  static json::Value write(const Session& v) { return write_session_value(v); }
  static util::Result<Session> read(const json::Value& v) { return read_session_value(v); }
};
template <>
struct Kind<Invite> {
  static constexpr const char* name = "invites";
  static const std::string& key(const Invite& v) { return v.id; }
  static json::Value write(const Invite& v) { return write_invite_value(v); }
  static util::Result<Invite> read(const json::Value& v) { return read_invite_value(v); }
};
// A reset whose token_hash changes counts as one record gone and another put.
template <>
struct Kind<Reset> {
  static constexpr const char* name = "resets";
  static const std::string& key(const Reset& v) { return v.token_hash; }
  static json::Value write(const Reset& v) { return write_reset_value(v); }
  static util::Result<Reset> read(const json::Value& v) { return read_reset_value(v); }
};
template <>
struct Kind<oauth::OAuthClient> {
  static constexpr const char* name = "oauth_clients";
  static const std::string& key(const oauth::OAuthClient& v) { return v.client_id; }
  static json::Value write(const oauth::OAuthClient& v) { return oauth::write_oauth_client_value(v); }
  static util::Result<oauth::OAuthClient> read(const json::Value& v) { return oauth::read_oauth_client_value(v); }
};
template <>
struct Kind<oauth::OAuthCode> {
  static constexpr const char* name = "oauth_codes";
  static const std::string& key(const oauth::OAuthCode& v) { return v.code_hash; }
  static json::Value write(const oauth::OAuthCode& v) { return oauth::write_oauth_code_value(v); }
  static util::Result<oauth::OAuthCode> read(const json::Value& v) { return oauth::read_oauth_code_value(v); }
};
template <>
struct Kind<oauth::Pending> {
  static constexpr const char* name = "oauth_pending";
  static const std::string& key(const oauth::Pending& v) { return v.id; }
  static json::Value write(const oauth::Pending& v) { return oauth::write_pending_value(v); }
  static util::Result<oauth::Pending> read(const json::Value& v) { return oauth::read_pending_value(v); }
};

// What changed in one list.
template <typename T>
struct Diff {
  // New and altered records, whole, in the order of the later list; apply appends the new ones in
  // this order.
  std::vector<T> put;
  std::vector<std::string> gone;
  // Unset when removing, replacing and appending already give the right order. A set but empty
  // order is different: it fits only an empty list.
  std::optional<std::vector<std::string>> order;

  // A pure reordering leaves `put` and `gone` empty, so `order` has to count as well.
  bool empty() const { return put.empty() && gone.empty() && !order; }
};

// Applies a diff; an order that names a missing key, or leaves one out, is an error.
template <typename T>
util::Status apply(std::vector<T>& list, Diff<T>&& d) {
  // Removal comes first, so a key in both `gone` and `put` loses its place and is appended at the
  // end. Keys the list does not hold are ignored.
  if (!d.gone.empty()) {
    const std::unordered_set<std::string_view> gone(d.gone.begin(), d.gone.end());
    std::erase_if(list, [&](const T& v) { return gone.contains(Kind<T>::key(v)); });
  }
  if (!d.put.empty()) {
    std::unordered_map<std::string_view, size_t> at;
    for (size_t i = 0; i < list.size(); ++i) at.emplace(Kind<T>::key(list[i]), i);
    // New records wait here until the lookups are done: growing `list` could reallocate it and
    // leave the views in `at` pointing at freed keys.
    std::vector<T> added;
    for (T& v : d.put) {
      if (auto it = at.find(Kind<T>::key(v)); it != at.end()) list[it->second] = std::move(v);
      else added.push_back(std::move(v));
    }
    for (T& v : added) list.push_back(std::move(v));
  }
  if (d.order) {
    // Equal sizes, with each key accepted once below, make the order a full permutation: for three
    // records, an order of two keys stops here.
    if (d.order->size() != list.size()) return util::err(std::string(Kind<T>::name) + ": the order does not fit");
    std::unordered_map<std::string_view, T*> by_key;
    for (T& v : list) by_key.emplace(Kind<T>::key(v), &v);
    std::vector<T> ordered;
    ordered.reserve(list.size());
    for (const std::string& k : *d.order) {
      auto it = by_key.find(k);
      if (it == by_key.end() || !it->second) return util::err(std::string(Kind<T>::name) + ": the order names " + k);
      ordered.push_back(std::move(*it->second));
      // Null marks the record as taken, so a key listed twice is refused instead of yielding a
      // moved-from record.
      it->second = nullptr;
    }
    list = std::move(ordered);
  }
  return {};
}

// The diff from `before` to `after`. Lists whose keys repeat (never made so by this system)
// are given whole: everything gone, everything put, in order.
template <typename T>
Diff<T> diff(const std::vector<T>& before, const std::vector<T>& after) {
  Diff<T> d;
  std::unordered_map<std::string_view, const T*> old;
  old.reserve(before.size());
  bool repeated = false;
  for (const T& v : before) repeated |= !old.emplace(Kind<T>::key(v), &v).second;
  std::unordered_set<std::string_view> now;
  now.reserve(after.size());
  for (const T& v : after) repeated |= !now.emplace(Kind<T>::key(v)).second;
  if (repeated) {
    for (const T& v : before) d.gone.push_back(Kind<T>::key(v));
    d.put = after;
    d.order.emplace();
    for (const T& v : after) d.order->push_back(Kind<T>::key(v));
    return d;
  }
  for (const T& v : before)
    if (!now.contains(Kind<T>::key(v))) d.gone.push_back(Kind<T>::key(v));
  for (const T& v : after) {
    auto it = old.find(Kind<T>::key(v));
    // Altered means that the type's == says so: a field it left out would not cause a record to be
    // written.
    if (it == old.end() || !(*it->second == v)) d.put.push_back(v);
  }
  // The order that removing and appending give: the kept records as they stood, then the new
  // ones as they come.
  size_t i = 0;
  bool same = true;
  // Matches the kept records against the front of `after`. From a, b, c to a, c, d: a matches, b
  // is skipped as gone, c matches and d is new, so no order is written. From a, b to b, a the
  // first comparison fails and the full order goes out.
  for (const T& v : before) {
    if (!now.contains(Kind<T>::key(v))) continue;
    if (i >= after.size() || Kind<T>::key(after[i]) != Kind<T>::key(v)) {
      same = false;
      break;
    }
    ++i;
  }
  for (; same && i < after.size(); ++i) same = !old.contains(Kind<T>::key(after[i]));
  if (!same) {
    d.order.emplace();
    for (const T& v : after) d.order->push_back(Kind<T>::key(v));
  }
  return d;
}

json::Value texts(const std::vector<std::string>& items) {
  json::Array list;
  for (const std::string& s : items) list.emplace_back(s);
  return json::Value(std::move(list));
}

template <typename T>
json::Value write_diff(const Diff<T>& d) {
  json::Value v(json::Object{});
  json::Array put;
  for (const T& r : d.put) put.push_back(Kind<T>::write(r));
  v["put"] = json::Value(std::move(put));
  v["gone"] = texts(d.gone);
  if (d.order) v["order"] = texts(*d.order);
  return v;
}

// Null gives an empty list; a single value that is not a text refuses the whole list.
util::Result<std::vector<std::string>> read_texts(json::Value& v, const char* what) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return util::err(std::string(what) + " is not a list");
  for (json::Value& s : *v.as_array()) {
    if (!s.is_string()) return util::err(std::string(what) + " holds a value that is not a text");
    out.emplace_back(*s.as_string());
  }
  return out;
}

// The diff is read completely before it is returned, so a malformed record is refused before apply
// touches that list.
template <typename T>
util::Result<Diff<T>> read_diff(json::Value& v) {
  if (!v.is_object()) return util::err(std::string(Kind<T>::name) + " is not an object");
  Diff<T> d;
  json::Value& put = v["put"];
  if (!put.is_null()) {
    if (!put.is_array()) return util::err(std::string(Kind<T>::name) + ": put is not a list");
    for (json::Value& r : *put.as_array()) {
      auto read = Kind<T>::read(std::move(r));
      if (!read) return util::err(std::string(Kind<T>::name) + ": " + read.error());
      d.put.push_back(std::move(read).value());
    }
  }
  auto gone = read_texts(v["gone"], "gone");
  if (!gone) return std::move(gone).take_error();
  d.gone = std::move(gone).value();
  if (json::Value& order = v["order"]; !order.is_null()) {
    auto keys = read_texts(order, "order");
    if (!keys) return std::move(keys).take_error();
    d.order = std::move(keys).value();
  }
  return d;
}

template <typename T>
void follow(std::vector<T>& kept, const std::vector<T>& now, json::Value& out) {
  Diff<T> d = diff(kept, now);
  if (d.empty()) return;
  // Must come before apply, which moves the records out of `d`.
  out[Kind<T>::name] = write_diff(d);
  // With an order, `kept` is copied whole; otherwise only the changed records are moved in. The
  // status can be dropped there because apply fails only over an order.
  if (d.order) kept = now;
  else (void)apply(kept, std::move(d));
}

template <typename T>
util::Status apply_member(std::vector<T>& list, json::Value& changes) {
  json::Value& v = changes[Kind<T>::name];
  // Null means this kind did not change.
  if (v.is_null()) return {};
  auto d = read_diff<T>(v);
  if (!d) return std::move(d).take_error();
  return apply(list, std::move(d).value());
}

}  // namespace

// Returns null when nothing differs. apply_changes refuses null, so a caller has to leave such a
// result out.
json::Value follow_changes(Auth& kept, const Auth& now) {
  json::Value out(json::Object{});
  // Passwords are looked up by id and carry no order, so `put` and `gone` are enough; `put` takes
  // both new ids and changed hashes.
  if (kept.passwords != now.passwords) {
    json::Value put(json::Object{});
    std::vector<std::string> gone;
    for (const auto& [id, hash] : kept.passwords)
      if (!now.passwords.contains(id)) gone.push_back(id);
    for (const auto& [id, hash] : now.passwords) {
      auto it = kept.passwords.find(id);
      if (it == kept.passwords.end() || it->second != hash) put[id] = hash;
    }
    json::Value v(json::Object{});
    v["put"] = std::move(put);
    v["gone"] = texts(gone);
    out["passwords"] = std::move(v);
    kept.passwords = now.passwords;
  }
  follow(kept.sessions, now.sessions, out);
  follow(kept.invites, now.invites, out);
  follow(kept.resets, now.resets, out);
  follow(kept.oauth_clients, now.oauth_clients, out);
  follow(kept.oauth_codes, now.oauth_codes, out);
  follow(kept.oauth_pending, now.oauth_pending, out);
  if (kept.device_key != now.device_key) {
    out["device_key"] = now.device_key;
    kept.device_key = now.device_key;
  }
  if (out.as_object()->empty()) return json::Value();
  return out;
}

// Edits `store` member by member with no rollback: an error in the invites returns with the
// passwords and sessions already changed.
util::Status apply_changes(Auth& store, json::Value&& changes) {
  if (!changes.is_object()) return util::err("the account changes are not an object");
  if (json::Value& pw = changes["passwords"]; !pw.is_null()) {
    if (!pw.is_object()) return util::err("passwords is not an object");
    auto gone = read_texts(pw["gone"], "gone");
    if (!gone) return std::move(gone).take_error();
    for (const std::string& id : *gone) store.passwords.erase(id);
    if (json::Value& put = pw["put"]; !put.is_null()) {
      if (!put.is_object()) return util::err("passwords: put is not an object");
      for (auto& [id, hash] : *put.as_object()) {
        if (!hash.is_string()) return util::err("passwords: a hash is not a text");
        store.passwords[std::string(id)] = std::string(*hash.as_string());
      }
    }
  }
  if (util::Status s = apply_member(store.sessions, changes); !s) return s;
  if (util::Status s = apply_member(store.invites, changes); !s) return s;
  if (util::Status s = apply_member(store.resets, changes); !s) return s;
  if (util::Status s = apply_member(store.oauth_clients, changes); !s) return s;
  if (util::Status s = apply_member(store.oauth_codes, changes); !s) return s;
  if (json::Value& key = changes["device_key"]; !key.is_null()) {
    if (!key.is_string()) return util::err("device_key is not a text");
    store.device_key = std::string(*key.as_string());
  }
  return apply_member(store.oauth_pending, changes);
}

}  // namespace auth
