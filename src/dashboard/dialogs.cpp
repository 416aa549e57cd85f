#include "dashboard/dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "hub/hub.h"
#include "json/print.h"
#include "nodes.h"
#include "util/text.h"

namespace dialogs {

TeamView team_view(const model::Workspace& ws, const std::string& me, const std::optional<std::string>& preview,
                   const std::optional<std::string>& team) {
  TeamView v;
  const model::Team* t = team ? ws.team(*team) : nullptr;
  if (!t) return v;
  v.shown = true;
  v.team_id = t->id;
  v.team_name = t->name;
  v.managing = !preview && ws.role(me, t->id) == model::Role::Owner;
  for (const model::Member& m : t->members) {
    const model::User* u = ws.user(m.user_id);
    if (!u) continue;
    const bool mine = m.user_id == me;
    v.rows.push_back(MemberRow{u->id, mine ? u->name + " (you)" : u->name, u->email, u->color, util::initials(u->name),
                               m.role, v.managing && !mine, v.managing});
  }
  return v;
}

bool can_invite(std::string_view name, std::string_view email) {
  return !util::trim(name).empty() && email.find('@') != std::string_view::npos;
}

std::string invite_color(size_t people) { return std::string(model::kPalette[(people + 1) % model::kPalette.size()]); }

std::string_view role_name(model::Role r) {
  for (size_t i = 0; i < std::size(kRoles); ++i)
    if (kRoles[i] == r) return kRoleNames[i];
  return "";
}

bool rename_wanted(std::string_view typed, std::string_view current) {
  return typed != current && !util::trim(typed).empty();
}

bool name_present(std::string_view name) { return !util::trim(name).empty(); }

std::vector<std::pair<std::string, std::string>> offered_projects(const model::Workspace& ws, std::string_view viewer,
                                                                  const std::optional<std::string>& team) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!team) return out;
  const std::optional<model::Role> role = ws.role(viewer, *team);
  if (role != model::Role::Owner && role != model::Role::Editor) return out;
  for (const model::Project& p : ws.projects)
    if (p.team_id == *team && ws.can_see_project(viewer, p)) out.emplace_back(p.id, p.name);
  return out;
}

std::string repair_choice(const std::vector<std::pair<std::string, std::string>>& offered, const std::string& chosen,
                          const std::string& carried) {
  auto offers = [&](const std::string& id) {
    return std::any_of(offered.begin(), offered.end(), [&](const auto& p) { return p.first == id; });
  };
  if (offers(chosen)) return chosen;
  if (offers(carried)) return carried;
  return offered.empty() ? std::string() : offered.front().first;
}

model::Node first_artboard() {
  model::Node n = mcp::new_node(model::NodeKind::Artboard, std::nullopt, "Desktop", 0.0f, 0.0f, 1440.0f, 900.0f);
  n.style.fill = "#ffffff";
  return n;
}

namespace {

// The port of an address such as "http://127.0.0.1:29980/mcp": the digits after the host's
// colon, or "" when it names none.
std::string local_port(std::string_view address) {
  const size_t scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return "";
  const std::string_view digits = rest.substr(colon + 1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  return std::string(digits);
}

}  // namespace

bool running(std::string_view mcp_status) { return mcp_status.size() >= 4 && mcp_status.starts_with("http"); }

ConnectTexts connect_texts(std::string_view mcp_status, std::string_view exe, std::string_view team_server) {
  ConnectTexts t;
  t.running = running(mcp_status);
  t.local = t.running ? std::string(mcp_status) : "http://127.0.0.1:29980/mcp";
  t.status = t.running ? "Running at " + t.local : "Not running: " + std::string(mcp_status);
  t.http_command = "claude mcp add --scope user --transport http tarvo-canvas " + t.local;
  // The name in this command is the one the product has always printed here, one letter short
  // of the other command's; agents only use it as a label.
  t.fallback = "claude mcp add --scope user --transport http tarvo-canva " + std::string(team_server) + "/mcp";
  // The path is written as a JSON string (quotes, backslashes and control characters escaped;
  // bytes that are not UTF-8 shown as U+FFFD), so the configuration reads back whatever it is.
  const std::string command = json::print(json::Value(exe));
  // The relay looks for the app on the usual port unless told otherwise, so a hub on another
  // port is named in the relay's environment.
  const std::string port = t.running ? local_port(t.local) : std::string();
  const std::string env = port.empty() || port == std::to_string(hub::kDesktopPort)
                              ? std::string()
                              : ", \"env\": { \"TARVO_HUB_PORT\": \"" + port + "\" }";
  t.stdio_config = "{\n  \"mcpServers\": {\n    \"tarvo-canvas\": { \"command\": " + command +
                   ", \"args\": [\"mcp\"]" + env + " }\n  }\n}";
  return t;
}

std::string exe_path() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "tarvo-canvas";
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace dialogs
