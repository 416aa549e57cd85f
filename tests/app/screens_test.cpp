// The sign-in and connecting screens, driven by simulated keys and clicks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/headless.h"
#include "app/login.h"
#include "app/support.h"
#include "ops/op.h"
#include "sync/sync.h"

namespace {

// The toolkit's key map and the KeysDown array both use this number, so the mapping and the
// simulated press must share it.
constexpr int kEnter = 13;

TEST(SignInScreen, HostAndReadiness) {
  const std::pair<const char*, const char*> hosts[] = {
      {"https://team.example.com", "team.example.com"}, {"https://team.example.com///", "team.example.com"},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080"},     {"team.example.com/", "team.example.com"},
      {"https://a.example://b", "a.example"},          {"", ""},
  };
  for (const auto& [server, host] : hosts) EXPECT_EQ(login::host(server), host) << server;

  struct Case {
    const char* email;
    const char* password;
    bool busy;
    bool ready;
  };
  const Case cases[] = {
      {"ann", "pw", false, false},           {" ann@example.com ", "pw", false, true}, {"a@b", " ", false, true},
      {"ann@example.com", "", false, false}, {"ann@example.com", "pw", true, false},
  };
  // Spaces around the address are tolerated, but the password is not trimmed: one space counts as
  // a password. A busy form is not ready even when both fields are good.
  for (const Case& c : cases) EXPECT_EQ(login::ready(c.email, c.password, c.busy), c.ready) << c.email << c.busy;

  const char* server = "https://team.example.com/";
  EXPECT_EQ(login::connecting_label("", "", server), "Connecting to team.example.com…");
  EXPECT_EQ(login::connecting_label("", "Connecting…", server), "Connecting to team.example.com…");
  EXPECT_EQ(login::connecting_label("", "Reconnecting…", server), "Can't reach the server – retrying…");
  EXPECT_EQ(login::connecting_label("Can't reach the server: refused", "", server), "Can't reach the server – retrying…");
}

// A window of its own for each case: the toolkit remembers which field has the keyboard.
struct Ui : headless::Context {
  // The base class is built first, so the ImGui context exists by the time the key map is set.
  Ui() { ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter; }
  // The characters wait in the input queue until the frame runs and go to the field that has the
  // keyboard, so an earlier frame must have given it one.
  void type(app::App& a, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(a);
  }
  // The second frame sees the key released; without it a later Enter would look like the same key
  // still held, not a new press.
  void enter(app::App& a) {
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame(a);
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame(a);
  }
};

class Screens : public ::testing::Test {
 protected:
  support::TempConfig config;
};

TEST_F(Screens, TheCursorStartsWhereTypingIsNeeded) {
  for (const std::string saved : {"", "ann@example.com"}) {
    Ui ui;
    auto b = support::normal_app(settings::Settings{"", true, "dark", saved}, &ui.fake);
    // Two frames pass before typing so that the initial focus has settled when the character
    // arrives.
    ui.frame(*b.app);
    ui.frame(*b.app);
    ui.type(*b.app, "x");
    if (saved.empty()) {
      EXPECT_EQ(b.app->email, "x");
      EXPECT_EQ(b.app->password, "");
    } else {
      EXPECT_EQ(b.app->email, saved);
      EXPECT_EQ(b.app->password, "x");
    }
  }
}

TEST_F(Screens, EnterSignsInOnlyAReadyForm) {
  struct Case {
    const char* name;
    const char* email;     // typed into the e-mail field
    const char* password;  // typed after the e-mail field gave way to it, or set beforehand
    bool type_password;
    bool starts;
  };
  const Case cases[] = {
      {"no @ in the address", "ann", "secret", true, false},
      {"Enter in the password field", " ann@example.com ", "secret", true, true},
      {"Enter in the e-mail field", "ann@example.com", "secret", false, true},
      {"a password of one space", "a@b", " ", true, true},
      {"no password", "ann@example.com", "", true, false},
  };
  for (const Case& c : cases) {
    Ui ui;
    auto b = support::normal_app({}, &ui.fake);
    // Here the typing stays in the e-mail field, so the password is set directly and the final
    // Enter is pressed in the e-mail field.
    if (!c.type_password) b.app->password = c.password;
    ui.frame(*b.app);
    ui.frame(*b.app);
    ui.type(*b.app, c.email);
    if (c.type_password) {
      // Enter leaves the e-mail field; with the address filled in, the password field takes over.
      ui.enter(*b.app);
      // The password is still empty at this point, so even a good address must not start a job.
      EXPECT_EQ(b.app->job.has_value(), false) << c.name;
      ui.frame(*b.app);
      ui.type(*b.app, c.password);
    }
    // The field keeps the text as typed, outer spaces included, although the readiness check
    // accepts it.
    EXPECT_EQ(b.app->email, c.email) << c.name;
    EXPECT_EQ(b.app->password, c.password) << c.name;
    // The press is spelled out because enter() runs one more frame, in which a job that fails fast
    // could already be over.
    ImGui::GetIO().KeysDown[kEnter] = true;
    ui.frame(*b.app);
    ImGui::GetIO().KeysDown[kEnter] = false;
    EXPECT_EQ(b.app->job.has_value(), c.starts) << c.name;
  }
}

// The smallest y of the vertices in the card's fill colour, and their smallest x.
std::pair<float, float> card_corner() {
  // The colour is picked for the current theme and must match the vertices exactly; the
  // transparent outer vertices of a smoothed edge do not count.
  const ImU32 fill = theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817));
  // If no vertex matches, these huge values are returned and the position checks fail.
  float x = 1e9f, y = 1e9f;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == fill) x = std::min(x, v.pos.x), y = std::min(y, v.pos.y);
  return {x, y};
}

