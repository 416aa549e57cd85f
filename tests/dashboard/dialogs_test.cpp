// The home screen's dialogs: the Team dialog's rows and rights for every role, invitations
// (a refused one is never shown as made and keeps what was typed), the create dialogs (a new
// file's first page and artboard, a refused create opens and selects nothing), the texts that
// connect an agent with an awkward program path, and Escape and Enter in every dialog.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "dashboard/dialogs.h"
#include "dashboard/home_screen.h"
#include "json/parse.h"
#include "json/print.h"

namespace {

using app::Dialog;

// ---- decisions ----

std::vector<std::string> rows(const dialogs::TeamView& v) {
  std::vector<std::string> out;
  for (const dialogs::MemberRow& r : v.rows)
    out.push_back(r.name + "|" + std::string(dialogs::role_name(r.role)) + (r.remove ? "|remove" : "") +
                  (r.role_enabled ? "|roles" : ""));
  return out;
}

TEST(TeamDialog, RowsAndRightsForEveryRole) {
  model::Workspace ws = fixture::workspace();
  // A member whose person is gone has no row.
  ws.teams[0].members.push_back({"ghost", model::Role::Editor});
  ws.users.push_back({"dee", "Dee", "dee@example.com", "#0090ff", ""});
  ws.teams[0].members.push_back({"dee", model::Role::Commenter});
  struct Case {
    std::string me;
    std::optional<std::string> preview;
    bool managing;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ann", std::nullopt, true,
       {"Ann Lee (you)|Owner|roles", "Bob|Viewer|remove|roles", "Cy|Editor|remove|roles", "Dee|Commenter|remove|roles"}},
      // Previewing withdraws managing even from the owner; "(you)" stays with the one signed in.
      {"ann", "bob", false, {"Ann Lee (you)|Owner", "Bob|Viewer", "Cy|Editor", "Dee|Commenter"}},
      {"cy", std::nullopt, false, {"Ann Lee|Owner", "Bob|Viewer", "Cy (you)|Editor", "Dee|Commenter"}},
      {"bob", std::nullopt, false, {"Ann Lee|Owner", "Bob (you)|Viewer", "Cy|Editor", "Dee|Commenter"}},
      {"dee", std::nullopt, false, {"Ann Lee|Owner", "Bob|Viewer", "Cy|Editor", "Dee (you)|Commenter"}},
  };
  for (const Case& c : cases) {
    const dialogs::TeamView v = dialogs::team_view(ws, c.me, c.preview, std::string("t1"));
    EXPECT_TRUE(v.shown);
    EXPECT_EQ(v.team_name, "Studio");
    EXPECT_EQ(v.managing, c.managing) << c.me;
    EXPECT_EQ(rows(v), c.rows) << c.me;
  }
  EXPECT_EQ(dialogs::team_view(ws, "ann", std::nullopt, std::string("t1")).rows[0].initials, "AL");
  // No team on show, or one that is gone: an empty body.
  EXPECT_FALSE(dialogs::team_view(ws, "ann", std::nullopt, std::nullopt).shown);
  EXPECT_FALSE(dialogs::team_view(ws, "ann", std::nullopt, std::string("t9")).shown);
}

TEST(TeamDialog, InviteRenameAndColours) {
  EXPECT_TRUE(dialogs::can_invite("Eve", "eve@example.com"));
  EXPECT_TRUE(dialogs::can_invite("  Eve ", " eve@example.com "));
  EXPECT_FALSE(dialogs::can_invite("   ", "eve@example.com"));
  EXPECT_FALSE(dialogs::can_invite("Eve", "eve.example.com"));
  EXPECT_FALSE(dialogs::can_invite("", ""));
  // The palette entry after the one the people count points at.
  EXPECT_EQ(dialogs::invite_color(0), "#3e63dd");
  EXPECT_EQ(dialogs::invite_color(3), "#8e4ec6");
  EXPECT_EQ(dialogs::invite_color(7), "#e5484d");
  EXPECT_TRUE(dialogs::rename_wanted("Studio 2", "Studio"));
  EXPECT_TRUE(dialogs::rename_wanted(" Studio ", "Studio"));
  EXPECT_FALSE(dialogs::rename_wanted("Studio", "Studio"));
  EXPECT_FALSE(dialogs::rename_wanted("   ", "Studio"));
  EXPECT_FALSE(dialogs::rename_wanted("", "Studio"));
}

