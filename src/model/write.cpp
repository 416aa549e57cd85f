/*
 * Turns records into JSON through the field table that each record type's accessor returns:
 * `write` builds a value tree, and `print_to` fills a string with the text of a workspace or a
 * file. No field is named here, so a change to a record's JSON belongs in its table, which serves
 * both forms.
 */
#include "model/write.h"

#include "model/read.h"

namespace model {

// Each record as its field table writes it.
json::Value write_workspace_value(const Workspace& v) { return workspace_record().write(v); }
// Hides no token by itself: `Workspace::view_refs` must first clear those of everyone but the
// viewer, and the empty ones are then left out.
json::Value write_user_value(const User& v) { return user_record().write(v); }
json::Value write_team_value(const Team& v) { return team_record().write(v); }
json::Value write_member_value(const Member& v) { return member_record().write(v); }
json::Value write_project_value(const Project& v) { return project_record().write(v); }
json::Value write_file_value(const File& v) { return file_record().write(v); }
json::Value write_page_value(const Page& v) { return page_record().write(v); }
json::Value write_node_value(const Node& v) { return node_record().write(v); }
json::Value write_style_value(const Style& v) { return style_record().write(v); }
json::Value write_comment_value(const Comment& v) { return comment_record().write(v); }
json::Value write_reply_value(const Reply& v) { return reply_record().write(v); }
json::Value write_share_link_value(const ShareLink& v) { return share_link_record().write(v); }
json::Value write_editor_value(const Editor& v) { return editor_record().write(v); }
json::Value write_activity_value(const Activity& v) { return activity_record().write(v); }
json::Value write_presence_value(const Presence& v) { return presence_record().write(v); }

std::string print_workspace(const Workspace& v) {
  std::string out;
  workspace_record().print_to(out, v);
  return out;
}

std::string print_file(const File& v) {
  std::string out;
  // The same table as in `write_file_value`, which keeps the text and the tree in step.
  file_record().print_to(out, v);
  return out;
}

}  // namespace model
