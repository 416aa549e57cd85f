#include "theme/theme.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <unordered_set>
#include <vector>

#include "fonts.h"
#include "theme/system_faces.h"
#include "util/assets.h"
#include "util/color.h"
#include "util/field_text.h"
#include "util/text.h"

namespace theme {
namespace {

// Whether ImGui's style holds the dark preset; none before the first preset was applied.
std::optional<bool> g_style_dark;

ImVec4 v4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

struct Palette {
  ImU32 panel, window_stroke, separator, inactive_fill, button, button_hovered, button_pressed,
      selection, selection_stroke, text, hyperlink, faint, field, code;
};

constexpr Palette kDark{rgb(0x161817), rgb(0x2c312f), rgb(0x232625), rgb(0x0f1110), rgb(0x1f2321),
                        rgb(0x252928), rgb(0x2a2f2d), rgb(0x3a403d), rgb(0xe6e8e7), rgb(0xe6e8e7),
                        rgb(0xf1f3f2), rgb(0x1f2321), rgb(0x0f1110), rgb(0x0f1110)};
constexpr Palette kLight{rgb(0xffffff), rgb(0xd6d9d7), rgb(0xe3e5e4), rgb(0xf1f2f1), rgb(0xeceeed),
                         rgb(0xe3e5e4), rgb(0xdcdfdd), rgb(0xd6d9d7), rgb(0x1c1e1d), rgb(0x1c1e1d),
                         rgb(0x0e1211), rgb(0xeceeed), rgb(0xf1f2f1), rgb(0xf1f2f1)};

const Palette& palette() { return DARK ? kDark : kLight; }

// ---- fonts ----

// Glyphs baked from Inter: Latin, Greek, Cyrillic, punctuation, currency, letterlike signs,
// and the symbol blocks whose glyphs Inter has of its own.
const ImWchar kInterRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                0x20A0, 0x20CF, 0x2100, 0x215F, 0x2190, 0x23FF, 0x25A0, 0x27BF, 0};
// The blocks the two fallback faces fill in where Inter has no glyph.
const ImWchar kSymbolRanges[] = {0x2190, 0x21FF, 0x2300, 0x23FF, 0x25A0, 0x27BF,
                                 0x2900, 0x297F, 0x2B00, 0x2BFF, 0};
const ImWchar kMathRanges[] = {0x2200, 0x22FF, 0x27C0, 0x27FF, 0x2980, 0x2AFF, 0};

struct Baked {
  Family family;
  float px;  // size × content scale
  ImFont* font = nullptr;
};

struct FontState {
  ImFontAtlas* atlas = nullptr;
  float scale = 1.0f;
  std::vector<Baked> baked;    // what the atlas holds
  std::vector<Baked> pending;  // asked for, baked at the next rebuild
  size_t interface_fonts = 0;  // the first entries of `baked`, baked at start
  // Characters the carried faces lack, met in the interface's text, baked from the machine's
  // face for each into every family but the monospace one; only the characters met, so the
  // atlas stays small. Each is rasterised here, from one open face per file, into a rectangle
  // of the atlas of its own: merging the face into every font instead has the atlas copy the
  // file (20 MB for Noto Sans CJK) once per font.
  // A text field's stand-in for a character above U+FFFF (util/field_text.h) is baked here too,
  // with the glyph of the character it stands for.
  struct Extra {
    ImWchar shown;
    char32_t drawn;
  };
  std::map<SystemFace, std::vector<Extra>> extra;
  std::unordered_set<char32_t> decided;  // characters already looked at
  // Their glyphs rasterised for the fonts of this build, put into the atlas once it is built.
  struct Drawn {
    ImFont* font;
    ImWchar c;
    int rect;
    int top, w, h;
    std::vector<unsigned char> alpha;
  };
  std::vector<Drawn> drawn;
  size_t extra_count = 0;
  bool extra_changed = false;

