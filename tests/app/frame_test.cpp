/*
 * Drives the App frame by frame on a fake clock and checks how a frame reacts to finished jobs,
 * hub state and window size. Tests put a message in the App's job channel or change the hub under
 * its lock, run ui.frame, then read the App, the hub and the fake platform. Nothing injected takes
 * effect before the next frame, and hub locks are released before that frame runs. Sign-in
 * outcomes come first, then toasts, tabs and opened files, and last the screenshot and repaint
 * timing.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "ops/op.h"
#include "seed.h"
#include "settings/settings.h"
#include "sync/sync.h"

namespace {

using app::Job;
using app::Screen;

// Sends `job` to the App as if a background job had finished.
void deliver(app::App& a, Job job) {
  // The new receiver replaces any job the App was waiting for. The sender dies when this function
  // returns, but the message already sent stays readable, so the next frame still gets it.
  auto [sender, receiver] = app::job_channel();
  a.job = std::move(receiver);
  sender.send(std::move(job));
}

// A login job carries a token or an error text. A check job carries the person or a refusal, whose
// retry flag decides between waiting on the connecting screen and going back to the form.
Job login_ok(std::string token) { return Job{Job::Login{util::Result<std::string>(std::move(token))}}; }
Job login_err(std::string message) { return Job{Job::Login{util::Result<std::string>(util::err(std::move(message)))}}; }
Job check_ok(std::string id, std::string name) { return Job{Job::Check{sync_client::Person{std::move(id), std::move(name)}}}; }
Job check_err(bool retry, std::string message) { return Job{Job::Check{sync_client::Refusal{retry, std::move(message)}}}; }

// `n` queued operations.
std::vector<ops::Op> queue(size_t n) { return std::vector<ops::Op>(n, ops::Op(ops::RenameTeam{"t", "x"})); }

// Counts the sync starts of a sign-in instead of starting threads that would race the test
// for Hub.status.
std::shared_ptr<int> record_sync(support::Built& b) {
  // The count is shared because the hook stored in the App outlives this function. Install it
  // before the frame that handles a successful check, since that frame is where the sync starts.
  auto count = std::make_shared<int>(0);
  b.app->start_sync = [count](const hub::SharedHub&) { ++*count; };
  return count;
}

class FrameLoop : public ::testing::Test {
 protected:
  // The context owns the fake platform that the Apps point to. Tests keep their App in a local
  // variable, so it is gone before the fixture is torn down.
  headless::Context ui;
  support::TempConfig config;
};

TEST_F(FrameLoop, SignInJobs) {
  struct Case {
    const char* name;
    Job job;
    Screen screen;
    std::string login_message;
    std::string saved_token;
    bool checking;
  };
  std::vector<Case> cases;
  // A token alone does not finish the sign-in: the App saves it, moves to Connecting and starts a
  // check, so a job is pending again after the frame. The refused rows leave no job behind.
  cases.push_back({"login ok", login_ok("new-token"), Screen::Connecting, "", "new-token", true});
  cases.push_back({"login refused", login_err("Wrong e-mail or password"), Screen::SignIn, "Wrong e-mail or password", "", false});
  cases.push_back({"check failed for good", check_err(false, "Account removed"), Screen::SignIn, "Account removed", "", false});
  cases.push_back({"check: signed out", check_err(false, std::string(sync_client::kSignedOut)), Screen::SignIn,
                   std::string(app::kSessionEnded), "", false});
  for (Case& c : cases) {
    auto b = support::normal_app({}, &ui.fake);
    b.app->email = "  ann@example.com ";
    b.app->password = "secret";
    b.app->login_message = "old";
    // Without a saved token the App starts on the form, so a failed check would end where it began
    // and prove nothing. Starting that row on Connecting makes the move back visible.
    if (c.screen == Screen::SignIn && std::holds_alternative<Job::Check>(c.job.message)) b.app->screen = Screen::Connecting;
    deliver(*b.app, std::move(c.job));
    ui.frame(*b.app);
    EXPECT_EQ(b.app->screen, c.screen) << c.name;
    EXPECT_EQ(b.app->settings.token, c.saved_token) << c.name;
    EXPECT_EQ(b.app->job.has_value(), c.checking) << c.name;
    if (c.screen == Screen::Connecting) {
      EXPECT_EQ(b.app->password, "") << c.name;
      // Loading the settings again shows that the token was written out and not just changed in
      // memory. The e-mail typed with spaces around it is saved trimmed.
      EXPECT_EQ(settings::load().token, c.saved_token) << c.name;
      EXPECT_EQ(settings::load().last_email, "ann@example.com") << c.name;
    } else {
      EXPECT_EQ(b.app->login_message, c.login_message) << c.name;
    }
  }
}

TEST_F(FrameLoop, ACheckThatMayPassIsRetriedFiveSecondsLater) {
  auto b = support::normal_app({"tok", false, "", ""}, &ui.fake);
  b.app->job.reset();  // the check App::create started is not this test's
  ui.fake.now = 100.0;
  deliver(*b.app, check_err(true, "Can't reach the server"));
  ui.frame(*b.app);
  EXPECT_EQ(b.app->screen, Screen::Connecting);
  EXPECT_EQ(b.app->connect_note, "Can't reach the server");
  ASSERT_TRUE(b.app->retry_at.has_value());
  // The retry is due five seconds after the refusal: 100.0 + 5 = 105.0. At 104.9 nothing starts,
  // at exactly 105.0 the check does.
  EXPECT_DOUBLE_EQ(*b.app->retry_at, 105.0);
  ui.fake.now = 104.9;
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->job.has_value());
  ui.fake.now = 105.0;
  ui.frame(*b.app);
  EXPECT_TRUE(b.app->job.has_value());
  // The due time is cleared as the check starts; if it stayed, it would still be in the past on
  // later frames.
  EXPECT_FALSE(b.app->retry_at.has_value());
}

TEST_F(FrameLoop, AJobThatEndsWithoutAMessageIsForgotten) {
  auto b = support::normal_app({}, &ui.fake);
  {
    // Only the receiver leaves this block. The frame has to tell a channel that can no longer
    // deliver from one that is still waiting, or the job would stay set and the form would stay
    // busy for good.
    auto [sender, receiver] = app::job_channel();
    b.app->job = std::move(receiver);
  }  // the sender is gone
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->job.has_value());
  EXPECT_EQ(b.app->screen, Screen::SignIn);
}

TEST_F(FrameLoop, ANewSessionStartsEmptyOnTheConnectingScreen) {
  auto b = support::normal_app({"tok", false, "", ""}, &ui.fake);
  b.app->job.reset();
  // This App has no person yet, so the check below begins a new session. The files, queue and tab
  // set up here are leftovers that it must not inherit.
  seed::Starter s = seed::starter();
  {
    hub::Locked h = b.h();
    h->workspace = s.workspace;
    h->outbox = queue(3);
    h->open_file = s.workspace.files.front().id;
  }
  b.app->tabs = {s.workspace.files.front().id};
  const auto syncs = record_sync(b);
  deliver(*b.app, check_ok("u-1", "Ann"));
  ui.frame(*b.app);
  EXPECT_EQ(*syncs, 1);
  // A new session has an empty workspace, so the connecting screen stays until the sync reports
  // that it is online.
  EXPECT_EQ(b.app->screen, Screen::Connecting);
  EXPECT_EQ(b.app->me, "u-1");
  EXPECT_TRUE(b.app->tabs.empty());
  {
    hub::Locked h = b.h();
    EXPECT_TRUE(h->outbox.empty());
    EXPECT_TRUE(h->workspace.files.empty());
    EXPECT_EQ(h->me, "u-1");
    ASSERT_TRUE(h->remote.has_value());
    EXPECT_EQ(*h->remote, (hub::Remote{support::kNowhere, "tok"}));
    EXPECT_EQ(h->public_url, support::kNowhere);
  }
  // The sync reports "Online": the main interface comes.
  {
    hub::Locked h = b.h();
    // The status has more text after the word Online and must still count as connected.
    h->status = "Online · 2 here";
  }
  ui.frame(*b.app);
  EXPECT_EQ(b.app->screen, Screen::Main);
}

TEST_F(FrameLoop, ARefusedSessionKeepsTheQueueAndSigningInAgainSendsIt) {
  // With an empty queue the message is the session text alone; with three operations the sentence
  // about kept changes is added.
  for (size_t queued : {size_t{0}, size_t{3}}) {
    auto b = support::normal_app({"tok", false, "", "ann@example.com"}, &ui.fake);
    b.app->job.reset();
    b.app->me = "u-1";
    b.app->screen = Screen::Main;
    {
      hub::Locked h = b.h();
      h->remote = hub::Remote{support::kNowhere, "tok"};
      // The sync reports a refused session through the hub's status text. The frame reads it
      // there, with no job involved.
      h->status = std::string(sync_client::kSignedOut);
      h->outbox = queue(queued);
    }
    ui.frame(*b.app);
    EXPECT_EQ(b.app->screen, Screen::SignIn);
    std::string want(app::kSessionEnded);
    if (queued) want += " 3 change(s) not sent yet are kept.";
    EXPECT_EQ(b.app->login_message, want);
    EXPECT_EQ(b.app->settings.token, "");
    EXPECT_EQ(b.app->email, "ann@example.com");
    // The same person signs in again: straight to the main interface, queue kept.
    b.app->settings.token = "tok2";
    // The new token is set by hand, as a login job would have done, so only the check has to be
    // delivered.
    const auto syncs = record_sync(b);
    deliver(*b.app, check_ok("u-1", "Ann"));
    ui.frame(*b.app);
    EXPECT_EQ(*syncs, 1);
    // The person is the same as before, so the workspace and queue still belong to them and the
    // connecting screen is skipped.
    EXPECT_EQ(b.app->screen, Screen::Main);
    ASSERT_TRUE(b.app->current_toast.has_value());
    EXPECT_EQ(b.app->current_toast->first, "Signed in again as Ann");
    {
      hub::Locked h = b.h();
      EXPECT_EQ(h->outbox.size(), queued);
      // The hub's remote must take the new token too, since the kept operations are sent with it
      // and the old one was refused.
      EXPECT_EQ(h->remote->token, "tok2");
    }
    }
}

TEST_F(FrameLoop, SigningInAsSomeoneElseDropsTheQueue) {
  auto b = support::normal_app({"tok", false, "", ""}, &ui.fake);
  b.app->job.reset();
  b.app->me = "u-1";
  {
    hub::Locked h = b.h();
    h->remote = hub::Remote{support::kNowhere, "tok"};
    h->status = std::string(sync_client::kSignedOut);
    h->outbox = queue(3);
  }
  record_sync(b);
  // The same state as a returning user except for the id: u-2 is not u-1. The queued changes were
  // made by someone else and must not be sent in this person's name.
  deliver(*b.app, check_ok("u-2", "Bo"));
  ui.frame(*b.app);
  EXPECT_EQ(b.app->screen, Screen::Connecting);
  EXPECT_FALSE(b.app->current_toast.has_value());
  {
    hub::Locked h = b.h();
    EXPECT_TRUE(h->outbox.empty());
  }
}

TEST_F(FrameLoop, SignOutRequested) {
  auto b = support::normal_app({"tok", false, "", "ann@example.com"}, &ui.fake);
  b.app->job.reset();
  b.app->screen = Screen::Main;
  b.app->me = "u-1";
  seed::Starter s = seed::starter();
  {
    hub::Locked h = b.h();
    h->workspace = s.workspace;
    h->outbox = queue(2);
    h->status = "Online";
  }
  // The request is a flag that the next frame carries out and clears, so one request signs out
  // once.
  b.app->sign_out_requested = true;
  b.app->settings.token.clear();  // no request to send
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->sign_out_requested);
  EXPECT_EQ(b.app->screen, Screen::SignIn);
  EXPECT_EQ(b.app->me, "");
  hub::Locked h = b.h();
  EXPECT_TRUE(h->workspace.files.empty());
  EXPECT_TRUE(h->outbox.empty());
  EXPECT_EQ(h->status, "");
  EXPECT_EQ(h->me, "");
}

TEST_F(FrameLoop, ToastLifetime) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {}, &ui.fake);
  ui.fake.now = 10.0;
  b.app->toast("first");
  ui.fake.now = 12.0;
  b.app->toast("second");  // replaces the first and starts its own 3.5 s
  // The second toast was set at 12.0, so it ends at 15.5. At 15.4 it is 3.4 s old and still there,
  // while the first, set at 10.0, would have ended at 13.5. At exactly 15.5 it is gone.
  ui.fake.now = 15.4;
  ui.frame(*b.app);
  ASSERT_TRUE(b.app->current_toast.has_value());
  EXPECT_EQ(b.app->current_toast->first, "second");
  ui.fake.now = 15.5;
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->current_toast.has_value());
}

TEST_F(FrameLoop, AToastSetOnTheSignInScreenShowsLaterIfStillYoung) {
  auto b = support::normal_app({}, &ui.fake);
  ui.fake.now = 1.0;
  b.app->toast("hello");
  ui.frame(*b.app);  // sign-in screen: not drawn, kept
  ASSERT_TRUE(b.app->current_toast.has_value());
  b.app->screen = Screen::Main;
  // The toast's age counts from when it was set, not from when it could first be drawn: 5.0 - 1.0
  // = 4.0 s is past its 3.5 s, so the first main frame drops it.
  ui.fake.now = 5.0;
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->current_toast.has_value());
}

TEST_F(FrameLoop, AFileOpenedByAnAgentOpensInTheWindow) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {}, &ui.fake);
  ui.frame(*b.app);
  // The test picks from files this viewer may see, since one they may not see would be ignored, as
  // the second half shows.
  std::vector<std::string> visible;
  for (const model::File& f : s.workspace.files)
    if (s.workspace.can_see_file(s.you, f)) visible.push_back(f.id);
  ASSERT_GE(visible.size(), 3u);
  // The lock is a temporary that ends with this statement, before the frame needs the hub.
  b.h()->open_file = visible[2];
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->home);
  EXPECT_EQ(b.app->tabs.back(), visible[2]);
  EXPECT_EQ(b.app->last_open_file, visible[2]);
  ASSERT_TRUE(b.app->page.has_value());
  EXPECT_EQ(b.h()->open_page, b.app->page);
  EXPECT_EQ(*b.app->page, b.h()->workspace.file(visible[2])->first_page()->id);

  // A file the viewer may not see is ignored, and not tried again.
  model::File hidden = s.workspace.files.front();
  // An unknown project and an empty share list leave this viewer no way to see the copy, and the
  // new id keeps it distinct from the original.
  hidden.id = "hidden-file";
  hidden.project_id = "no-such-project";
  hidden.shared_with.clear();
  b.h()->workspace.files.push_back(hidden);
  b.h()->open_file = "hidden-file";
  const size_t tabs = b.app->tabs.size();
  ui.frame(*b.app);
  EXPECT_EQ(b.app->tabs.size(), tabs);
  // The refused id is still remembered as handled; otherwise it would look like a new request on
  // each later frame.
  EXPECT_EQ(b.app->last_open_file, "hidden-file");
}

// The dashboard names the first file in the hub without showing it; an agent asking for that
// same file still opens it in the window.
TEST_F(FrameLoop, AnAgentAskingForTheFileTheDashboardNamesOpensIt) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {"--home"}, &ui.fake);
  ui.frame(*b.app);
  ASSERT_TRUE(b.app->home);
  const std::optional<std::string> named = b.h()->open_file;
  ASSERT_TRUE(named.has_value());
  ui.frame(*b.app);
  EXPECT_TRUE(b.app->home) << "naming a file does not show it";
  {
    hub::Locked h = b.h();  // what the agents' open_file tool does
    h->open_file = named;
    // The id is the same one the hub already named, so comparing ids cannot reveal the request.
    // The raised counter is what tells the frame that someone asked.
    ++h->open_asked;
  }
  ui.frame(*b.app);
  EXPECT_FALSE(b.app->home);
  EXPECT_EQ(b.h()->open_file, named);
  EXPECT_NE(std::find(b.app->tabs.begin(), b.app->tabs.end(), *named), b.app->tabs.end());
}

TEST_F(FrameLoop, TabsOfFilesThatWentAwayClose) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {}, &ui.fake);
  ASSERT_EQ(b.app->tabs.size(), 2u);
  const std::string second = b.app->tabs[1];
  {
    hub::Locked h = b.h();
    auto& files = h->workspace.files;
    // The file behind the first tab disappears from the hub while the App still lists it, as when
    // it is deleted elsewhere.
    files.erase(std::remove_if(files.begin(), files.end(), [&](const model::File& f) { return f.id == b.app->tabs[0]; }),
                files.end());
  }
  ui.frame(*b.app);
  EXPECT_EQ(b.app->tabs, std::vector<std::string>{second});
  // The hub's open file moves to the surviving tab, so agents are not left with the id of a
  // missing file.
  EXPECT_EQ(b.h()->open_file, second);
}

TEST_F(FrameLoop, TheDashboardPicksAnOpenFileForAgents) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {"--home"}, &ui.fake);
  // With both cleared, the frame has to choose a file itself. It records the choice on both sides,
  // so the next frame does not mistake its own choice for a request and leave the dashboard.
  b.h()->open_file.reset();
  b.app->last_open_file.reset();
  ui.frame(*b.app);
  EXPECT_TRUE(b.app->home);
  ASSERT_TRUE(b.h()->open_file.has_value());
  EXPECT_EQ(b.app->last_open_file, b.h()->open_file);
}

TEST_F(FrameLoop, AgentActivityPanelOnlyInWideWindows) {
  seed::Starter s = seed::starter();
  // The two widths lie on either side of the 1100 limit, wide first, so the narrow round also
  // shows that the panel goes away.
  for (float width : {1440.0f, 1099.0f}) {
    auto b = support::screenshot_app(s.workspace, s.you, {"--home"}, &ui.fake);
    ui.fake.size = {width, 900.0f};
    ui.frame(*b.app);
    ImGuiWindow* panel = ImGui::FindWindowByName("##activity");
    // Both rounds share one ImGui context, which remembers windows from earlier frames. In the
    // narrow round the panel can still be found by name, so only Active says whether this frame
    // drew it.
    const bool shown = panel && panel->Active;
    EXPECT_EQ(shown, width >= 1100.0f) << width;
  }
  ui.fake.size = {1440.0f, 900.0f};
}

TEST_F(FrameLoop, ScreenshotCaptureAtFrame120ThenClose) {
  seed::Starter s = seed::starter();
  auto b = support::screenshot_app(s.workspace, s.you, {}, &ui.fake);
  for (int i = 0; i < 119; ++i) ui.frame(*b.app);
  EXPECT_EQ(ui.fake.capture_requests, 0);
  // Zero asks for the next frame at once, so the count reaches 120 without waiting for input.
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(0));
  ui.frame(*b.app);
  EXPECT_EQ(b.app->frame, 120u);
  EXPECT_EQ(ui.fake.capture_requests, 1);
  ui.frame(*b.app);  // the picture has not come yet: asked only once
  EXPECT_EQ(ui.fake.capture_requests, 1);
  EXPECT_FALSE(ui.fake.closed);
  const auto out = config.path / "shots" / "nested" / "out.png";
  b.app->screenshot = out.string();
  // Two by two pixels at four bytes each make the 16 bytes. The next frame finds the picture,
  // creates the missing folders, writes the file and closes the window.
  ui.fake.capture = platform::Image{2, 2, std::vector<uint8_t>(16, 200)};
  ui.frame(*b.app);
  EXPECT_TRUE(ui.fake.closed);
  EXPECT_TRUE(std::filesystem::is_regular_file(out));
}

TEST_F(FrameLoop, NormalModeRepaintsAtLeastEvery300ms) {
  auto b = support::normal_app({}, &ui.fake);
  ui.frame(*b.app);
  // Finished jobs and hub changes are noticed in frames, so an idle window has to redraw now and
  // then to show them.
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(300));
  EXPECT_EQ(ui.fake.capture_requests, 0);
}

}  // namespace
