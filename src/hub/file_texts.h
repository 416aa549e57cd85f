#pragma once
// The printed forms of a team server's files, kept between answers: a file is printed again
// only after it changed. Every change to a team server's files passes through Hub::submit,
// which tells the store what it changed; the version of the file is checked as well.
//
// Used under the hub's lock. A missing text is not printed there: the file is copied and the
// piece prints it on first use, after the lock is let go, once for every request that waits
// for it.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hub/pieces.h"
#include "model/records.h"

namespace hub {

class FileTexts {
 public:
  // The file as `model::print_file` prints it.
  PieceRef json(const model::File& file);
  // The file's page data (`web::file_data`) for a person with `role` on it.
  PieceRef data(const model::File& file, std::optional<model::Role> role);

  // After an operation that changed the file.
  void forget(std::string_view file_id);
  // After an operation that may have changed any file.
  void clear();
  // How many files have something kept.
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t version = 0;
    PieceRef json;
    // By what the person may do: none, comment, comment and edit.
    std::array<PieceRef, 3> data;
  };
  Entry& entry(const model::File& file);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace hub