TEST(NewFileDialog, OfferedProjectsAndTheRepairedChoice) {
  const model::Workspace ws = fixture::workspace();
  using Offered = std::vector<std::pair<std::string, std::string>>;
  // The owner sees the private project too; an editor only the open ones; a viewer nothing.
  EXPECT_EQ(dialogs::offered_projects(ws, "ann", std::string("t1")),
            (Offered{{"web", "Web"}, {"mob", "Mobile"}, {"sec", "Secret"}, {"apps", "apps"}}));
  EXPECT_EQ(dialogs::offered_projects(ws, "cy", std::string("t1")), (Offered{{"web", "Web"}, {"mob", "Mobile"}, {"apps", "apps"}}));
  EXPECT_TRUE(dialogs::offered_projects(ws, "bob", std::string("t1")).empty());
  EXPECT_TRUE(dialogs::offered_projects(ws, "ann", std::nullopt).empty());
  EXPECT_TRUE(dialogs::offered_projects(ws, "ann", std::string("t2")).empty()) << "not a member there";

  const Offered offered{{"web", "Web"}, {"mob", "Mobile"}};
  EXPECT_EQ(dialogs::repair_choice(offered, "mob", "web"), "mob");
  EXPECT_EQ(dialogs::repair_choice(offered, "gone", "mob"), "mob");
  EXPECT_EQ(dialogs::repair_choice(offered, "", "gone"), "web");
  EXPECT_EQ(dialogs::repair_choice({}, "web", "web"), "");
}

TEST(NewFileDialog, TheFirstArtboard) {
  const model::Node n = dialogs::first_artboard();
  EXPECT_EQ(n.kind, model::NodeKind::Artboard);
  EXPECT_EQ(n.name, "Desktop");
  EXPECT_FALSE(n.parent);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.w, 1440.0f);
  EXPECT_EQ(n.h, 900.0f);
  EXPECT_EQ(n.style.fill, "#ffffff");
  EXPECT_NE(n.id, dialogs::first_artboard().id);
}

TEST(ConnectDialog, Texts) {
  const dialogs::ConnectTexts on =
      dialogs::connect_texts("http://127.0.0.1:29980/mcp", "/usr/bin/tarvo-canvas", "https://team.example.com");
  EXPECT_TRUE(on.running);
  EXPECT_EQ(on.status, "Running at http://127.0.0.1:29980/mcp");
  EXPECT_EQ(on.http_command, "claude mcp add --scope user --transport http tarvo-canvas http://127.0.0.1:29980/mcp");
  EXPECT_EQ(on.fallback, "claude mcp add --scope user --transport http tarvo-canva https://team.example.com/mcp");
  EXPECT_EQ(on.stdio_config,
            "{\n  \"mcpServers\": {\n    \"tarvo-canvas\": { \"command\": \"/usr/bin/tarvo-canvas\", \"args\": [\"mcp\"] }\n"
            "  }\n}");

  // Not running: the status text as it is, and the command still names the usual address.
  for (const char* status : {"off in screenshot mode", "Port 29980 is taken", "", "http"}) {
    const dialogs::ConnectTexts off = dialogs::connect_texts(status, "x", "http://s");
    EXPECT_EQ(off.running, std::string(status) == "http") << status;
    if (off.running) continue;
    EXPECT_EQ(off.status, std::string("Not running: ") + status);
    EXPECT_EQ(off.http_command, "claude mcp add --scope user --transport http tarvo-canvas http://127.0.0.1:29980/mcp");
  }
}