  // Characters met since the atlas was built are added to it in place, away from the frame
  // loop: a worker rasterises them for every font, and the frame loop only lays the glyphs
  // into room the atlas keeps free for them and hands the renderer those pixels. Rebuilding the
  // whole atlas for each new character stops the window for most of a second.
  std::vector<std::pair<SystemFace, Extra>> fresh;  // met, not yet handed to the worker
  struct Pool {
    int rect = -1;  // the atlas's custom rectangle kept free, -1 without one
    int x = 0, y = 0;
    int shelf_x = 0, shelf_y = 0, shelf_h = 0;  // where the next glyph goes, row by row
    bool full = false;
  } pool;
  uint64_t builds = 0;  // whole builds so far: a worker's glyphs for an older build are dropped
  struct Grown {
    size_t font;  // index into `baked`
    ImWchar c;
    int left, top, w, h;
    float advance;
    std::vector<unsigned char> alpha;
  };
  struct Growth {
    uint64_t build;
    std::vector<std::pair<SystemFace, Extra>> chars;
    std::vector<float> px;  // per baked font; 0 for one that takes no extra glyphs
    std::vector<Grown> out;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Growth> growing;
  std::vector<AtlasPatch> patches;
  // Last, so that it is joined before anything the worker might still read goes.
  std::jthread worker;
};

FontState& fs() {
  static FontState s;
  return s;
}

// Sizes are baked to the nearest quarter pixel up to 16 px and on a ladder of eight steps per
// doubling above; the rest of the way is scaling. Design text at every zoom level would
// otherwise ask for a new size each frame.
float quantize(float px) {
  if (px <= 16.0f) return std::max(1.0f, std::round(px * 4.0f) / 4.0f);
  return std::round(std::exp2(std::round(std::log2(px) * 8.0f) / 8.0f) * 4.0f) / 4.0f;
}

// At most this many sizes of the design families are baked (the atlas stays small and quick
// to rebuild); past it, the nearest baked size is scaled. The interface's few sizes are
// always baked exactly.
constexpr size_t kMaxDesignSizes = 24;

bool design_family(Family f) { return f != Family::Ui && f != Family::Mono; }

// Every size and weight the interface draws its text in, baked before the first frame so that
// no label is drawn in a stand-in size first (a heading shown for the first time would
// otherwise pop from a scaled face to its own a frame later). Design text asks for its sizes
// as it needs them.
struct InterfaceFont {
  Family family;
  float size;
};
constexpr InterfaceFont kInterfaceFonts[] = {
    {Family::Ui, 10.0f},    {Family::Ui, 10.5f},    {Family::Ui, 11.0f},    {Family::Ui, 11.5f},
    {Family::Ui, 12.0f},    {Family::Ui, 12.5f},    {Family::Ui, 13.0f},    {Family::Ui, 14.0f},
    {Family::Ui, 15.0f},    {Family::Ui, 16.0f},    {Family::Ui, 18.0f},    {Family::W500, 11.0f},
    {Family::W500, 12.0f},  {Family::W500, 12.5f},  {Family::W500, 13.0f},  {Family::W500, 14.0f},
    {Family::W600, 11.0f},  {Family::W600, 12.0f},  {Family::W600, 12.5f},  {Family::W600, 13.0f},
    {Family::W600, 14.0f},  {Family::W600, 15.0f},  {Family::W600, 16.0f},  {Family::W600, 18.0f},
    {Family::W600, 22.0f},  {Family::W700, 11.0f},  {Family::W700, 12.0f},  {Family::W700, 12.5f},
    {Family::W700, 13.0f},  {Family::W700, 14.0f},  {Family::W700, 15.0f},  {Family::W700, 18.0f},
    {Family::W700, 22.0f},  {Family::Mono, 11.0f},  {Family::Mono, 11.5f},  {Family::Ui, 9.35f},
};

// The size in pixels that text of `size` points is baked at. At a content scale other than 1
// the interface's own sizes are baked at exactly their device size (a 13-point label at 1.5 at
// 19.5 pixels): drawn 1:1, each glyph keeps whole-pixel advances and stays sharp, where the
// ladder's nearest step (19) would be stretched by a few percent and smeared. At 1 they keep
// the bakes they have always had.
float baked_px(Family f, float size, float scale) {
  if (scale != 1.0f)
    for (const InterfaceFont& k : kInterfaceFonts)
      if (k.family == f && k.size == size) return std::max(1.0f, std::round(size * scale * 4.0f) / 4.0f);
  return quantize(size * scale);
}

size_t design_sizes() {
  // The interface's own sizes, baked first, do not count against the design text's budget.
  const FontState& s = fs();
  size_t n = 0;
  for (size_t i = std::min(s.interface_fonts, s.baked.size()); i < s.baked.size(); ++i) n += design_family(s.baked[i].family);
  for (const Baked& b : s.pending) n += design_family(b.family);
  return n;
}

std::string_view inter_file(Family f) {
  switch (f) {
    case Family::W500: return fonts::kFontFiles[fonts::kInterMedium];
    case Family::W600: return fonts::kFontFiles[fonts::kInterSemiBold];
    case Family::W700: return fonts::kFontFiles[fonts::kInterBold];
    default: return fonts::kFontFiles[fonts::kInterRegular];
  }
}

std::string_view font_asset(std::string_view file) {
  auto data = util::asset(std::string("fonts/") + std::string(file));
  return data ? *data : std::string_view{};
}

ImFont* add_face(ImFontAtlas& atlas, std::string_view data, float px, const ImWchar* ranges,
                 bool merge, float shift_em) {
  if (data.empty()) return nullptr;
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes are the program's own, never freed
  cfg.MergeMode = merge;
  cfg.SizePixels = px;
  cfg.GlyphOffset = ImVec2(0.0f, std::round(shift_em * px));
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), px,
                                    &cfg, ranges);
}

