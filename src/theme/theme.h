#pragma once
// The window's two appearances and three theme modes, the program's style laid over ImGui's
// light or dark preset, the embedded fonts baked into ImGui's atlas by family and size, and
// the helpers that turn design values into screen values.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace theme {

// 0 light, 1 dark, 2 follow the system. Main thread only, as every value here.
inline uint8_t MODE = 1;
// The appearance in use is dark; every panel reads it to pick its own colours.
inline bool DARK = true;

// The colour of a light / dark pair for the appearance in use.
inline ImU32 pick(ImU32 light, ImU32 dark) { return DARK ? dark : light; }
// An opaque colour from 0xRRGGBB.
constexpr ImU32 rgb(uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255);
}

// Whether the window should be dark in `mode` when the system reports `system_dark`
// (none: it reports nothing, which counts as dark). Modes other than 0 and 2 count as 1.
bool wanted_dark(uint8_t mode, std::optional<bool> system_dark);

// Once per frame: when the wanted appearance differs from the one in use (or from the style
// ImGui holds), sets DARK, replaces ImGui's style by its light or dark preset and applies
// the program's style over it. Needs a current ImGui context.
void resolve(std::optional<bool> system_dark);
// Sets DARK and rebuilds the style for it.
void set_dark(bool dark);
// Lays the program's style over the current ImGui style, in the appearance of DARK.
void apply();

// The style values of the program that ImGui has no slot for.
struct Sizes {
  float small = 11.0f;
  float body = 12.5f;
  float button = 12.0f;
  float heading = 15.0f;
  float mono = 11.5f;
  float widget_height = 28.0f;
};
inline constexpr Sizes kSizes{};

// Colours of the style table that ImGui has no slot for.
struct Extra {
  ImU32 hyperlink;
  ImU32 faint_bg;
  ImU32 code_bg;
  ImU32 selection_stroke;
};
Extra extra();

// ---- fonts ----

// The font families. Ui is the interface text (Inter Regular with the symbol and mathematical
// fallbacks), W400…W700 the design text of a CSS weight, Mono ImGui's own fixed-width face.
enum class Family : uint8_t { Ui, W400, W500, W600, W700, Mono };
// "proportional", "tc-400" … "tc-700", "monospace".
std::string_view family_name(Family f);

struct FontId {
  Family family = Family::Ui;
  float size = 12.5f;  // points
  bool operator==(const FontId&) const = default;
};

// The family of a design text's weight, the size unchanged: ≤ 400 "tc-400", ≤ 500 "tc-500",
// ≤ 600 "tc-600", above "tc-700".
FontId design_font(uint16_t weight, float size);

// Registers the embedded faces with `atlas` and bakes the interface sizes, each size times
// the monitor's content scale so that text stays crisp. Call once, before the first frame;
// the atlas must outlive every font handed out.
void install_fonts(ImFontAtlas& atlas, float content_scale = 1.0f);
// The baked font for `id`: the family's font of exactly that size when baked, else the
// nearest baked size, scaled when drawn (the exact size is baked before the next frame, see
// rebuild_fonts). Draw with draw_size(id) as the font size.
ImFont* font(FontId id);
// The size to hand to ImGui's text calls for `id` (the content scale taken back out).
float draw_size(FontId id);
// True when fonts of sizes not yet baked, or glyphs the atlas lacks, were asked for since the
// last build.
bool fonts_pending();
// Text the interface is about to show: characters none of the carried faces has (日本語) are
// baked from the machine's face for them at the next rebuild (at most kMaxExtraGlyphs in all),
// where the toolkit would show "?". Cheap for text it has seen.
inline constexpr size_t kMaxExtraGlyphs = 1024;
void want_glyphs(std::string_view text);
// Bakes the asked-for sizes and characters into the atlas (between frames; the renderer then
// uploads the atlas again). Returns false when nothing was pending.
bool rebuild_fonts();

// Pixels of the atlas changed in place: `rgba` holds h rows of w pixels for (x, y).
struct AtlasPatch {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint32_t> rgba;
};
// The frame loop's way (between frames): new sizes are baked as rebuild_fonts bakes them (true:
// upload the whole atlas again), but characters met after the atlas was built are rasterised
// away from the frame loop and laid into room the atlas keeps free, without stopping the
// window; they show once ready, the renderer updating only their pixels (take_atlas_patches).
bool update_fonts();
// The pixels update_fonts laid into the atlas since the last call.
std::vector<AtlasPatch> take_atlas_patches();

// ---- colours ----

// A design colour text as a screen colour: util::parse_hex's bytes; text that is not a colour
// gives opaque #a0a0a0, alpha 0 full transparency. Alpha stays straight (ImGui's renderer
// blends straight alpha).
ImU32 color(std::string_view text);
// A colour with its alpha multiplied by `opacity` (0..1), rounded to nearest.
ImU32 fade(ImU32 c, float opacity);

}  // namespace theme
