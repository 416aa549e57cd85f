#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "util/text.h"

extern char** environ;

namespace platform {
namespace {

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, or -1
};

// Starts `program` (looked up on PATH) without a shell; standard input and error go to
// /dev/null, standard output to a pipe when `capture` is set.
std::optional<Spawned> spawn(const std::string& program, const std::vector<std::string>& args, bool capture) {
  int fds[2] = {-1, -1};
  if (capture && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> owned;
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (capture) ::close(fds[1]);
  if (rc != 0) {
    if (capture) ::close(fds[0]);
    errno = rc;
    return std::nullopt;
  }
  return Spawned{pid, capture ? fds[0] : -1};
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The desktop portal's save dialog (org.freedesktop.portal.FileChooser over the session bus):
// the desktop's own dialog, sandboxed or not. The call answers at once with a request object
// whose Response signal brings the choice; this thread waits for it on a main context of its
// own. None when there is no session bus or no portal that offers the dialog.
std::optional<std::optional<std::string>> portal_save(std::string_view title, std::string_view file_name) {
  // Without a session bus the library would start one (dbus-launch): ask only a running one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!(address && *address) && !(runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec)))
    return std::nullopt;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  static std::atomic<unsigned> counter{0};
  const std::string token = "tarvo" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  struct Answer {
    bool done = false;
    guint32 code = 2;  // 0 chosen, 1 cancelled, 2 the portal failed
    std::optional<std::string> path;
  } answer;
  auto on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
    auto* a = static_cast<Answer*>(data);
    a->done = true;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &a->code, &results);
    const gchar** uris = nullptr;
    if (a->code == 0 && results && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
      if (gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr)) {
        a->path = file;
        g_free(file);
      }
    }
    g_free(uris);
    if (results) g_variant_unref(results);
  };
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", request.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(std::string(file_name).c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
      "SaveFile", g_variant_new("(ssa{sv})", "", std::string(title).c_str(), &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  std::optional<std::optional<std::string>> out;
  if (reply) {
    g_variant_unref(reply);
    while (!answer.done) g_main_context_iteration(context, TRUE);
    // A portal without a dialog of its own to show answers with a failure: another dialog may.
    if (answer.code != 2) out = answer.path;
  } else if (error) {
    g_error_free(error);
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);
  return out;
}

// Whether `program` is an executable file in a folder of PATH.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

util::Result<std::optional<std::string>> system_save_dialog(std::string_view title, std::string_view file_name) {
  if (auto picked = portal_save(title, file_name)) return *picked;
  // The other dialogs end with status 0 and the path on a line, or another status when the
  // person cancels.
  auto chosen = [](const std::optional<std::string>& out) {
    std::string path = out.value_or("");
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path.empty() ? std::optional<std::string>{} : std::optional<std::string>(path);
  };
  if (on_path("zenity"))
    return chosen(run_output("zenity", {"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=" + std::string(title), "--filename=" + std::string(file_name)}));
  if (on_path("kdialog")) {
    const char* home = std::getenv("HOME");
    const std::string start = (std::filesystem::path(home ? home : ".") / std::string(file_name)).string();
    return chosen(run_output("kdialog", {"--title", std::string(title), "--getsavefilename", start}));
  }
  return util::err(std::string(kNoSaveDialog));
}

std::optional<std::string> run_output(const std::string& program, const std::vector<std::string>& args) {
  auto child = spawn(program, args, true);
  if (!child) return std::nullopt;
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(child->out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(child->out);
  if (wait_exit(child->pid) != 0) return std::nullopt;
  return out;
}

util::Status open_with_system(std::string_view url) {
  const bool allowed = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
  if (!allowed) return util::err("Only web and mail addresses can be opened");
  auto child = spawn("xdg-open", {std::string(url)}, false);
  if (!child) return util::err(std::string("Can't open the browser: ") + std::strerror(errno));
  // xdg-open hands the address on and ends; reap it without holding up the window.
  std::thread([pid = child->pid] { wait_exit(pid); }).detach();
  return {};
}

std::optional<bool> freedesktop_dark() {
  auto out = run_output("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"});
  if (!out) return std::nullopt;
  std::string_view v = util::trim(*out);
  if (v == "'prefer-dark'") return true;
  if (v == "'prefer-light'") return false;
  return std::nullopt;
}

}  // namespace platform
