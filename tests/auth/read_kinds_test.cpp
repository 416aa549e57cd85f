/*
 * Checks that a session kind is read by its exact lower-case name, whether given as a plain name,
 * as JSON text or as a parsed tree.
 */
#include <gtest/gtest.h>

#include "auth/read_kinds.h"
#include "json/parse.h"

TEST(ReadSessionKind, NamesInLowerCase) {
  EXPECT_EQ(*auth::read_session_kind_name("app"), auth::SessionKind::app);
  EXPECT_EQ(auth::read_session_kind_name("App").error(), "unknown variant `App`, expected one of `web`, `app`, `mcp`");
  json::TextReader r(R"({"mcp":null})");
  EXPECT_EQ(*auth::read_session_kind_text(r), auth::SessionKind::mcp);
  EXPECT_EQ(*auth::read_session_kind_value(json::parse(R"("web")").value()), auth::SessionKind::web);
  EXPECT_EQ(auth::read_session_kind_value(json::parse("null").value()).error(),
            "invalid type: null, expected string or map");
}
