// A field edit in the inspector reaches a real team server (the tarvo-server program) through
// the window's sync thread, another member sees it, and it comes back in the window's next
// sync unchanged.
#include <gtest/gtest.h>

#include "panel.h"
#include "support/team_server.h"

namespace {

using panel::Panel;
using team_server::eventually;

constexpr const char* kAnnKey = "key-ann-0123456789abcdef";
constexpr const char* kCleoKey = "key-cleo-0123456789abcde";

TEST(TeamServer, AFieldEditReachesAnotherMemberAndComesBack) {
  model::Workspace ws = panel::studio();
  ws.users[0].token = kAnnKey;
  ws.users[2].token = kCleoKey;
  team_server::Server server(ws, "tc-panel-sync");
  // Cleo's view of F1, as her own sync brings it.
  auto seen_by_cleo = [&]() -> std::optional<model::File> {
    auto seen = server.seen_by(kCleoKey);
    const model::File* f = seen ? seen->file("F1") : nullptr;
    return f ? std::optional<model::File>(*f) : std::nullopt;
  };
  {
    Panel p(model::Workspace{});
    ASSERT_TRUE(server.sign_in(p, kAnnKey, "F1")) << "the first exchange";
    {
      hub::Locked h = p.h();
      h->open_file = "F1";
    }
    p.frames(2);
    p.select({"box"});
    p.type_number("H", "75");
    EXPECT_EQ(p.node("box").h, 75.0f);
    std::optional<model::File> cleo;
    ASSERT_TRUE(eventually([&] {
      cleo = seen_by_cleo();
      return cleo && cleo->node("box") && cleo->node("box")->h == 75.0f;
    })) << "Cleo sees the new height";
    ASSERT_TRUE(eventually([&] { return p.outbox() == 0; })) << "nothing left to send";
    // The window's next exchanges bring the server's view of the file back; the edit stays.
    EXPECT_TRUE(eventually([&] {
      p.show();
      hub::Locked h = p.h();
      const model::File* f = h->workspace.file("F1");
      return f && f->version == cleo->version && f->node("box") && f->node("box")->h == 75.0f;
    }));
    EXPECT_EQ(p.undo_steps(), 1u);
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
