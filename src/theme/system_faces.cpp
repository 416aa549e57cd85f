#include "theme/system_faces.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <vector>

#include "fonts.h"

namespace theme {
namespace {

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

size_t main_face(uint16_t weight) {
  if (weight < 401) return fonts::kInterRegular;
  if (weight < 501) return fonts::kInterMedium;
  if (weight < 601) return fonts::kInterSemiBold;
  return fonts::kInterBold;
}

// A face found before and the characters it has: most characters of a script are answered
// from a face already found, without asking fontconfig again.
struct Found {
  SystemFace face;
  FcCharSet* chars = nullptr;
  uint16_t weight = 0;
};

struct Lookups {
  std::mutex mutex;
  std::vector<Found> found;
  std::map<std::pair<char32_t, uint16_t>, std::optional<SystemFace>> answers;
};

Lookups& lookups() {
  static Lookups* l = new Lookups();  // kept to the end: fontconfig's sets are not freed at exit
  return *l;
}

std::optional<SystemFace> ask_fontconfig(Lookups& l, char32_t c, uint16_t weight) {
  std::optional<SystemFace> out;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  FcCharSet* has = nullptr;
  FcBool outline = FcTrue;
  int index = 0;
  // The best match may still lack the character (fontconfig answers its nearest face): only a
  // face that has it, with outlines to draw at any size, will do.
  if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c) &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      !(FcPatternGetBool(match, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline)) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    out = SystemFace{reinterpret_cast<const char*>(file), index};
    l.found.push_back(Found{*out, FcCharSetCopy(has), weight});
  }
  if (match) FcPatternDestroy(match);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace

bool carried(char32_t c, uint16_t weight) {
  if (is_control(c)) return true;
  const fonts::Faces& f = fonts::faces();
  return f.faces[main_face(weight)].glyph(c) || f.faces[fonts::kNotoSansSymbols2].glyph(c) ||
         f.faces[fonts::kNotoSansMath].glyph(c);
}

std::optional<SystemFace> system_face(char32_t c, uint16_t weight) {
  // Faces come in few weights: the four weights of the carried faces stand for all.
  const uint16_t w = weight < 401 ? 400 : weight < 501 ? 500 : weight < 601 ? 600 : 700;
  Lookups& l = lookups();
  std::lock_guard<std::mutex> lock(l.mutex);
  const auto key = std::make_pair(c, w);
  if (auto it = l.answers.find(key); it != l.answers.end()) return it->second;
  std::optional<SystemFace> out;
  for (const Found& f : l.found)
    if (f.weight == w && FcCharSetHasChar(f.chars, c)) {
      out = f.face;
      break;
    }
  if (!out) out = ask_fontconfig(l, c, w);
  l.answers.emplace(key, out);
  return out;
}

}  // namespace theme
