/*
 * Checks equality, emptiness, copying and enum names of the plain model records. Equality is tried
 * by altering one field at a time in a filled-in node, and emptiness by adding one entry at a time
 * to an empty account store, so a failure points at the field or list that was overlooked. The
 * tests build their own values and share only sample_node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "model/records.h"

using model::Node;
using model::Style;

namespace {

// Optional fields such as parent and fill are given values here, so that a test can clear them and
// expect a difference.
Node sample_node() {
  Node n;
  n.id = "n1";
  n.parent = "root";
  n.kind = model::NodeKind::Text;
  n.name = "Title";
  n.x = 10.5f;
  n.y = -3.0f;
  n.w = 120.0f;
  n.h = 21.0f;
  n.style.fill = "#ffffff";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  n.text = "Hello";
  n.page = "p1";
  return n;
}

}  // namespace

TEST(Records, NodeEquality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    // A std::function and not a function pointer, because the NaN row captures a local variable.
    std::function<void(Node&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"unchanged", [](Node&) {}, true},
      {"x moved", [](Node& n) { n.x = 0.0f; }, false},
      {"NaN x", [&](Node& n) { n.x = nan; }, false},
      {"parent absent", [](Node& n) { n.parent.reset(); }, false},
      {"parent present and empty", [](Node& n) { n.parent = ""; }, false},
      {"font weight", [](Node& n) { n.style.font_weight = 500; }, false},
      {"fill absent", [](Node& n) { n.style.fill.reset(); }, false},
      {"hidden", [](Node& n) { n.visible = false; }, false},
      {"kind", [](Node& n) { n.kind = model::NodeKind::Rect; }, false},
      {"page", [](Node& n) { n.page = "p2"; }, false},
  };
  for (const auto& c : cases) {
    Node a = sample_node();
    Node b = sample_node();
    c.change(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
    EXPECT_EQ(b == a, c.equal) << c.what;
  }
}

TEST(Records, FloatsCompareAsNumbers) {
  Node a = sample_node();
  a.x = 0.0f;
  Node b = a;
  b.x = -0.0f;
  EXPECT_EQ(a, b);  // 0.0 equals -0.0

  Node c = sample_node();
  c.w = std::numeric_limits<float>::quiet_NaN();
  Node d = c;  // an exact copy
  // NaN equals nothing, itself included, so the comparison must not take a shortcut for identical
  // bytes or for the same object. A record holding a NaN therefore differs from its own copy.
  EXPECT_FALSE(c == d);
  EXPECT_FALSE(c == c);

  Style s1, s2;
  s1.fill = std::nullopt;
  s2.fill = "";
  EXPECT_FALSE(s1 == s2);
  s2.fill.reset();
  EXPECT_EQ(s1, s2);
}

TEST(Records, EmptyWorkspaceAndAccountStore) {
  const model::Workspace ws;
  EXPECT_TRUE(ws.users.empty() && ws.teams.empty() && ws.projects.empty() && ws.files.empty() &&
              ws.presence.empty() && ws.activity.empty());
  EXPECT_EQ(ws.rev, 0u);
  EXPECT_TRUE(ws.auth.is_empty());

  // One entry in a single list is enough to make the store non-empty. Its state does not matter:
  // used invites and resets count like fresh ones, so is_empty has to look at each of these seven
  // lists.
  const std::function<void(auth::Auth&)> one_entry[] = {
      [](auth::Auth& a) { a.passwords["u1"] = "$argon2id$v=19$..."; },
      [](auth::Auth& a) { a.sessions.emplace_back().expires = -1; },
      [](auth::Auth& a) { a.invites.emplace_back().used = true; },
      [](auth::Auth& a) { a.resets.emplace_back().used = true; },
      [](auth::Auth& a) { a.oauth_clients.emplace_back(); },
      [](auth::Auth& a) { a.oauth_codes.emplace_back(); },
      [](auth::Auth& a) { a.oauth_pending.emplace_back().expires = 1; },
  };
  for (const auto& add : one_entry) {
    // A fresh store per step; otherwise entries from earlier steps would hide a list that is_empty
    // forgets.
    auth::Auth a;
    add(a);
    EXPECT_FALSE(a.is_empty());
  }
}

TEST(Records, CopiesAreDeep) {
  model::Workspace ws;
  model::File f;
  f.id = "f1";
  f.nodes.push_back(sample_node());
  ws.files.push_back(f);
  ws.auth.passwords["u1"] = "hash";

  model::Workspace copy = ws;
  EXPECT_EQ(copy, ws);
  // The change is made several levels down, in a node inside a file, where storage shared between
  // the copies would show up in ws.
  copy.files[0].nodes[0].style.fill = "#000000";
  copy.auth.passwords["u1"] = "other";
  EXPECT_EQ(ws.files[0].nodes[0].style.fill, "#ffffff");
  EXPECT_EQ(ws.auth.passwords["u1"], "hash");
  EXPECT_NE(copy, ws);
}

TEST(Records, VariantNamesFollowDeclarationOrder) {
  EXPECT_EQ(model::variant_name(model::Role::Commenter), "Commenter");
  EXPECT_EQ(model::variant_name(model::NodeKind::Image), "Image");
  EXPECT_EQ(model::variant_name(model::Layout::Column), "Column");
  EXPECT_EQ(model::variant_name(model::Align::End), "End");
  EXPECT_EQ(model::variant_name(model::AuthorKind::Client), "Client");
  EXPECT_EQ(model::variant_name(model::FileKind::Prototype), "Prototype");
  EXPECT_EQ(auth::variant_name(auth::SessionKind::mcp), "mcp");
  EXPECT_LT(model::Role::Owner, model::Role::Viewer);  // earlier roles have more rights

  EXPECT_EQ(model::Actor::agent("u1", "Claude"), model::Actor::agent("u1", "Claude"));
  // The kind of actor takes part in the comparison: an agent with an empty name is still not the
  // member it acts for.
  EXPECT_NE(model::Actor::member("u1"), model::Actor::agent("u1", ""));
  // Stops the test on null, since the next line dereferences the same result.
  ASSERT_NE(model::Actor::client("f1", "Ann", true).as_client(), nullptr);
  EXPECT_TRUE(model::Actor::client("f1", "Ann", true).as_client()->can_comment);
}
