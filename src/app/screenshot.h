#pragma once
// Writing the window's picture in screenshot mode.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace app {

// Creates the missing folders of `path` and writes the image there in the format its
// extension names (png, jpg/jpeg, bmp, tga; any case). False when the extension names no
// format this program writes or the file cannot be written; nothing is reported.
bool write_image(const std::string& path, const platform::Image& image);

// Why no picture can be written to `path` (its extension names no format the program writes),
// told before anything is drawn; nothing when it names one.
std::optional<std::string> image_path_problem(const std::string& path);

}  // namespace app