TEST(ConnectDialog, AnAwkwardPathReadsBackFromTheConfiguration) {
  for (const std::string& path : {std::string("/opt/My \"Apps\"/tarvo-canvas"), std::string("C:\\Tools\\tarvo\\\"x\".exe"),
                                 std::string("/tmp/a\tb\nc/\x01tarvo"), std::string("/home/jānis/🎨/tarvo-canvas"),
                                 std::string("/ends/with/backslash\\")}) {
    const dialogs::ConnectTexts t = dialogs::connect_texts("http://127.0.0.1:1/mcp", path, "http://s");
    auto parsed = json::parse(t.stdio_config);
    ASSERT_TRUE(parsed) << t.stdio_config;
    const json::Value* servers = parsed->find("mcpServers");
    ASSERT_NE(servers, nullptr);
    const json::Value* entry = servers->find("tarvo-canvas");
    ASSERT_NE(entry, nullptr);
    const json::Value* command = entry->find("command");
    ASSERT_TRUE(command && command->as_string());
    EXPECT_EQ(*command->as_string(), path);
    // Five lines, no line feed after the last.
    EXPECT_EQ(std::count(t.stdio_config.begin(), t.stdio_config.end(), '\n'), 4);
    EXPECT_NE(t.stdio_config.back(), '\n');
  }
}

TEST(ConnectDialog, TheStdioConfigurationNamesAHubOnAnotherPort) {
  // The relay looks on 29980 unless its environment names the hub's port.
  const struct {
    const char* status;
    const char* env;  // the configuration's "env" entry, or "" for none
  } cases[] = {
      {"http://127.0.0.1:29980/mcp", ""},
      {"http://127.0.0.1:41234/mcp", R"({"TARVO_HUB_PORT":"41234"})"},
      {"http://127.0.0.1:1/mcp", R"({"TARVO_HUB_PORT":"1"})"},
      {"off in screenshot mode", ""},
      {"Port 29980 is taken", ""},
  };
  for (const auto& c : cases) {
    const dialogs::ConnectTexts t = dialogs::connect_texts(c.status, "/usr/bin/tarvo-canvas", "http://s");
    auto parsed = json::parse(t.stdio_config);
    ASSERT_TRUE(parsed) << t.stdio_config;
    const json::Value* entry = parsed->find("mcpServers")->find("tarvo-canvas");
    ASSERT_NE(entry, nullptr) << t.stdio_config;
    const json::Value* env = entry->find("env");
    EXPECT_EQ(env ? json::print(*env) : "", c.env) << c.status;
    EXPECT_EQ(std::count(t.stdio_config.begin(), t.stdio_config.end(), '\n'), 4) << t.stdio_config;
  }
}

TEST(ConnectDialog, ThisProgramsPath) {
  const std::string path = dialogs::exe_path();
  EXPECT_TRUE(path.starts_with("/")) << path;
  EXPECT_TRUE(path.ends_with("test_dashboard")) << path;
}

// ---- the window, driven by keys ----

using fixture::kEnter;
using fixture::kEscape;

class Dialogs : public fixture::HomeScreen {
 protected:
  void open(Dialog d) {
    a().dialog = d;
    frame();
    frame();
  }
};

TEST_F(Dialogs, EscapeClosesEveryDialogAndForgetsTheInvitation) {
  for (const Dialog d : {Dialog::Team, Dialog::Connect, Dialog::NewProject, Dialog::NewTeam, Dialog::NewFile}) {
    a().invited = std::make_pair(std::string("Eve"), std::string("key"));
    open(d);
    ASSERT_TRUE(a().dialog);
    key(kEscape);
    EXPECT_FALSE(a().dialog) << app::dialog_title(d);
    EXPECT_FALSE(a().invited) << app::dialog_title(d);
  }
}

