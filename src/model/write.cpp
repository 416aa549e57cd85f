#include "model/write.h"

#include "auth/write.h"

namespace model {

json::Value write_workspace_value(const Workspace& v) {
  json::Value o(json::Object{});
  o["users"] = write_list_value(v.users, write_user_value);
  o["teams"] = write_list_value(v.teams, write_team_value);
  o["projects"] = write_list_value(v.projects, write_project_value);
  o["files"] = write_list_value(v.files, write_file_value);
  o["presence"] = write_list_value(v.presence, write_presence_value);
  o["rev"] = v.rev;
  o["activity"] = write_list_value(v.activity, write_activity_value);
  if (!v.auth.is_empty()) o["auth"] = auth::write_auth_value(v.auth);
  return o;
}

json::Value write_user_value(const User& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["name"] = v.name;
  o["email"] = v.email;
  o["color"] = v.color;
  if (!v.token.empty()) o["token"] = v.token;
  return o;
}

json::Value write_team_value(const Team& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["name"] = v.name;
  o["members"] = write_list_value(v.members, write_member_value);
  return o;
}

json::Value write_member_value(const Member& v) {
  json::Value o(json::Object{});
  o["user_id"] = v.user_id;
  o["role"] = write_role_value(v.role);
  return o;
}

json::Value write_project_value(const Project& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["team_id"] = v.team_id;
  o["name"] = v.name;
  o["private"] = v.private_;
  o["owner_id"] = v.owner_id;
  o["access"] = write_strs_value(v.access);
  return o;
}

json::Value write_file_value(const File& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["project_id"] = v.project_id;
  o["name"] = v.name;
  o["created_by"] = v.created_by;
  o["pages"] = write_list_value(v.pages, write_page_value);
  o["nodes"] = write_list_value(v.nodes, write_node_value);
  o["comments"] = write_list_value(v.comments, write_comment_value);
  o["shared_with"] = write_strs_value(v.shared_with);
  o["links"] = write_list_value(v.links, write_share_link_value);
  o["version"] = v.version;
  o["updated"] = v.updated;
  o["archived"] = v.archived;
  o["kind"] = write_file_kind_value(v.kind);
  o["editors"] = write_list_value(v.editors, write_editor_value);
  return o;
}

json::Value write_page_value(const Page& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["name"] = v.name;
  o["icon"] = v.icon;
  o["divider"] = v.divider;
  return o;
}

json::Value write_node_value(const Node& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["parent"] = write_opt_str_value(v.parent);
  o["kind"] = write_node_kind_value(v.kind);
  o["name"] = v.name;
  o["x"] = write_f32_value(v.x);
  o["y"] = write_f32_value(v.y);
  o["w"] = write_f32_value(v.w);
  o["h"] = write_f32_value(v.h);
  o["style"] = write_style_value(v.style);
  o["text"] = v.text;
  o["visible"] = v.visible;
  o["locked"] = v.locked;
  o["tag"] = v.tag;
  o["updated_by"] = v.updated_by;
  o["page"] = v.page;
  return o;
}

json::Value write_style_value(const Style& v) {
  json::Value o(json::Object{});
  o["fill"] = write_opt_str_value(v.fill);
  o["stroke"] = write_opt_str_value(v.stroke);
  o["stroke_width"] = write_f32_value(v.stroke_width);
  o["radius"] = write_f32_value(v.radius);
  o["opacity"] = write_f32_value(v.opacity);
  o["color"] = v.color;
  o["font_size"] = write_f32_value(v.font_size);
  o["font_weight"] = v.font_weight;
  o["text_align"] = write_align_value(v.text_align);
  o["layout"] = write_layout_value(v.layout);
  o["align_items"] = write_align_value(v.align_items);
  o["gap"] = write_f32_value(v.gap);
  o["padding"] = write_f32_value(v.padding);
  o["fill_width"] = v.fill_width;
  o["hug_width"] = v.hug_width;
  o["hug_height"] = v.hug_height;
  o["absolute"] = v.absolute;
  return o;
}

json::Value write_comment_value(const Comment& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["node_id"] = write_opt_str_value(v.node_id);
  o["x"] = write_f32_value(v.x);
  o["y"] = write_f32_value(v.y);
  o["author"] = v.author;
  o["author_kind"] = write_author_kind_value(v.author_kind);
  o["text"] = v.text;
  o["created"] = v.created;
  o["resolved"] = v.resolved;
  o["replies"] = write_list_value(v.replies, write_reply_value);
  return o;
}

json::Value write_reply_value(const Reply& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["author"] = v.author;
  o["author_kind"] = write_author_kind_value(v.author_kind);
  o["text"] = v.text;
  o["created"] = v.created;
  return o;
}

json::Value write_share_link_value(const ShareLink& v) {
  json::Value o(json::Object{});
  o["token"] = v.token;
  o["label"] = v.label;
  o["can_comment"] = v.can_comment;
  o["created"] = v.created;
  o["revoked"] = v.revoked;
  return o;
}

json::Value write_editor_value(const Editor& v) {
  json::Value o(json::Object{});
  o["user_id"] = v.user_id;
  o["agent"] = v.agent;
  o["at"] = v.at;
  return o;
}

json::Value write_activity_value(const Activity& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["file_id"] = v.file_id;
  o["user_id"] = v.user_id;
  o["agent"] = v.agent;
  o["text"] = v.text;
  o["kind"] = v.kind;
  o["at"] = v.at;
  o["team_id"] = v.team_id;
  return o;
}

json::Value write_presence_value(const Presence& v) {
  json::Value o(json::Object{});
  o["user_id"] = v.user_id;
  o["name"] = v.name;
  o["color"] = v.color;
  o["file_id"] = v.file_id;
  if (v.cursor) {
    o["cursor"] = json::Value(json::Array{write_f32_value(v.cursor->first), write_f32_value(v.cursor->second)});
  } else {
    o["cursor"] = json::Value();
  }
  o["selection"] = write_strs_value(v.selection);
  o["working_on"] = write_strs_value(v.working_on);
  o["is_agent"] = v.is_agent;
  o["seen"] = v.seen;
  o["client"] = v.client;
  o["page"] = v.page;
  return o;
}

}  // namespace model
