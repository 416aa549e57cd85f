#pragma once
// The views that sync answers showed lately, kept by person so that the answers of one flush
// share one. While changes come in quickly, each sync request's change makes a new version of
// the file it touched, and an answer that showed the state of its own moment would print and
// compress that file anew for every request. Once a request's change is on disk, its answer may
// as well show a later state of the same person's view, taken after it, as long as everything
// that state holds is on disk too: the answers that one flush releases then show one state, and
// its texts are printed and compressed once.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub/pieces.h"

namespace hub {

// Where the journal's records stand. A new epoch begins whenever records not yet on disk are
// dropped (their numbers are given again afterwards), so marks compare only within one epoch.
struct JournalMark {
  uint64_t epoch = 0;
  uint64_t seq = 0;
};

class SyncViews {
 public:
  // A person's view as a sync answer shows it (the member "view", in pieces), holding the
  // records up to `mark`.
  struct View {
    JournalMark mark;
    std::vector<PieceRef> pieces;
  };
  using ViewRef = std::shared_ptr<const View>;

  // How many views are kept for one person; older ones go first.
  static constexpr size_t kKept = 8;

  // Keeps a view just taken for `person`.
  void keep(const std::string& person, ViewRef view);
  // The newest view kept for `person` that is no older than `mine` and holds nothing beyond
  // `saved` (the last record on disk); `mine` itself when there is none. The views older than
  // the one given are let go: no later answer needs them.
  ViewRef newest_saved(const std::string& person, ViewRef mine, const JournalMark& saved);
  // How many views are kept, for every person together.
  size_t size();

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<ViewRef>, std::less<>> by_person_;
};

}  // namespace hub
