// The tab bar's controls: the status pill, the account label and menu, "MCP", "Web", the
// theme choice and going to someone in the file.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/controls.h"
#include "app/headless.h"
#include "app/paint.h"
#include "app/support.h"
#include "app/world.h"
#include "ops/op.h"
#include "settings/settings.h"
#include "sync/sync.h"
#include "theme/theme.h"

namespace {

using app::controls::Here;

// The count is made locally: others leaves out the viewer, so 2 others read "3 here" and replace
// the "2 here" in the status. Without a file shown the count is dropped altogether.
TEST(Controls, PillText) {
  struct Case {
    std::string status;
    bool screenshot, file_shown;
    size_t others;
    std::string text;
    bool online;
  };
  const Case cases[] = {
      {"Online", false, true, 0, "Online · 1 here", true},
      {"Online", false, false, 3, "Online", true},
      {"Online · 2 here", false, true, 2, "Online · 3 here", true},
      {"", true, true, 0, "Online · 1 here", false},
      {"off", true, false, 0, "Online", false},
      {"Reconnecting…", false, true, 1, "Reconnecting…", false},
      {"", false, true, 0, "Connecting…", false},
      {"Signed out – sign in again", false, false, 0, "Signed out – sign in again", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::controls::pill_text(c.status, c.screenshot, c.file_shown, c.others), c.text) << c.status;
    // online looks at the status alone, so a screenshot can show "Online" in its pill while this
    // stays false.
    EXPECT_EQ(app::controls::online(c.status), c.online) << c.status;
  }
  const ImU32 warning = theme::rgb(0xff6a3d), accent = theme::rgb(0x4c8dff);
  EXPECT_EQ(app::controls::status_color("Reconnecting…"), warning);
  EXPECT_EQ(app::controls::status_color(sync_client::kSignedOut), warning);
  // An empty status keeps the accent colour, even though the pill then reads "Connecting…".
  EXPECT_EQ(app::controls::status_color(""), accent);
  EXPECT_EQ(app::controls::status_color("Online · 2 here"), accent);
}

// The label is the first word of the name, with blanks around it skipped: "   Eve  Marie " gives
// "Eve". A name that is empty or all whitespace, an unknown id and an empty id all give "Account".
TEST(Controls, AccountLabel) {
  model::Workspace ws = world::workspace();
  ws.users.push_back({"u5", "   Eve  Marie ", "e@example.com", "", ""});
  ws.users.push_back({"u6", "", "f@example.com", "", ""});
  ws.users.push_back({"u7", " \t ", "g@example.com", "", ""});
  const std::pair<const char*, const char*> cases[] = {
      {"u1", "Ann"}, {"u5", "Eve"}, {"u6", "Account"}, {"u7", "Account"}, {"nobody", "Account"}, {"", "Account"}};
  for (const auto& [id, label] : cases) EXPECT_EQ(app::controls::account_label(ws, id), label) << id;
}

TEST(Controls, WebAddressAndPanToAPerson) {
  hub::Hub h = world::hub_of(world::workspace());
  h.public_url = "http://127.0.0.1:29980";
  EXPECT_EQ(app::controls::web_url(h), "http://127.0.0.1:29980/");
  // Once a remote is set it wins over public_url, and however many slashes the address ends with,
  // exactly one remains.
  for (const char* server : {"https://team.example.com", "https://team.example.com/", "https://team.example.com///"}) {
    h.remote = hub::Remote{server, "tok"};
    EXPECT_EQ(app::controls::web_url(h), "https://team.example.com/") << server;
  }
  // At zoom 2 the point lies at (200, 100). Centring it in the whole window would give 720 − 200 =
  // 520 and 450 − 100 = 350; the expected pan is 300 further left and 44 further up.
  EXPECT_EQ(app::controls::pan_to(1440.0f, 900.0f, 100.0f, 50.0f, 2.0f), (std::pair<float, float>{220.0f, 306.0f}));
}

// Of four presences two remain, in presence order: the viewer's own entry and the one in another
// file are left out.
TEST(Controls, PeopleHere) {
  hub::Hub h = world::hub_of(world::workspace());
  h.client_id = "me-client";
  model::Presence mine;
  mine.user_id = "u1", mine.name = "Ann Lee", mine.file_id = "f1", mine.client = "me-client";
  model::Presence bob;
  bob.user_id = "u2", bob.name = "Bob", bob.file_id = "f1", bob.client = "web-1", bob.page = "pg2";
  bob.cursor = model::Cursor{10.0f, 20.0f};
  // Copied from bob before the file is changed, so the two entries differ in the file alone.
  model::Presence elsewhere = bob;
  elsewhere.file_id = "f2";
  h.workspace.presence = {mine, world::agent("a", "Claude", "f1", {}), elsewhere, bob};
  EXPECT_TRUE(app::controls::people_here(h, true).empty());  // no open file
  h.open_file = "f1";
  // An open file is not enough; the flag must also say that it is being shown.
  EXPECT_TRUE(app::controls::people_here(h, false).empty());
  const std::vector<Here> here = app::controls::people_here(h, true);
  ASSERT_EQ(here.size(), 2u);
  // An agent is identified by its "agent:" id, a person by the user id, as with "u2" below.
  EXPECT_EQ(here[0], (Here{"Claude", true, "agent:a", "", std::nullopt}));
  EXPECT_EQ(here[1], (Here{"Bob", false, "u2", "pg2", model::Cursor{10.0f, 20.0f}}));
}

class ControlsUi : public ::testing::Test {
 protected:
  headless::Context ui;
  support::TempConfig config;
};

// Each row starts from the opposite theme and no saved settings, so what is found afterwards was
// done by choose_theme. Mode 2 follows the system and falls back to dark when the system gives no
// answer; a screenshot changes the theme but saves nothing.
TEST_F(ControlsUi, ChoosingATheme) {
  struct Case {
    uint8_t mode;
    std::optional<bool> system;
    bool screenshot;
    std::string saved;  // "" when nothing is written
    bool dark;
  };
  const Case cases[] = {
      {0, std::nullopt, false, "light", false}, {1, false, false, "dark", true},
      {2, false, false, "system", false},       {2, std::nullopt, false, "system", true},
      {0, std::nullopt, true, "", false},
  };
  for (const Case& c : cases) {
    // Removes what the previous row saved; otherwise the screenshot row would load an older theme
    // instead of "".
    std::filesystem::remove_all(settings::data_dir());
    ui.fake.dark = c.system;
    auto b = c.screenshot ? support::screenshot_app(world::workspace(), "u1", {}, &ui.fake)
                          : support::normal_app({}, &ui.fake);
    theme::MODE = 1;
    // Starts from the other theme, so a call that changes nothing is noticed.
    theme::set_dark(!c.dark);
    b.app->choose_theme(c.mode);
    EXPECT_EQ(theme::MODE, c.mode);
    EXPECT_EQ(theme::DARK, c.dark) << int(c.mode);
    EXPECT_EQ(b.app->settings.dark, c.dark) << int(c.mode);
    EXPECT_EQ(settings::load().theme, c.saved) << int(c.mode);
  }
  // Mode and theme are globals, so they are put back for the tests that follow.
  theme::MODE = 1;
  theme::set_dark(true);
}

TEST_F(ControlsUi, GoingToSomeone) {
  auto b = support::screenshot_app(world::workspace(), "u1", {}, &ui.fake);
  // Held to the end of the test; the app's methods are handed the locked hub.
  hub::Locked h = b.h();
  b.app->open_file(*h, "f1");
  b.app->page = "pg1";
  b.app->zoom = 2.0f;
  b.app->follow_key = "A1";
  // For an agent only following starts: the page and cursor passed here are ignored, and the old
  // follow_key is cleared.
  b.app->go_to(*h, Here{"Claude", true, "agent:a", "pg2", model::Cursor{1.0f, 1.0f}});
  EXPECT_EQ(b.app->follow, "agent:a");
  EXPECT_EQ(b.app->follow_key, "");
  EXPECT_EQ(b.app->page, "pg1");

  // A person is gone to once: the page changes in both the app and the hub, and the pan equals
  // pan_to for (100, 50) at zoom 2 in a 1440 × 900 window.
  b.app->go_to(*h, Here{"Bob", false, "u2", "pg2", model::Cursor{100.0f, 50.0f}});
  EXPECT_EQ(b.app->page, "pg2");
  EXPECT_EQ(h->open_page, "pg2");
  EXPECT_FALSE(b.app->fit_pending);
  EXPECT_EQ(b.app->pan, (std::pair<float, float>{220.0f, 306.0f}));

  b.app->pan = {1.0f, 2.0f};
  // With neither page nor cursor known, the view stays where it is.
  b.app->go_to(*h, Here{"Bob", false, "u2", "", std::nullopt});
  EXPECT_EQ(b.app->page, "pg2");
  EXPECT_EQ(b.app->pan, (std::pair<float, float>{1.0f, 2.0f}));
}

// Clicks on the bar's right side in a 1440-point window, with f1 shown.
class BarControls : public ControlsUi {
 protected:
  support::Built b = support::normal_app({}, &ui.fake);