TEST_F(Dialogs, NewTeamTakesTheTypedNameOnEnter) {
  const size_t teams = b.h()->workspace.teams.size();
  // A blank name creates nothing.
  a().name_buffer = "   ";
  open(Dialog::NewTeam);
  key(kEnter);
  EXPECT_EQ(a().dialog, Dialog::NewTeam);
  EXPECT_EQ(b.h()->workspace.teams.size(), teams);
  key(kEscape);
  // The field has the keys from the start: typing goes in, Enter creates the trimmed name.
  a().name_buffer.clear();
  open(Dialog::NewTeam);
  type(" Acme  ");
  key(kEnter);
  EXPECT_FALSE(a().dialog);
  auto h = b.h();
  ASSERT_EQ(h->workspace.teams.size(), teams + 1);
  EXPECT_EQ(h->workspace.teams.back().name, "Acme");
  EXPECT_EQ(a().team, h->workspace.teams.back().id);
  EXPECT_EQ(h->workspace.role("ann", h->workspace.teams.back().id), model::Role::Owner);
}

TEST_F(Dialogs, ARefusedCreateKeepsTheDialogAndSelectsNothing) {
  // Previewing Bob: every change is refused.
  a().preview = "bob";
  a().name_buffer = "Acme";
  open(Dialog::NewTeam);
  key(kEnter);
  EXPECT_EQ(a().dialog, Dialog::NewTeam);
  EXPECT_EQ(a().name_buffer, "Acme");
  EXPECT_EQ(a().team, "t1");
  EXPECT_EQ(toast(), "Preview mode – switch back to yourself to make changes");
  EXPECT_EQ(b.h()->workspace.teams.size(), 2u);

  a().name_buffer = "Launch";
  open(Dialog::NewProject);
  key(kEnter);
  EXPECT_EQ(a().dialog, Dialog::NewProject);
  EXPECT_EQ(a().name_buffer, "Launch");
}

TEST_F(Dialogs, NewProjectInTheTeamOnShow) {
  a().name_buffer.clear();
  a().new_project_private = true;
  open(Dialog::NewProject);
  type("Launch ");
  key(kEnter);
  EXPECT_FALSE(a().dialog);
  auto h = b.h();
  const model::Project& p = h->workspace.projects.back();
  EXPECT_EQ(p.name, "Launch");
  EXPECT_EQ(p.team_id, "t1");
  EXPECT_TRUE(p.private_);
  EXPECT_FALSE(a().project) << "the selected project does not change";
}

TEST_F(Dialogs, NewFileGetsPageOneWithTheDesktopArtboardAndOpens) {
  struct Case {
    model::FileKind kind;
    std::string carried;
    std::string project;
  };
  for (const Case& c : {Case{model::FileKind::Design, "mob", "mob"}, Case{model::FileKind::Prototype, "", "web"}}) {
    a().home = true;
    a().name_buffer = "Untitled";
    a().new_file_project = c.carried;
    a().new_file_carried = c.carried;
    a().new_file_kind = c.kind;
    open(Dialog::NewFile);
    EXPECT_EQ(a().new_file_project, c.project);
    key(kEnter);
    EXPECT_FALSE(a().dialog);
    EXPECT_FALSE(a().home) << "the new file opens in the editor";
    auto h = b.h();
    ASSERT_TRUE(h->open_file);
    const model::File* f = h->workspace.file(*h->open_file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "Untitled");
    EXPECT_EQ(f->project_id, c.project);
    EXPECT_EQ(f->kind, c.kind);
    ASSERT_EQ(f->pages.size(), 1u);
    EXPECT_EQ(f->pages[0].name, "Page 1");
    ASSERT_EQ(f->nodes.size(), 1u);
    const model::Node& n = f->nodes[0];
    EXPECT_EQ(n.name, "Desktop");
    EXPECT_EQ(n.page, f->pages[0].id);
    EXPECT_EQ(std::make_pair(n.w, n.h), std::make_pair(1440.0f, 900.0f));
    EXPECT_EQ(n.style.fill, "#ffffff");
  }
}

