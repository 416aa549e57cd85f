#pragma once
// The state of the desktop window: everything that exists only on screen, owned by the frame
// loop on the main thread. Shared, long-lived state (the workspace, the team-server link, the
// open file and selection that agents read) lives in the hub; the App holds a handle to it
// and takes its mutex when it needs it. Nothing here is written to disk when the window
// closes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/geometry.h"
#include "app/gesture.h"
#include "app/job.h"
#include "history.h"
#include "hub/hub.h"
#include "kinds/kinds.h"
#include "platform/platform.h"
#include "settings/settings.h"

struct ImDrawList;

namespace ai {
struct State;
}
namespace dashboard {
struct Live;
}
namespace pages {
struct PageAction;
}
namespace panels {
struct Saving;
}

namespace app {

enum class Screen : uint8_t { SignIn = 0, Connecting = 1, Main = 2 };
enum class PanelTab : uint8_t { Design = 0, Comments = 1, Share = 2 };
enum class Tool : uint8_t { Select = 0, Artboard, Frame, Rectangle, Ellipse, Text, Comment, Hand };
enum class Dialog : uint8_t { Team, Connect, NewProject, NewTeam, NewFile };

namespace controls {
struct Here;
}

// The dialog window's title.
std::string_view dialog_title(Dialog d);

// How long a toast stays on screen, in seconds.
inline constexpr double kToastSeconds = 3.5;
// Delay before a session check that may pass is tried again, in seconds.
inline constexpr double kRetrySeconds = 5.0;
// The frame whose counter first reaches this asks for the screenshot.
inline constexpr uint32_t kCaptureFrame = 120;

// The toast texts and the session texts of the frame loop.
inline constexpr std::string_view kSessionEnded = "Your session has ended. Sign in again.";
inline constexpr std::string_view kConnecting = "Connecting…";

// A file's remembered view.
struct View {
  std::pair<float, float> pan{40.0f, 60.0f};
  float zoom = 0.5f;
  std::optional<std::string> page;
  std::vector<std::string> selection;
};

// What the entry point hands to App::create.
struct Start {
  hub::SharedHub hub;
  std::string me;  // the window's user in screenshot mode, "" in normal mode
  settings::Settings settings;
  std::optional<std::string> screenshot;  // output path; none in normal mode
  std::string mcp_status;
  std::vector<std::string> args;  // the whole command line, program path first
  std::string team_server;        // the built-in team-server address
  platform::Platform* platform = nullptr;
};

// What the file cards, rows and menus chose in a frame: operations to submit and the file to
// open, carried out once the list (which points into the workspace) has been drawn.
struct DashChoice {
  std::vector<ops::Op> ops;
  std::optional<std::string> open;
};

struct App {
  // ---- session, sign-in and frame ----
  hub::SharedHub hub;
  platform::Platform* platform = nullptr;  // the window's services; outlives the App
  std::string team_server;                  // built-in team-server address, no trailing "/"
  // Starts the sync and presence threads after a sign-in (tests put a recorder here).
  std::function<void(const hub::SharedHub&)> start_sync;
  std::string me;
  settings::Settings settings;
  std::optional<JobReceiver> job;
  std::optional<double> retry_at;  // seconds on the platform clock
  Screen screen = Screen::SignIn;
  std::string email;
  std::string password;
  std::string login_message;
  std::string connect_note;
  bool sign_out_requested = false;
  std::string mcp_status;
  std::optional<std::string> screenshot;
  bool screenshot_requested = false;
  bool screenshot_written = false;  // the picture is on disk; the program's exit status says so
  uint32_t frame = 0;
  // The toast on screen and when it was set (App::toast sets it; a member function and a
  // field cannot share the name).
  std::optional<std::pair<std::string, double>> current_toast;

  // ---- navigation and layout ----
  bool home = true;
  std::vector<std::string> tabs;
  std::optional<std::string> last_open_file;
  uint64_t last_open_asked = 0;  // the hub's `open_asked` the last frame saw
  std::optional<std::string> page;
  std::optional<std::string> team;
  std::optional<std::string> preview;  // the member whose view is previewed
  std::optional<Dialog> dialog;
  bool left_hidden = false;
  bool right_hidden = false;
  PanelTab panel_tab = PanelTab::Design;
  bool left_theme = false;  // the left panel shows the file's theme instead of pages and layers

