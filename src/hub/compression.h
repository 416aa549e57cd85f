#pragma once
// Compression of answers: which answers are worth packing and how they are packed. Whether a
// client takes gzip at all is `accepts_gzip` (hub/http.h).
#include <optional>
#include <string>
#include <string_view>

namespace hub {

// Whether answers of this type are text that packs well (pictures and fonts are packed already).
bool compressible(std::string_view content_type);
// The bytes as one gzip member; none when zlib fails.
std::optional<std::string> gzip(std::string_view data);

}  // namespace hub
