#pragma once
// Faces of the machine's own for the characters none of the carried faces has (日本語, other
// scripts): found through fontconfig, as the desktop would draw sans-serif text of a weight.
// They only draw: text is measured with the carried faces alone (such a character takes
// 0.6 em), so the layout stays the same on every machine, with or without the face.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace theme {

struct SystemFace {
  std::string file;  // the font file
  int index = 0;     // the face within it (a collection holds several)
  bool operator==(const SystemFace&) const = default;
  bool operator<(const SystemFace& o) const { return file < o.file || (file == o.file && index < o.index); }
};

// Whether one of the carried faces draws `c` in text of `weight` (the Inter face of the weight,
// then the symbol and mathematical faces), as the layout measures it; control characters,
// which draw nothing anywhere, count as carried.
bool carried(char32_t c, uint16_t weight);

// The machine's face for `c` in sans-serif text of `weight`; none when no face of the machine
// has it. The answers are kept for the life of the process. Any thread.
std::optional<SystemFace> system_face(char32_t c, uint16_t weight);

}  // namespace theme