// A carried face named where a machine's face names its file: the stand-ins of the text fields
// draw characters above U+FFFF from them (𝐁 from the mathematical face).
constexpr std::string_view kCarried = "carried:";

// The carried face that has `c`, as a face to bake it from.
std::optional<SystemFace> carried_face(char32_t c) {
  const fonts::Faces& f = fonts::faces();
  for (size_t i : {fonts::kInterRegular, fonts::kNotoSansSymbols2, fonts::kNotoSansMath})
    if (f.faces[i].glyph(c)) return SystemFace{std::string(kCarried) + std::string(fonts::kFontFiles[i]), 0};
  return std::nullopt;
}

// The machine's face (or a carried one), opened once and kept; none when it does not open.
FT_Face system_ft_face(const SystemFace& face) {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  static std::map<SystemFace, FT_Face> kept;
  auto it = kept.find(face);
  if (it == kept.end()) {
    FT_Face f = nullptr;
    if (face.file.starts_with(kCarried)) {
      const std::string_view data = font_asset(std::string_view(face.file).substr(kCarried.size()));
      if (!library || data.empty() ||
          FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                             face.index, &f) != 0)
        f = nullptr;
    } else if (!library || FT_New_Face(library, face.file.c_str(), face.index, &f) != 0) {
      f = nullptr;
    }
    it = kept.emplace(face, f).first;
  }
  return it->second;
}

// The glyph of `c` from `f` at `px`: its coverage, its box against the pen and its advance. A
// glyph without ink is one empty pixel.
bool rasterise(FT_Face f, float px, char32_t c, FontState::Grown& out) {
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(px * 64.0f)), 72, 72) != 0) return false;
  if (FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return false;
  const FT_GlyphSlot g = f->glyph;
  const FT_Bitmap& b = g->bitmap;
  const bool ink = b.pixel_mode == FT_PIXEL_MODE_GRAY && b.width > 0 && b.rows > 0;
  out.left = ink ? g->bitmap_left : 0;
  out.top = ink ? g->bitmap_top : 0;
  out.w = ink ? static_cast<int>(b.width) : 1;
  out.h = ink ? static_cast<int>(b.rows) : 1;
  out.advance = static_cast<float>(g->advance.x) / 64.0f;
  out.alpha.assign(static_cast<size_t>(out.w) * static_cast<size_t>(out.h), 0);
  if (ink)
    for (int y = 0; y < out.h; ++y)
      std::copy_n(b.buffer + static_cast<ptrdiff_t>(y) * b.pitch, out.w, out.alpha.begin() + static_cast<ptrdiff_t>(y) * out.w);
  return true;
}

// Rasterises the characters met that the carried faces lack for `font` at `px`, and asks the
// atlas for a rectangle for each.
void add_extra_glyphs(ImFontAtlas& atlas, ImFont* font, float px) {
  FontState& s = fs();
  for (const auto& [face, chars] : s.extra) {
    FT_Face f = system_ft_face(face);
    if (!f) continue;
    for (const FontState::Extra& e : chars) {
      FontState::Grown g{};
      if (!rasterise(f, px, e.drawn, g)) continue;
      FontState::Drawn d{font, e.shown, -1, g.top, g.w, g.h, std::move(g.alpha)};
      d.rect = atlas.AddCustomRectFontGlyph(font, e.shown, d.w, d.h, g.advance, ImVec2(static_cast<float>(g.left), 0.0f));
      s.drawn.push_back(std::move(d));
    }
  }
}

