#pragma once
// The page that offers the desktop program's installers.
#include <string>

#include "json/value.h"

namespace web {

// The installer sizes as people read them: "12.4 MB" from 1 MiB up, else whole KB rounded
// down; anything that is not a non-negative integer reads "0 KB".
std::string size_text(const json::Value& size);

// "macOS", "Windows", "Linux" or "Download", guessed from the file name.
std::string platform_label(std::string_view name);

// The HTML page listing the installers ({name, size} entries, in order), one link each.
std::string download_page(const json::Array& files);

}  // namespace web
