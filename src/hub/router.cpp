#include "hub/router.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hub/pieces.h"
#include "hub/routes.h"
#include "json/value.h"
#include "review/review.h"
#include "util/assets.h"
#include "util/text.h"
#include "web/downloads.h"
#include "web/views.h"

namespace hub {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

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

Reply html_reply(uint16_t status, std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = std::string(kHtml);
  reply.status = status;
  return reply;
}

using Segments = std::vector<std::string_view>;

// What a handler of the URL table is given: the hub, the request and its path's segments.
struct Call {
  const SharedHub& hub;
  const Request& request;
  const Segments& seg;
};

// One row of the URL table: the method, compared exactly; the path's segments between "/",
// where "{}" stands for any one segment; and the handler.
struct Route {
  std::string_view method;
  std::string_view path;
  Reply (*handle)(const Call& call);
};

bool matches_path(std::string_view rest, const Segments& seg) {
  size_t i = 0;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view want = rest.substr(0, slash);
    if (i == seg.size() || (want != "{}" && want != seg[i])) return false;
    ++i;
    if (slash == std::string_view::npos) return i == seg.size();
    rest.remove_prefix(slash + 1);
  }
}

bool matches(const Route& route, const Request& request, const Segments& seg) {
  return route.method == request.method && matches_path(route.path, seg);
}

template <size_t N>
std::optional<Reply> dispatch(const std::array<Route, N>& table, const SharedHub& hub, const Request& request,
                              const Segments& seg) {
  for (const Route& route : table)
    if (matches(route, request, seg)) return route.handle(Call{hub, request, seg});
  return std::nullopt;
}

Reply icon_route(const Call& c) { return icon(c.seg[0]).value_or(not_found()); }

// The answers built from embedded bytes alone. None of their paths belongs to a plug-in
// router, so they are answered before the mode is read and never wait for the hub while
// another worker holds it.
constexpr auto kStatic = std::to_array<Route>({
    {"GET", "", [](const Call&) { return web_client_page(); }},
    {"GET", "app", [](const Call&) { return web_client_page(); }},
    {"GET", "favicon.ico", icon_route},
    {"GET", "favicon.svg", icon_route},
    {"GET", "icon-192.png", icon_route},
    {"GET", "icon-512.png", icon_route},
    {"GET", "apple-touch-icon.png", icon_route},
    {"GET", "fonts/{}", [](const Call& c) { return font(c.seg[1]); }},
});

// The answers that cost next to nothing and read nothing shared: the server gives them on the
// connection's own thread, so that a liveness check answers while every worker is busy.
constexpr auto kQuick = std::to_array<Route>({
    {"GET", "health", [](const Call&) { return health(); }},
});

// GET /api/me: the signed-in person's {"email", "id", "name"}.
Reply me(const Call& c) {
  std::optional<model::User> user;
  {
    Locked hub = c.hub->lock();
    user = hub->authed(c.request);
    if (!user) return hub->unauthorized(c.request);
  }
  json::Value v;
  v["email"] = user->email;
  v["id"] = user->id;
  v["name"] = user->name;
  return Reply::json(200, v);
}

// GET /api/workspace: the signed-in person's summary, printed under the lock that also covered
// the session check (printing reads the records in place, so the hold is short).
Reply workspace_view(const Call& c) {
  Locked hub = c.hub->lock();
  std::optional<model::User> person = hub->authed(c.request);
  if (!person) return hub->unauthorized(c.request);
  return Reply::json_text(200, web::workspace_summary(hub->workspace, person->id));
}

// GET /api/files/{id}: one file for the signed-in person. A team server answers from the text
// it keeps for the file (made after the lock goes when the file changed); the desktop, whose
// workspace the sync thread replaces, builds it from a copy taken under the lock.
Reply file_view(const Call& c) {
  std::optional<model::File> file;
  std::optional<model::Role> role;
  PieceRef kept;
  {
    Locked hub = c.hub->lock();
    std::optional<model::User> person = hub->authed(c.request);
    if (!person) return hub->unauthorized(c.request);
    const model::File* found = hub->workspace.file(c.seg[2]);
    if (!found || !hub->workspace.can_see_file(person->id, *found))
      return Reply::err(404, "No such file, or you don't have access");
    role = hub->workspace.file_role(person->id, *found);
    if (hub->desktop()) {
      file = *found;
    } else {
      kept = hub->texts.data(*found, role);
    }
  }
  if (kept) return pieces_reply(c.request, 200, {kept});
  return Reply::json(200, web::file_data(*file, role));
}