// Once the atlas is built: each glyph's pixels into its rectangle, and the glyph set on the
// font's baseline as the atlas sets its own.
void place_extra_glyphs(ImFontAtlas& atlas) {
  FontState& s = fs();
  for (FontState::Drawn& d : s.drawn) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(d.rect);
    auto* g = const_cast<ImFontGlyph*>(d.font->FindGlyphNoFallback(d.c));
    if (!r || !g || r->X == 0xFFFF) continue;
    for (int y = 0; y < d.h; ++y)
      for (int x = 0; x < d.w; ++x) {
        const unsigned char a = d.alpha[static_cast<size_t>(y * d.w + x)];
        const size_t at = static_cast<size_t>(r->Y + y) * static_cast<size_t>(atlas.TexWidth) + r->X + static_cast<size_t>(x);
        if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[at] = a;
        if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
      }
    g->Y0 = std::round(d.font->Ascent) - static_cast<float>(d.top);
    g->Y1 = g->Y0 + static_cast<float>(d.h);
  }
  s.drawn.clear();
}

// The side of the square the atlas keeps free for characters met after it was built.
constexpr int kPoolSide = 1000;

// The worker: the fresh characters rasterised for every font, from faces of its own (a face is
// never used by two threads).
void grow(FontState::Growth& g) {
  struct Faces {
    FT_Library library = nullptr;
    std::map<SystemFace, FT_Face> open;
  };
  // Kept for the life of the process, and only ever used by one worker at a time.
  static Faces* faces = [] {
    auto* f = new Faces;
    if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
    return f;
  }();
  for (const auto& [face, e] : g.chars) {
    auto it = faces->open.find(face);
    if (it == faces->open.end()) {
      FT_Face f = nullptr;
      if (face.file.starts_with(kCarried)) {
        const std::string_view data = font_asset(std::string_view(face.file).substr(kCarried.size()));
        if (!faces->library || data.empty() ||
            FT_New_Memory_Face(faces->library, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), face.index, &f) != 0)
          f = nullptr;
      } else if (!faces->library || FT_New_Face(faces->library, face.file.c_str(), face.index, &f) != 0) {
        f = nullptr;
      }
      it = faces->open.emplace(face, f).first;
    }
    if (!it->second) continue;
    for (size_t i = 0; i < g.px.size(); ++i) {
      if (g.px[i] <= 0.0f) continue;
      FontState::Grown out{};
      out.font = i;
      out.c = e.shown;
      if (rasterise(it->second, g.px[i], e.drawn, out)) g.out.push_back(std::move(out));
    }
  }
  g.done = true;
}