// The project's drop-down and the two kinds are one row: each kind is hit across the same band
// of heights, and that band holds the middle of the drop-down.
TEST_F(Dialogs, TheKindsOfANewFileStandInTheRowOfItsProject) {
  a().name_buffer = "Untitled";
  open(Dialog::NewFile);
  const std::string title = std::string(app::dialog_title(Dialog::NewFile)) + "###dialog-" +
                            std::to_string(static_cast<int>(Dialog::NewFile));
  ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(w, nullptr);
  const ImGuiID combo = w->GetID("##nf-project");
  auto hovered = [&](float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    frame();
    return ImGui::GetCurrentContext()->HoveredId;
  };
  // The band of heights between `from` and `to` where the item at `x` is `id`.
  auto band = [&](float x, ImGuiID id, float from, float to) {
    std::pair<float, float> out{FLT_MAX, -FLT_MAX};
    for (float y = from; y < to; y += 1.0f)
      if (hovered(x, y) == id) out = {std::min(out.first, y), std::max(out.second, y)};
    return out;
  };
  const auto [top, bottom] = band(w->Pos.x + 40.0f, combo, w->Pos.y, w->Pos.y + w->Size.y);
  ASSERT_LT(top, bottom) << "the drop-down is not where it should be";
  const float middle = (top + bottom) * 0.5f;
  std::vector<std::pair<ImGuiID, float>> kinds;  // each item right of the drop-down, where it starts
  for (float x = w->Pos.x + 40.0f; x < w->Pos.x + w->Size.x; x += 4.0f) {
    const ImGuiID id = hovered(x, middle);
    if (id != 0 && id != combo && (kinds.empty() || kinds.back().first != id)) kinds.push_back({id, x + 2.0f});
  }
  ASSERT_EQ(kinds.size(), 2u) << "Design and Prototype are both hit across the middle of the row";
  const auto design = band(kinds[0].second, kinds[0].first, top - 20.0f, bottom + 20.0f);
  const auto prototype = band(kinds[1].second, kinds[1].first, top - 20.0f, bottom + 20.0f);
  EXPECT_EQ(design, prototype);
  EXPECT_LE(design.first, middle);
  EXPECT_GE(design.second, middle);
  EXPECT_NEAR((design.first + design.second) * 0.5f, middle, 1.5f);
  // A click on the second picks Prototype.
  click(ImVec2(kinds[1].second, middle));
  EXPECT_EQ(a().new_file_kind, model::FileKind::Prototype);
}

TEST_F(Dialogs, ARefusedNewFileOpensNothing) {
  a().preview = "cy";
  a().name_buffer = "Plan";
  a().new_file_project = "web";
  open(Dialog::NewFile);
  const std::optional<std::string> before = b.h()->open_file;
  const size_t files = b.h()->workspace.files.size();
  key(kEnter);
  EXPECT_EQ(a().dialog, Dialog::NewFile);
  EXPECT_TRUE(a().home);
  EXPECT_EQ(b.h()->open_file, before);
  EXPECT_EQ(b.h()->workspace.files.size(), files);
  EXPECT_EQ(a().name_buffer, "Plan");
}

TEST_F(Dialogs, AViewerIsAskedToMakeAProjectFirst) {
  // Bob views t1: nothing is offered; Enter there closes the dialog.
  a().preview = "bob";
  a().new_file_project = "web";
  open(Dialog::NewFile);
  EXPECT_EQ(a().new_file_project, "");
  key(kEnter);
  EXPECT_FALSE(a().dialog);
}

