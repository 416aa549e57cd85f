// The interface's text fields keep every character in every plane: the toolkit's fields hold
// 16-bit characters, yet a name, a text or a file name an agent set with emoji, mathematical
// letters, a NUL or private-use characters survives a click into its field and out again, an
// edit of another character keeps them, and an emoji typed into a reply arrives as typed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "panel.h"
#include "util/field_text.h"
#include "util/text.h"

namespace {

using namespace std::string_literals;
using panel::Panel;

// Values as an agent might set them; the edit removes the last character, whatever its plane.
const std::string kValues[] = {
    "Only \U0001F3AF look", "Two \U0001F3AF\U0001F3AF", "\U0001D401old math", "Go \U0001F680 now",
    "nul\0inside"s,         "private \uE000\uE001 use",  "bad \xff byte",     "mixed \U0001F3AF \uE000 \U0001D401x",
};

// A field of the inspector, and how the test puts a value into the workspace it starts with
// and reads what the hub holds.
struct Field {
  const char* widget;
  bool of_the_node;  // shown with the node selected; the file's fields with nothing selected
  std::function<void(model::Workspace&, const std::string&)> set;
  std::function<std::string(Panel&)> get;
};

std::vector<Field> fields() {
  auto label = [](model::Workspace& ws) -> model::Node& {
    for (model::Node& n : ws.files[0].nodes)
      if (n.id == "label") return n;
    return ws.files[0].nodes.front();
  };
  return {
      {"name", true, [=](model::Workspace& ws, const std::string& v) { label(ws).name = v; },
       [](Panel& p) { return p.node("label").name; }},
      {"text", true, [=](model::Workspace& ws, const std::string& v) { label(ws).text = v; },
       [](Panel& p) { return p.node("label").text; }},
      {"file-name", false, [](model::Workspace& ws, const std::string& v) { ws.files[0].name = v; },
       [](Panel& p) { return p.h()->workspace.file("F1")->name; }},
  };
}

// The text without its last character.
std::string without_last(const std::string& s) {
  size_t i = 0, last = 0;
  while (i < s.size()) {
    last = i;
    util::utf8_next(s, i);
  }
  return s.substr(0, last);
}

// A click on blank space at the foot of the inspector.
void click_blank(Panel& p) { p.click(ImVec2(1440.0f - 140.0f, 890.0f)); }

TEST(Fields, AClickIntoAFieldAndOutKeepsEveryCharacterAndAnEditKeepsTheOthers) {
  for (const Field& f : fields())
    for (const std::string& value : kValues) {
      SCOPED_TRACE(std::string(f.widget) + ": " + value);
      model::Workspace ws = panel::studio();
      f.set(ws, value);
      Panel p(std::move(ws));
      p.select(f.of_the_node ? std::vector<std::string>{"label"} : std::vector<std::string>{});
      ASSERT_TRUE(p.shows(f.widget));
      const size_t sent = p.outbox();
      p.click_on(f.widget);
      click_blank(p);
      p.frames(2);
      EXPECT_EQ(f.get(p), value) << "a look into the field changed it";
      EXPECT_EQ(p.outbox(), sent) << "a look into the field sent an edit";

      // The last letter taken away: everything before it stays as it was.
      p.click_on(f.widget);
      p.key(Panel::kEnd);
      p.key(Panel::kBackspace);
      click_blank(p);
      p.frames(2);
      EXPECT_EQ(f.get(p), without_last(value));
    }
}

TEST(Fields, AnEmojiTypedIntoAReplyIsSentAsTyped) {
  model::Workspace ws = panel::studio();
  model::Comment c;
  c.id = "c1";
  c.author = "Ben";
  c.text = "Ship it?";
  ws.files[0].comments = {c};
  Panel p(std::move(ws));
  p.app().panel_tab = app::PanelTab::Comments;
  p.show();
  p.show();
  p.click_on("reply:c1");
  p.queue_text("Yes ");
  for (char32_t ch : {U'\U0001F680', U'\U0001D401', U'\uE000'}) p.input.typed(ch);
  p.queue_text("!");
  p.drain();
  EXPECT_EQ(p.app().reply_drafts["c1"], "Yes \U0001F680\U0001D401\uE000!");
  p.click_on("Reply:c1");
  const auto& replies = p.h()->workspace.file("F1")->comments[0].replies;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "Yes \U0001F680\U0001D401\uE000!");
}

TEST(FieldText, StandInsTurnBackToWhatTheyStandFor) {
  for (const std::string& value : kValues) {
    const std::string held = util::to_field(value);
    EXPECT_EQ(held.find('\0'), std::string::npos) << value;
    for (size_t i = 0; i < held.size(); ++i) EXPECT_LT(static_cast<unsigned char>(held[i]), 0xF0) << value;
    EXPECT_EQ(util::from_field(held), value);
  }
  EXPECT_EQ(util::to_field("plain ASCII, ü and 日本"), "plain ASCII, ü and 日本");
  const char32_t typed = util::field_char(U'\U0001F3AF');
  EXPECT_LE(typed, 0xFFFFu);
  EXPECT_EQ(util::stood_for(typed), U'\U0001F3AF');
  EXPECT_EQ(util::field_char(U'a'), U'a');
}

}  // namespace