  // ---- canvas ----
  std::pair<float, float> pan{40.0f, 60.0f};
  float zoom = 0.5f;
  bool fit_pending = true;
  double time = 0.0;
  Tool tool = Tool::Select;
  std::optional<Drag> drag;
  std::optional<std::pair<std::string, std::vector<model::Node>>> before;
  std::optional<InlineText> inline_text;
  std::optional<CommentDraft> comment_draft;
  std::optional<std::string> focused_comment;
  std::optional<std::string> hover_node;
  std::optional<std::string> follow;
  std::string follow_key;
  std::map<std::string, std::string> agent_artboards;
  std::map<std::string, std::pair<float, float>> remote_cursors;
  std::map<std::string, View> views;
  history::History history;
  std::string agent_warning;
  std::optional<std::string> focus_text;
  std::set<std::string> agent_nodes;

  // ---- side panels ----
  std::optional<size_t> page_drag;
  std::optional<std::pair<std::string, std::string>> page_rename;  // page id, edited name
  bool page_rename_focus = false;
  std::set<std::string> expanded;
  std::map<std::string, std::string> reply_drafts;
  bool show_resolved = false;
  std::string link_label = "Client review";
  bool link_comments = true;
  uint8_t export_format = 0;  // PNG, SVG, PDF
  float export_scale = 2.0f;
  std::shared_ptr<panels::Saving> saving;  // the export waiting for its file's place
  std::string last_export_folder;          // where the window's own save dialog last saved

  // ---- dashboard and dialogs ----
  std::string search;
  std::optional<std::string> project;
  uint8_t nav = 0;
  uint8_t filter = 0;
  uint8_t sort = 0;
  bool list_view = false;
  std::optional<std::pair<std::string, std::string>> rename;  // file id, edited name
  std::optional<std::string> delete_;                          // the "Delete forever?" window
  std::string name_buffer;
  std::string email_buffer;
  model::Role invite_role = model::Role::Editor;
  std::optional<std::pair<std::string, std::string>> invited;
  std::string new_file_name;
  bool new_project_private = false;
  std::string new_file_project;
  model::FileKind new_file_kind = model::FileKind::Design;
  // The project the New file dialog was opened with; the choice falls back to it.
  std::string new_file_carried;
  // The Team name field's text while it has the keys: (team id, text).
  std::optional<std::pair<std::string, std::string>> team_name_edit;

  // Builds the state: the first visible file becomes the hub's open file, the first team of
  // the user the dashboard's; in screenshot mode the picture is prepared from the command
  // line, in normal mode a saved session is checked. Takes the hub's mutex.
  static std::unique_ptr<App> create(Start start);
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Raises Hub.stopping so the sync threads end, then joins every background thread.
  ~App();

  // One frame (the frame loop). Needs a current ImGui frame.
  void update();

  // Shows a short message for kToastSeconds, replacing any toast on screen.
  void toast(std::string text);
  // The platform clock, in seconds.
  double now() const;

  // ---- jobs and the session ----
  // Runs `work` on a thread of its own; its one result arrives through App.job. Nothing
  // starts while a job runs.
  void start_job(std::function<Job(const std::atomic<bool>& stop)> work);
  // Signs in with the form's e-mail address and password in the background.
  void start_login();
  // Checks the saved session token with the team server in the background.
  void start_check();
  // Signs out at once (the team server is told in the background) and shows the sign-in
  // screen.
  void sign_out();
  // Shows the sign-in screen with `message`; the saved token is cleared.
  void to_login(std::string message);
  // Handles the one message of a finished job.
  void handle_job(Job job);
  // Completes a sign-in whose session check named (id, name).
  void complete_sign_in(const std::string& user_id, const std::string& name);
  // The session watch of the frame loop (normal mode, before a screen is drawn).
  void watch_session();

  // ---- views and files ----
  // Stores the open file's view in App.views (not on the dashboard). Hub mutex held.
  void remember_view(const hub::Hub& hub);
  // Forgets the per-file state of the editor.
  void reset_view();
  // Opens a file as a tab and shows it. Hub mutex held.
  void open_file(hub::Hub& hub, const std::string& file_id);
  // Closes the tab of a file. Hub mutex held.
  void close_tab(hub::Hub& hub, const std::string& file_id);
  // Shows a page of the open file. Hub mutex held.
  void show_page(hub::Hub& hub, const std::string& page_id);

