/*
 * Checks what a client sees behind a review link: the page with its title, label and token filled
 * in, the page for a dead link, and the JSON data with the artboards and open comments. The data
 * test takes its file from the shared fixture and builds the expected value with the same view
 * functions, then spells out one comment in full.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "json/print.h"
#include "review/review.h"
#include "web/views.h"

namespace {

TEST(Review, PageFillsEscapedTitleLabelAndToken) {
  model::File file;
  // The name carries a marker of its own: {{LABEL}} becomes the link's label, whose {{TOKEN}} in
  // turn becomes "tok-1". This holds only while title, label and token are filled in that order.
  file.name = "A <b> & 'c' {{LABEL}}";
  // The link's own token differs from the argument passed below, and the page must show the
  // argument.
  model::ShareLink link{"tok", "For \"Kim\" {{TOKEN}}", true, 0, false};
  const std::string page = review::page(file, link, "tok-1");
  // Markers left by an earlier step are filled by the later ones.
  EXPECT_NE(page.find("<title>A &lt;b&gt; &amp; &#39;c&#39; For &quot;Kim&quot; tok-1 \u2013 review</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"label\">For &quot;Kim&quot; tok-1</span>"), std::string::npos);
  EXPECT_NE(page.find("const TOKEN = \"tok-1\";"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST(Review, TokenIsEscapedForTheScript) {
  const std::pair<std::string, std::string> cases[] = {
      {"01HZX-ab_c:d.e", "01HZX-ab_c:d.e"},
      {"a\"b\\c'd", "a\\\"b\\\\c\\'d"},
      {"</script><b>&", "\\u003c/script\\u003e\\u003cb\\u003e\\u0026"},
      {"line\nbreak\x7f", "line\\u000abreak\\u007f"},
      {"sep\u2028x\u00e9", "sep\\u2028x\u00e9"},
      {"bad\xff", "bad\\ufffd"},
  };
  for (const auto& [token, escaped] : cases) EXPECT_EQ(review::escape_script_string(token), escaped) << token;
}

TEST(Review, GonePage) {
  const std::string gone = review::not_found();
  EXPECT_NE(gone.find("<title>Link not found</title>"), std::string::npos);
  EXPECT_NE(gone.find("This review link no longer works."), std::string::npos);
  EXPECT_NE(gone.find("Ask the team for a new one."), std::string::npos);
}

TEST(Review, DataListsOpenCommentsOnly) {
  const model::Workspace ws = webfix::workspace();
  const model::File& f1 = *ws.file("f1");
  const json::Value v = review::data(f1, f1.links[1]);
  json::Value expected;
  expected["artboards"] = web::artboards(f1);
  expected["can_comment"] = true;
  // Passing false leaves out the "resolved" key. The resolved comment at index 1 is not expected,
  // while index 2 is, although its node is not in the file.
  json::Value c1 = web::comment_value(f1.comments[0], false);
  json::Value c3 = web::comment_value(f1.comments[2], false);
  expected["comments"] = json::Array{c1, c3};
  expected["file"] = "Site <v2> & co";
  expected["label"] = "For <Kim>";
  expected["version"] = uint64_t{7};
  EXPECT_EQ(json::print(v), json::print(expected));
  EXPECT_EQ(json::print(c1), R"({"author":"Bob","created":1700000000,"from":"member","id":"c1","node_id":"A",)"
                             R"("replies":[{"author":"Claude","from":"agent","text":"Done"}],"text":"Bigger",)"
                             R"("x":12.5,"y":3.0})");
}

}  // namespace
