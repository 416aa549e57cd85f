// Copying a reference of the selection for an agent's chat.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/world.h"
#include "reference.h"

namespace {

// Each case builds its own fixture, so clipboard text, toast and selection never carry over from
// the row before. The App holds a plain pointer to fake, and fake is declared first so that it is
// destroyed last.
struct Copying {
  platform::Fake fake;
  hub::SharedHub shared = hub::share(world::hub_of(world::workspace()));
  app::App a;
  Copying() {
    a.hub = shared;
    a.me = "u1";
    a.platform = &fake;
    fake.now = 10.0;
  }
};

TEST(CopyReference, ShortAndLongForms) {
  struct Case {
    const char* name;
    std::vector<std::string> selection;
    bool long_form;
    bool remote;
    std::vector<std::string> kept;  // the node ids the text is built from
    const char* toast;
  };
  // Ids that no longer exist are dropped and the rest keep their order: T1, gone, T3, H1 gives T1,
  // T3, H1 in the short form. The long form takes just the first survivor, so gone, T3, H1 gives
  // T3. When nothing survives, the toast speaks of the page.
  const std::vector<Case> cases = {
      {"nothing selected: the page", {}, false, false, {}, "Page copied for Claude – paste it into the chat"},
      {"only deleted ids: the page", {"gone", "gone2"}, false, false, {}, "Page copied for Claude – paste it into the chat"},
      {"three layers, short", {"T1", "gone", "T3", "H1"}, false, false, {"T1", "T3", "H1"},
       "Copied for Claude – paste it into the chat"},
      {"three layers, long: the first that exists", {"gone", "T3", "H1"}, true, true, {"T3"},
       "Copied for Claude with HTML – paste it into the chat"},
      {"long without a team server", {"T1"}, true, false, {"T1"}, "Copied for Claude with HTML – paste it into the chat"},
      {"long with nothing selected", {}, true, true, {}, "Page copied for Claude with HTML – paste it into the chat"},
  };
  for (const Case& c : cases) {
    Copying t;
    hub::Locked h = t.shared->lock();
    h->open_file = "f1";
    h->selection = c.selection;
    t.a.page = "pg1";
    if (c.remote) h->remote = hub::Remote{"https://team.example.com", "tok"};
    t.a.copy_reference(*h, c.long_form);
    const model::File& f = *h->workspace.file("f1");
    std::string expected;
    if (c.long_form) {
      // Both stay unset unless the row supplies them: no surviving id means a reference to the
      // whole page, and no remote means a reference without a server address.
      std::optional<std::string_view> first, base;
      if (!c.kept.empty()) first = c.kept.front();
      if (c.remote) base = "https://team.example.com";
      expected = reference::reference(f, std::string_view("pg1"), first, base);
    } else {
      expected = reference::short_reference(f, std::string_view("pg1"), c.kept);
    }
    EXPECT_EQ(t.fake.clipboard_text, expected) << c.name;
    ASSERT_TRUE(t.a.current_toast.has_value()) << c.name;
    EXPECT_EQ(t.a.current_toast->first, c.toast) << c.name;
  }
}

TEST(CopyReference, NothingWithoutAnOpenFile) {
  // No id set, and an id that is set but finds no file, must both leave things alone. Clipboard
  // and toast are filled beforehand, so a copy that cleared them would show up as well as one that
  // wrote to them.
  for (const std::optional<std::string>& open : {std::optional<std::string>(), std::optional<std::string>("f9")}) {
    Copying t;
    t.fake.clipboard_text = "kept";
    t.a.toast("earlier");
    hub::Locked h = t.shared->lock();
    h->open_file = open;
    h->selection = {"T1"};
    t.a.copy_reference(*h, false);
    t.a.copy_reference(*h, true);
    EXPECT_EQ(t.fake.clipboard_text, "kept");
    EXPECT_EQ(t.a.current_toast->first, "earlier");
  }
}

}  // namespace