// Lays a worker's glyphs into the free room of the atlas and into their fonts; false when the
// room ran out (the atlas is then built again whole).
bool place_grown(FontState::Growth& g) {
  FontState& s = fs();
  ImFontAtlas& atlas = *s.atlas;
  if (atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return false;
  std::vector<ImFont*> touched;
  bool fits = true;
  for (FontState::Grown& glyph : g.out) {
    FontState::Pool& p = s.pool;
    if (p.shelf_x + glyph.w > kPoolSide) {
      p.shelf_x = 0;
      p.shelf_y += p.shelf_h + 1;
      p.shelf_h = 0;
    }
    if (glyph.w > kPoolSide || p.shelf_y + glyph.h > kPoolSide) {
      fits = false;
      break;
    }
    const int x = p.x + p.shelf_x, y = p.y + p.shelf_y;
    p.shelf_x += glyph.w + 1;
    p.shelf_h = std::max(p.shelf_h, glyph.h);
    ImFont* font = s.baked[glyph.font].font;
    const float x0 = static_cast<float>(glyph.left), y0 = std::round(font->Ascent) - static_cast<float>(glyph.top);
    const float tw = static_cast<float>(atlas.TexWidth), th = static_cast<float>(atlas.TexHeight);
    font->AddGlyph(nullptr, glyph.c, x0, y0, x0 + static_cast<float>(glyph.w), y0 + static_cast<float>(glyph.h),
                   static_cast<float>(x) / tw, static_cast<float>(y) / th, static_cast<float>(x + glyph.w) / tw,
                   static_cast<float>(y + glyph.h) / th, glyph.advance);
    if (std::find(touched.begin(), touched.end(), font) == touched.end()) touched.push_back(font);
    AtlasPatch patch{x, y, glyph.w, glyph.h, {}};
    patch.rgba.reserve(glyph.alpha.size());
    for (unsigned char a : glyph.alpha) patch.rgba.push_back(IM_COL32(255, 255, 255, a));
    s.patches.push_back(std::move(patch));
  }
  for (ImFont* font : touched) font->BuildLookupTable();
  return fits;
}

bool in_ranges(const ImWchar* ranges, char32_t c) {
  for (; ranges[0]; ranges += 2)
    if (c >= ranges[0] && c <= ranges[1]) return true;
  return false;
}

// Whether the atlas draws `c` from the carried faces.
bool baked_carried(char32_t c) {
  const fonts::Faces& f = fonts::faces();
  return (in_ranges(kInterRanges, c) && f.faces[fonts::kInterRegular].glyph(c)) ||
         (in_ranges(kSymbolRanges, c) && f.faces[fonts::kNotoSansSymbols2].glyph(c)) ||
         (in_ranges(kMathRanges, c) && f.faces[fonts::kNotoSansMath].glyph(c));
}

ImFont* bake(ImFontAtlas& atlas, Family f, float px) {
  if (f == Family::Mono) {
    ImFontConfig cfg;
    cfg.SizePixels = px;
    return atlas.AddFontDefault(&cfg);
  }
  ImFont* font = add_face(atlas, font_asset(inter_file(f)), px, kInterRanges, false, 0.0f);
  if (!font) return nullptr;
  // Centre the fallback glyphs against Inter Regular.
  static const float symbols_shift = fonts::gui_fallback_shift(font_asset(fonts::kFontFiles[fonts::kNotoSansSymbols2]));
  static const float math_shift = fonts::gui_fallback_shift(font_asset(fonts::kFontFiles[fonts::kNotoSansMath]));
  add_face(atlas, font_asset(fonts::kFontFiles[fonts::kNotoSansSymbols2]), px, kSymbolRanges, true, symbols_shift);
  add_face(atlas, font_asset(fonts::kFontFiles[fonts::kNotoSansMath]), px, kMathRanges, true, math_shift);
  add_extra_glyphs(atlas, font, px);
  return font;
}

const Baked* find_baked(Family f, float px) {
  for (const Baked& b : fs().baked)
    if (b.family == f && b.px == px) return &b;
  return nullptr;
}

void ask(Family f, float px) {
  FontState& s = fs();
  for (const Baked& b : s.pending)
    if (b.family == f && b.px == px) return;
  s.pending.push_back(Baked{f, px, nullptr});
}

}  // namespace

bool wanted_dark(uint8_t mode, std::optional<bool> system_dark) {
  if (mode == 0) return false;
  if (mode == 2) return system_dark.value_or(true);
  return true;
}

void set_dark(bool dark) {
  DARK = dark;
  ImGuiStyle& style = ImGui::GetStyle();
  if (dark)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);
  g_style_dark = dark;
  apply();
}

void resolve(std::optional<bool> system_dark) {
  const bool want = wanted_dark(MODE, system_dark);
  if (DARK == want && g_style_dark == want) return;
  set_dark(want);
}

