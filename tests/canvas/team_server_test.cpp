// An edit made on the canvas reaches a real team server (the tarvo-server program) through
// the window's sync thread, and another member of the team sees it in their own sync.
#include <gtest/gtest.h>

#include "canvas/editor.h"
#include "support/team_server.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;
using team_server::eventually;

constexpr const char* kAnnKey = "key-ann-0123456789abcdef";
constexpr const char* kCleoKey = "key-cleo-0123456789abcde";

TEST(TeamServer, ACanvasMoveReachesAnotherMember) {
  model::Workspace ws = editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)});
  ws.users[0].token = kAnnKey;
  ws.users[2].token = kCleoKey;
  team_server::Server server(ws, "tc-canvas-sync");
  // Cleo's view of the box, as her own sync brings it.
  auto seen_by_cleo = [&]() -> std::optional<model::Node> {
    auto seen = server.seen_by(kCleoKey);
    const model::File* f = seen ? seen->file("F1") : nullptr;
    const model::Node* n = f ? f->node("box") : nullptr;
    return n ? std::optional<model::Node>(*n) : std::nullopt;
  };
  {
    // The window starts empty and signed in; the sync thread brings Ann's view.
    Editor e(model::Workspace{});
    ASSERT_TRUE(server.sign_in(e, kAnnKey, "F1")) << "the first exchange";
    {
      hub::Locked h = e.h();
      h->open_file = "F1";
    }
    e.frames(2);  // the window opens the file and fits its page
    e.drag(e.at(50, 20), e.at(80, 60));
    EXPECT_EQ(e.node("box").x, 50.0f);
    EXPECT_EQ(e.app().history.undo.size(), 1u);
    ASSERT_TRUE(eventually([&] {
      auto n = seen_by_cleo();
      return n && n->x == 50.0f && n->y == 40.0f;
    })) << "Cleo sees the move";
    ASSERT_TRUE(eventually([&] { return e.outbox() == 0; })) << "nothing left to send";
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
