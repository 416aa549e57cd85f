#include <gtest/gtest.h>

#include "hub/sync_views.h"

namespace {

using hub::JournalMark;
using hub::SyncViews;

SyncViews::ViewRef view(uint64_t epoch, uint64_t seq, std::string text = "") {
  return std::make_shared<const SyncViews::View>(SyncViews::View{{epoch, seq}, {hub::piece(std::move(text))}});
}

// Which view an answer shows once its own change (taken at `mine`) is on disk up to `saved`.
TEST(SyncViews, AnAnswerShowsTheNewestViewWhoseRecordsAreAllOnDisk) {
  struct Case {
    const char* what;
    JournalMark mine;
    JournalMark saved;
    const char* shown;
  };
  const Case cases[] = {
      {"the newest on disk", {1, 10}, {1, 12}, "12"},
      {"none newer on disk: its own", {1, 10}, {1, 10}, "own"},
      {"one beyond the disk is left out", {1, 10}, {1, 13}, "12"},
      {"never one older than its own", {1, 15}, {1, 20}, "own"},
      {"another epoch on disk: its own", {1, 10}, {2, 20}, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncViews views;
    views.keep("ann", view(1, 9, "9"));
    views.keep("ann", view(1, 11, "11"));
    views.keep("ann", view(1, 14, "14"));
    views.keep("ann", view(1, 12, "12"));  // taken before 14, kept after it
    views.keep("bob", view(1, 13, "bob"));
    auto mine = std::make_shared<const SyncViews::View>(SyncViews::View{c.mine, {hub::piece("own")}});
    if (std::string(c.shown) != "own") views.keep("ann", view(c.mine.epoch, c.mine.seq, "mine"));
    EXPECT_EQ(views.newest_saved("ann", mine, c.saved)->pieces.front()->text(), c.shown);
  }
}

TEST(SyncViews, OlderViewsAndEndedEpochsAreLetGoAndAPersonKeepsFew) {
  SyncViews views;
  for (uint64_t seq = 1; seq <= 3 * SyncViews::kKept; ++seq) views.keep("ann", view(1, seq));
  EXPECT_EQ(views.size(), SyncViews::kKept);
  views.newest_saved("ann", view(1, 2 * SyncViews::kKept + 2), {1, 2 * SyncViews::kKept + 4});
  EXPECT_EQ(views.size(), SyncViews::kKept - 3);
  // Records not on disk were dropped and their numbers are given again: the old views go.
  views.keep("ann", view(2, 5));
  EXPECT_EQ(views.size(), 1u);
  EXPECT_EQ(views.newest_saved("ann", view(2, 5, "own"), {1, 100})->pieces.front()->text(), "own");
}

}  // namespace
