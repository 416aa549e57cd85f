#pragma once
// Reading the workspace records back from JSON. Each record is a field table read by the
// record engine (json/record.h) from up to three sources:
//
//   read_X_text(json::TextReader&)   one value at the reader's position; errors end with
//                                    " at line L column C"
//   read_X_value(const json::Value&)    a value tree
//   read_X_content(const json::Value&)  the buffered content of an edit operation
//
// Only the records and enumerations that edit operations carry have a content reader.
// read_X_key maps a key to its field's position (none: the key is skipped); read_X_name maps
// a variant name to the variant ("unknown variant ..." otherwise). The readers check JSON
// kinds only: ids, colours and times are taken as they come, and no file is normalised.
//
// The enumerations' readers are in model/read_kinds.h. The tables are public so that other
// readers (the edit operations) can hold these records as fields; json::DefaultReader knows
// every record type below, so `json::field("node", &Op::node)` finds its reader by itself.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "kinds/kinds.h"
#include "kinds/read_kinds.h"
#include "model/records.h"
#include "util/result.h"

namespace model {

// ---- field tables ----

const json::Record<Style>& style_record();
const json::Record<Node>& node_record();
const json::Record<Page>& page_record();
const json::Record<File>& file_record();
const json::Record<Comment>& comment_record();
const json::Record<Reply>& reply_record();
const json::Record<ShareLink>& share_link_record();
const json::Record<Editor>& editor_record();
const json::Record<Activity>& activity_record();
const json::Record<User>& user_record();
const json::Record<Member>& member_record();
const json::Record<Team>& team_record();
const json::Record<Project>& project_record();
const json::Record<Presence>& presence_record();
const json::Record<Workspace>& workspace_record();

// ---- document records ----

util::Result<Style> read_style_text(json::TextReader& r);
util::Result<Style> read_style_value(const json::Value& v);
util::Result<Style> read_style_content(const json::Value& v);
std::optional<size_t> read_style_key(std::string_view key);

util::Result<Node> read_node_text(json::TextReader& r);
util::Result<Node> read_node_value(const json::Value& v);
util::Result<Node> read_node_content(const json::Value& v);
std::optional<size_t> read_node_key(std::string_view key);

util::Result<Page> read_page_text(json::TextReader& r);
util::Result<Page> read_page_value(const json::Value& v);
util::Result<Page> read_page_content(const json::Value& v);
std::optional<size_t> read_page_key(std::string_view key);

// No edit operation carries a whole file, so a file has no content reader.
util::Result<File> read_file_text(json::TextReader& r);
util::Result<File> read_file_value(const json::Value& v);
std::optional<size_t> read_file_key(std::string_view key);

util::Result<Comment> read_comment_text(json::TextReader& r);
util::Result<Comment> read_comment_value(const json::Value& v);
util::Result<Comment> read_comment_content(const json::Value& v);
std::optional<size_t> read_comment_key(std::string_view key);

util::Result<Reply> read_reply_text(json::TextReader& r);
util::Result<Reply> read_reply_value(const json::Value& v);
util::Result<Reply> read_reply_content(const json::Value& v);
std::optional<size_t> read_reply_key(std::string_view key);

util::Result<ShareLink> read_share_link_text(json::TextReader& r);
util::Result<ShareLink> read_share_link_value(const json::Value& v);
util::Result<ShareLink> read_share_link_content(const json::Value& v);
std::optional<size_t> read_share_link_key(std::string_view key);

util::Result<Editor> read_editor_text(json::TextReader& r);
util::Result<Editor> read_editor_value(const json::Value& v);
std::optional<size_t> read_editor_key(std::string_view key);

util::Result<Activity> read_activity_text(json::TextReader& r);
util::Result<Activity> read_activity_value(const json::Value& v);
util::Result<Activity> read_activity_content(const json::Value& v);
std::optional<size_t> read_activity_key(std::string_view key);

// ---- people, projects, presence ----

util::Result<User> read_user_text(json::TextReader& r);
util::Result<User> read_user_value(const json::Value& v);
util::Result<User> read_user_content(const json::Value& v);
std::optional<size_t> read_user_key(std::string_view key);

util::Result<Team> read_team_text(json::TextReader& r);
util::Result<Team> read_team_value(const json::Value& v);
std::optional<size_t> read_team_key(std::string_view key);

util::Result<Member> read_member_text(json::TextReader& r);
util::Result<Member> read_member_value(const json::Value& v);
std::optional<size_t> read_member_key(std::string_view key);

util::Result<Project> read_project_text(json::TextReader& r);
util::Result<Project> read_project_value(const json::Value& v);
std::optional<size_t> read_project_key(std::string_view key);

util::Result<Presence> read_presence_text(json::TextReader& r);
util::Result<Presence> read_presence_value(const json::Value& v);
util::Result<Presence> read_presence_content(const json::Value& v);
std::optional<size_t> read_presence_key(std::string_view key);

// ---- the workspace ----

// A whole text: the workspace and nothing but whitespace around it ("trailing characters").
util::Result<Workspace> read_workspace_text(std::string_view text);
util::Result<Workspace> read_workspace_value(const json::Value& v);
std::optional<size_t> read_workspace_key(std::string_view key);

}  // namespace model

// The record types above, for fields whose reader is deduced.
namespace json {

#define TARVO_DEFAULT_READER(T, expr)        \
  template <>                                \
  struct DefaultReader<T> {                  \
    static auto get() { return expr; }       \
  };
TARVO_DEFAULT_READER(model::Style, as::record(model::style_record()))
TARVO_DEFAULT_READER(model::Node, as::record(model::node_record()))
TARVO_DEFAULT_READER(model::Page, as::record(model::page_record()))
TARVO_DEFAULT_READER(model::File, as::record(model::file_record()))
TARVO_DEFAULT_READER(model::Comment, as::record(model::comment_record()))
TARVO_DEFAULT_READER(model::Reply, as::record(model::reply_record()))
TARVO_DEFAULT_READER(model::ShareLink, as::record(model::share_link_record()))
TARVO_DEFAULT_READER(model::Editor, as::record(model::editor_record()))
TARVO_DEFAULT_READER(model::Activity, as::record(model::activity_record()))
TARVO_DEFAULT_READER(model::User, as::record(model::user_record()))
TARVO_DEFAULT_READER(model::Member, as::record(model::member_record()))
TARVO_DEFAULT_READER(model::Team, as::record(model::team_record()))
TARVO_DEFAULT_READER(model::Project, as::record(model::project_record()))
TARVO_DEFAULT_READER(model::Presence, as::record(model::presence_record()))
#undef TARVO_DEFAULT_READER

}  // namespace json
