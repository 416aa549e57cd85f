/*
 * Turns a typed folder and name into a path, draws the window's own save dialog and follows an
 * export until its toast. App::export_frame drives it: a finished outcome ends the export, a set
 * `own` flag shows own_dialog, and otherwise it looks again after 100 ms. When the person saves,
 * own_dialog hands write_export to a background task and clears `own`, and the task reports back
 * through `outcome`. Those two fields cross threads and are touched only under the Saving mutex,
 * while the folder, name and listing belong to the frame loop and need no lock.
 */
#include "panels/save_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/app.h"
#include "app/widgets.h"
#include "panels/widgets.h"
#include "theme/theme.h"
#include "util/text.h"

namespace panels {

namespace fs = std::filesystem;

// Only the end of the name is lowercased for the comparison, so `extension` itself must be lower
// case. With "png", "Logo.PNG" stays as typed and "v1.2" becomes "v1.2.png".
std::optional<fs::path> save_path(const fs::path& folder, std::string_view name, std::string_view extension) {
  const std::string trimmed(util::trim(name));
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('/') != std::string::npos)
    return std::nullopt;
  std::string file = trimmed;
  const std::string dot_ext = "." + std::string(extension);
  std::string tail = file.size() >= dot_ext.size() ? file.substr(file.size() - dot_ext.size()) : "";
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  // The size test catches a name that is nothing but the extension: ".png" becomes ".png.png"
  // instead of a hidden file without a name of its own.
  if (tail != dot_ext || file.size() == dot_ext.size()) file += dot_ext;
  return folder / file;
}

// A folder that cannot be read gives an empty list, and an error part way keeps the names found so
// far. is_directory follows symbolic links, so a link to a folder is listed too.
std::vector<std::string> subfolders(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Kept apart from `ec`, so one entry that cannot be examined is skipped without ending the
    // loop.
    std::error_code dir_ec;
    if (!name.empty() && name[0] != '.' && it->is_directory(dir_ec)) out.push_back(name);
  }
  // Directory iteration has no set order. This sort compares bytes, so "Zoo" comes before "art".
  std::sort(out.begin(), out.end());
  return out;
}

