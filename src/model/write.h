#pragma once
// The JSON form of the workspace records: each writer turns a record into a value tree whose
// objects hold every field under its own name (keys come out sorted because the tree sorts
// them). 32-bit floats are widened to 64 bits; a NaN or an infinity becomes null. Nothing
// here can fail. Callers print the tree.
#include "json/value.h"
#include "model/records.h"

namespace model {

json::Value write_workspace_value(const Workspace& v);  // "auth" only when the store holds something
json::Value write_user_value(const User& v);            // "token" only when not empty
json::Value write_team_value(const Team& v);
json::Value write_member_value(const Member& v);
json::Value write_project_value(const Project& v);
json::Value write_file_value(const File& v);
json::Value write_page_value(const Page& v);
json::Value write_node_value(const Node& v);
json::Value write_style_value(const Style& v);
json::Value write_comment_value(const Comment& v);
json::Value write_reply_value(const Reply& v);
json::Value write_share_link_value(const ShareLink& v);
json::Value write_editor_value(const Editor& v);
json::Value write_activity_value(const Activity& v);
json::Value write_presence_value(const Presence& v);

json::Value write_role_value(Role v);
json::Value write_node_kind_value(NodeKind v);
json::Value write_layout_value(Layout v);
json::Value write_align_value(Align v);
json::Value write_author_kind_value(AuthorKind v);
json::Value write_file_kind_value(FileKind v);

// The pieces shared with the other record writers.

// A 32-bit float widened exactly to 64 bits; null when not finite.
json::Value write_f32_value(float v);
// A string, or null when absent.
json::Value write_opt_str_value(const std::optional<std::string>& v);
json::Value write_strs_value(const std::vector<std::string>& v);
// An array of the elements, each by `write(element)`.
template <class T, class Write>
json::Value write_list_value(const std::vector<T>& items, Write write) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(write(item));
  return json::Value(std::move(out));
}

}  // namespace model
