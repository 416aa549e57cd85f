/*
 * Turns workspace records into the JSON that web clients read, in two different ways. The
 * workspace summary is appended to one string, so commas, brackets and key order are kept by hand;
 * the view of one file is built from json::Value objects instead. The summary first picks out the
 * files the person may see, then walks teams, their projects and that picked list, so access to
 * files is decided in one place. The file view joins the artboards, the comments and two flags
 * worked out from the person's role.
 */
#include "web/views.h"

#include <charconv>
#include <unordered_set>

#include "html/export.h"
#include "kinds/kinds.h"
#include "model/write.h"
#include "util/text.h"

namespace web {

namespace {

// "member", "client" or "agent".
json::Value from_value(model::AuthorKind kind) { return json::Value(util::ascii_lower(model::variant_name(kind))); }

// The summary's parts, printed straight from the records with their keys in the sorted order
// of every other printed value.
void append_role(std::string& out, std::optional<model::Role> role) {
  if (role)
    json::append_quoted(out, model::variant_name(*role));
  else
    out += "null";
}

void append_number(std::string& out, int64_t n) {
  char digits[24];
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the 24 here hold any value
  // and the error code needs no look. to_chars writes no terminating zero, hence the append up to
  // its end pointer.
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void append_file(std::string& out, const model::File& f) {
  out += "{\"artboards\":";
  append_number(out, static_cast<int64_t>(f.root_count()));
  out += ",\"id\":";
  json::append_quoted(out, f.id);
  out += ",\"name\":";
  json::append_quoted(out, f.name);
  out += ",\"open_comments\":";
  append_number(out, static_cast<int64_t>(f.open_comments()));
  out += ",\"updated\":";
  append_number(out, f.updated);
  out += '}';
}

}  // namespace

std::string workspace_summary(const model::Workspace& ws, std::string_view user_id) {
  // The files the person may see and the projects that hold them: read in place, nothing of
  // the workspace is copied.
  std::vector<const model::File*> files;
  // Holds views of the files' own project_id strings, so the workspace must not change before the
  // function returns.
  std::unordered_set<std::string_view> holding;
  for (const model::File& f : ws.files) {
    if (!ws.can_see_file(user_id, f)) continue;
    files.push_back(&f);
    holding.insert(f.project_id);
  }

  std::string out = "{\"me\":";
  // An unknown user id prints null here and the walk over the teams still runs.
  if (const model::User* me = ws.user(user_id)) {
    out += "{\"email\":";
    json::append_quoted(out, me->email);
    out += ",\"id\":";
    json::append_quoted(out, me->id);
    out += ",\"name\":";
    json::append_quoted(out, me->name);
    out += '}';
  } else {
    out += "null";
  }

  out += ",\"teams\":[";
  bool first_team = true;
  for (const model::Team& t : ws.teams) {
    const std::optional<model::Role> my_role = ws.role(user_id, t.id);
    // Skipping before the comma is written keeps the array well formed, which is also why a flag
    // and not the loop index decides on commas. Files shared from a skipped team are in the list
    // above but have no project to be printed under.
    if (!my_role) continue;
    if (!first_team) out += ',';
    first_team = false;
    out += "{\"id\":";
    json::append_quoted(out, t.id);
    out += ",\"members\":[";
    for (size_t i = 0; i < t.members.size(); ++i) {
      if (i) out += ',';
      out += "{\"name\":";
      json::append_quoted(out, ws.user_name(t.members[i].user_id));
      out += ",\"role\":";
      append_role(out, t.members[i].role);
      out += '}';
    }
    out += "],\"name\":";
    json::append_quoted(out, t.name);
    out += ",\"projects\":[";
    bool first_project = true;
    for (const model::Project& p : ws.projects) {
      if (p.team_id != t.id) continue;
      // A project the person reaches only through files shared with them is listed under a
      // marked name.
      const bool visible = ws.can_see_project(user_id, p);
      // A visible project without files is still listed, with an empty array; a hidden one needs
      // at least one file the person can see.
      if (!visible && !holding.contains(p.id)) continue;
      if (!first_project) out += ',';
      first_project = false;
      out += "{\"files\":[";
      bool first_file = true;
      for (const model::File* f : files) {
        if (f->project_id != p.id) continue;
        if (!first_file) out += ',';
        first_file = false;
        append_file(out, *f);
      }
      out += "],\"id\":";
      json::append_quoted(out, p.id);
      out += ",\"name\":";
      json::append_quoted(out, visible ? p.name : p.name + " (shared files)");
      out += ",\"private\":";
      out += p.private_ ? "true" : "false";
      out += '}';
    }
    out += "],\"role\":";
    append_role(out, my_role);
    out += '}';
  }
  out += "]}";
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
  // Without the flag the key is absent altogether, not false.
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
  // Without a role both flags are false. A Viewer gets neither, while an Owner or Editor gets
  // both; a role outside those three would be able to comment but not edit.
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
