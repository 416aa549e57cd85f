// The reading routes of a team server: views, exports, review pages and downloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export.h"
#include "html/export.h"
#include "reference.h"
#include "review/review.h"
#include "served.h"
#include "web/fixture.h"
#include "web/views.h"

namespace {

using served::Served;

// Sends requests to a hub wrapped in Served and checks the status, content type, body or error of
// what comes back. Many expected bodies are made by calling the producing function directly, on
// data read through with_hub from the same hub that answers, so those checks show that a route
// picks the right function and arguments. Routes gives each test a fresh server over the shared
// fixture workspace. Downloads prepares a scratch folder on disk, which a test must hand to its
// hub before the hub is moved into Served. The last test serves a hub that was given no folder.
class Routes : public testing::Test {
 protected:
  // The address passed here comes back in the full references that ExportQueries expects, so the
  // two must change together.
  Routes() : team(hub::Hub(webfix::workspace(), std::nullopt, 0, "https://canvas.test/")) {}
  Served team;
};

TEST_F(Routes, WorkspaceAndFileViews) {
  EXPECT_EQ(team.get("/api/workspace").status, 401);
  EXPECT_EQ(team.get("/api/workspace").error(), "Sign in first");
  // A key nobody holds gets the same message as no key at all.
  EXPECT_EQ(team.get("/api/workspace", "nobody's").error(), "Sign in first");

  served::Answer summary = team.get("/api/workspace", "key-ann");
  EXPECT_EQ(summary.status, 200);
  EXPECT_EQ(summary.content_type, "application/json");
  // The expected summary is made for "ann" from the server's own hub, so this also proves that
  // key-ann signs in as that user.
  EXPECT_EQ(summary.body, team.with_hub([](hub::Hub& h) { return web::workspace_summary(h.workspace, "ann"); }));

  // Shared in from a team she is not in: not in the summary, yet open to her.
  EXPECT_EQ(summary.body.find("\"f3\""), std::string::npos);
  served::Answer f3 = team.get("/api/files/f3", "key-ann");
  EXPECT_EQ(f3.status, 200);
  EXPECT_EQ(f3.body, team.with_hub([](hub::Hub& h) {
    return json::print(web::file_data(h.workspace, "ann", *h.workspace.file("f3")));
  }));
  // A file she may not see and a file that does not exist answer alike.
  for (const char* path : {"/api/files/f4", "/api/files/nope"}) {
    served::Answer a = team.get(path, "key-ann");
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.error(), "No such file, or you don't have access") << path;
  }
  // f1 is a real file, yet without a key the answer is 401 and not the 404 above: signing in is
  // asked for first.
  EXPECT_EQ(team.get("/api/files/f1").status, 401);
}

TEST_F(Routes, ExportQueries) {
  // The lambda returns the file by value, so f1 is a copy that can be used outside with_hub to
  // build the expected bodies.
  const model::File f1 = team.with_hub([](hub::Hub& h) { return *h.workspace.file("f1"); });
  const std::string text = "text/plain; charset=utf-8";
  const std::string svg = "image/svg+xml";
  struct Case {
    std::string path;
    std::string content_type;
    std::string body;
  };
  // Each case pairs a query with the direct call it must equal. For example "A,%20C,,zz" splits
  // into "A", " C", "" and "zz"; trimming, dropping the blank and dropping the unknown id leave A
  // and C. Repeated ids are kept, as "C,A,C" shows. Only full=1 and full=true ask for the long
  // reference here, while full=yes falls back to the short one. The long form takes a single node,
  // the first id that exists, so "zz,C,A" gives C.
  const std::vector<Case> cases = {
      // The ids that exist, in the given order; blanks and empty pieces dropped.
      {"/api/files/f1/reference?node=A,%20C,,zz", text, reference::short_reference(f1, "P1", {"A", "C"})},
      {"/api/files/f1/reference?node=C,A,C", text, reference::short_reference(f1, "P1", {"C", "A", "C"})},
      {"/api/files/f1/reference", text, reference::short_reference(f1, "P1", {})},
      {"/api/files/f1/reference?page=P2", text, reference::short_reference(f1, "P2", {})},
      {"/api/files/f1/reference?page=D1", text, reference::short_reference(f1, "P1", {})},
      {"/api/files/f1/reference?full=yes&node=A", text, reference::short_reference(f1, "P1", {"A"})},
      {"/api/files/f1/reference?full=1&node=zz,C,A", text, reference::reference(f1, "P1", "C", "https://canvas.test/")},
      {"/api/files/f1/reference?full=true&page=P2", text, reference::reference(f1, "P2", std::nullopt, "https://canvas.test/")},
      // One node without ids, or the whole file whatever the page.
      {"/api/files/f1/html?node=A", text, html::export_(f1, "A", false, 0)},
      {"/api/files/f1/html?page=P2", text, html::export_page(f1)},
      {"/api/files/f1/html?node=zz", text, html::export_page(f1)},
      {"/api/files/f1/svg?node=C", svg, export_::node_svg(f1, "C")->text},
      {"/api/files/f1/svg?page=P2", svg, export_::page_svg(f1, "P2")->text},
      // A divider is no page to export: the first content page instead.
      {"/api/files/f1/svg?page=D1", svg, export_::page_svg(f1, "P1")->text},
  };
  for (const Case& c : cases) {
    served::Answer a = team.get(c.path, "key-ann");
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.content_type, c.content_type) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
  }
  // The table compares the route with the very function behind it, so a change in that function
  // would pass unnoticed there. This looks at the text itself: one node's HTML carries no
  // data-node marks.
  EXPECT_EQ(team.get("/api/files/f1/html?node=A", "key-ann").body.find("data-node"), std::string::npos);

  // A page without roots has nothing to draw.
  served::Answer empty = team.get("/api/files/f2/svg", "key-ann");
  EXPECT_EQ(empty.status, 404);
  EXPECT_EQ(empty.error(), "Nothing to export on this page");
  // A file she may not see must answer as absent, not with the message about an empty page, which
  // would reveal that it exists.
  served::Answer hidden = team.get("/api/files/f4/svg", "key-ann");
  EXPECT_EQ(hidden.status, 404);
  EXPECT_EQ(hidden.error(), "No such file, or you don't have access");
  EXPECT_EQ(team.get("/api/files/f1/svg").status, 401);
  // She can open f1, so the plain "Not found" here is about the unknown format and not about the
  // file.
  EXPECT_EQ(team.get("/api/files/f1/pdf", "key-ann").error(), "Not found");
}

