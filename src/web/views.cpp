#include "web/views.h"

#include "html/export.h"
#include "kinds/kinds.h"
#include "model/write.h"
#include "util/text.h"

namespace web {

namespace {

json::Value role_value(std::optional<model::Role> role) {
  if (!role) return nullptr;
  return json::Value(model::variant_name(*role));
}

// "member", "client" or "agent".
json::Value from_value(model::AuthorKind kind) { return json::Value(util::ascii_lower(model::variant_name(kind))); }

json::Value file_summary(const model::File& f) {
  json::Value v;
  v["artboards"] = f.roots().size();
  v["id"] = f.id;
  v["name"] = f.name;
  v["open_comments"] = f.open_comments();
  v["updated"] = f.updated;
  return v;
}

}  // namespace

json::Value workspace_summary(const model::Workspace& ws, std::string_view user_id) {
  // What the person may see, without copying any file.
  const model::Workspace::ViewRefs refs = ws.view_refs(user_id);
  const model::Workspace& view = refs.rest;
  json::Value out;
  if (const model::User* me = ws.user(user_id)) {
    json::Value m;
    m["email"] = me->email;
    m["id"] = me->id;
    m["name"] = me->name;
    out["me"] = std::move(m);
  } else {
    out["me"] = nullptr;
  }

  json::Array teams;
  for (const model::Team& t : view.teams) {
    json::Value team;
    team["id"] = t.id;
    team["name"] = t.name;
    team["role"] = role_value(ws.role(user_id, t.id));
    json::Array members;
    for (const model::Member& m : t.members) {
      json::Value member;
      member["name"] = ws.user_name(m.user_id);
      member["role"] = role_value(m.role);
      members.push_back(std::move(member));
    }
    team["members"] = std::move(members);
    json::Array projects;
    for (const model::Project& p : view.projects) {
      if (p.team_id != t.id) continue;
      json::Value project;
      project["id"] = p.id;
      project["name"] = p.name;
      project["private"] = p.private_;
      json::Array files;
      for (const model::File* f : refs.files)
        if (f->project_id == p.id) files.push_back(file_summary(*f));
      project["files"] = std::move(files);
      projects.push_back(std::move(project));
    }
    team["projects"] = std::move(projects);
    teams.push_back(std::move(team));
  }
  out["teams"] = std::move(teams);
  return out;
}

json::Value artboards(const model::File& file) {
  json::Array out;
  for (const model::Page& page : file.pages) {
    if (page.divider) continue;
    for (const model::Node* root : file.roots_on(page.id)) {
      json::Value a;
      a["height"] = model::write_f32_value(root->h);
      a["html"] = html::export_(file, root->id, true, 0);
      a["id"] = root->id;
      a["name"] = root->name;
      a["page"] = page.name;
      a["width"] = model::write_f32_value(root->w);
      out.push_back(std::move(a));
    }
  }
  return out;
}

json::Value comment_value(const model::Comment& c, bool resolved) {
  json::Value v;
  v["author"] = c.author;
  v["created"] = c.created;
  v["from"] = from_value(c.author_kind);
  v["id"] = c.id;
  v["node_id"] = model::write_opt_str_value(c.node_id);
  json::Array replies;
  for (const model::Reply& r : c.replies) {
    json::Value reply;
    reply["author"] = r.author;
    reply["from"] = from_value(r.author_kind);
    reply["text"] = r.text;
    replies.push_back(std::move(reply));
  }
  v["replies"] = std::move(replies);
  if (resolved) v["resolved"] = c.resolved;
  v["text"] = c.text;
  v["x"] = model::write_f32_value(c.x);
  v["y"] = model::write_f32_value(c.y);
  return v;
}

json::Value file_data(const model::Workspace& ws, std::string_view user_id, const model::File& file) {
  return file_data(file, ws.file_role(user_id, file));
}

json::Value file_data(const model::File& file, std::optional<model::Role> role) {
  json::Value out;
  out["artboards"] = artboards(file);
  out["can_comment"] = role && *role != model::Role::Viewer;
  out["can_edit"] = role && (*role == model::Role::Owner || *role == model::Role::Editor);
  json::Array comments;
  for (const model::Comment& c : file.comments) comments.push_back(comment_value(c, true));
  out["comments"] = std::move(comments);
  out["file"] = file.name;
  out["id"] = file.id;
  out["version"] = file.version;
  return out;
}

}  // namespace web
