#include "hub/file_texts.h"

#include "json/print.h"
#include "model/write.h"
#include "web/views.h"

namespace hub {

FileTexts::Entry& FileTexts::entry(const model::File& file) {
  auto it = entries_.find(file.id);
  if (it == entries_.end()) it = entries_.emplace(file.id, Entry{}).first;
  if (it->second.version != file.version) it->second = Entry{file.version, nullptr, {}};
  return it->second;
}

PieceRef FileTexts::json(const model::File& file) {
  Entry& e = entry(file);
  if (!e.json) {
    e.json = std::make_shared<const Piece>(
        [copy = std::make_shared<const model::File>(file)] { return model::print_file(*copy); });
  }
  return e.json;
}

PieceRef FileTexts::data(const model::File& file, std::optional<model::Role> role) {
  const bool comment = role && *role != model::Role::Viewer;
  const bool edit = role == model::Role::Owner || role == model::Role::Editor;
  PieceRef& kept = entry(file).data[edit ? 2 : comment ? 1 : 0];
  if (!kept) {
    kept = std::make_shared<const Piece>([copy = std::make_shared<const model::File>(file), role] {
      return json::print(web::file_data(*copy, role));
    });
  }
  return kept;
}

void FileTexts::forget(std::string_view file_id) {
  if (auto it = entries_.find(file_id); it != entries_.end()) entries_.erase(it);
}

void FileTexts::clear() { entries_.clear(); }

}  // namespace hub