void apply() {
  const Palette& p = palette();
  ImGuiStyle& s = ImGui::GetStyle();
  s.ItemSpacing = ImVec2(8.0f, 8.0f);
  // Interactive widgets stand 28 high with body text: the rest of the height is padding.
  s.FramePadding = ImVec2(8.0f, std::max(5.0f, (kSizes.widget_height - kSizes.body) * 0.5f));
  s.WindowRounding = 10.0f;
  s.PopupRounding = 8.0f;
  s.ChildRounding = 0.0f;
  s.FrameRounding = 6.0f;
  s.GrabRounding = 6.0f;
  s.TabRounding = 6.0f;
  s.ScrollbarRounding = 6.0f;
  s.WindowBorderSize = 1.0f;
  s.PopupBorderSize = 1.0f;
  s.FrameBorderSize = 0.0f;

  ImVec4* c = s.Colors;
  c[ImGuiCol_WindowBg] = v4(p.panel);
  c[ImGuiCol_ChildBg] = v4(p.panel);
  c[ImGuiCol_PopupBg] = v4(p.panel);
  c[ImGuiCol_Border] = v4(p.window_stroke);
  c[ImGuiCol_Separator] = v4(p.separator);
  c[ImGuiCol_SeparatorHovered] = v4(p.window_stroke);
  c[ImGuiCol_SeparatorActive] = v4(p.window_stroke);
  c[ImGuiCol_FrameBg] = v4(p.field);
  c[ImGuiCol_FrameBgHovered] = v4(p.inactive_fill);
  c[ImGuiCol_FrameBgActive] = v4(p.inactive_fill);
  c[ImGuiCol_Button] = v4(p.button);
  c[ImGuiCol_ButtonHovered] = v4(p.button_hovered);
  c[ImGuiCol_ButtonActive] = v4(p.button_pressed);
  c[ImGuiCol_Header] = v4(p.button_hovered);
  c[ImGuiCol_HeaderHovered] = v4(p.button_hovered);
  c[ImGuiCol_HeaderActive] = v4(p.button_pressed);
  c[ImGuiCol_TextSelectedBg] = v4(p.selection);
  c[ImGuiCol_Text] = v4(p.text);
  c[ImGuiCol_CheckMark] = v4(p.text);
  c[ImGuiCol_TitleBg] = v4(p.panel);
  c[ImGuiCol_TitleBgActive] = v4(p.panel);
  c[ImGuiCol_TitleBgCollapsed] = v4(p.panel);
  c[ImGuiCol_MenuBarBg] = v4(p.panel);
  c[ImGuiCol_ScrollbarBg] = v4(p.panel);
}

Extra extra() {
  const Palette& p = palette();
  return Extra{p.hyperlink, p.faint, p.code, p.selection_stroke};
}

std::string_view family_name(Family f) {
  switch (f) {
    case Family::Ui: return "proportional";
    case Family::W400: return "tc-400";
    case Family::W500: return "tc-500";
    case Family::W600: return "tc-600";
    case Family::W700: return "tc-700";
    case Family::Mono: return "monospace";
  }
  return "proportional";
}

FontId design_font(uint16_t weight, float size) {
  Family f = weight <= 400 ? Family::W400 : weight <= 500 ? Family::W500 : weight <= 600 ? Family::W600 : Family::W700;
  return FontId{f, size};
}

void install_fonts(ImFontAtlas& atlas, float content_scale) {
  FontState& s = fs();
  s.atlas = &atlas;
  s.scale = content_scale > 0.0f && std::isfinite(content_scale) ? content_scale : 1.0f;
  s.atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  s.atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  s.baked.clear();
  s.pending.clear();
  s.interface_fonts = 0;
  for (const InterfaceFont& f : kInterfaceFonts) ask(f.family, baked_px(f.family, f.size, s.scale));
  rebuild_fonts();
  s.interface_fonts = s.baked.size();
  ImGui::GetIO().FontDefault = font(FontId{Family::Ui, kSizes.body});
  ImGui::GetIO().FontGlobalScale = 1.0f / s.scale;
}

ImFont* font(FontId id) {
  FontState& s = fs();
  const Family f = id.family;
  const float px = baked_px(f, std::isfinite(id.size) ? id.size : kSizes.body, s.scale);
  if (const Baked* b = find_baked(f, px)) return b->font;
  if (!design_family(f) || design_sizes() < kMaxDesignSizes) ask(f, px);
  // Meanwhile the nearest size of the family, else any font.
  const Baked* best = nullptr;
  for (const Baked& b : s.baked)
    if (b.family == f && (!best || std::fabs(b.px - px) < std::fabs(best->px - px))) best = &b;
  if (best) return best->font;
  return s.baked.empty() ? nullptr : s.baked.front().font;
}

float draw_size(FontId id) { return std::isfinite(id.size) ? id.size : kSizes.body; }

bool fonts_pending() { return !fs().pending.empty() || fs().extra_changed || fs().growing; }