TEST_F(Routes, ReviewPageAndData) {
  // No key is sent: the token in the path is all a reviewer needs.
  served::Answer page = team.get("/review/tok-1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // The file's name and the link's label hold angle brackets and an ampersand, which must reach
  // the page as entities or they would be read as markup.
  EXPECT_NE(page.body.find("<title>Site &lt;v2&gt; &amp; co \u2013 review</title>"), std::string::npos);
  EXPECT_NE(page.body.find(">For &lt;Kim&gt;</span>"), std::string::npos);
  EXPECT_NE(page.body.find("const TOKEN = \"tok-1\";"), std::string::npos);

  served::Answer data = team.get("/review/tok-1/data");
  EXPECT_EQ(data.status, 200);
  // The expected data is built from the second link of f1, so tok-1 has to stay at index 1 in the
  // fixture.
  EXPECT_EQ(data.body, team.with_hub([](hub::Hub& h) {
    const model::File& f = *h.workspace.file("f1");
    return json::print(review::data(f, f.links[1]));
  }));
  EXPECT_EQ(data.body.find("\"c2\""), std::string::npos);  // resolved

  // A revoked link and an unknown one are gone.
  for (const char* token : {"tok-old", "nope"}) {
    // Both addresses answer 404, but the page route sends a readable HTML page while the data
    // route sends an error message for the script to read.
    served::Answer gone = team.get(std::string("/review/") + token);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(gone.body, review::not_found());
    served::Answer gone_data = team.get(std::string("/review/") + token + "/data");
    EXPECT_EQ(gone_data.status, 404);
    EXPECT_EQ(gone_data.error(), "This link no longer works");
  }
}

// Gives each test a folder with two names that are to be offered and several that are not: a
// directory, a hidden file, a name with a space and brackets, and one with a letter outside ASCII.
// The process id in the folder's name keeps runs side by side from sharing it.
class Downloads : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("tarvo-dl-" + std::to_string(::getpid()));
    // A run that stopped before TearDown may have left a folder under the same process id; its
    // files would show up in the listings.
    std::filesystem::remove_all(dir);
    // This creates the scratch folder along with the directory inside it, so it has to come before
    // the writes. The directory bears an installer's name to show that the name alone is not
    // enough.
    std::filesystem::create_directories(dir / "Sub.dmg");
    write("App-1.2_x64.dmg", "abc");
    write("b-linux.tar", std::string(2048, 'x'));
    write(".hidden.dmg", "h");
    write("setup (1).exe", "s");
    write("caf\xc3\xa9.exe", "c");
    // This file lies beside the folder, as a target for paths and links that lead out of it.
    std::ofstream(dir.parent_path() / ("outside-" + std::to_string(::getpid()))) << "secret";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    // The outside file is not within dir, so remove_all does not take it along.
    std::filesystem::remove(dir.parent_path() / ("outside-" + std::to_string(::getpid())));
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk when
  // this returns. Binary mode keeps line-feed bytes as they are, which the exact sizes and the
  // large file's comparison rely on.
  void write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }

  std::filesystem::path dir;
};

