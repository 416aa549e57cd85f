/*
 * Draws a file's thumbnail by painting it once into a private draw list at the origin, then
 * copying the recorded triangles to the card's place in each frame. Recordings are kept per file
 * and size and made anew when something they depend on changes. Outlines for agents are drawn on
 * top each time and are not part of the recording. Drawing has to happen inside an ImGui frame, as
 * it uses the current frame count, font atlas and shared draw data.
 */
#include "dashboard/thumbs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/paint.h"
#include "app/tree.h"
#include "canvas/glyphs.h"
#include "canvas/paint.h"
#include "dashboard/model.h"
#include "theme/theme.h"

namespace dashboard {
namespace {

// Thumbnails not drawn for this many frames are forgotten.
constexpr uint64_t kKeepFrames = 600;

// The size is part of the key but the position is not, so scrolling reuses a recording while two
// sizes of one file have one each, such as "|240|160|16" after the id.
std::string key_of(const model::File& f, float w, float h, float inset) {
  char size[64];
  std::snprintf(size, sizeof size, "|%g|%g|%g", static_cast<double>(w), static_cast<double>(h), static_cast<double>(inset));
  return f.id + size;
}

// The commands of a recorded list as pieces whose vertices are their own.
std::vector<Thumbs::Piece> pieces_of(const ImDrawList& rec) {
  std::vector<Thumbs::Piece> out;
  for (const ImDrawCmd& cmd : rec.CmdBuffer) {
    // Such a command has no triangles to copy.
    if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
    unsigned lo = ~0u, hi = 0;
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const unsigned vi = rec.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset;
      lo = std::min(lo, vi);
      hi = std::max(hi, vi);
    }
    Thumbs::Piece p;
    p.texture = cmd.TextureId;
    p.clip = cmd.ClipRect;
    // Only the span of vertices this command uses is copied, and its indices are counted from the
    // start of that span: 40, 41 and 42 become 0, 1 and 2.
    p.vertices.assign(rec.VtxBuffer.Data + lo, rec.VtxBuffer.Data + hi + 1);
    p.indices.reserve(cmd.ElemCount);
    for (unsigned i = 0; i < cmd.ElemCount; ++i)
      p.indices.push_back(static_cast<ImDrawIdx>(rec.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset - lo));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

void Thumbs::draw(app::App& a, ImDrawList* dl, const model::File& file, const app::Rect& r, float inset,
                  const std::vector<std::string>& outlined) {
  // A view also proves that the file has a first page, which the uses of `first_page()` below rely
  // on.
  const std::optional<ThumbView> view = thumb_view(file, r.w(), r.h(), inset);
  if (!view) return;
  const uint64_t frame = ImGui::GetFrameCount();
  if (frame != last_frame_seen_) {
    last_frame_seen_ = frame;
    // Counts only frames that draw a thumbnail, so recordings don't age while none is on screen.
    // One last used in frame 5 is past the limit from 606 on and goes at the next sweep, 720.
    ++frame_;
    if (frame_ % 120 == 0)
      std::erase_if(entries_, [&](const auto& e) { return frame_ - e.second.used > kKeepFrames; });
  }
  const ImDrawListSharedData* shared = ImGui::GetDrawListSharedData();
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  const float scale = a.platform ? a.platform->content_scale() : 1.0f;
  const uint64_t restarts = canvas::glyphs().restarts;
  Entry& e = entries_[key_of(file, r.w(), r.h(), inset)];
  // Recorded vertices hold finished colours and texture coordinates, so a change of theme, scale
  // or font atlas makes them wrong even when the file is the same. A new entry has no pieces and
  // is therefore recorded at once.
  const bool stale = e.pieces.empty() || e.version != file.version || e.dark != theme::DARK || e.scale != scale ||
                     e.restarts != restarts || e.atlas != atlas || e.white.x != shared->TexUvWhitePixel.x ||
                     e.white.y != shared->TexUvWhitePixel.y;
  if (stale) {
    ImDrawList rec(const_cast<ImDrawListSharedData*>(shared));
    // Gives the list its first command, which the pushes below need.
    rec._ResetForNewFrame();
    rec.Flags = dl->Flags;
    rec.PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(r.w(), r.h()));
    rec.PushTextureID(atlas);
    // Local to this block, so hits from the recording don't reach the caller.
    canvas::Hits hits;
    const app::Children children(file);
    canvas::Painter painter{a, &rec, children, nullptr, scale, hits};
    painter.view = canvas::OwnView{view->zoom, view->pan_x, view->pan_y};
    const app::Rect local{0.0f, 0.0f, r.w(), r.h()};
    for (const model::Node* root : file.roots_on(file.first_page()->id))
      canvas::draw_tree(painter, *root, local, ImVec2(0.0f, 0.0f), 1.0f);
    // The pieces own their vertices, so `rec` can go at the end of this block.
    e.pieces = pieces_of(rec);
    e.version = file.version;
    e.dark = theme::DARK;
    e.scale = scale;
    e.restarts = restarts;
    e.atlas = atlas;
    e.white = shared->TexUvWhitePixel;
    ++painted;
  }
  e.used = frame_;
  for (const Piece& p : e.pieces) {
    // `true` intersects with the clip already set, so a card half scrolled out of its area is cut
    // there too.
    dl->PushClipRect(ImVec2(r.x0 + p.clip.x, r.y0 + p.clip.y), ImVec2(r.x0 + p.clip.z, r.y0 + p.clip.w), true);
    dl->PushTextureID(p.texture);
    const int nv = static_cast<int>(p.vertices.size()), ni = static_cast<int>(p.indices.size());
    dl->PrimReserve(ni, nv);
    // Read after PrimReserve, which can start a new vertex range and set this index back to 0.
    // With a base of 100, the piece's index 2 becomes 102.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (const ImDrawVert& v : p.vertices) {
      ImDrawVert moved = v;
      moved.pos.x += r.x0;
      moved.pos.y += r.y0;
      *dl->_VtxWritePtr++ = moved;
    }
    for (const ImDrawIdx i : p.indices) *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
    // Vertices written straight through the pointer don't advance this index, and the next shape
    // would otherwise refer to these ones.
    dl->_VtxCurrentIdx += static_cast<unsigned>(nv);
    dl->PopTextureID();
    dl->PopClipRect();
  }
  if (outlined.empty()) return;
  // Outlines of the roots agents work in: live, not recorded, as agents come and go.
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  for (const model::Node* root : file.roots_on(file.first_page()->id)) {
    if (std::find(outlined.begin(), outlined.end(), root->id) == outlined.end()) continue;
    // The same mapping as the recording's view: with the card at 100, a pan of 8 and zoom 0.5, a
    // root at 40 starts at 128.
    const float x0 = r.x0 + view->pan_x + root->x * view->zoom, y0 = r.y0 + view->pan_y + root->y * view->zoom;
    const float x1 = x0 + root->w * view->zoom, y1 = y0 + root->h * view->zoom;
    dl->AddRect(ImVec2(x0 - 0.5f, y0 - 0.5f), ImVec2(x1 + 0.5f, y1 + 0.5f), app::colors::agent, 1.0f, 0, 1.0f);
  }
  dl->PopClipRect();
}

Thumbs& thumbs() {
  // Made on the first call and never deleted, so no destructor runs for it at exit.
  static Thumbs* t = new Thumbs();
  return *t;
}

}  // namespace dashboard