TEST_F(Dialogs, AnInvitationShowsOnlyWhenThePersonIsHere) {
  a().name_buffer = "  Eve  ";
  a().email_buffer = " eve@example.com ";
  a().invite_role = model::Role::Commenter;
  open(Dialog::Team);
  const size_t people = b.h()->workspace.users.size();
  key(kEnter);
  {
    auto h = b.h();
    ASSERT_EQ(h->workspace.users.size(), people + 1);
    const model::User& eve = h->workspace.users.back();
    EXPECT_EQ(eve.name, "Eve");
    EXPECT_EQ(eve.email, "eve@example.com");
    EXPECT_EQ(eve.color, dialogs::invite_color(people));
    EXPECT_EQ(h->workspace.role(eve.id, "t1"), model::Role::Commenter);
    ASSERT_TRUE(a().invited);
    EXPECT_EQ(*a().invited, std::make_pair(std::string("Eve"), eve.token));
  }
  EXPECT_EQ(a().name_buffer, "");
  EXPECT_EQ(a().email_buffer, "");
  EXPECT_EQ(a().dialog, Dialog::Team);

  // Someone with that address is here already: refused, no new invitation shown, the fields
  // keep what was typed and the last invitation stays as it was.
  const auto last = a().invited;
  a().name_buffer = "Ann again";
  a().email_buffer = "ANN@example.com";
  key(kEnter);
  EXPECT_EQ(b.h()->workspace.users.size(), people + 1);
  EXPECT_EQ(a().invited, last);
  EXPECT_EQ(a().name_buffer, "Ann again");
  EXPECT_EQ(a().email_buffer, "ANN@example.com");
  EXPECT_EQ(toast(), "Someone with this email is already here");

  // With the fields empty, Enter closes the dialog; it opens again with the last invitation.
  a().name_buffer.clear();
  a().email_buffer.clear();
  key(kEnter);
  EXPECT_FALSE(a().dialog);
  EXPECT_EQ(a().invited, last);
}

TEST_F(Dialogs, OnlyTheOwnerInvites) {
  // Cy is an editor of t1: no invite section, so Enter closes and nothing is added.
  b = support::screenshot_app(fixture::workspace(), "cy", {"--home"}, &ui.fake);
  frame();
  a().team = "t1";
  a().name_buffer = "Eve";
  a().email_buffer = "eve@example.com";
  open(Dialog::Team);
  const size_t people = b.h()->workspace.users.size();
  key(kEnter);
  EXPECT_FALSE(a().dialog);
  EXPECT_EQ(b.h()->workspace.users.size(), people);
  EXPECT_FALSE(a().invited);
  EXPECT_EQ(a().name_buffer, "Eve");
}

TEST_F(Dialogs, TheTeamNameGoesOutWhenTheFieldLetsGo) {
  open(Dialog::Team);
  ImGuiWindow* w = ImGui::FindWindowByName("Team###dialog-0");
  ASSERT_NE(w, nullptr);
  // The Team name field is the body's last row, after the muted label.
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 field(w->Pos.x + st.WindowPadding.x + ImGui::CalcTextSize("Team name").x + st.ItemSpacing.x + 60.0f,
                     w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f);
  ImGui::GetIO().KeyMap[ImGuiKey_A] = 'A';
  auto edit = [&](const char* text) {
    click(field);
    key('A', true);
    type(text);
  };
  // Blank, then as it was: nothing goes out, and the field shows the name again.
  edit("   ");
  key(kEnter);
  EXPECT_EQ(b.h()->workspace.team("t1")->name, "Studio");
  EXPECT_EQ(a().team_name_edit->second, "Studio");
  edit("Studio");
  key(kEnter);
  EXPECT_EQ(b.h()->workspace.team("t1")->name, "Studio");
  // Escape leaves the field and the dialog, and the typed name goes nowhere.
  edit("Dropped");
  key(kEscape);
  EXPECT_FALSE(a().dialog);
  EXPECT_EQ(b.h()->workspace.team("t1")->name, "Studio");
  // A new name goes out as typed when Enter lets the field go; the dialog stays.
  open(Dialog::Team);
  edit(" Studio West");
  key(kEnter);
  EXPECT_EQ(b.h()->workspace.team("t1")->name, " Studio West");
  EXPECT_EQ(a().dialog, Dialog::Team);
}

