/*
 * Builds example operations out of small helpers that return a fresh node, page, comment or
 * presence by value, so a test may alter what it gets. sample_ops puts them together into one
 * list, and sample_of searches that list by type. No state is kept between calls. A new kind needs
 * its entry in sample_ops at the place of its tag, or sample_of throws for it.
 */
#pragma once
// One valid operation of each kind, with every field filled with something other than its
// default, for tests that go over all kinds.
#include <stdexcept>
#include <vector>

#include "ops/op.h"

namespace ops_test {

inline model::Node sample_node(std::string id, std::optional<std::string> parent = std::nullopt) {
  model::Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.kind = model::NodeKind::Frame;
  // The quotes here and the line break in the text below are characters that a written form has to
  // escape.
  n.name = "Card \"main\"";
  n.x = 12.5f;
  n.y = -3.0f;
  n.w = 200.0f;
  // Unlike the other numbers in this node, 0.1 has no exact binary form, so it shows up rounding
  // when a float is written and read back.
  n.h = 0.1f;
  n.style.fill = "#ffffff";
  n.style.stroke = "red";
  n.style.stroke_width = 1.5f;
  n.style.radius = 8.0f;
  n.style.opacity = 0.75f;
  n.style.color = "#111111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 600;
  n.style.text_align = model::Align::Center;
  n.style.layout = model::Layout::Column;
  n.style.align_items = model::Align::End;
  n.style.gap = 4.0f;
  n.style.padding = 12.0f;
  n.style.fill_width = true;
  n.style.hug_width = false;
  n.style.hug_height = true;
  n.style.absolute = false;
  n.text = "Hello\nworld";
  n.visible = true;
  n.locked = true;
  n.tag = "section";
  n.updated_by = "Mirte";
  // Only a root names its page: sample_node("N1") is on "P1", while sample_node("N2", "N1") has an
  // empty page. It tests n.parent because the parameter has been moved from.
  n.page = n.parent ? "" : "P1";
  return n;
}

// The default icon lies outside the Basic Multilingual Plane, so it takes four bytes in UTF-8.
// sample_ops also makes a page with an empty icon.
inline model::Page sample_page(std::string id, std::string name = "Home", std::string icon = "\U0001F3E0") {
  return model::Page{std::move(id), std::move(name), std::move(icon), false};
}

inline model::Comment sample_comment() {
  model::Comment c;
  c.id = "C1";
  c.node_id = "N1";
  c.x = 4.0f;
  c.y = 5.5f;
  c.author = "Mirte";
  c.author_kind = model::AuthorKind::Member;
  c.text = "Looks good";
  c.created = 1700000000;
  c.resolved = true;
  // The reply comes from an agent and the comment from a member, so both author kinds occur in one
  // sample. It is dated 100 seconds after the comment.
  c.replies.push_back(model::Reply{"R1", "Oskis", model::AuthorKind::Agent, "Agreed", 1700000100});
  return c;
}

inline model::Presence sample_presence() {
  model::Presence p;
  p.user_id = "U1";
  p.name = "Mirte";
  p.color = "#ff0000";
  p.file_id = "F1";
  p.cursor = model::Cursor{10.0f, 20.5f};
  p.selection = {"N1", "N2"};
  p.working_on = {"N3"};
  p.is_agent = false;
  p.seen = 1700000000;
  p.client = "desk-1";
  p.page = "P1";
  return p;
}

// Tag order.
inline std::vector<ops::Op> sample_ops() {
  using namespace ops;
  std::vector<Op> out;
  out.push_back(CreateTeam{"T1", "Studio"});
  out.push_back(RenameTeam{"T1", "Studio 2"});
  out.push_back(InviteUser{"T1", model::User{"U9", "Ada", "ada@example.com", "#4c8dff", "abc"},
                           model::Role::Editor});
  out.push_back(AddMember{"T1", "U2", model::Role::Commenter});
  out.push_back(SetRole{"T1", "U2", model::Role::Viewer});
  out.push_back(RemoveMember{"T1", "U2"});
  out.push_back(CreateProject{"PR1", "T1", "Site", true});
  // All three optional fields are set. The false is a value to store, which differs from leaving
  // the field out.
  out.push_back(UpdateProject{"PR1", "Web", false, std::vector<std::string>{"U1", "U2"}});
  // The content fits together: N1 comes before its child N2, P1 is the page N1 is on, and the
  // comment is pinned to N1.
  out.push_back(CreateFile{"F2", "PR1", "Landing", {sample_node("N1"), sample_node("N2", "N1")},
                           {sample_page("P1")}, {sample_comment()}});
  out.push_back(SetPages{"F1", {sample_page("P1"), sample_page("P2", "About", "")}});
  out.push_back(DeletePage{"F1", "P2"});
  out.push_back(RenameFile{"F1", "Plan"});
  out.push_back(DeleteFile{"F1"});
  out.push_back(SetFileArchived{"F1", true});
  out.push_back(SetFileKind{"F1", model::FileKind::Prototype});
  out.push_back(LogActivity{model::Activity{"A1", "F1", "U1", "Claude", "Moved the hero", "edit",
                                            1700000000, "T1"}});
  out.push_back(ShareFile{"F1", {"U2", "U3"}});
  out.push_back(CreateLink{"F1", model::ShareLink{"tok123", "Client review", true, 1700000000, false}});
  out.push_back(RevokeLink{"F1", "tok123"});
  out.push_back(UpsertNodes{"F1", {sample_node("N1")}});
  out.push_back(DeleteNodes{"F1", {"N1", "N2"}});
  out.push_back(ReorderNode{"F1", "N1", true});
  out.push_back(AddComment{"F1", sample_comment()});
  // "R2", because the sample comment already holds a reply "R1".
  out.push_back(ReplyComment{"F1", "C1", model::Reply{"R2", "Mirte", model::AuthorKind::Member, "Done", 1700000200}});
  out.push_back(ResolveComment{"F1", "C1", true});
  out.push_back(Presence{sample_presence()});
  model::Presence agent = sample_presence();
  agent.user_id = "agent:U1:claude";
  agent.is_agent = true;
  out.push_back(AgentPresence{agent});
  out.push_back(LeavePresence{"U1"});
  // Last and apart from the other comment kinds, since the list goes by tag and not by subject.
  // The negative y covers a sign.
  out.push_back(PinComment{"F1", "C1", std::string("N1"), 4.0f, -5.5f});
  return out;
}

// The sample of one kind, found by its type rather than its place in the list.
template <class Kind>
ops::Op sample_of() {
  // The temporary list lives until the loop ends, and the return copies the operation out of it
  // before then.
  for (ops::Op& op : sample_ops())
    if (op.get_if<Kind>()) return op;
  // A kind without a sample stops the test here with an exception instead of handing back an
  // operation of another kind.
  throw std::logic_error("no sample of this kind");
}

}  // namespace ops_test