// Runs on the background task, so it reads only the picture and format fields, which own_dialog
// leaves alone, and gets the target as a plain string rather than from the folder and name fields.
std::string write_export(const Saving& s, const std::string& path) {
  util::Result<std::vector<uint8_t>> bytes = export_ui::render(s.svg, s.width, s.height, s.format, s.scale);
  if (!bytes) return "Export failed: " + bytes.error();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // Closing flushes what is still buffered, so a write that fails only then, on a full disk for
  // example, still reaches the check below.
  if (out) out.close();
  if (!out) return "Export failed: " + std::string(std::strerror(errno));
  // The toast names the file without its folders: "/tmp/a.png" gives "Exported a.png".
  const size_t slash = path.find_last_of('/');
  return "Exported " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace panels

namespace app {

namespace {

namespace fs = std::filesystem;

// The folder the window's own dialog opens in first: the home folder, else the working one.
std::string first_folder() {
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (home && *home && fs::is_directory(home, ec)) return home;
  const fs::path here = fs::current_path(ec);
  return ec ? std::string("/") : here.string();
}

// The window's own save dialog; true when it is done (saved or cancelled).
bool own_dialog(App& a, panels::Saving& s) {
  // Seeded in the first frame only, since later frames must keep what the person typed.
  if (s.appearing) {
    s.folder = a.last_export_folder.empty() ? first_folder() : a.last_export_folder;
    s.name = s.suggested;
  }
  std::error_code ec;
  const bool folder_ok = fs::is_directory(s.folder, ec);
  // The disk is listed again only when the folder changes, not each frame. While the typed folder
  // does not exist the old listing stays in `subfolders`, so the loop that draws it checks
  // folder_ok.
  if (folder_ok && s.listed != s.folder) {
    s.listed = s.folder;
    s.subfolders = panels::subfolders(s.folder);
  }
  const std::string extension(export_ui::extension(s.format));
  const std::optional<fs::path> path = folder_ok ? panels::save_path(s.folder, s.name, extension) : std::nullopt;
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  // Enter saves wherever the keys are, but in the folder field, which takes it for itself.
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);

  // Escape skips Begin altogether, so nothing is drawn in that frame and the function reports the
  // dialog as done.
  bool open = !escape;
  bool save = false;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(460.0f, 0.0f), ImVec2(460.0f, FLT_MAX));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize;
  if (open && ImGui::Begin("Export###save-dialog", &open, kFlags)) {
    dialog_window();
    const ImU32 muted = theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d));
    ImGui::PushStyleColor(ImGuiCol_Text, muted);
    ImGui::TextUnformatted(("Save " + s.title + " as " + std::string(export_ui::label(s.format))).c_str());
    ImGui::TextUnformatted("Folder");
    ImGui::PopStyleColor();
    ImGui::SetNextItemWidth(-1.0f);
    input_text("##save-folder", s.folder);
    // IsItemActive speaks of the last item submitted, so it has to be read right after the folder
    // field.
    const bool folder_typing = ImGui::IsItemActive();
    log_item("save-folder");
    // The folder's own folders, and the one above it, to walk to with a click.
    ImGui::BeginChild("##save-folders", ImVec2(-1.0f, 150.0f), true);
    // A click is only noted here and applied after the list is drawn, so every row in this frame
    // is built from the same folder. The new folder is listed in the next frame.
    std::optional<std::string> walk;
    const fs::path here(s.folder);
    // The root is its own parent, so "/" gets no ".." row.
    if (folder_ok && here.has_parent_path() && here.parent_path() != here) {
      if (ImGui::Selectable("..")) walk = here.parent_path().string();
      log_item("save-up");
    }
    if (!folder_ok) {
      ImGui::PushStyleColor(ImGuiCol_Text, muted);
      ImGui::TextUnformatted("No such folder");
      ImGui::PopStyleColor();
    }
    for (const std::string& sub : s.subfolders) {
      if (!folder_ok) break;
      ImGui::PushID(sub.c_str());
      if (ImGui::Selectable((sub + "/").c_str())) walk = (here / sub).string();
      log_item("save-folder-" + sub);
      ImGui::PopID();
    }
    ImGui::EndChild();
    if (walk) s.folder = *walk;

    ImGui::PushStyleColor(ImGuiCol_Text, muted);
    ImGui::TextUnformatted("File name");
    ImGui::PopStyleColor();
    if (s.appearing) focus_fresh_field("##save-name");
    ImGui::SetNextItemWidth(-1.0f);
    const bool entered = input_text("##save-name", s.name, ImGuiInputTextFlags_EnterReturnsTrue);
    log_item("save-name");
    ec.clear();
    // Asked again each frame, so the hint and the button say "Replace" as soon as the typed name
    // matches an existing file. There is no further question before overwriting.
    const bool exists = path && fs::exists(*path, ec);
    ImGui::PushStyleColor(ImGuiCol_Text, muted);
    if (path)
      ImGui::TextUnformatted((std::string(exists ? "Replaces " : "Saves ") + path->filename().string()).c_str());
    else
      ImGui::TextUnformatted(folder_ok ? "Type a file name" : "Pick a folder that exists");
    ImGui::PopStyleColor();

    if (ImGui::Button("Cancel")) open = false;
    log_item("save-cancel");
    ImGui::SameLine();
    ImGui::BeginDisabled(!path);
    const bool clicked = ImGui::Button(exists ? "Replace" : "Save");
    ImGui::EndDisabled();
    log_item("save-ok");
    // The path is tested here as well because Enter does not go through the disabled button.
    save = path && (clicked || entered || (enter && !folder_typing));
    ImGui::End();
  } else if (open) {
    // Dear ImGui needs End after Begin even when Begin returned false. After Escape there was no
    // Begin, so there must be no End.
    ImGui::End();
  }
  s.appearing = false;
  if (save) {
    // Remembered only when saving, so a cancelled dialog does not change where the next one
    // starts.
    a.last_export_folder = s.folder;
    const std::string target = path->string();
    // The task holds its own share of the Saving, which keeps it and its mutex alive until the
    // outcome is stored.
    auto shared = a.saving;
    // Drawing a large PNG takes a while: off the frame loop, as the system dialog's export.
    a.background.run([shared, target](const std::atomic<bool>&) {
      std::string told = panels::write_export(*shared, target);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->outcome = std::move(told);
    });
    std::lock_guard<std::mutex> lock(s.mutex);
    // Hides the dialog but keeps the export: returning false leaves `saving` in place, and
    // export_frame waits for the outcome. If the task finished first, nothing is lost, as the
    // outcome is looked at before `own`.
    s.own = false;
    return false;
  }
  return !open;
}

}  // namespace

bool App::save_dialog_shown() {
  if (!saving) return false;
  std::lock_guard<std::mutex> lock(saving->mutex);
  return saving->own;
}

// Copies the shared fields under the lock and releases it before acting. own_dialog locks the same
// mutex, which is not recursive, and reset may destroy it, so neither can run while it is held
// here.
void App::export_frame() {
  if (!saving) return;
  panels::Saving& s = *saving;
  std::optional<std::string> outcome;
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    outcome = s.outcome;
    own = s.own;
  }
  if (outcome) {
    // An empty outcome means the person cancelled, which needs no toast.
    if (!outcome->empty()) toast(*outcome);
    saving.reset();
    return;
  }
  if (own) {
    if (own_dialog(*this, s)) saving.reset();
    return;
  }
  // The system dialog's thread, or the writing, ends between frames: look again soon.
  platform->repaint_after(std::chrono::milliseconds(100));
}

}  // namespace app