// The role boxes and "Remove" of the member rows, found by their places from the rows' right
// edge: the owner cannot give up the last Owner role, changes Bob's role and removes Cy.
TEST_F(Dialogs, RolesAndRemovalFromTheMemberRows) {
  open(Dialog::Team);
  ImGuiWindow* w = ImGui::FindWindowByName("Team###dialog-0");
  ASSERT_NE(w, nullptr);
  const ImGuiStyle& st = ImGui::GetStyle();
  auto small = [&](const char* label) { return ImGui::CalcTextSize(label).x + st.FramePadding.x * 2.0f; };
  const float right = w->ContentRegionRect.Max.x;
  const float own_box = right - small("Preview") - st.ItemSpacing.x - 96.0f + 48.0f;
  const float other_box = own_box - small("Remove") - st.ItemSpacing.x;
  const float remove = right - small("Remove") * 0.5f;
  auto popup = [&] {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
  };
  // The first row whose box opens a menu at x, scanning down from the body's top; its y.
  auto open_box = [&](float x, float from) {
    for (float y = from; y < w->Pos.y + w->Size.y; y += 4.0f) {
      click(ImVec2(x, y));
      if (popup()) return y;
    }
    return -1.0f;
  };
  auto choose = [&](int i) {
    // Four entries, one pitch apart, fill the menu's content once it has taken its size.
    frame();
    frame();
    ImGuiWindow* menu = popup();
    ASSERT_NE(menu, nullptr);
    const float pitch = (menu->ContentSize.y + st.ItemSpacing.y) / 4.0f;
    click(ImVec2(menu->Pos.x + 30.0f, menu->Pos.y + menu->WindowPadding.y + (static_cast<float>(i) + 0.4f) * pitch));
  };
  const float ann = open_box(own_box, w->Pos.y + 30.0f);
  ASSERT_GT(ann, 0.0f);
  choose(3);  // Viewer
  EXPECT_EQ(b.h()->workspace.role("ann", "t1"), model::Role::Owner);
  EXPECT_EQ(toast(), "A team needs at least one owner");

  const float bob = open_box(other_box, ann + 12.0f);
  ASSERT_GT(bob, ann);
  choose(1);  // Editor
  EXPECT_EQ(b.h()->workspace.role("bob", "t1"), model::Role::Editor);

  // Cy's row is the third: "Remove" at its right end takes Cy out of the team, not the person.
  // The scans found each box's top edge, within 4 points; "Remove" is centred on the row.
  const float step = bob - ann;
  click(ImVec2(remove, bob + step + ImGui::GetFrameHeight() * 0.5f));
  EXPECT_FALSE(b.h()->workspace.role("cy", "t1"));
  EXPECT_NE(b.h()->workspace.user("cy"), nullptr);
  EXPECT_EQ(a().dialog, Dialog::Team);
}

TEST_F(Dialogs, ConnectCopiesAndEnterCloses) {
  open(Dialog::Connect);
  key(kEnter);
  EXPECT_FALSE(a().dialog);
}

}  // namespace

namespace {

// Each New file dialog opens with its suggested name selected, so what is typed replaces it:
// the second dialog in a row too, after the first was left with Enter.
TEST_F(Dialogs, EveryNewFileDialogOpensWithTheSuggestedNameSelected) {
  for (const char* name : {"Pricing", "Pricing page", "Team"}) {
    a().name_buffer = "Untitled";
    open(Dialog::NewFile);
    type(name);
    key(kEnter);
    EXPECT_FALSE(a().dialog) << name;
    auto h = b.h();
    bool made = false;
    for (const model::File& f : h->workspace.files) made = made || f.name == name;
    EXPECT_TRUE(made) << "no file named " << name;
  }
}

}  // namespace