  void SetUp() override {
    {
      // This lock ends with the inner block, before the frame below runs the app; a new one is
      // taken to open the file.
      hub::Locked h = b.h();
      h->workspace = world::workspace();
      h->workspace.normalize();
      h->me = "u1";
      h->public_url = "http://127.0.0.1:7000//";
      h->status = "Online";
    }
    b.app->me = "u1";
    b.app->screen = app::Screen::Main;
    b.app->job.reset();
    ui.frame(*b.app);
    hub::Locked h = b.h();
    b.app->open_file(*h, "f1");
  }
  // Moves, presses and releases in separate frames, because ImGui needs to see the pointer over a
  // button before the press, and an ordinary button acts on release.
  void click(ImVec2 p) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    ui.frame(*b.app);
    io.MouseDown[0] = true;
    ui.frame(*b.app);
    io.MouseDown[0] = false;
    ui.frame(*b.app);
  }
  // The left edges of "MCP" and "Web": theme (38) and panel switch (24) and the account
  // button, each followed by 10 points.
  float account_left() const {
    // Works leftwards from 8 points inside the 1440-point window. The text is measured with the
    // app's own fonts, so the edges follow the real glyph widths instead of fixed numbers.
    return 1432.0f - 38.0f - 10.0f - 24.0f - 10.0f -
           (app::text_size(theme::kSizes.body, "Ann    ", theme::Family::W700).x + pad());
  }
  float mcp_left() const { return account_left() - 10.0f - (app::text_size(12.0f, "MCP", theme::Family::W700).x + pad()); }
  float web_left() const { return mcp_left() - 10.0f - (app::text_size(12.0f, "Web", theme::Family::W700).x + pad()); }
  // A frameless button's padding on both sides.
  static float pad() { return 2.0f * ImGui::GetStyle().FramePadding.x; }
};