void want_glyphs(std::string_view text) {
  FontState& s = fs();
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = util::utf8_next(text, i);
    // The atlas holds 16-bit characters only: a field's stand-in is baked with the glyph of the
    // character it stands for.
    if (c > 0xFFFF || s.extra_count >= kMaxExtraGlyphs || !s.decided.insert(c).second) continue;
    const std::optional<char32_t> stood = util::stood_for(c);
    if (c >= util::kStandInFirst && c <= util::kStandInLast && (!stood || *stood == 0)) continue;
    const char32_t drawn = stood.value_or(c);
    if (!stood && baked_carried(c)) continue;
    std::optional<SystemFace> face = stood ? carried_face(drawn) : std::nullopt;
    if (!face) face = system_face(drawn, 400);
    if (face) {
      s.extra[*face].push_back(FontState::Extra{static_cast<ImWchar>(c), drawn});
      s.fresh.emplace_back(*face, FontState::Extra{static_cast<ImWchar>(c), drawn});
      ++s.extra_count;
      s.extra_changed = true;
    }
  }
}

bool rebuild_fonts() {
  FontState& s = fs();
  if (!s.atlas || (s.pending.empty() && !s.extra_changed)) return false;
  s.extra_changed = false;
  // Every character met is baked below: what a worker is rasterising meanwhile is dropped.
  s.fresh.clear();
  s.patches.clear();
  ++s.builds;
  s.pool = FontState::Pool{};
  s.drawn.clear();
  std::vector<Baked> all = s.baked;
  all.insert(all.end(), s.pending.begin(), s.pending.end());
  s.pending.clear();
  ImFont* def = nullptr;
  const bool had_default = ImGui::GetCurrentContext() && ImGui::GetIO().FontDefault;
  s.atlas->Clear();
  s.baked.clear();
  for (Baked& b : all) {
    b.font = bake(*s.atlas, b.family, b.px);
    if (b.font) s.baked.push_back(b);
  }
  s.pool.rect = s.atlas->AddCustomRectRegular(kPoolSide, kPoolSide);
  s.atlas->Build();
  place_extra_glyphs(*s.atlas);
  if (const ImFontAtlasCustomRect* r = s.atlas->GetCustomRectByIndex(s.pool.rect); r && r->X != 0xFFFF) {
    s.pool.x = r->X;
    s.pool.y = r->Y;
  } else {
    s.pool.rect = -1;
  }
  if (had_default) {
    const float body = baked_px(Family::Ui, kSizes.body, s.scale);
    if (const Baked* b = find_baked(Family::Ui, body)) def = b->font;
    ImGui::GetIO().FontDefault = def;
  }
  return true;
}

bool update_fonts() {
  FontState& s = fs();
  if (!s.atlas) return false;
  // New sizes, or characters met with no free room left: the whole atlas is built again.
  if (!s.pending.empty() || (s.extra_changed && (s.pool.rect < 0 || s.pool.full))) return rebuild_fonts();
  if (s.growing && s.growing->done) {
    std::shared_ptr<FontState::Growth> g = std::move(s.growing);
    if (g->build == s.builds && !place_grown(*g)) {
      s.pool.full = true;
      // The characters that found no room are baked by the next whole build.
      s.extra_changed = true;
    }
  }
  if (!s.growing && !s.fresh.empty() && !s.pool.full) {
    auto g = std::make_shared<FontState::Growth>();
    g->build = s.builds;
    g->chars = std::move(s.fresh);
    s.fresh.clear();
    for (const Baked& b : s.baked) g->px.push_back(b.family == Family::Mono ? 0.0f : b.px);
    s.extra_changed = false;
    s.growing = g;
    s.worker = std::jthread([g] { grow(*g); });
  }
  return false;
}

std::vector<AtlasPatch> take_atlas_patches() { return std::exchange(fs().patches, {}); }

ImU32 color(std::string_view text) {
  auto c = util::parse_hex(text);
  if (!c) return IM_COL32(0xa0, 0xa0, 0xa0, 255);
  if (c->a == 0) return IM_COL32(0, 0, 0, 0);
  return IM_COL32(c->r, c->g, c->b, c->a);
}

ImU32 fade(ImU32 c, float opacity) {
  if (!(opacity < 1.0f)) return c;
  const float o = std::max(0.0f, opacity);
  const uint32_t a = (c >> IM_COL32_A_SHIFT) & 0xff;
  const uint32_t na = static_cast<uint32_t>(std::lround(static_cast<float>(a) * o));
  return (c & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
}

}  // namespace theme
