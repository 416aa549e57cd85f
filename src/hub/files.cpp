// The routes that act on one design file for a signed-in person: exports as text and comments.
#include "export.h"
#include "html/export.h"
#include "hub/routes.h"
#include "reference.h"
#include "util/text.h"

namespace hub {

namespace {

constexpr std::string_view kNoFile = "No such file, or you don't have access";

Reply text_reply(std::string body, std::string_view content_type) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = std::string(content_type);
  reply.status = 200;
  return reply;
}

// The "node" parameter's ids that name nodes of the file, in the given order.
std::vector<std::string> listed_nodes(const model::File& file, const std::optional<std::string>& param) {
  std::vector<std::string> out;
  if (!param) return out;
  std::string_view rest = *param;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view piece = util::trim(rest.substr(0, comma));
    if (file.node(piece)) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

Reply file_export_route(const SharedHub& shared, const Request& request, std::string_view file_id,
                        std::string_view kind) {
  // The file as it is now; the export is drawn from this copy once the lock is let go.
  model::File file;
  std::string public_url;
  {
    Locked hub = shared->lock();
    std::optional<model::User> person = hub->authed(request);
    if (!person) return hub->unauthorized(request);
    const model::File* found = hub->workspace.file(file_id);
    if (!found || !hub->workspace.can_see_file(person->id, *found)) return Reply::err(404, kNoFile);
    file = *found;
    public_url = hub->public_url;
  }
  // The asked page when it is a content page of the file, else the first content page.
  std::optional<std::string> page;
  if (auto asked = request.query("page"); asked && file.page(*asked)) page = *asked;
  else if (const model::Page* first = file.first_page()) page = first->id;
  const std::optional<std::string_view> page_view = page ? std::optional<std::string_view>(*page) : std::nullopt;

  if (kind == "reference") {
    const std::vector<std::string> ids = listed_nodes(file, request.query("node"));
    const std::optional<std::string> full = request.query("full");
    if (full && (*full == "true" || *full == "1")) {
      std::optional<std::string_view> first;
      if (!ids.empty()) first = ids.front();
      return text_reply(reference::reference(file, page_view, first, public_url), "text/plain; charset=utf-8");
    }
    return text_reply(reference::short_reference(file, page_view, ids), "text/plain; charset=utf-8");
  }

  std::optional<std::string> node = request.query("node");
  if (node && !file.node(*node)) node.reset();
  if (kind == "html") {
    std::string text = node ? html::export_(file, *node, false, 0) : html::export_page(file);
    return text_reply(std::move(text), "text/plain; charset=utf-8");
  }
  // svg
  std::optional<export_::Svg> svg;
  if (node) svg = export_::node_svg(file, *node);
  else if (page) svg = export_::page_svg(file, *page);
  if (!svg) return Reply::err(404, "Nothing to export on this page");
  return text_reply(std::move(svg->text), "image/svg+xml");
}

}  // namespace hub
