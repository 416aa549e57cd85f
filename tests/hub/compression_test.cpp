/*
 * Packs texts with the hub's gzip and unpacks them with zlib itself, so the check does not rest on
 * the hub's own reading. Two tables then cover the choices around packing: which content types
 * qualify and which Accept-Encoding headers allow it.
 */
#include <gtest/gtest.h>

#define ZLIB_CONST
#include <zlib.h>

#include "hub/compression.h"
#include "hub/http.h"

namespace {

std::string gunzip(std::string_view packed) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper, so a bare zlib
  // stream would fail here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // Z_FINISH reaches the stream's end in one call only if all output fits; the longest text,
  // 200,004 bytes, is well below this 1 MiB.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<const Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(Compression, GzipReadsBack) {
  for (std::string text : {std::string(), std::string("x"), std::string(200000, 'a') + "tail"}) {
    std::optional<std::string> packed = hub::gzip(text);
    ASSERT_TRUE(packed);
    EXPECT_EQ(gunzip(*packed), text);
  }
}

TEST(Compression, OnlyTextIsPacked) {
  const std::pair<const char*, bool> cases[] = {
      {"text/html; charset=utf-8", true}, {"application/json", true}, {"image/svg+xml", true},
      {"Application/JavaScript", true},   {"image/png", false},       {"font/ttf", false},
      {"application/octet-stream", false}, {"", false}};
  for (auto [type, want] : cases) EXPECT_EQ(hub::compressible(type), want) << type;
}

TEST(Compression, AcceptsGzip) {
  const std::pair<std::vector<const char*>, bool> cases[] = {
      {{"gzip"}, true},          {{"br, gzip;q=0.5"}, true}, {{"*"}, true},         {{"gzip;q=0"}, false},
      {{"*;q=0"}, false},        {{"identity"}, false},      {{}, false},            {{"br", "gzip"}, true},
      {{"gzip;q=0, *"}, false},  {{"GZip"}, true}};
  for (const auto& [values, want] : cases) {
    hub::Request r;
    // Each value becomes a header of its own, so {"br", "gzip"} tests two header lines, not one
    // list.
    for (const char* v : values) r.headers.emplace_back("Accept-Encoding", v);
    EXPECT_EQ(hub::accepts_gzip(r), want) << (values.empty() ? "(none)" : values[0]);
  }
}

}  // namespace
