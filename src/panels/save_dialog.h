#pragma once
// An export between its click and its file. The picture is made when Export is pressed; the
// place to write it is asked on a thread of its own (the system's save dialog blocks until the
// person answers), so the frame loop, the hub's sync and the agents go on meanwhile. Where the
// system has no save dialog, the window shows one of its own: a folder, a file name, and the
// format's extension added when the name lacks it.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/export_render.h"

namespace panels {

struct Saving {
  std::string title;      // what is exported: the layer's name, or the file's and the page's
  std::string suggested;  // the file name offered
  std::string svg;        // the picture as it was when Export was pressed
  float width = 0.0f, height = 0.0f;
  export_ui::Format format = export_ui::Format::Png;
  float scale = 1.0f;

  // Set by the dialog's thread, read by the frame loop.
  std::mutex mutex;
  std::optional<std::string> outcome;  // the toast once the export is over; "" when cancelled
  bool own = false;                    // the system has no dialog: the window's own is shown

  // The window's own dialog (frame loop only).
  std::string folder;
  std::string name;
  std::string listed;                   // the folder `subfolders` lists
  std::vector<std::string> subfolders;  // its folders, sorted, hidden ones left out
  bool appearing = true;
};

// The path a name typed into the window's dialog saves to: `name` in `folder`, with
// ".{extension}" added unless the name already ends with it (in any case). None for a name that
// is empty or names a folder ("", ".", "..", or with a "/").
std::optional<std::filesystem::path> save_path(const std::filesystem::path& folder, std::string_view name,
                                               std::string_view extension);

// The folders in `folder` that a person would pick from: sorted, hidden ones left out.
std::vector<std::string> subfolders(const std::filesystem::path& folder);

// Writes the picture to `path`; the toast that tells how it went.
std::string write_export(const Saving& saving, const std::string& path);

}  // namespace panels