// GET /review/{token}: only a live link opens the page.
Reply review_page(const Call& c) {
  Locked hub = c.hub->lock();
  std::optional<model::LinkedFile> linked = hub->workspace.file_by_link(c.seg[1]);
  if (!linked) return html_reply(404, review::not_found());
  return html_reply(200, review::page(*linked->file, *linked->link, c.seg[1]));
}

// GET /review/{token}/data, built from copies of the file and the link.
Reply review_data(const Call& c) {
  model::File file;
  model::ShareLink link;
  {
    Locked hub = c.hub->lock();
    std::optional<model::LinkedFile> linked = hub->workspace.file_by_link(c.seg[1]);
    if (!linked) return Reply::err(404, "This link no longer works");
    file = *linked->file;
    link = *linked->link;
  }
  return Reply::json(200, review::data(file, link));
}

Reply download_page(const Call& c) {
  return html_reply(200, web::download_page(downloads(download_folder(c.hub))));
}

Reply downloads_list(const Call& c) {
  json::Value v;
  v["files"] = downloads(download_folder(c.hub));
  return Reply::json(200, v);
}

Reply file_export(const Call& c) { return file_export_route(c.hub, c.request, c.seg[2], c.seg[3]); }

// The routes of the hub itself, asked after the plug-in routers.
constexpr auto kRoutes = std::to_array<Route>({
    {"GET", "api/me", me},
    {"GET", "download", download_page},
    {"GET", "api/workspace", workspace_view},
    {"GET", "api/downloads", downloads_list},
    {"GET", "download/{}", [](const Call& c) { return download_route(c.hub, c.seg[1]); }},
    {"GET", "review/{}", review_page},
    {"GET", "api/files/{}", file_view},
    {"GET", "review/{}/data", review_data},
    {"GET", "api/files/{}/reference", file_export},
    {"GET", "api/files/{}/html", file_export},
    {"GET", "api/files/{}/svg", file_export},
    {"POST", "api/sync", [](const Call& c) { return sync_route(c.hub, c.request); }},
    {"POST", "api/presence", [](const Call& c) { return presence_route(c.hub, c.request); }},
    {"POST", "review/{}/comment", [](const Call& c) { return review_comment(c.hub, c.request, c.seg[1]); }},
    {"POST", "api/files/{}/comment", [](const Call& c) { return web_comment(c.hub, c.request, c.seg[2]); }},
});

// The hub's own routes that carry more than a few fields: a sync body holds many operations,
// a presence a selection of many nodes, a comment a long text.
// The sender of a sync or presence body: someone signed in to the team server. A desktop hub
// takes neither, and says so from the headers: nothing of the body is read.
std::optional<Reply> signed_in_sender(const SharedHub& shared, const Request& request, const char* not_here) {
  if (shared->desktop) return Reply::err(404, not_here);
  Locked hub = shared->lock();
  if (hub->authed(request)) return std::nullopt;
  return hub->unauthorized(request);
}

// A sync body cut at its limit (it came in chunks, with no length announced) is answered by the
// sync route itself, in its own words.
const std::vector<BodyRule> kBodyRules = {
    {"POST", "api/sync", kMaxBody, true,
     [](const SharedHub& shared, const Request& request) {
       return signed_in_sender(shared, request, "Only the team server syncs");
     }},
    {"POST", "api/presence", 1024 * 1024, false,
     [](const SharedHub& shared, const Request& request) {
       return signed_in_sender(shared, request, "Only the team server shares presence");
     }},
    {"POST", "review/{}/comment", 256 * 1024},
    {"POST", "api/files/{}/comment", 256 * 1024},
};

}  // namespace

std::vector<std::string_view> segments_of(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return util::split(path, '/');
}

