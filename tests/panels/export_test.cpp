// Exported pictures: sizes, limits, formats, and the export through the save dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "export.h"
#include "panel.h"
#include "panels/export_render.h"
#include "panels/save_dialog.h"
#include "panels/slots.h"

namespace {

using export_ui::Format;
using panel::Panel;

// A PNG opens with an 8-byte signature, then the IHDR chunk's length and type at 4 bytes each, so
// width sits at byte 16 and height at byte 20. Data shorter than 24 bytes gives {0, 0}, which no
// case here expects.
std::pair<uint32_t, uint32_t> ihdr(const std::vector<uint8_t>& png) {
  auto be = [&](size_t at) {
    // Big-endian: 5760 is stored as 00 00 16 80, and 0x16 * 256 + 0x80 gives it back. Each byte is
    // widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow int.
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
  };
  if (png.size() < 24) return {0, 0};
  return {be(16), be(20)};
}

// The red square stays 10 by 10 whatever the page size. render takes the size separately, so
// callers pass the same w and h to both.
std::string svg_of(float w, float h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
         "\"><rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
}

// Frames until the widget is drawn: the dialog's thread answers between them.
bool eventually_shows(Panel& p, const std::string& name) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!p.shows(name)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The frame has to be drawn inside the loop: sleeping alone would leave p.shows looking at the
    // same old frame.
    p.show();
  }
  return true;
}

TEST(ExportRender, PngSizesFromTheHeader) {
  struct Case {
    float w, h, scale;
    uint32_t pw, ph;
  };
  // A fractional size rounds up, so 100.2 gives 101 pixels and 0.2 still gives one; whole sizes
  // are simply multiplied, as 33 by 17 at 3 gives 99 by 51.
  for (const Case& c : {Case{1440, 900, 4, 5760, 3600}, Case{0.2f, 0.2f, 1, 1, 1}, Case{100.2f, 50, 1, 101, 50},
                        Case{33, 17, 3, 99, 51}}) {
    auto png = export_ui::render(svg_of(c.w, c.h), c.w, c.h, Format::Png, c.scale);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(ihdr(*png), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h << "@" << c.scale;
  }
}

TEST(ExportRender, LimitsFormatsAndErrors) {
  // 500 million pixels, refused with a message of its own; the 5760 by 3600 picture above, about
  // 21 million, is accepted.
  auto big = export_ui::render(svg_of(25000, 20000), 25000, 20000, Format::Png, 1);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "That picture would be too big; try a smaller scale");
  // Under the pixel limit, but wider than an image surface can be.
  auto wide = export_ui::render(svg_of(40000, 100), 40000, 100, Format::Png, 1);
  // Only 4 million pixels, but cairo's image surfaces end at 32767 a side, so the general message
  // comes back instead of the one about size.
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "Couldn't make the picture");

  const std::string svg = svg_of(20, 10);
  // SVG output is the input byte for byte, and the scale of 3 has no effect on it.
  auto same = export_ui::render(svg, 20, 10, Format::Svg, 3);
  ASSERT_TRUE(same);
  EXPECT_EQ(std::string(same->begin(), same->end()), svg);

  auto pdf = export_ui::render(svg, 20, 10, Format::Pdf, 2);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 4), "%PDF");

  for (Format f : {Format::Png, Format::Pdf}) {
    // An unfinished tag cannot be parsed. Only the presence of a message is checked, not its
    // wording.
    auto bad = export_ui::render("<svg", 10, 10, f, 1);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
  }
}

// A name and a text holding NUL and other controls, as agents and sync can set them, still make
// a PNG and a PDF.
TEST(ExportRender, ControlCharactersInANameOrTextStillMakeAPngAndAPdf) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal; as a plain C string it would end at the NUL, after "Go".
  // The last three escaped bytes are U+FFFF, valid UTF-8 that XML 1.0 nevertheless forbids.
  const std::string controls = "Go\0 \x01now\x1f\x7f \xef\xbf\xbf!"s;
  model::Workspace ws = panel::studio();
  for (model::Node& n : ws.files[0].nodes) {
    n.name = controls;
    if (n.id == "label") n.text = controls;
  }
  const std::optional<export_::Svg> svg = export_::node_svg(ws.files[0], "board");
  ASSERT_TRUE(svg);
  for (Format f : {Format::Png, Format::Pdf}) {
    auto out = export_ui::render(svg->text, svg->width, svg->height, f, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->empty());
  }
}

