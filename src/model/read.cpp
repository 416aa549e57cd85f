/*
 * Describes each stored record once, as a table that ties JSON keys to struct members, and offers
 * thin readers that hand such a table to the JSON code. A field marked with a default may be
 * missing from the input, while a plain field such as a project's "private" makes the read fail.
 * The readers add no checks of their own: success or failure comes back in the `util::Result` just
 * as the JSON code made it. Since a table is built when it is first asked for, the tables need no
 * set order of initialization. A new field without a default makes records stored before it
 * unreadable.
 */
#include "model/read.h"

#include <utility>

#include "auth/read.h"

namespace model {

// ---- field tables, in declaration order: they drive reading, writing (model/write.h) and the
// debug texts (model/debug.h) ----

const json::Record<Style>& style_record() {
  // No default anywhere: fill and stroke may be left out of an object (none), but every
  // element of the array shape must be there.
  static const json::Record<Style> r{"Style",
                                     {
                                         json::field("fill", &Style::fill),
                                         json::field("stroke", &Style::stroke),
                                         json::field("stroke_width", &Style::stroke_width),
                                         json::field("radius", &Style::radius),
                                         json::field("opacity", &Style::opacity),
                                         json::field("color", &Style::color),
                                         json::field("font_size", &Style::font_size),
                                         json::field("font_weight", &Style::font_weight),
                                         json::field("text_align", &Style::text_align),
                                         json::field("layout", &Style::layout),
                                         json::field("align_items", &Style::align_items),
                                         json::field("gap", &Style::gap),
                                         json::field("padding", &Style::padding),
                                         json::field("fill_width", &Style::fill_width),
                                         json::field("hug_width", &Style::hug_width),
                                         json::field("hug_height", &Style::hug_height),
                                         json::field("absolute", &Style::absolute),
                                     }};
  // The static is built at the first call, once even when several threads arrive together, and
  // later calls return the same object. With 17 entries the array shape runs from fill to
  // absolute, so an entry inserted in the middle shifts the elements after it.
  return r;
}

// The entries up to "style" carry no default and the six after it do. An object that ends with
// "style" therefore still reads, as a visible and unlocked node with the default text, tag,
// updated_by and page.
const json::Record<Node>& node_record() {
  // "visible" has to spell out true: a default of false would hide each node whose record leaves
  // the key out. A root that gets no usable "page" here is put on the first page by the repair, so
  // the gap need not be refused while reading.
  static const json::Record<Node> r{"Node",
                                    {
                                        json::field("id", &Node::id),
                                        json::field("parent", &Node::parent),
                                        json::field("kind", &Node::kind),
                                        json::field("name", &Node::name),
                                        json::field("x", &Node::x),
                                        json::field("y", &Node::y),
                                        json::field("w", &Node::w),
                                        json::field("h", &Node::h),
                                        json::field("style", &Node::style),
                                        json::field("text", &Node::text).or_default(),
                                        json::field("visible", &Node::visible).or_default(true),
                                        json::field("locked", &Node::locked).or_default(false),
                                        json::field("tag", &Node::tag).or_default(),
                                        json::field("updated_by", &Node::updated_by).or_default(),
                                        json::field("page", &Node::page).or_default(),
                                    }};
  return r;
}

// Id and name are enough for a page. One without "icon" can still be named, as `page_icon_name`
// answers "page" for an empty icon, and one without "divider" reads as false there.
const json::Record<Page>& page_record() {
  static const json::Record<Page> r{"Page",
                                    {
                                        json::field("id", &Page::id),
                                        json::field("name", &Page::name),
                                        json::field("icon", &Page::icon).or_default(),
                                        json::field("divider", &Page::divider).or_default(false),
                                    }};
  return r;
}

// "nodes" and "comments" are required even when there are none, so an empty file still has to
// state its empty lists. "pages" may be missing: such a file has no content page until
// `File::normalize` has run, and `File::normalize_changes` falls back to that full repair while
// `first_page` finds none. A missing "kind" reads as a design file and a missing "archived" as not
// archived.
const json::Record<File>& file_record() {
  // The node index of the file has no entry here, as it can be worked out from "nodes". A file
  // just read thus starts with an index that is not ready, and its first edit builds it.
  static const json::Record<File> r{"File",
                                    {
                                        json::field("id", &File::id),
                                        json::field("project_id", &File::project_id),
                                        json::field("name", &File::name),
                                        json::field("created_by", &File::created_by),
                                        json::field("pages", &File::pages).or_default(),
                                        json::field("nodes", &File::nodes),
                                        json::field("comments", &File::comments),
                                        json::field("shared_with", &File::shared_with).or_default(),
                                        json::field("links", &File::links).or_default(),
                                        json::field("version", &File::version),
                                        json::field("updated", &File::updated),
                                        json::field("archived", &File::archived).or_default(false),
                                        json::field("kind", &File::kind).or_default(FileKind::Design),
                                        json::field("editors", &File::editors).or_default(),
                                    }};
  return r;
}

// Only "replies" may be left out. "resolved" must be written even when it is false, unlike the
// flags of a node, a page or a file that have a default.
const json::Record<Comment>& comment_record() {
  static const json::Record<Comment> r{"Comment",
                                       {
                                           json::field("id", &Comment::id),
                                           json::field("node_id", &Comment::node_id),
                                           json::field("x", &Comment::x),
                                           json::field("y", &Comment::y),
                                           json::field("author", &Comment::author),
                                           json::field("author_kind", &Comment::author_kind),
                                           json::field("text", &Comment::text),
                                           json::field("created", &Comment::created),
                                           json::field("resolved", &Comment::resolved),
                                           json::field("replies", &Comment::replies).or_default(),
                                       }};
  return r;
}

// The keys are a subset of those of a comment, yet the two tables are separate: a field added to
// one does not appear in the other. No entry has a default, so a new one would need it for replies
// already stored to stay readable.
const json::Record<Reply>& reply_record() {
  static const json::Record<Reply> r{"Reply",
                                     {
                                         json::field("id", &Reply::id),
                                         json::field("author", &Reply::author),
                                         json::field("author_kind", &Reply::author_kind),
                                         json::field("text", &Reply::text),
                                         json::field("created", &Reply::created),
                                     }};
  return r;
}

// The two flags differ: "can_comment" has to be stated, while a link without "revoked" reads as
// one still in force. Whatever revokes a link therefore has to get the key written as true.
const json::Record<ShareLink>& share_link_record() {
  static const json::Record<ShareLink> r{"ShareLink",
                                         {
                                             json::field("token", &ShareLink::token),
                                             json::field("label", &ShareLink::label),
                                             json::field("can_comment", &ShareLink::can_comment),
                                             json::field("created", &ShareLink::created),
                                             json::field("revoked", &ShareLink::revoked).or_default(false),
                                         }};
  return r;
}

// Only "agent" may be missing. The user and the time are needed, so an entry that lacks either is
// refused instead of being filled in.
const json::Record<Editor>& editor_record() {
  static const json::Record<Editor> r{"Editor",
                                      {
                                          json::field("user_id", &Editor::user_id),
                                          json::field("agent", &Editor::agent).or_default(),
                                          json::field("at", &Editor::at),
                                      }};
  return r;
}

// "kind" and "team_id" may be missing, so code that groups or filters entries by them must be
// ready for the default value. The other six keys are needed.
const json::Record<Activity>& activity_record() {
  // "agent" is required although a person's entry holds the empty text there.
  static const json::Record<Activity> r{"Activity",
                                        {
                                            json::field("id", &Activity::id),
                                            json::field("file_id", &Activity::file_id),
                                            json::field("user_id", &Activity::user_id),
                                            json::field("agent", &Activity::agent),
                                            json::field("text", &Activity::text),
                                            json::field("kind", &Activity::kind).or_default(),
                                            json::field("at", &Activity::at),
                                            json::field("team_id", &Activity::team_id).or_default(),
                                        }};
  return r;
}

// On "token" the two marks belong together. `omit_empty` alone would produce users that this same
// table could not read back; `or_default` alone would read them but write the empty key each time.
const json::Record<User>& user_record() {
  // The writer leaves out an empty personal key, so "token" defaults to it.
  static const json::Record<User> r{"User",
                                    {
                                        json::field("id", &User::id),
                                        json::field("name", &User::name),
                                        json::field("email", &User::email),
                                        json::field("color", &User::color),
                                        json::field("token", &User::token).or_default().omit_empty(),
                                    }};
  return r;
}

// Neither key has a default: a membership without a role is refused, so that no role is ever made
// up for it.
const json::Record<Member>& member_record() {
  static const json::Record<Member> r{"Member",
                                      {
                                          json::field("user_id", &Member::user_id),
                                          json::field("role", &Member::role),
                                      }};
  return r;
}

// "members" is needed even for a team without any. A missing list is an error, while an empty one
// is a valid team.
const json::Record<Team>& team_record() {
  static const json::Record<Team> r{"Team",
                                    {
                                        json::field("id", &Team::id),
                                        json::field("name", &Team::name),
                                        json::field("members", &Team::members),
                                    }};
  return r;
}

// The member is called `private_` because `private` is a C++ keyword; the key in the JSON has no
// underscore. Renaming the member is harmless to stored projects, but changing the key string
// would make them unreadable.
const json::Record<Project>& project_record() {
  // "private" is required: a project without it is refused, never taken as team-wide.
  static const json::Record<Project> r{"Project",
                                       {
                                           json::field("id", &Project::id),
                                           json::field("team_id", &Project::team_id),
                                           json::field("name", &Project::name),
                                           json::field("private", &Project::private_),
                                           json::field("owner_id", &Project::owner_id),
                                           json::field("access", &Project::access).or_default(),
                                       }};
  return r;
}

// Who is present, in which file and when last seen must be given. What may be missing is the
// selection, the work in progress, the client, the page and "is_agent", which then reads as false.
const json::Record<Presence>& presence_record() {
  static const json::Record<Presence> r{"Presence",
                                        {
                                            json::field("user_id", &Presence::user_id),
                                            json::field("name", &Presence::name),
                                            json::field("color", &Presence::color),
                                            json::field("file_id", &Presence::file_id),
                                            json::field("cursor", &Presence::cursor),
                                            json::field("selection", &Presence::selection).or_default(),
                                            json::field("working_on", &Presence::working_on).or_default(),
                                            json::field("is_agent", &Presence::is_agent).or_default(false),
                                            json::field("seen", &Presence::seen),
                                            json::field("client", &Presence::client).or_default(),
                                            json::field("page", &Presence::page).or_default(),
                                        }};
  return r;
}

// Users, teams, projects, files and "rev" are required, so a truncated or foreign object is
// refused and not taken for an empty workspace. Presence and activity may be missing, and the rest
// then still reads.
const json::Record<Workspace>& workspace_record() {
  static const json::Record<Workspace> r{"Workspace",
                                         {
                                             json::field("users", &Workspace::users),
                                             json::field("teams", &Workspace::teams),
                                             json::field("projects", &Workspace::projects),
                                             json::field("files", &Workspace::files),
                                             json::field("presence", &Workspace::presence).or_default(),
                                             json::field("rev", &Workspace::rev),
                                             json::field("activity", &Workspace::activity).or_default(),
                                             // written only when the store holds something
                                             json::field("auth", &Workspace::auth).or_default().omit_empty(),
                                         }};
  // "auth" follows the same pairing as a user's "token": what the writer leaves out when empty,
  // the reader has to accept as missing.
  return r;
}

// ---- readers ----

util::Result<Style> read_style_text(json::TextReader& r) { return json::read_text(style_record(), r); }
// Takes a value that is already parsed, where the text reader above works straight from a
// `json::TextReader`. Both use the one table, so the two ways in agree on keys and defaults.
util::Result<Style> read_style_value(const json::Value& v) { return json::read_value(style_record(), v); }
util::Result<Style> read_style_content(const json::Value& v) {
  return json::read_content(style_record(), v);
}
// Looks up the JSON key, not the name of the C++ member, and gives no value for a key the table
// does not have.
std::optional<size_t> read_style_key(std::string_view key) { return style_record().key(key); }

// The reader comes by reference, so the caller goes on with the same one after the node. Fields
// added to `node_record` reach this function and the three below without a change here.
util::Result<Node> read_node_text(json::TextReader& r) { return json::read_text(node_record(), r); }
util::Result<Node> read_node_value(const json::Value& v) { return json::read_value(node_record(), v); }
util::Result<Node> read_node_content(const json::Value& v) { return json::read_content(node_record(), v); }
std::optional<size_t> read_node_key(std::string_view key) { return node_record().key(key); }

// The icon is not checked against the page icon tables at this level; `page_icon_name` copes later
// with a value that names none.
util::Result<Page> read_page_text(json::TextReader& r) { return json::read_text(page_record(), r); }
util::Result<Page> read_page_value(const json::Value& v) { return json::read_value(page_record(), v); }
util::Result<Page> read_page_content(const json::Value& v) { return json::read_content(page_record(), v); }
std::optional<size_t> read_page_key(std::string_view key) { return page_record().key(key); }

// The table knows fields, not how nodes relate. Parent loops and parents that name no node are
// left to the repair, and the index of a file just read does not claim that the list is repaired.
util::Result<File> read_file_text(json::TextReader& r) { return json::read_text(file_record(), r); }
util::Result<File> read_file_value(const json::Value& v) { return json::read_value(file_record(), v); }
std::optional<size_t> read_file_key(std::string_view key) { return file_record().key(key); }

// The replies are one of the fields of the table, so a comment is read together with its whole
// thread and needs no second call.
util::Result<Comment> read_comment_text(json::TextReader& r) { return json::read_text(comment_record(), r); }
util::Result<Comment> read_comment_value(const json::Value& v) {
  return json::read_value(comment_record(), v);
}
util::Result<Comment> read_comment_content(const json::Value& v) {
  return json::read_content(comment_record(), v);
}
std::optional<size_t> read_comment_key(std::string_view key) { return comment_record().key(key); }

// Serves a reply on its own; the replies inside a comment are a field of that comment's table.
util::Result<Reply> read_reply_text(json::TextReader& r) { return json::read_text(reply_record(), r); }
util::Result<Reply> read_reply_value(const json::Value& v) { return json::read_value(reply_record(), v); }
util::Result<Reply> read_reply_content(const json::Value& v) {
  return json::read_content(reply_record(), v);
}
std::optional<size_t> read_reply_key(std::string_view key) { return reply_record().key(key); }

// Leaves the token as it is read; whether the link may be used, given "revoked", is for the caller
// to decide.
util::Result<ShareLink> read_share_link_text(json::TextReader& r) {
  return json::read_text(share_link_record(), r);
}
util::Result<ShareLink> read_share_link_value(const json::Value& v) {
  return json::read_value(share_link_record(), v);
}
util::Result<ShareLink> read_share_link_content(const json::Value& v) {
  return json::read_content(share_link_record(), v);
}
std::optional<size_t> read_share_link_key(std::string_view key) { return share_link_record().key(key); }

// Editors have no content reader, and neither do files, teams, members, projects and the
// workspace.
util::Result<Editor> read_editor_text(json::TextReader& r) { return json::read_text(editor_record(), r); }
util::Result<Editor> read_editor_value(const json::Value& v) {
  return json::read_value(editor_record(), v);
}
std::optional<size_t> read_editor_key(std::string_view key) { return editor_record().key(key); }

// An entry made by a person must carry "agent" with the empty text, or this returns an error.
util::Result<Activity> read_activity_text(json::TextReader& r) { return json::read_text(activity_record(), r); }
util::Result<Activity> read_activity_value(const json::Value& v) {
  return json::read_value(activity_record(), v);
}
util::Result<Activity> read_activity_content(const json::Value& v) {
  return json::read_content(activity_record(), v);
}
std::optional<size_t> read_activity_key(std::string_view key) { return activity_record().key(key); }

// A user read without "token" holds an empty one. That stands for having no personal key, not for
// a damaged record.
util::Result<User> read_user_text(json::TextReader& r) { return json::read_text(user_record(), r); }
util::Result<User> read_user_value(const json::Value& v) { return json::read_value(user_record(), v); }
util::Result<User> read_user_content(const json::Value& v) { return json::read_content(user_record(), v); }
std::optional<size_t> read_user_key(std::string_view key) { return user_record().key(key); }

// Reads the members along with the team, but does not look up whether their user ids exist.
util::Result<Team> read_team_text(json::TextReader& r) { return json::read_text(team_record(), r); }
util::Result<Team> read_team_value(const json::Value& v) { return json::read_value(team_record(), v); }
std::optional<size_t> read_team_key(std::string_view key) { return team_record().key(key); }

// For a single membership outside its team; the role is required here as well.
util::Result<Member> read_member_text(json::TextReader& r) { return json::read_text(member_record(), r); }
util::Result<Member> read_member_value(const json::Value& v) {
  return json::read_value(member_record(), v);
}
std::optional<size_t> read_member_key(std::string_view key) { return member_record().key(key); }

// A project without "private" comes back as an error, so check the result before using the
// project.
util::Result<Project> read_project_text(json::TextReader& r) { return json::read_text(project_record(), r); }
util::Result<Project> read_project_value(const json::Value& v) {
  return json::read_value(project_record(), v);
}
// The key to ask for is "private", without the underscore of the member.
std::optional<size_t> read_project_key(std::string_view key) { return project_record().key(key); }

// Takes "seen" as it stands: dropping entries that are too old is not done here.
util::Result<Presence> read_presence_text(json::TextReader& r) { return json::read_text(presence_record(), r); }
util::Result<Presence> read_presence_value(const json::Value& v) {
  return json::read_value(presence_record(), v);
}
util::Result<Presence> read_presence_content(const json::Value& v) {
  return json::read_content(presence_record(), v);
}
std::optional<size_t> read_presence_key(std::string_view key) { return presence_record().key(key); }

// Starts from a whole text, unlike the other text readers, which take a `json::TextReader` that
// the caller has already made. It is the way in for a complete stored workspace, with its users,
// teams, projects and files in one pass.
util::Result<Workspace> read_workspace_text(std::string_view text) {
  return json::read_document(workspace_record(), text);
}
// For a workspace that is already a parsed value; the same keys are required as when reading from
// text.
util::Result<Workspace> read_workspace_value(const json::Value& v) {
  return json::read_value(workspace_record(), v);
}
// Knows only the top level keys, such as "files" or "rev"; the keys inside a file or a user belong
// to their own tables.
std::optional<size_t> read_workspace_key(std::string_view key) { return workspace_record().key(key); }

}  // namespace model