Reply route(const SharedHub& hub, const Request& request) {
  // HEAD is answered as GET; the server leaves the body out.
  if (request.method == "HEAD") {
    Request get = request;
    get.method = "GET";
    return route(hub, get);
  }
  const Segments seg = segments_of(request.url);
  if (auto reply = dispatch(kQuick, hub, request, seg)) return *std::move(reply);
  if (auto reply = dispatch(kStatic, hub, request, seg)) return *std::move(reply);

  if (!hub->desktop) {
    for (const Plugin& plugin : hub->plugins.team_server)
      if (auto reply = plugin(hub, request)) return *std::move(reply);
  }
  for (const Plugin& plugin : hub->plugins.any_mode)
    if (auto reply = plugin(hub, request)) return *std::move(reply);

  if (auto reply = dispatch(kRoutes, hub, request, seg)) return *std::move(reply);
  return not_found();
}

void plug(const SharedHub& hub, Plugin router, PlugMode mode) {
  auto& list = mode == PlugMode::team_server ? hub->plugins.team_server : hub->plugins.any_mode;
  list.push_back(std::move(router));
}

void limit_body(const SharedHub& hub, std::string_view method, std::string_view path, size_t bytes,
                SenderCheck sender) {
  hub->body_rules.push_back(
      BodyRule{std::string(method), std::string(path), std::min(bytes, kMaxBody), false, std::move(sender)});
}

namespace {

// The rule of a request's route; none for the routes with the small default.
const BodyRule* body_rule(const SharedHub& hub, const Request& request) {
  // HEAD is answered as GET.
  const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
  const Segments seg = segments_of(request.url);
  for (const BodyRule& rule : kBodyRules)
    if (rule.method == method && matches_path(rule.path, seg)) return &rule;
  for (const BodyRule& rule : hub->body_rules)
    if (rule.method == method && matches_path(rule.path, seg)) return &rule;
  return nullptr;
}

}  // namespace

size_t body_limit(const SharedHub& hub, const Request& request) {
  const BodyRule* rule = body_rule(hub, request);
  return rule ? rule->bytes : kSmallBody;
}

std::optional<Reply> check_sender(const SharedHub& hub, const Request& request) {
  const BodyRule* rule = body_rule(hub, request);
  if (!rule || !rule->sender) return std::nullopt;
  return rule->sender(hub, request);
}

util::Result<std::unique_ptr<Server>> start(SharedHub hub, std::string_view address, size_t workers) {
  auto quick = [hub](const Request& r) -> std::optional<Reply> {
    if (r.method != "HEAD") return dispatch(kQuick, hub, r, segments_of(r.url));
    Request get = r;
    get.method = "GET";
    return dispatch(kQuick, hub, get, segments_of(r.url));
  };
  ServerLimits limits;
  limits.body = [hub](const Request& r) -> BodyLimit {
    const BodyRule* rule = body_rule(hub, r);
    if (!rule) return BodyLimit(kSmallBody);
    return BodyLimit(rule->bytes, rule->cut, static_cast<bool>(rule->sender));
  };
  limits.sender = [hub](const Request& r) { return check_sender(hub, r); };
  limits.unlimited_peers = hub->proxies;
  // Every worker holds its own reference to the hub.
  return serve_handler(
      address, workers,
      [hub = std::move(hub)](const Request& r) {
        Reply reply = route(hub, r);
        // A change is answered, and an answer that may show one goes out, only once the
        // journal holds it on disk. What could not be written goes from the hub before anyone
        // else reads it. A wait that blocks holds no worker, so every change made meanwhile
        // joins the next flush, whatever the number of workers.
        if (hub->journal && !hub->journal->wait()) {
          hub->journal->settle(*hub->lock());
          return Reply::err(503, kCannotSave);
        }
        return reply;
      },
      limits, std::move(quick));
}

util::Status serve(SharedHub hub, std::string_view address, size_t workers) {
  auto server = start(std::move(hub), address, workers);
  if (!server) return std::move(server).take_error();
  Server::keep(std::move(server).value());
  return {};
}

}  // namespace hub
