#pragma once
// The handlers the router hands requests to. Each takes the hub's lock itself, for as short a
// time as its answer allows, and always answers.
#include <filesystem>
#include <optional>
#include <string_view>

#include "hub/http.h"
#include "hub/hub.h"
#include "json/value.h"

namespace hub {

// ---- team-server sync ----

// POST /api/sync: applies the person's operations in order, stores their presence and that of
// the agents working through their app, and answers {"errors", "me", "view"}.
Reply sync_route(const SharedHub& hub, const Request& request);
// POST /api/presence: stores the person's presence and answers every presence entry of its file.
Reply presence_route(const SharedHub& hub, const Request& request);

// ---- one file, for a signed-in person ----

// GET /api/files/{id}/reference, /html and /svg; `kind` is the last path segment.
Reply file_export_route(const SharedHub& hub, const Request& request, std::string_view file_id,
                        std::string_view kind);
// POST /api/files/{id}/comment: a new comment, a reply, or resolving/reopening one.
Reply web_comment(const SharedHub& hub, const Request& request, std::string_view file_id);

// ---- review links ----

// POST /review/{token}/comment: a guest's comment or reply through a live review link.
Reply review_comment(const SharedHub& hub, const Request& request, std::string_view token);

// ---- installers ----

// The installer files offered by `Hub.downloads`: [{name, size}] sorted by name; regular
// files with plain names only.
json::Array downloads(const Hub& hub);
// The same for a folder (none: the empty list). It reads the file system: the routes call it
// with the folder copied out of the hub and the lock let go.
json::Array downloads(const std::optional<std::filesystem::path>& folder);
// `Hub.downloads`, read under the lock for a moment.
std::optional<std::filesystem::path> download_folder(const SharedHub& hub);
// GET /download/{name}: the file's bytes as an attachment, or 404 "No such download". The
// hub is locked only to read the folder's path, never while the folder is listed or the
// file read.
Reply download_route(const SharedHub& hub, std::string_view name);

}  // namespace hub