  // ---- canvas editing (inside the frame, hub mutex held) ----
  // The one entry of the window's edits: refused while previewing, applied as App.me, and
  // recorded as an undo step (merged with the newest one of the same key within a second)
  // when it changed nodes or the pins of comments. Failures show as toasts.
  void submit_merging(hub::Hub& h, ops::Op op, std::optional<std::string> key);
  // Records what changed between `before` and the file's nodes as one undo step, with the
  // pins that changed since `comments_before` when it is given.
  void record_step(hub::Hub& h, const std::string& file_id, const std::vector<model::Node>& before,
                   std::optional<std::string> key, const std::vector<model::Comment>* comments_before = nullptr);
  // Undoes (or redoes) the newest step; nothing while previewing or during a gesture.
  void undo(hub::Hub& h, bool redo);
  // Keeps the file's nodes as the state before a gesture that edits them in place.
  void snapshot(hub::Hub& h, const std::string& file_id);
  // Puts the running move or resize back over the hub's file as the gesture shows it (from its
  // own start state and pointer), where a sync replaced the nodes since the last frame.
  void hold_gesture(hub::Hub& h);
  // Ends such a gesture: the nodes as they are now go out as one operation and one undo step,
  // laid over the newest state of the file.
  void commit_nodes(hub::Hub& h, const std::string& file_id, const std::vector<std::string>& ids);
  void delete_selection(hub::Hub& h);
  void duplicate_selection(hub::Hub& h);
  // The arrow keys pressed this frame (Left, Right, Up, Down) move the selection by 1, or 10
  // with Shift.
  void nudge(hub::Hub& h, bool shift, const std::array<bool, 4>& arrows);
  // Makes a node of `kind` from a click (start == end) or a drag between two page points,
  // submits it, selects it and goes back to the Select tool.
  void create_node(hub::Hub& h, const model::File& file, model::NodeKind kind, Point start, Point end,
                   std::optional<std::string> parent);
  // The top-most artboard or frame among the frame's node rectangles at screen point (x, y).
  std::optional<std::string> container_at(const model::File& file,
                                          const std::vector<std::pair<std::string, Rect>>& nodes, float x,
                                          float y) const;
  void start_inline_text(hub::Hub& h, const std::string& node_id);
  void finish_inline_text(hub::Hub& h, bool commit);
  // The in-place text editor over its node, each canvas frame while an edit runs: ends the
  // edit when its node left the canvas, else takes the keys and the pointer and shows the
  // text as the node will paint it, with the caret and the selection.
  void inline_text_ui(hub::Hub& h, const Rect& area);
  // The comment draft's editor with its corner at (x, y).
  DraftAction comment_draft_ui(float x, float y);
  // Posts the comment draft to the open file.
  void post_comment(hub::Hub& h);
  // The editor's keyboard commands of this frame (nothing on the dashboard or while a text
  // field or the in-place text edit has the keys).
  void shortcuts(hub::Hub& h);
  // A text field or the in-place text edit has the keyboard.
  bool keyboard_taken() const;
  // Pastes the layers a short reference names into the open file's page shown, as one step.
  void paste_layers(hub::Hub& h, std::string_view text);

