#pragma once
// The printed forms of a team server's files, kept between answers: a file is printed again
// only after it changed, and then only the runs of its node list that changed. Every change to
// a team server's files passes through Hub::submit, which tells the store what it changed; the
// version of the file is checked as well.
//
// Used under the hub's lock. A missing text is not printed there: what it needs is copied and
// the piece prints it on first use, after the lock is let go, once for every request that waits
// for it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/pieces.h"
#include "model/records.h"

namespace hub {

class FileTexts {
 public:
  // Nodes per run of the node list that is kept, printed and compressed on its own.
  static constexpr size_t kRun = 512;

  // Appends the pieces whose texts, one after the other, are the file as `model::print_file`
  // prints it: the file's other fields around its node list, and the list in runs of `kRun`.
  void json(const model::File& file, std::vector<PieceRef>& out);
  // The file's page data (`web::file_data`) for a person with `role` on it.
  PieceRef data(const model::File& file, std::optional<model::Role> role);

  // After an operation that changed the file with that id (or, with none, any file). The runs
  // of nodes are kept, to be used again where the nodes are still the same; files no longer in
  // the workspace are forgotten.
  void changed(const model::Workspace& workspace, const std::string* file_id);
  // How many files have something kept.
  size_t size() const { return entries_.size(); }

 private:
  struct Run {
    uint64_t digest = 0;
    PieceRef text;
  };
  struct Entry {
    uint64_t version = 0;
    bool fresh = false;  // `json` and `data` describe the file at `version`
    std::vector<PieceRef> json;
    // By what the person may do: none, comment, comment and edit.
    std::array<PieceRef, 3> data;
    // The node list's runs as last printed, kept across versions.
    std::vector<Run> runs;
  };
  Entry& entry(const model::File& file);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace hub
