#pragma once
// The JSON form of the workspace records: each writer turns a record into a value tree whose
// objects hold every field under its own name (keys come out sorted because the tree sorts
// them). 32-bit floats are widened to 64 bits; a NaN or an infinity becomes null. Nothing
// here can fail. Callers print the tree. The records' field tables (model/read.h) write them.
#include "json/value.h"
#include "kinds/write_kinds.h"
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

// `json::print` of the workspace's and a file's values, printed straight from the records: a
// large file never exists as a tree as well as a text.
std::string print_workspace(const Workspace& v);
std::string print_file(const File& v);

}  // namespace model