TEST_F(Downloads, ListsPlainRegularFilesOnly) {
  hub::Hub h(model::Workspace{}, std::nullopt, 0, "");
  // The folder must be set before the move below, since Served takes over the hub.
  h.downloads = dir;
  Served team(std::move(h));
  served::Answer list = team.get("/api/downloads");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, R"({"files":[{"name":"App-1.2_x64.dmg","size":3},{"name":"b-linux.tar","size":2048}]})");

  served::Answer file = team.get("/download/App-1.2_x64.dmg");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "abc");
  EXPECT_EQ(file.content_type, "application/octet-stream");
  EXPECT_EQ(file.header("Content-Disposition"), "attachment; filename=\"App-1.2_x64.dmg\"");

  const std::string outside = "outside-" + std::to_string(::getpid());
  // Each path is refused on a different ground, yet with one message. "..%2F" hides the slash in
  // an escape, so the climb only appears after decoding. The last differs from a listed file in
  // case alone and must fail even where the file system ignores case.
  for (const std::string& path : {std::string("/download/.hidden.dmg"), std::string("/download/setup%20(1).exe"),
                                  std::string("/download/Sub.dmg"), std::string("/download/..%2F") + outside,
                                  std::string("/download/caf%C3%A9.exe"), std::string("/download/app-1.2_x64.dmg")}) {
    served::Answer a = team.get(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.error(), "No such download") << path;
  }
  EXPECT_EQ(team.get("/download/../" + outside).status, 404);
  EXPECT_EQ(team.get("/download/../x").status, 404);

  served::Answer page = team.get("/download");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // The system is told from the ending, .dmg or .tar. Sizes are in units of 1024 bytes: 3 bytes
  // show as 0 KB and 2048 as 2 KB.
  EXPECT_NE(page.body.find("<b>macOS</b><span>App-1.2_x64.dmg \u00b7 0 KB</span>"), std::string::npos);
  EXPECT_NE(page.body.find("<b>Linux</b><span>b-linux.tar \u00b7 2 KB</span>"), std::string::npos);

  // A file removed after the listing was made is simply not there.
  std::filesystem::remove(dir / "b-linux.tar");
  EXPECT_EQ(team.get("/download/b-linux.tar").error(), "No such download");
}

// A symbolic link in the folder is neither offered nor followed, wherever it leads; a large
// file is sent whole from disk.
TEST_F(Downloads, SymbolicLinksAreNotFollowedAndLargeFilesStream) {
  const std::string outside = (dir.parent_path() / ("outside-" + std::to_string(::getpid()))).string();
  std::filesystem::create_symlink(outside, dir / "Leak.dmg");
  // This link stays within the folder and points at a file that is itself offered, so its refusal
  // shows that links are turned down as such, not just for where they lead.
  std::filesystem::create_symlink(dir / "App-1.2_x64.dmg", dir / "Inside.dmg");
  // 5 * 1048576 + 3 is 5242883, the size expected in the listing. The odd 3 bytes leave a short
  // last piece if the file is sent in blocks.
  std::string large(5 * 1024 * 1024 + 3, '\0');
  // The pattern repeats every 253 bytes, which does not divide any power of two, so a block of
  // such a size that was dropped, doubled or swapped would change the content.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 253);
  write("Large.exe", large);
  hub::Hub h(model::Workspace{}, std::nullopt, 0, "");
  h.downloads = dir;
  Served team(std::move(h));
  // Names are ordered by byte value, capitals first: "Large.exe" comes before "b-linux.tar".
  EXPECT_EQ(team.get("/api/downloads").body,
            R"({"files":[{"name":"App-1.2_x64.dmg","size":3},{"name":"Large.exe","size":5242883},{"name":"b-linux.tar","size":2048}]})");
  for (const char* path : {"/download/Leak.dmg", "/download/Inside.dmg"}) {
    served::Answer a = team.get(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.error(), "No such download") << path;
  }
  served::Answer file = team.get("/download/Large.exe");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Length"), std::to_string(large.size()));
  // A plain truth check keeps a failure from printing both five-megabyte strings.
  EXPECT_TRUE(file.body == large);
}

// With downloads never set, the routes still answer: an empty list, a page that says so, and the
// usual 404 for a name.
TEST(DesktopDownloads, NoFolderNoInstallers) {
  Served desktop(hub::Hub(model::Workspace{}, std::string(), 0, ""));
  EXPECT_EQ(desktop.get("/api/downloads").body, R"({"files":[]})");
  EXPECT_NE(desktop.get("/download").body.find("No installers are on this server yet."), std::string::npos);
  served::Answer x = desktop.get("/download/x");
  EXPECT_EQ(x.status, 404);
  EXPECT_EQ(x.error(), "No such download");
}

}  // namespace
