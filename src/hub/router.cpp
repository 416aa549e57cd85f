#include "hub/router.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hub/routes.h"
#include "json/value.h"
#include "review/review.h"
#include "util/assets.h"
#include "web/downloads.h"
#include "web/views.h"

namespace hub {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The path of the URL, without its query and its outer slashes, split on "/". Inner empty
// segments stay; the empty path is one empty segment.
std::vector<std::string_view> segments_of(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> out;
  while (true) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

struct Icon {
  std::string_view name;
  std::string_view content_type;
};

constexpr Icon kIcons[] = {
    {"favicon.ico", "image/x-icon"},
    {"favicon.svg", "image/svg+xml"},
    {"icon-192.png", "image/png"},
    {"icon-512.png", "image/png"},
    {"apple-touch-icon.png", "image/png"},
};

Reply not_found() { return Reply::err(404, "Not found"); }

Reply web_client_page() {
  Reply reply;
  reply.body = std::string(util::asset("web/client.html").value_or(""));
  reply.content_type = std::string(kHtml);
  reply.status = 200;
  return reply;
}

Reply health() {
  json::Value v;
  v["app"] = "tarvo-canvas";
  v["ok"] = true;
  return Reply::json(200, v);
}

Reply font(std::string_view name) {
  if (std::find(FONT_FILES.begin(), FONT_FILES.end(), name) != FONT_FILES.end()) {
    if (auto bytes = util::asset("fonts/" + std::string(name))) return Reply::asset(*bytes, "font/ttf");
  }
  // Lower case, unlike the table's 404.
  json::Value v;
  v["error"] = "not found";
  return Reply::json(404, v);
}

std::optional<Reply> icon(std::string_view name) {
  for (const Icon& i : kIcons) {
    if (i.name != name) continue;
    auto bytes = util::asset("icons/" + std::string(name));
    if (!bytes) return std::nullopt;
    return Reply::asset(*bytes, i.content_type);
  }
  return std::nullopt;
}

// The signed-in person's {"email", "id", "name"}.
Reply me(Hub& hub, const Request& request) {
  std::optional<model::User> user = hub.authed(request);
  if (!user) return hub.unauthorized(request);
  json::Value v;
  v["email"] = user->email;
  v["id"] = user->id;
  v["name"] = user->name;
  return Reply::json(200, v);
}

bool is_desktop(const SharedHub& hub) {
  std::lock_guard lock(hub->mutex);
  return hub->hub.desktop();
}

// The answers built from embedded bytes alone. None of their paths belongs to the team
// server's account, authorization or invitation routers, so they are answered before the
// mode is read and never wait for the hub while another worker holds it.
std::optional<Reply> static_route(const std::string& method, const std::vector<std::string_view>& seg) {
  if (method != "GET") return std::nullopt;
  if (seg.size() == 1) {
    if (seg[0].empty() || seg[0] == "app") return web_client_page();
    if (seg[0] == "health") return health();
    return icon(seg[0]);
  }
  if (seg.size() == 2 && seg[0] == "fonts") return font(seg[1]);
  return std::nullopt;
}

Reply html_reply(uint16_t status, std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = std::string(kHtml);
  reply.status = status;
  return reply;
}

// GET /api/workspace and /api/files/{id}: the views of a signed-in person, built under the
// lock that also covered the session check.
Reply person_view(Hub& hub, const Request& request, const std::string_view* file_id) {
  std::optional<model::User> person = hub.authed(request);
  if (!person) return hub.unauthorized(request);
  if (!file_id) return Reply::json(200, web::workspace_summary(hub.workspace, person->id));
  const model::File* file = hub.workspace.file(*file_id);
  if (!file || !hub.workspace.can_see_file(person->id, *file))
    return Reply::err(404, "No such file, or you don't have access");
  return Reply::json(200, web::file_data(hub.workspace, person->id, *file));
}

// GET /review/{token} and its data: only a live link opens them.
Reply review_view(Hub& hub, std::string_view token, bool data) {
  std::optional<model::LinkedFile> linked = hub.workspace.file_by_link(token);
  if (!linked) return data ? Reply::err(404, "This link no longer works") : html_reply(404, review::not_found());
  if (data) return Reply::json(200, review::data(*linked->file, *linked->link));
  return html_reply(200, review::page(*linked->file, *linked->link, token));
}

// The table of the routes that need the hub; none when the request matches none of them.
std::optional<Reply> dispatch(const SharedHub& shared, const Request& request,
                              const std::vector<std::string_view>& seg) {
  auto locked = [&shared](auto&& build) -> Reply {
    std::lock_guard lock(shared->mutex);
    return build(shared->hub);
  };
  const size_t n = seg.size();
  if (request.method == "GET") {
    if (n == 1 && seg[0] == "download")
      return locked([](Hub& h) { return html_reply(200, web::download_page(downloads(h))); });
    if (n == 2 && seg[0] == "api" && seg[1] == "workspace")
      return locked([&](Hub& h) { return person_view(h, request, nullptr); });
    if (n == 2 && seg[0] == "api" && seg[1] == "downloads")
      return locked([](Hub& h) {
        json::Value v;
        v["files"] = downloads(h);
        return Reply::json(200, v);
      });
    if (n == 2 && seg[0] == "download") return download_route(shared, seg[1]);
    if (n == 2 && seg[0] == "review")
      return locked([&](Hub& h) { return review_view(h, seg[1], false); });
    if (n == 3 && seg[0] == "api" && seg[1] == "files")
      return locked([&](Hub& h) { return person_view(h, request, &seg[2]); });
    if (n == 3 && seg[0] == "review" && seg[2] == "data")
      return locked([&](Hub& h) { return review_view(h, seg[1], true); });
    if (n == 4 && seg[0] == "api" && seg[1] == "files" &&
        (seg[3] == "reference" || seg[3] == "html" || seg[3] == "svg"))
      return file_export_route(shared, request, seg[2], seg[3]);
  }
  if (request.method == "POST") {
    if (n == 2 && seg[0] == "api" && seg[1] == "sync") return sync_route(shared, request);
    if (n == 2 && seg[0] == "api" && seg[1] == "presence") return presence_route(shared, request);
    if (n == 3 && seg[0] == "review" && seg[2] == "comment") return review_comment(shared, request, seg[1]);
    if (n == 4 && seg[0] == "api" && seg[1] == "files" && seg[3] == "comment")
      return web_comment(shared, request, seg[2]);
  }
  return std::nullopt;
}

}  // namespace

Reply route(const SharedHub& hub, const Request& request) {
  const std::vector<std::string_view> seg = segments_of(request.url);
  if (auto reply = static_route(request.method, seg)) return *std::move(reply);

  const bool desktop = is_desktop(hub);
  if (!desktop) {
    for (const Plugin& plugin : hub->plugins.team_server)
      if (auto reply = plugin(hub, request)) return *std::move(reply);
  }
  for (const Plugin& plugin : hub->plugins.any_mode)
    if (auto reply = plugin(hub, request)) return *std::move(reply);

  const std::string& method = request.method;
  const size_t n = seg.size();
  if (method == "GET") {
    if (n == 2 && seg[0] == "api" && seg[1] == "me") {
      std::lock_guard lock(hub->mutex);
      return me(hub->hub, request);
    }
  }
  if (auto reply = dispatch(hub, request, seg)) return *std::move(reply);
  return not_found();
}

void plug(const SharedHub& hub, Plugin router, PlugMode mode) {
  auto& list = mode == PlugMode::team_server ? hub->plugins.team_server : hub->plugins.any_mode;
  list.push_back(std::move(router));
}

util::Result<std::unique_ptr<Server>> start(SharedHub hub, std::string_view address, size_t workers) {
  // Every worker holds its own reference to the hub.
  return serve_handler(address, workers, [hub = std::move(hub)](const Request& r) {
    Reply reply = route(hub, r);
    // A change is answered only once the journal holds it on disk.
    if (hub->journal && !hub->journal->wait()) return Reply::err(500, "Internal error");
    return reply;
  });
}

util::Status serve(SharedHub hub, std::string_view address, size_t workers) {
  auto server = start(std::move(hub), address, workers);
  if (!server) return std::move(server).take_error();
  Server::keep(std::move(server).value());
  return {};
}

}  // namespace hub
