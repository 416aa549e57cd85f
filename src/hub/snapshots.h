#pragma once
// Immutable copies of files at one version, shared by every reader until the file changes.
// A reader takes one under the hub's lock (a lookup and a reference count while nobody has
// changed the file since the last copy) and reads it with the lock let go, so long answers
// about a file never hold the hub. Whatever a reader derives from a copy (a printed outline)
// is made once per version and shared as well.
//
// The store is used under the hub's lock; the copies it hands out are read without it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "model/records.h"

namespace hub {

class Snapshot {
 public:
  // A copy of `file`, indexed for lookups. `earlier` is what was derived from the file's
  // previous copy, handed to the maker of the same kind of text to reuse what did not change.
  Snapshot(const model::File& file, std::shared_ptr<const void> earlier, std::type_index earlier_kind);

  const model::File& file() const { return file_; }

  // The text of kind T derived from this copy: made by `make(file, earlier)` for the first
  // reader that asks, where `earlier` is the same kind of text of the previous version (or
  // none); readers that ask meanwhile wait for it. One kind per copy: a second kind is made
  // anew for each reader and not kept.
  template <class T, class Make>
  std::shared_ptr<const T> derived(Make make) const {
    std::lock_guard hold(mutex_);
    if (derived_ && kind_ == std::type_index(typeid(T))) return std::static_pointer_cast<const T>(derived_);
    if (derived_) return std::make_shared<const T>(make(file_, static_cast<const T*>(nullptr)));
    const T* before = earlier_kind_ == std::type_index(typeid(T)) ? static_cast<const T*>(earlier_.get()) : nullptr;
    std::shared_ptr<const T> made = std::make_shared<const T>(make(file_, before));
    derived_ = made;
    kind_ = std::type_index(typeid(T));
    earlier_.reset();  // never a chain of versions
    return made;
  }

  // What was derived from this copy, or else what it was handed from its predecessor: the
  // seed of the next version. None while a reader is deriving (the caller holds the hub's
  // lock and does not wait for that).
  std::pair<std::shared_ptr<const void>, std::type_index> seed() const;

 private:
  model::File file_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const void> derived_;
  mutable std::type_index kind_;
  mutable std::shared_ptr<const void> earlier_;
  std::type_index earlier_kind_;
};

using SnapshotRef = std::shared_ptr<const Snapshot>;

class Snapshots {
 public:
  // The copy of `file` at its version: the one kept when the file has not changed since it
  // was made, else a new one, kept unless `keep` is false (a hub whose files also change
  // outside `Hub::submit`, as the desktop's do, cannot tell a kept copy is still right).
  SnapshotRef get(const model::File& file, bool keep);
  // After an operation that changed the file with that id (or, with none, any file).
  void changed(const std::string* file_id);
  size_t size() const { return entries_.size(); }

  // The most files whose copies are kept; the one read least recently goes first.
  static constexpr size_t kKept = 16;

 private:
  struct Entry {
    uint64_t version = 0;
    bool stale = false;
    uint64_t used = 0;
    SnapshotRef snapshot;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  uint64_t uses_ = 0;
};

}  // namespace hub
