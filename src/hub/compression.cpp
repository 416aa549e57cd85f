/*
 * Tells from a request's headers whether its client takes gzip, and from a content type whether
 * packing pays, and packs a whole body in one go; the three functions share no state.
 */
#include "hub/compression.h"

#include <charconv>
// zlib takes its input as const.
#define ZLIB_CONST
#include <zlib.h>

#include "hub/http.h"
#include "util/text.h"

namespace hub {

bool accepts_gzip(const Request& request) {
  std::optional<bool> gzip, any;
  for (const Header& h : request.headers) {
    if (!util::ascii_iequal(h.first, "Accept-Encoding")) continue;
    std::string_view rest = h.second;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      size_t semi = item.find(';');
      std::string_view coding = util::trim(item.substr(0, semi));
      // A coding with no q, or one that doesn't parse as a number, keeps weight 1 and counts as
      // accepted.
      double weight = 1;
      if (semi != std::string_view::npos) {
        std::string_view param = util::trim(item.substr(semi + 1));
        if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
          std::from_chars(param.data() + 2, param.data() + param.size(), weight);
        }
      }
      // The first gzip entry decides and outranks `*` in either order: "*, gzip;q=0" gives false,
      // "*;q=0.5" alone true.
      if (util::ascii_iequal(coding, "gzip") && !gzip) gzip = weight > 0;
      if (coding == "*" && !any) any = weight > 0;
    }
  }
  return gzip ? *gzip : any.value_or(false);
}

bool compressible(std::string_view content_type) {
  // Parameters and case drop out: "Text/HTML; charset=utf-8" is compared as "text/html".
  std::string type = util::ascii_lower(util::trim(content_type.substr(0, content_type.find(';'))));
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/javascript" ||
         type == "application/xml" || type == "image/svg+xml";
}

std::optional<std::string> gzip(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper instead of zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // The bound depends on the settings above; with that much room a single Z_FINISH call can end
  // the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<const Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // Freed before the result is checked, so both outcomes release zlib's state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace hub
