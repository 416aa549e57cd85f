// Whole files, their pages and their sharing. Every case but create_file needs the edit right
// on the file; after each of them the file still has at least one content page.
#include <algorithm>
#include <unordered_set>

#include "layout.h"
#include "ops/cases.h"
#include "util/clock.h"
#include "util/ids.h"

namespace ops::cases {

namespace {

using model::File;
using model::Role;

// At most this many comments come in with a new file.
constexpr size_t kImportedComments = 5000;

// The edit check has found the file, so the lookup cannot fail after it.
File& checked_file(Workspace& ws, std::string_view id) { return *ws.file_mut(id); }

size_t content_pages(const std::vector<model::Page>& pages) {
  return static_cast<size_t>(std::count_if(pages.begin(), pages.end(), [](const model::Page& p) { return !p.divider; }));
}

// Comments that arrive with an imported file are new records of this workspace: fresh ids,
// the uploader named in the author, and no time later than now.
void import_comments(std::vector<model::Comment>& comments, const std::vector<model::Node>& nodes,
                     std::string_view uploader, int64_t now) {
  if (comments.size() > kImportedComments) comments.resize(kImportedComments);
  std::unordered_set<std::string_view> carried;
  for (const model::Node& n : nodes) carried.insert(n.id);
  for (model::Comment& c : comments) {
    c.id = util::new_id();
    c.author = imported_author(c.author, uploader);
    c.author_kind = model::AuthorKind::Member;
    c.created = std::min(c.created, now);
    if (c.node_id && !carried.contains(*c.node_id)) c.node_id.reset();
    clean_numbers(c);
    for (model::Reply& r : c.replies) {
      r.id = util::new_id();
      r.author = imported_author(r.author, uploader);
      r.author_kind = model::AuthorKind::Member;
      r.created = std::min(r.created, now);
    }
  }
}

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, CreateFile&& op) {
  for (model::Node& n : op.nodes) {
    clean_colors(n);
    clean_numbers(n);
  }
  if (ws.file(op.id)) return deny("That file is already here");
  const std::string* user = user_of(actor);
  if (!user) return deny("Clients can't create files");
  const model::Project* project = ws.project(op.project_id);
  if (!project) return deny("No such project");
  const std::optional<Role> role = ws.role(*user, project->team_id);
  if (!ws.can_see_project(*user, *project) || !(role == Role::Owner || role == Role::Editor))
    return deny("You can't add files to this project");

  const int64_t now = util::now();
  import_comments(op.comments, op.nodes, ws.actor_name(actor), now);

  File f;
  f.id = std::move(op.id);
  f.project_id = std::move(op.project_id);
  f.name = std::move(op.name);
  f.created_by = *user;
  f.pages = std::move(op.pages);
  f.nodes = std::move(op.nodes);
  f.comments = std::move(op.comments);
  f.version = 1;
  f.updated = now;
  f.archived = false;
  f.kind = model::FileKind::Design;
  // A carried node whose parent is not among the carried nodes becomes a root here, so it
  // is never an unreachable orphan.
  f.normalize();
  layout::layout_file(f);
  ws.files.push_back(std::move(f));
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, SetPages&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  if (content_pages(op.pages) == 0) return deny("A file needs at least one page");
  File& f = checked_file(ws, op.file_id);
  f.pages = std::move(op.pages);
  f.normalize();  // roots of dropped pages move to the first page; no node is lost
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, DeletePage&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  File& f = checked_file(ws, op.file_id);
  if (f.page(op.page_id) && content_pages(f.pages) <= 1) return deny("A file needs at least one page");

  std::unordered_set<std::string> doomed;
  for (const model::Node* root : f.roots_on(op.page_id))
    for (std::string& id : f.subtree(root->id)) doomed.insert(std::move(id));
  std::erase_if(f.nodes, [&](const model::Node& n) { return doomed.contains(n.id); });
  std::erase_if(f.pages, [&](const model::Page& p) { return p.id == op.page_id; });
  f.normalize();
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, RenameFile&& op) {
  if (auto s = ws.file_edit_check(actor, op.id); !s) return std::move(s).take_error();
  checked_file(ws, op.id).name = std::move(op.name);
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, DeleteFile&& op) {
  if (auto s = ws.file_edit_check(actor, op.id); !s) return std::move(s).take_error();
  // Activity entries and presence that name the file stay; they age out on their own.
  std::erase_if(ws.files, [&](const File& f) { return f.id == op.id; });
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, SetFileArchived&& op) {
  if (auto s = ws.file_edit_check(actor, op.id); !s) return std::move(s).take_error();
  checked_file(ws, op.id).archived = op.archived;
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, SetFileKind&& op) {
  if (auto s = ws.file_edit_check(actor, op.id); !s) return std::move(s).take_error();
  checked_file(ws, op.id).kind = op.kind;
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, ShareFile&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  File& f = checked_file(ws, op.file_id);
  // A file is shared only inside its team; other ids are dropped quietly.
  const model::Project* project = ws.project(f.project_id);
  std::vector<std::string> kept;
  if (project) {
    for (std::string& id : op.user_ids)
      if (ws.role(id, project->team_id)) kept.push_back(std::move(id));
  }
  f.shared_with = std::move(kept);
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, CreateLink&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  // A token opens one link only: a second link under it would show twice and be revoked once.
  for (const File& f : ws.files)
    for (const model::ShareLink& l : f.links)
      if (l.token == op.link.token) return deny("That link is already here");
  checked_file(ws, op.file_id).links.push_back(std::move(op.link));
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, RevokeLink&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  for (model::ShareLink& l : checked_file(ws, op.file_id).links)
    if (l.token == op.token) l.revoked = true;
  return Rev::Raise;
}

}  // namespace ops::cases
