// Exported pictures: sizes, limits, formats, and the export through the save dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export.h"
#include "panel.h"
#include "panels/export_render.h"
#include "panels/slots.h"

namespace {

using export_ui::Format;
using panel::Panel;

std::pair<uint32_t, uint32_t> ihdr(const std::vector<uint8_t>& png) {
  auto be = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
  };
  if (png.size() < 24) return {0, 0};
  return {be(16), be(20)};
}

std::string svg_of(float w, float h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
         "\"><rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
}

TEST(ExportRender, PngSizesFromTheHeader) {
  struct Case {
    float w, h, scale;
    uint32_t pw, ph;
  };
  for (const Case& c : {Case{1440, 900, 4, 5760, 3600}, Case{0.2f, 0.2f, 1, 1, 1}, Case{100.2f, 50, 1, 101, 50},
                        Case{33, 17, 3, 99, 51}}) {
    auto png = export_ui::render(svg_of(c.w, c.h), c.w, c.h, Format::Png, c.scale);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(ihdr(*png), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h << "@" << c.scale;
  }
}

TEST(ExportRender, LimitsFormatsAndErrors) {
  auto big = export_ui::render(svg_of(25000, 20000), 25000, 20000, Format::Png, 1);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "That picture would be too big; try a smaller scale");
  // Under the pixel limit, but wider than an image surface can be.
  auto wide = export_ui::render(svg_of(40000, 100), 40000, 100, Format::Png, 1);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "Couldn't make the picture");

  const std::string svg = svg_of(20, 10);
  auto same = export_ui::render(svg, 20, 10, Format::Svg, 3);
  ASSERT_TRUE(same);
  EXPECT_EQ(std::string(same->begin(), same->end()), svg);

  auto pdf = export_ui::render(svg, 20, 10, Format::Pdf, 2);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 4), "%PDF");

  for (Format f : {Format::Png, Format::Pdf}) {
    auto bad = export_ui::render("<svg", 10, 10, f, 1);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
  }
}

TEST(ExportRender, NamesAndSuffixes) {
  EXPECT_EQ(export_ui::suffix(Format::Png, 1), "");
  EXPECT_EQ(export_ui::suffix(Format::Png, 2), "@2x");
  EXPECT_EQ(export_ui::suffix(Format::Png, 1.5f), "@1.5x");
  EXPECT_EQ(export_ui::suffix(Format::Svg, 2), "");
  EXPECT_EQ(export_ui::suffix(Format::Pdf, 3), "");
  EXPECT_EQ(export_ui::short_name("ABCDEFGHIJKLMNOPQRSTUV"), "ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(export_ui::short_name("ABCDEFGHIJKLMNOPQRSTUVW"), "ABCDEFGHIJKLMNOPQRSTU…");
  EXPECT_EQ(export_ui::short_name("ääääääääääääääääääääääää"), "äääääääääääääääääääää…");
}

TEST(ExportSection, TheDialogDecidesWhatHappens) {
  Panel p(panel::studio());
  p.select({"box"});
  ASSERT_TRUE(p.shows("export"));
  const auto dir = std::filesystem::temp_directory_path() / ("tarvo-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  p.ui.fake.save_answer.reset();  // cancelled
  p.click_on("export");
  EXPECT_EQ(p.toast(), "");

  p.app().export_format = static_cast<uint8_t>(Format::Svg);
  p.ui.fake.save_answer = (dir / "box.svg").string();
  p.click_on("export");
  EXPECT_EQ(p.toast(), "Exported box.svg");
  std::ifstream in(dir / "box.svg");
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  model::File f = *p.h()->workspace.file("F1");
  EXPECT_EQ(written, export_::node_svg(f, "box")->text);

  p.app().export_format = static_cast<uint8_t>(Format::Png);
  p.ui.fake.save_answer = (dir / "missing" / "box.png").string();
  p.click_on("export");
  EXPECT_EQ(p.toast().rfind("Export failed: ", 0), 0u) << p.toast();
  std::filesystem::remove_all(dir);
}

TEST(ExportSection, AnEmptyPageHasNothingToExport) {
  model::Workspace ws = panel::studio();
  ws.files[0].nodes.clear();
  Panel p(std::move(ws));
  p.ui.fake.save_answer = "/tmp/never-written.png";
  p.click_on("export");
  EXPECT_EQ(p.toast(), "Nothing to export on this page");
  EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.png"));
}

}  // namespace
