// An edit made on the canvas reaches a real team server (the tarvo-server program) through
// the window's sync thread, and another member of the team sees it in their own sync.
#include <gtest/gtest.h>

#include "canvas/editor.h"
#include "json/parse.h"
#include "mcp/tools.h"
#include "panels/design.h"
#include "support/team_server.h"
#include "sync/sync.h"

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

// One exchange of a hub's sync client; true when the server answered it.
bool sync_once(const hub::SharedHub& hub) {
  sync_client::Timing t;
  t.pause = std::chrono::milliseconds(5);
  return sync_client::sync_once(hub, t) && hub->lock()->status.starts_with("Online");
}
// A window's hub, or a window-less desktop hub, signed in as the member holding `key`: its
// sync client runs one exchange at a time when the test says, so two clients can change the
// same layer within one sync interval.
bool connect(const hub::SharedHub& hub, const team_server::Server& server, const std::string& key) {
  {
    hub::Locked h = hub->lock();
    h->remote = hub::Remote{server.address(), key};
    h->outbox.clear();
  }
  return sync_once(hub);
}
// Cleo's own desktop program, without a window, with her agent's session.
hub::SharedHub cleos_hub() {
  hub::Hub h(model::Workspace{}, std::string("U3"), 0, "http://127.0.0.1:1");
  h.mcp_sessions["sess"] = hub::McpSession{"Claude", "U3", std::nullopt, "c1c2c3c4c5c6c7c8", std::nullopt, 0};
  return hub::share(std::move(h));
}
model::Node box_of(const hub::SharedHub& hub) {
  hub::Locked h = hub->lock();
  const model::File* f = h->workspace.file("F1");
  const model::Node* n = f ? f->node("box") : nullptr;
  return n ? *n : model::Node{};
}

// Ann drags a box in her window while Cleo, on her own desktop program, changes another field
// of it (in her inspector, or through her agent's update_styles): each sends before hearing
// of the other's change. Both changes stand on the server, in both programs and after the
// server comes back from a crash; sending whole layers, the later one put the earlier back.
TEST(TeamServer, TwoPeopleChangingDifferentFieldsOfOneLayerWithinOneSyncBothKeepTheirChange) {
  enum class Cleo { Inspector, Agent };
  for (Cleo how : {Cleo::Inspector, Cleo::Agent}) {
    SCOPED_TRACE(how == Cleo::Inspector ? "inspector" : "agent");
    model::Workspace ws = editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)});
    ws.users[0].token = kAnnKey;
    ws.users[2].token = kCleoKey;
    team_server::Server server(ws, "tc-canvas-fields");
    Editor e(model::Workspace{});
    ASSERT_TRUE(connect(e.shared(), server, kAnnKey));
    e.h()->open_file = "F1";
    e.frames(2);
    hub::SharedHub cleo = cleos_hub();
    ASSERT_TRUE(connect(cleo, server, kCleoKey));

    // Cleo's change, made on her copy of the box and queued; Ann's drag, on hers.
    {
      hub::Locked h = cleo->lock();
      const model::Node was = *h->workspace.file("F1")->node("box");
      if (how == Cleo::Inspector) {
        model::Node edited = was;
        edited.style.fill = "#00ff00";
        auto s = panels::node_edit("F1", was, edited, true);
        ASSERT_TRUE(s);
        ASSERT_TRUE(h->submit(model::Actor::member("U3"), std::move(s->op)));
      } else {
        auto done = mcp::call(*h, "sess", "update_styles",
                              json::parse(R"({"file_id":"F1","node_ids":["box"],"styles":{"background":"#00ff00"}})").value());
        ASSERT_TRUE(done) << done.error();
      }
    }
    e.drag(e.at(50, 20), e.at(80, 60));
    ASSERT_EQ(e.node("box").x, 50.0f);
    ASSERT_EQ(e.node("box").style.fill, std::nullopt);

    ASSERT_TRUE(sync_once(e.shared()));  // Ann's drag reaches the server first,
    ASSERT_TRUE(sync_once(cleo));        // then Cleo's fill, sent from her copy with the old place
    ASSERT_TRUE(sync_once(e.shared()));

    auto both = [](const model::Node& n) { return n.x == 50.0f && n.y == 40.0f && n.style.fill == "#00ff00"; };
    auto on_server = [&] {
      auto seen = server.seen_by(kCleoKey);
      const model::Node* n = seen && seen->file("F1") ? seen->file("F1")->node("box") : nullptr;
      return n && both(*n);
    };
    EXPECT_TRUE(on_server());
    EXPECT_TRUE(both(e.node("box"))) << "in Ann's window";
    EXPECT_TRUE(both(box_of(cleo))) << "in Cleo's program";
    EXPECT_EQ(e.outbox(), 0u);
    server.restart();
    EXPECT_TRUE(on_server()) << "after the server came back";
  }
}

// Ann undoes her drag before her window has heard that Cleo filled the box meanwhile: the undo
// puts back the place alone, and Cleo's fill stands everywhere, also after a crash.
TEST(TeamServer, UndoOfOnePersonsChangeKeepsAnothersChangeToAnotherField) {
  model::Workspace ws = editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)});
  ws.users[0].token = kAnnKey;
  ws.users[2].token = kCleoKey;
  team_server::Server server(ws, "tc-canvas-undo-fields");
  Editor e(model::Workspace{});
  ASSERT_TRUE(connect(e.shared(), server, kAnnKey));
  e.h()->open_file = "F1";
  e.frames(2);
  hub::SharedHub cleo = cleos_hub();
  ASSERT_TRUE(connect(cleo, server, kCleoKey));

  e.drag(e.at(50, 20), e.at(80, 60));
  ASSERT_TRUE(sync_once(e.shared()));
  ASSERT_TRUE(sync_once(cleo));
  {
    hub::Locked h = cleo->lock();
    const model::Node was = *h->workspace.file("F1")->node("box");
    ASSERT_EQ(was.x, 50.0f) << "Cleo sees Ann's drag";
    model::Node edited = was;
    edited.style.fill = "#00ff00";
    ASSERT_TRUE(h->submit(model::Actor::member("U3"), std::move(panels::node_edit("F1", was, edited, true)->op)));
  }
  ASSERT_TRUE(sync_once(cleo));

  e.key('Z', Editor::kCtrl);  // Ann's window still shows the box without a fill
  ASSERT_EQ(e.node("box").x, 20.0f);
  ASSERT_EQ(e.node("box").style.fill, std::nullopt);
  ASSERT_TRUE(sync_once(e.shared()));
  ASSERT_TRUE(sync_once(cleo));

  auto undone = [](const model::Node& n) { return n.x == 20.0f && n.y == 0.0f && n.style.fill == "#00ff00"; };
  auto on_server = [&] {
    auto seen = server.seen_by(kCleoKey);
    const model::Node* n = seen && seen->file("F1") ? seen->file("F1")->node("box") : nullptr;
    return n && undone(*n);
  };
  EXPECT_TRUE(on_server());
  EXPECT_TRUE(undone(e.node("box"))) << "in Ann's window";
  EXPECT_TRUE(undone(box_of(cleo))) << "in Cleo's program";
  server.restart();
  EXPECT_TRUE(on_server()) << "after the server came back";
}

}  // namespace
