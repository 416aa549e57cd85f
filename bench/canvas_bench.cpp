// The canvas's glyph cache while the user zooms: a page of 1,200 texts in four sizes is drawn
// once per wheel notch (×1.1) from 35 % up to 400 % and back, and the share of glyph lookups
// answered from the cache is reported, beside the same page redrawn at one zoom (the
// yardstick: every lookup after the first frame hits). Text is laid out and its glyph boxes
// computed as the canvas does; nothing is sent to a screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "canvas/glyphs.h"
#include "canvas/paint.h"
#include "fonts.h"
#include "platform/platform.h"

namespace {

struct Text {
  std::string body;
  float size;
  uint16_t weight;
};

const std::vector<Text>& texts() {
  static const std::vector<Text> all = [] {
    const char* words[] = {"Design",  "system", "button", "Quartz", "pricing", "Sign in", "Contact", "e-commerce",
                           "mobile",  "Studio", "cards",  "42",     "€19.99",  "jig",     "Hello,",  "world"};
    const float sizes[] = {12, 14, 16, 32};
    const uint16_t weights[] = {400, 500, 600, 700};
    std::vector<Text> out;
    for (int i = 0; i < 1200; ++i) {
      std::string body;
      for (int k = 0; k < 4; ++k) body += std::string(k ? " " : "") + words[(i * 7 + k * 3) % 16];
      out.push_back(Text{body, sizes[i % 4], weights[(i / 4) % 4]});
    }
    return out;
  }();
  return all;
}

// One frame's text at `zoom`: every text's line drawn into the cache.
size_t frame(canvas::Glyphs& g, platform::Fake& fake, float zoom) {
  g.begin_frame(&fake);
  size_t n = 0;
  for (const Text& t : texts()) {
    const float s = t.size * zoom;
    if (s < 3.0f) continue;  // grey bars
    n += g.boxes(t.body, t.weight, s, 1.0f, 0.25f, 20.0f).size();
  }
  g.flush();
  return n;
}

std::vector<float> zoom_path() {
  std::vector<float> up;
  for (float z = 0.35f; z <= 4.0f; z *= 1.1f) up.push_back(z);
  std::vector<float> path = up;
  path.insert(path.end(), up.rbegin(), up.rend());
  return path;
}

void report(benchmark::State& state, const canvas::Glyphs& g, size_t frames) {
  const double lookups = static_cast<double>(g.hits + g.misses);
  state.counters["hit_rate_pct"] = lookups > 0 ? 100.0 * static_cast<double>(g.hits) / lookups : 0.0;
  state.counters["rasterised"] = static_cast<double>(g.misses);
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_GlyphCache_SameZoom_Baseline(benchmark::State& state) {
  platform::Fake fake;
  canvas::Glyphs g;
  size_t frames = 0;
  for (auto _ : state) {
    g.reset();
    for (int i = 0; i < 20; ++i, ++frames) benchmark::DoNotOptimize(frame(g, fake, 1.0f));
  }
  report(state, g, frames);
}

void BM_GlyphCache_Zooming(benchmark::State& state) {
  platform::Fake fake;
  canvas::Glyphs g;
  size_t frames = 0;
  const std::vector<float> path = zoom_path();
  for (auto _ : state) {
    g.reset();
    for (float z : path) {
      benchmark::DoNotOptimize(frame(g, fake, z));
      ++frames;
    }
  }
  report(state, g, frames);
}

BENCHMARK(BM_GlyphCache_SameZoom_Baseline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphCache_Zooming)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