TEST_F(BarControls, ButtonsDoWhatTheySay) {
  // This is x = 1372, the middle of the 24-point switch that spans 1360 to 1384.
  click(ImVec2(1432.0f - 38.0f - 10.0f - 12.0f, 22.0f));  // the right panel's switch
  EXPECT_TRUE(b.app->right_hidden);
  click(ImVec2(mcp_left() + 8.0f, 22.0f));
  EXPECT_EQ(b.app->dialog, app::Dialog::Connect);
  // Closes the dialog just opened, so that it cannot take the next click.
  b.app->dialog.reset();
  click(ImVec2(web_left() + 8.0f, 22.0f));
  // The hub's address was set with two trailing slashes; the browser is given one.
  EXPECT_EQ(ui.fake.opened, (std::vector<std::string>{"http://127.0.0.1:7000/"}));
}

TEST_F(BarControls, SigningOutFromTheAccountMenu) {
  // An unsent change, there to show that signing out empties the outbox.
  b.h()->outbox.push_back(ops::Op(ops::RenameTeam{"t1", "x"}));
  click(ImVec2(account_left() + 10.0f, 22.0f));
  ui.frame(*b.app);  // a popup sizes itself in its first frame and shows in the next
  // The menu opens under the button; its last row is "Sign out".
  ImGuiWindow* menu = nullptr;
  // Finds the menu by its flags, not by a name; if several popups were active, the last in ImGui's
  // list would be taken.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->Size.x, 220.0f);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Aims at the bottom row from the menu's real size: 12 points in from the left padding and 6
  // above the bottom padding.
  click(ImVec2(menu->Pos.x + style.WindowPadding.x + 12.0f, menu->Pos.y + menu->Size.y - style.WindowPadding.y - 6.0f));
  // Either is right at this point: the request may still be waiting or may already have been
  // handled in the click's last frame. The extra frame below settles it.
  EXPECT_TRUE(b.app->sign_out_requested || b.app->screen == app::Screen::SignIn);
  ui.frame(*b.app);
  EXPECT_EQ(b.app->screen, app::Screen::SignIn);
  EXPECT_TRUE(b.h()->outbox.empty());
  EXPECT_FALSE(b.h()->remote.has_value());
}

}  // namespace
