#pragma once
// The read-only JSON views of the workspace that HTTP clients with a session token receive:
// the summary of everything a person may see, and one file ready to show. Pure functions over
// a workspace that the caller holds locked.
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "model/records.h"

namespace web {

// {"me": {email, id, name} or null, "teams": [...]}: the person's teams in workspace order,
// each with its members, the person's own role, and the projects and files of the person's
// view that lie in it. Files shared from a team the person is not in are not listed. Printed
// as compact JSON straight from the records, which it reads without copying.
std::string workspace_summary(const model::Workspace& ws, std::string_view user_id);

// One file of `ws` as the person sees it: its artboards as HTML, every comment (resolved
// ones too), and whether the person may comment and edit.
json::Value file_data(const model::Workspace& ws, std::string_view user_id, const model::File& file);
// The same from the person's role on the file (`model::Workspace::file_role`): all it takes
// of the workspace, so a caller can build the view from a copy of the file without the lock.
json::Value file_data(const model::File& file, std::optional<model::Role> role);

// The root nodes of the file's content pages, page by page and in node order, each as
// {height, html (with data-node and data-name), id, name, page (the page's name), width}.
json::Value artboards(const model::File& file);

// A comment as the views send it; `resolved` adds the resolved flag (the review data lists
// open comments only and leaves it out).
json::Value comment_value(const model::Comment& comment, bool resolved);

}  // namespace web
