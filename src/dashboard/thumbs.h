#pragma once
// File thumbnails kept as drawing. A thumbnail is painted from the file's node tree once per
// file version (and size, appearance, font atlas and glyph cache), recorded as the triangles
// that painting made, and replayed each frame moved to where its card stands: a dashboard of
// thousands of files costs no tree walks while nothing changes.
//
// Main thread only, inside a frame.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/geometry.h"
#include "model/records.h"

namespace dashboard {

class Thumbs {
 public:
  // One draw command of a recorded thumbnail, with the vertices it uses, relative to the
  // thumbnail's corner.
  struct Piece {
    ImTextureID texture{};
    ImVec4 clip{};
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
  };
  // Draws the thumbnail of `file` into `r` of `dl`, the design shrunk to fit `r` less `inset`
  // and centred, clipped to `r`; then outlines the roots named in `outlined`.
  void draw(app::App& a, ImDrawList* dl, const model::File& file, const app::Rect& r, float inset,
            const std::vector<std::string>& outlined);
  // Thumbnails painted from a node tree since the start (the rest were replayed).
  uint64_t painted = 0;
  // Forgets every recorded thumbnail.
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t version = 0;
    bool dark = false;
    float scale = 1.0f;
    uint64_t restarts = 0;
    ImTextureID atlas{};
    ImVec2 white{};
    uint64_t used = 0;  // the frame it was last drawn in
    std::vector<Piece> pieces;
  };
  std::unordered_map<std::string, Entry> entries_;
  uint64_t frame_ = 0;
  uint64_t last_frame_seen_ = 0;
};

// The process's thumbnails (main thread).
Thumbs& thumbs();

}  // namespace dashboard