TEST_F(Screens, TheCardSitsInTheMiddleAndNeverAtTheTopEdge) {
  Ui ui;
  auto b = support::normal_app({}, &ui.fake);
  struct Case {
    float h;
    float top;
  };
  // A top of 260 in 900 points means a card 380 high. At 427 centring would give 23.5, and at 300
  // it would give -40, so both stop at the 24-point margin.
  for (const Case c : {Case{900.0f, 260.0f}, Case{427.0f, 24.0f}, Case{300.0f, 24.0f}}) {
    ui.fake.size = {1440.0f, c.h};
    ui.frame(*b.app);
    const auto [x, y] = card_corner();
    EXPECT_NEAR(x, 522.0f, 1.0f) << c.h;
    EXPECT_NEAR(y, c.top, 1.0f) << c.h;
  }
}

TEST_F(Screens, ConnectingOffersAnotherAccount) {
  Ui ui;
  auto b = support::normal_app(settings::Settings{"tok", true, "dark", "ann@example.com"}, &ui.fake);
  // The saved token made create start a check; dropping it, and putting the retry far off, keeps
  // the screen from changing by itself.
  b.app->job.reset();
  b.app->connect_note = "Can't reach the server: refused";
  b.app->retry_at = 1e9;
  {
    // The inner block releases the lock before frames run and before b.h() locks again below.
    hub::Locked h = b.h();
    h->remote = hub::Remote{"http://127.0.0.1:1", "tok"};
    h->status = std::string(sync_client::kReconnecting);
    h->outbox.push_back(ops::Op(ops::RenameTeam{"t", "x"}));
  }
  ASSERT_EQ(b.app->screen, app::Screen::Connecting);
  // The card's only button: try points down its left side until one signs out.
  ImGuiIO& io = ImGui::GetIO();
  // Each try takes three frames: hover, press, release. If no point hits the button, the loop runs
  // out and the SignIn check fails.
  for (float y = 260.0f; y < 700.0f && b.app->screen == app::Screen::Connecting; y += 4.0f) {
    io.MousePos = ImVec2(600.0f, y);
    ui.frame(*b.app);
    io.MouseDown[0] = true;
    ui.frame(*b.app);
    io.MouseDown[0] = false;
    ui.frame(*b.app);
  }
  EXPECT_EQ(b.app->screen, app::Screen::SignIn);
  EXPECT_EQ(b.app->login_message, "");
  EXPECT_EQ(b.app->settings.token, "");
  EXPECT_FALSE(b.h()->remote.has_value());
  // The unsent operation belonged to the account just left, so it must not remain for the next
  // one.
  EXPECT_TRUE(b.h()->outbox.empty());
}

}  // namespace