  // ---- drawing (inside the frame, hub mutex held) ----
  void main_interface(hub::Hub& hub);
  void top_bar(hub::Hub& hub, const Rect& area);
  void left_panel(hub::Hub& hub, const Rect& area);
  // ---- the left panel's parts (src/panels/) ----
  // The layer tree of the current page, in the scroll area it is given.
  void layers_tab(hub::Hub& hub);
  // One row of the layer tree; a click lands in `click` (the node and whether Shift was held).
  void layer_row(const model::File& file, const model::Node& node, int depth, const std::vector<std::string>& selection,
                 std::optional<std::pair<std::string, bool>>& click);
  // The pages section: its header and the page list, at most `max_list` points tall; what a
  // click asks for lands in `action`.
  void pages_section(const model::File& file, bool editable, const ai::State& agents, double time, float max_list,
                     std::optional<pages::PageAction>& action);
  // Carries out the pages section's choice: shows the page, or submits one operation.
  void page_action(hub::Hub& hub, const pages::PageAction& action);
  void right_panel(hub::Hub& hub, const Rect& area);
  // The Design tab's body: the hint, the file, one node's properties or several nodes' actions.
  void design_tab(hub::Hub& hub);
  void tool_rail(hub::Hub& hub, const Rect& area, bool editable);
  void canvas(hub::Hub& hub, const Rect& area);
  // The home screen: the sidebar, the agent-activity panel when `activity`, and the centre,
  // given the agents at work that the frame found for the viewer.
  void dashboard(hub::Hub& hub, const Rect& area, bool activity, const std::vector<dashboard::Live>& live);
  // The agent-activity panel's body in the area drawn into.
  void claude_panel(hub::Hub& hub, const std::vector<dashboard::Live>& live);
  // The dialog window while App.dialog is set, with the body of its kind.
  void dialogs(hub::Hub& hub);
  // The export waiting for its file's place: its toast once it is over, the window's own save
  // dialog while the system has none (panels/save_dialog.cpp).
  void export_frame();
  // Whether the window's own save dialog is on screen (it has the keys).
  bool save_dialog_shown();
  // The dashboard's main area inside its margins: header, filters, sort, and the files.
  void dash_main(hub::Hub& hub, const Rect& area);
  // The "Rename file" and "Delete forever?" windows while App.rename or App.delete_ is set.
  void dash_windows(hub::Hub& hub);
  // The files as cards or as rows, in the scroll area drawn into.
  void file_cards(hub::Hub& hub, const std::vector<const model::File*>& files, DashChoice& chosen);
  void file_rows(hub::Hub& hub, const std::vector<const model::File*>& files, DashChoice& chosen);
  // The thumbnail of the file's first page in `r` less `inset`, outlining those artboards.
  void thumb(ImDrawList* dl, const model::File& file, const Rect& r, float inset, const std::vector<std::string>& artboards);
  // The "⋯" button of a card or row in `r` and its menu; drawn while `show` or hovered or open.
  // True while the pointer is on the button.
  bool file_menu_button(hub::Hub& hub, const model::File& file, const Rect& r, bool show, DashChoice& chosen);
  void sign_in_card();
  // True when "Sign in with another account" was clicked.
  bool connecting_card();
  // The tab bar's controls, right-aligned at `right`; m is the bar's middle. Gives the left
  // edge of the leftmost, where the tabs' room ends.
  float bar_controls(hub::Hub& hub, float left, float right, float m);
  void draw_toast();
  void capture_step();

  // ---- shared helpers of the screens ----
  // Puts a reference of the open file's selection (or page) on the clipboard for an agent's
  // chat: the short form, or the long one with the first layer's HTML. Hub mutex held.
  void copy_reference(const hub::Hub& hub, bool long_form);
  // Paints the avatars of the file's recent people from `right` leftwards, centred on y, and
  // an AI mark when an agent works in it; the width used.
  float avatars(ImDrawList* dl, const hub::Hub& hub, const model::File& file, float right, float y);
  // The people avatars shows: recent editors that are people, else the creator; 3 at most, 2
  // when an agent is busy.
  static std::vector<std::string> avatar_people(const model::Workspace& ws, const model::File& file, bool busy);
  // Chooses the theme mode (0 light, 1 dark, 2 system) and saves it outside screenshot mode.
  void choose_theme(uint8_t mode);
  // Goes to someone in the open file: follows an agent; shows a person's page and pointer.
  void go_to(hub::Hub& hub, const controls::Here& who);

  // Last, so its threads are joined before anything else of the App goes.
  Background background;
};

// The output of `command` trimmed, when it runs, succeeds and prints something.
std::optional<std::string> device_label(const std::string& command, const std::vector<std::string>& args);
// Signs in to the team server at `server`: the new session's token, or the message for the
// sign-in card. Blocking; runs on a job thread.
// `stop`, when set and true, ends the exchange early. With `devices` (the settings folder) the
// sign-in sends the proof kept there that this device signed in to the server before, and
// keeps the one the server answers with (settings::device_proof).
util::Result<std::string> login(std::string_view server, std::string_view email, std::string_view password,
                                const std::atomic<bool>* stop = nullptr,
                                const std::optional<std::filesystem::path>& devices = std::nullopt);

// The built-in team-server address this program was built with.
std::string_view built_in_team_server();

}  // namespace app
