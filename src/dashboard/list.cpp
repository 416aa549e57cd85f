/*
 * Builds the dashboard's file list by passing one vector of pointers through source, search,
 * count, kind filter and order. The pointers refer to the workspace's own file records, so no file
 * is copied and the list is only good while those records stay in place. Text is compared in
 * folded form on both sides, the query being folded once and each name as it is tested. The name
 * orders also share a static cache of folded names that takes no lock itself, so calls must not
 * overlap.
 */
#include "dashboard/list.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

#include "ai/ai.h"
#include "util/text.h"

namespace dashboard {
namespace {

// The words of a query, split at runs of white space.
std::vector<std::string_view> words(std::string_view q) {
  // The words are views into `q`, so its text must outlive them. " a  bc " gives "a" and "bc",
  // with no empty word between the two spaces.
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_word = false;
  while (i < q.size()) {
    // Kept before utf8_next moves `i` on, so a word ends ahead of the white space even when that
    // character takes several bytes.
    const size_t at = i;
    const char32_t c = util::utf8_next(q, i);
    if (util::is_white_space(c)) {
      if (in_word) out.push_back(q.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      start = at;
      in_word = true;
    }
  }
  if (in_word) out.push_back(q.substr(start));
  return out;
}

// Folded names, kept while the same names come back frame after frame (the name order folds
// every file's name each frame).
std::unordered_map<std::string, std::string>& fold_cache() {
  static std::unordered_map<std::string, std::string> cache;
  return cache;
}
// The reference stays good while more names are added, since an unordered_map doesn't move its
// elements; clearing the cache ends it. That is why list_files clears before it sorts and not
// inside a comparison.
const std::string& folded(const std::string& name) {
  auto& cache = fold_cache();
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, fold(name)).first;
  return it->second;
}

}  // namespace

// Works in three steps: "Ål" becomes "ål", then "a", a combining ring and "l", then "al". A letter
// that Unicode doesn't decompose, such as "ø", keeps its form.
std::string fold(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(util::utf8_sanitize(text));
  // The root locale gives the same result on every machine; Turkish rules would turn "I" into a
  // dotless "ı".
  u.toLower(icu::Locale::getRoot());
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  icu::UnicodeString d = U_SUCCESS(err) ? nfd->normalize(u, err) : u;
  if (U_FAILURE(err)) d = u;
  icu::UnicodeString out;
  for (int32_t i = 0; i < d.length();) {
    const UChar32 c = d.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    // A character outside the basic plane takes two UTF-16 units, so the step is 2 there and 1
    // elsewhere.
    i += U16_LENGTH(c);
  }
  std::string s;
  out.toUTF8String(s);
  return s;
}

// Words may come in any order and match inside longer ones: "log new" finds "New catalogue". Only
// `text` is folded here, so a capital left in `query` would match nothing.
bool matches(std::string_view text, std::string_view query) {
  const std::vector<std::string_view> ws = words(query);
  if (ws.empty()) return true;
  const std::string hay = fold(text);
  return std::all_of(ws.begin(), ws.end(), [&](std::string_view w) { return hay.find(w) != std::string::npos; });
}

std::vector<const model::File*> team_files(const model::Workspace& ws, std::string_view user, std::string_view team) {
  std::vector<const model::File*> out;
  for (const model::File& f : ws.files) {
    const model::Project* p = ws.project(f.project_id);
    // Archived files are kept; list_files and sidebar separate them afterwards.
    if (p && p->team_id == team && ws.can_see_file(user, f)) out.push_back(&f);
  }
  return out;
}

std::vector<const model::File*> shared_only(const model::Workspace& ws, std::string_view user) {
  std::vector<const model::File*> out;
  for (const model::File& f : ws.files) {
    if (std::find(f.shared_with.begin(), f.shared_with.end(), user) == f.shared_with.end()) continue;
    const model::Project* p = ws.project(f.project_id);
    if (!p || !ws.can_see_project(user, *p)) out.push_back(&f);
  }
  return out;
}

Listing list_files(const model::Workspace& ws, std::string_view viewer, std::string_view team, const Query& q) {
  Listing out;
  std::vector<const model::File*>& files = out.files;
  // 1. The source.
  if (q.nav == kShared && !q.project) {
    files = shared_only(ws, viewer);
  } else {
    files = team_files(ws, viewer, team);
    // A selected project outranks the section: with kArchive and a project set, the project's
    // unarchived files are listed.
    const bool archive = q.nav == kArchive && !q.project;
    std::erase_if(files, [&](const model::File* f) { return f->archived != archive; });
    if (q.project) std::erase_if(files, [&](const model::File* f) { return f->project_id != *q.project; });
  }
  // 2. The search: all words in one of the names.
  const std::string query = fold(util::trim(q.search));
  if (!words(query).empty()) {
    std::erase_if(files, [&](const model::File* f) {
      // One name must hold all the words: "login shop" doesn't find a file "Login" in a project
      // "Shop". Names of divider pages are not searched.
      if (matches(f->name, query)) return false;
      const model::Project* p = ws.project(f->project_id);
      if (p && matches(p->name, query)) return false;
      return std::none_of(f->pages.begin(), f->pages.end(),
                          [&](const model::Page& pg) { return !pg.divider && matches(pg.name, query); });
    });
  }
  // 3. The count before the kind filter.
  out.count = files.size();
  // 4. The kind filter.
  switch (q.filter) {
    case kDesigns:
      std::erase_if(files, [](const model::File* f) { return f->kind != model::FileKind::Design; });
      break;
    case kPrototypes:
      std::erase_if(files, [](const model::File* f) { return f->kind != model::FileKind::Prototype; });
      break;
    case kWorking:
      std::erase_if(files, [&](const model::File* f) { return ai::busy(ws.presence, f->id).empty(); });
      break;
    default:
      break;
  }
  // 5. The order; equal files keep the workspace's order.
  if (fold_cache().size() > 20000) fold_cache().clear();
  auto project_name = [&](const model::File* f) -> const std::string& {
    static const std::string none;
    const model::Project* p = ws.project(f->project_id);
    return p ? p->name : none;
  };
  if (q.sort == kByName) {
    // Compares the bytes of the folded names, so "file10" comes before "file2".
    std::stable_sort(files.begin(), files.end(),
                     [&](const model::File* a, const model::File* b) { return folded(a->name) < folded(b->name); });
  } else if (q.sort == kByProject) {
    std::stable_sort(files.begin(), files.end(), [&](const model::File* a, const model::File* b) {
      const std::string& pa = folded(project_name(a));
      const std::string& pb = folded(project_name(b));
      // Projects whose names fold alike, such as "Ada" and "ADA", form one group here, with the
      // newest edit first across both.
      if (pa != pb) return pa < pb;
      return a->updated > b->updated;
    });
  } else {
    std::stable_sort(files.begin(), files.end(),
                     [](const model::File* a, const model::File* b) { return a->updated > b->updated; });
  }
  return out;
}

}  // namespace dashboard