TEST(ExportRender, NamesAndSuffixes) {
  EXPECT_EQ(export_ui::suffix(Format::Png, 1), "");
  EXPECT_EQ(export_ui::suffix(Format::Png, 2), "@2x");
  EXPECT_EQ(export_ui::suffix(Format::Png, 1.5f), "@1.5x");
  EXPECT_EQ(export_ui::suffix(Format::Svg, 2), "");
  EXPECT_EQ(export_ui::suffix(Format::Pdf, 3), "");
  // 22 characters stay whole; 23 become 21 and an ellipsis, 22 again. The next case but one counts
  // characters, not bytes, as ä takes two.
  EXPECT_EQ(export_ui::short_name("ABCDEFGHIJKLMNOPQRSTUV"), "ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(export_ui::short_name("ABCDEFGHIJKLMNOPQRSTUVW"), "ABCDEFGHIJKLMNOPQRSTU…");
  EXPECT_EQ(export_ui::short_name("ääääääääääääääääääääääää"), "äääääääääääääääääääää…");
}

// The save dialog answers on a thread of its own: frames go on until the export is over.
std::string toast_after_export(Panel& p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (p.app().saving && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p.show();
  }
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return a string.
  EXPECT_FALSE(p.app().saving) << "the export did not end";
  return p.toast();
}

TEST(ExportSection, TheDialogDecidesWhatHappens) {
  Panel p(panel::studio());
  p.select({"box"});
  ASSERT_TRUE(p.shows("export"));
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tarvo-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  p.ui.fake.save_answer.reset();  // cancelled
  p.click_on("export");
  EXPECT_EQ(toast_after_export(p), "");

  p.app().export_format = static_cast<uint8_t>(Format::Svg);
  p.ui.fake.save_answer = (dir / "box.svg").string();
  p.click_on("export");
  EXPECT_EQ(toast_after_export(p), "Exported box.svg");
  std::ifstream in(dir / "box.svg");
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  model::File f = *p.h()->workspace.file("F1");
  EXPECT_EQ(written, export_::node_svg(f, "box")->text);

  p.app().export_format = static_cast<uint8_t>(Format::Png);
  // The folder "missing" is never created, so the write fails after the dialog has answered. Only
  // the start of the toast is compared, as the reason after it varies.
  p.ui.fake.save_answer = (dir / "missing" / "box.png").string();
  p.click_on("export");
  EXPECT_EQ(toast_after_export(p).rfind("Export failed: ", 0), 0u) << p.toast();

  // save_answer still holds the path from the step before; the error wins over it.
  p.ui.fake.save_error = "zenity: cannot open display";
  p.click_on("export");
  EXPECT_EQ(toast_after_export(p), "Export failed: zenity: cannot open display");
  std::filesystem::remove_all(dir);
}

// Without a system dialog the window shows its own: the folder (the home folder first), the
// suggested name, the format's extension added to a name without it, a folder walked into
// with a click; Escape cancels.
TEST(ExportSection, WithoutASystemDialogTheWindowAsksItself) {
  const auto home = std::filesystem::temp_directory_path() / ("tarvo-own-dialog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Pictures");
  std::filesystem::create_directories(home / ".hidden");
  const char* old_home = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old_home
  // only tells whether HOME was set.
  const std::string kept = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  Panel p(panel::studio());
  p.select({"box"});
  // This stays set for all three exports below, so each one opens the window's own dialog.
  p.ui.fake.save_error = std::string(platform::kNoSaveDialog);
  p.click_on("export");
  ASSERT_TRUE(eventually_shows(p, "save-name"));
  EXPECT_EQ(p.app().saving->folder, home.string());
  // The node's name, the suffix for scale 2 and the format's extension.
  EXPECT_EQ(p.app().saving->name, "Box@2x.png");
  EXPECT_TRUE(p.shows("save-folder-Pictures"));
  EXPECT_FALSE(p.shows("save-folder-.hidden"));
  p.key(Panel::kEscape);
  p.show();
  EXPECT_FALSE(p.app().saving);
  EXPECT_EQ(p.toast(), "");

  p.click_on("export");
  ASSERT_TRUE(eventually_shows(p, "save-name"));
  p.click_on("save-folder-Pictures");
  EXPECT_EQ(p.app().saving->folder, (home / "Pictures").string());
  // No save button is clicked: typing replaces the suggested name and finishes the export.
  p.type_into("save-name", "hero");
  EXPECT_EQ(toast_after_export(p), "Exported hero.png");
  std::ifstream in(home / "Pictures" / "hero.png", std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
  // The next export opens where the last one saved.
  p.click_on("export");
  ASSERT_TRUE(eventually_shows(p, "save-name"));
  EXPECT_EQ(p.app().saving->folder, (home / "Pictures").string());
  p.key(Panel::kEscape);
  p.show();

  if (old_home) ::setenv("HOME", kept.c_str(), 1);
  std::filesystem::remove_all(home);
}

TEST(SaveDialog, PathsFromTheTypedName) {
  // The extension is matched without regard to case, and a different one is kept with .png added
  // after it. Outer spaces are dropped; ".png" counts as a name without an extension. Blank names,
  // dot names and names with a slash are refused.
  const std::pair<const char*, const char*> cases[] = {
      {"hero", "/d/hero.png"},       {"hero.png", "/d/hero.png"}, {"hero.PNG", "/d/hero.PNG"},
      {" hero ", "/d/hero.png"},     {"hero.svg", "/d/hero.svg.png"}, {".png", "/d/.png.png"},
      {"", ""},                      {"  ", ""},                 {"..", ""},
      {"a/b", ""},                   {".", ""},
  };
  for (const auto& [name, want] : cases) {
    const auto path = panels::save_path("/d", name, "png");
    // A refused name yields no path, shown here as the empty string.
    EXPECT_EQ(path ? path->string() : "", want) << name;
  }
}

TEST(ExportSection, AnEmptyPageHasNothingToExport) {
  model::Workspace ws = panel::studio();
  ws.files[0].nodes.clear();
  Panel p(std::move(ws));
  // An answer is ready so that a dialog opened by mistake would write this file, which the last
  // check would notice. The toast is read straight after the click, with no wait for a dialog.
  p.ui.fake.save_answer = "/tmp/never-written.png";
  p.click_on("export");
  EXPECT_EQ(p.toast(), "Nothing to export on this page");
  EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.png"));
}

}  // namespace
