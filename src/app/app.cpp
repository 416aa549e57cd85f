#include "app/app.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "net/http_client.h"
#include "util/clock.h"
#include "util/number.h"
#include "util/text.h"

#ifndef TARVO_TEAM_SERVER
#define TARVO_TEAM_SERVER "http://127.0.0.1:8080"
#endif

namespace app {
namespace {

bool has_arg(const std::vector<std::string>& args, std::string_view a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

// The value after the first occurrence of `option`, if any.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view option) {
  auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

// The sample agent at work of the screenshot mode, put straight into the workspace: no
// operation is applied and no revision changes.
void add_sample_agent(hub::Hub& hub, const std::string& me, const std::string& file_id) {
  model::Workspace& ws = hub.workspace;
  model::File* file = ws.file_mut(file_id);
  if (!file) return;
  const int64_t now = util::now();
  model::Presence p;
  p.user_id = "agent:demo";
  p.name = "Claude Code";
  p.color = "#4c8dff";
  p.file_id = file_id;
  p.is_agent = true;
  p.seen = now;
  for (const model::Node& n : file->nodes)
    if (n.name == "Hero") {
      p.working_on.push_back(n.id);
      break;
    }
  for (const model::Node* n : file->roots())
    if (n->name.starts_with("Mobile")) {
      p.working_on.push_back(n->id);
      break;
    }
  ws.presence.push_back(std::move(p));
  const char* texts[] = {"Renamed 12 layers", "Created 3 card variants"};
  for (int i = 0; i < 2; ++i) {
    model::Activity a;
    a.id = "demo" + std::to_string(i);
    a.file_id = file_id;
    a.user_id = me;
    a.agent = "Claude Code";
    a.text = texts[i];
    a.at = now - 3600 + 2760 * i;
    ws.activity.push_back(std::move(a));
  }
  file->note_editor(me, "Claude Code", now);
}

}  // namespace

std::string_view dialog_title(Dialog d) {
  switch (d) {
    case Dialog::Team: return "Team";
    case Dialog::Connect: return "Connect AI agents (MCP)";
    case Dialog::NewProject: return "New project";
    case Dialog::NewTeam: return "New team space";
    case Dialog::NewFile: return "New file";
  }
  return "";
}

std::string_view built_in_team_server() { return TARVO_TEAM_SERVER; }

App::~App() {
  // The sync threads end once the hub says it is stopping; `background` then joins them.
  if (hub) hub->lock()->stopping = true;
}

std::unique_ptr<App> App::create(Start start) {
  auto app = std::make_unique<App>();
  App& a = *app;
  a.hub = std::move(start.hub);
  a.platform = start.platform;
  a.team_server = std::string(net::strip_trailing_slashes(start.team_server));
  a.start_sync = [background = &a.background](const hub::SharedHub& shared) {
    background->run([shared](const std::atomic<bool>& stop) {
      sync_client::Timing timing;
      timing.stop = &stop;
      sync_client::run(shared, timing);
    });
    // The presence thread belongs to the session signed in now.
    if (std::optional<hub::Remote> remote = shared->lock()->remote) {
      background->run([shared, remote = std::move(*remote)](const std::atomic<bool>& stop) {
        sync_client::Timing timing;
        timing.stop = &stop;
        sync_client::run_presence(shared, remote, timing);
      });
    }
  };
  a.me = std::move(start.me);
  a.settings = std::move(start.settings);
  a.email = a.settings.last_email;
  a.mcp_status = std::move(start.mcp_status);
  a.screenshot = std::move(start.screenshot);
  const std::vector<std::string>& args = start.args;
  {
    hub::Locked held = a.hub->lock();
    hub::Hub& h = *held;
    std::vector<std::string> visible;
    for (const model::File& f : h.workspace.files)
      if (h.workspace.can_see_file(a.me, f)) visible.push_back(f.id);
    h.open_file = visible.empty() ? std::nullopt : std::optional<std::string>(visible.front());
    a.last_open_file = h.open_file;
    for (const model::Team& t : h.workspace.teams) {
      const bool member = std::any_of(t.members.begin(), t.members.end(),
                                      [&](const model::Member& m) { return m.user_id == a.me; });
      if (member) {
        a.team = t.id;
        break;
      }
    }
    if (a.screenshot) {
      for (size_t i = 0; i < visible.size() && i < 2; ++i) a.tabs.push_back(visible[i]);
      a.home = has_arg(args, "--home");
      if (!visible.empty()) {
        const model::File& file = *h.workspace.file(visible.front());
        if (auto name = option_value(args, "--page")) {
          for (const model::Page& p : file.pages)
            if (!p.divider && p.name == *name) {
              a.page = p.id;
              break;
            }
        }
        if (auto z = option_value(args, "--zoom")) {
          if (auto v = util::parse_decimal(*z)) {
            a.zoom = static_cast<float>(*v);
            a.pan = {40.0f, 60.0f};
            a.fit_pending = false;
            // Without --page the first content page is shown; pick it now so that the first
            // canvas frame does not treat the page as new and fit over the zoom.
            if (!a.page)
              if (const model::Page* first = file.first_page()) a.page = first->id;
          }
        }
        // The sample's button is selected where it is on show; another page starts with
        // nothing selected, as it would after showing that page.
        const model::Page* first = file.first_page();
        const std::string shown = a.page.value_or(first ? first->id : std::string());
        for (const model::Node& n : file.nodes)
          if (n.name == "Primary button") {
            if (file.page_of(n.id) == shown) h.selection = {n.id};
            break;
          }
        if (has_arg(args, "--agent")) add_sample_agent(h, a.me, visible.front());
        // The inspector's tab by its label, in any case.
        if (auto tab = option_value(args, "--tab")) {
          std::string t = *tab;
          std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          if (t == "comments") a.panel_tab = PanelTab::Comments;
          if (t == "share") a.panel_tab = PanelTab::Share;
        }
      }
    }
  }
  if (a.screenshot) {
    a.screen = Screen::Main;
  } else if (!util::trim(a.settings.token).empty()) {
    a.screen = Screen::Connecting;
    a.start_check();
  } else {
    a.screen = Screen::SignIn;
  }
  return app;
}

double App::now() const { return platform ? platform->time() : 0.0; }

void App::toast(std::string text) { current_toast = std::make_pair(std::move(text), now()); }

}  // namespace app
