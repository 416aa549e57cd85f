#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "auth/write.h"
#include "model/write.h"
#include "auth/oauth_write.h"
#include "json/print.h"

using namespace model;

namespace {

std::string keys_of(const json::Value& v) {
  std::string out;
  for (const auto& [k, _] : *v.as_object()) out += (out.empty() ? "" : ",") + k;
  return out;
}

}  // namespace

// Every record writes every field under its own name and nothing else; the tree sorts the keys.
TEST(WriteValue, KeysOfEveryRecord) {
  const std::pair<json::Value, const char*> cases[] = {
      {write_workspace_value({}), "activity,files,presence,projects,rev,teams,users"},
      {write_user_value({}), "color,email,id,name"},
      {write_user_value({.id = "", .name = "", .email = "", .color = "", .token = "k"}),
       "color,email,id,name,token"},
      {write_team_value({}), "id,members,name"},
      {write_member_value({}), "role,user_id"},
      {write_project_value({}), "access,id,name,owner_id,private,team_id"},
      {write_file_value({}),
       "archived,comments,created_by,editors,id,kind,links,name,nodes,pages,project_id,shared_with,updated,version"},
      {write_page_value({}), "divider,icon,id,name"},
      {write_node_value({}), "h,id,kind,locked,name,page,parent,style,tag,text,updated_by,visible,w,x,y"},
      {write_style_value({}),
       "absolute,align_items,color,fill,fill_width,font_size,font_weight,gap,hug_height,hug_width,layout,"
       "opacity,padding,radius,stroke,stroke_width,text_align"},
      {write_comment_value({}), "author,author_kind,created,id,node_id,replies,resolved,text,x,y"},
      {write_reply_value({}), "author,author_kind,created,id,text"},
      {write_share_link_value({}), "can_comment,created,label,revoked,token"},
      {write_editor_value({}), "agent,at,user_id"},
      {write_activity_value({}), "agent,at,file_id,id,kind,team_id,text,user_id"},
      {write_presence_value({}),
       "client,color,cursor,file_id,is_agent,name,page,seen,selection,user_id,working_on"},
      {auth::write_auth_value({}),
       "invites,oauth_clients,oauth_codes,oauth_pending,passwords,resets,sessions"},
      {auth::write_session_value({}),
       "client_id,created,expires,id,kind,label,last_seen,refresh_hash,token_hash,user_id"},
      {auth::write_invite_value({}), "created,email,expires,id,invited_by,role,team_id,token_hash,used"},
      {auth::write_reset_value({}), "created,expires,token_hash,used,user_id"},
      {oauth::write_oauth_client_value({}), "client_id,created,name,redirect_uris"},
      {oauth::write_oauth_code_value({}), "challenge,client_id,code_hash,expires,redirect_uri,scope,user_id"},
      {oauth::write_pending_value({}), "challenge,client_id,expires,id,redirect_uri,resource,scope,state"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(keys_of(v), want);
}

TEST(WriteValue, NumbersInTheTree) {
  Node n;
  n.x = 0.1f;
  n.y = -0.0f;
  n.w = std::numeric_limits<float>::quiet_NaN();
  n.h = -std::numeric_limits<float>::infinity();
  n.style.font_weight = 400;
  const json::Value v = write_node_value(n);
  EXPECT_EQ(*v.find("x")->as_f64(), static_cast<double>(0.1f));  // widened, not re-rounded
  EXPECT_TRUE(std::signbit(*v.find("y")->as_f64()));
  EXPECT_TRUE(v.find("w")->is_null());
  EXPECT_TRUE(v.find("h")->is_null());
  EXPECT_EQ(*v.find("style")->find("font_weight")->as_u64(), 400u);  // an integer, not a float

  Comment c;
  c.created = -5;
  EXPECT_EQ(*write_comment_value(c).find("created")->as_i64(), -5);
  c.created = 5;
  EXPECT_EQ(*write_comment_value(c).find("created")->as_u64(), 5u);  // non-negative times are unsigned

  Presence p;
  p.cursor = Cursor{1.5f, std::numeric_limits<float>::infinity()};
  const json::Value cursor = *write_presence_value(p).find("cursor");
  ASSERT_TRUE(cursor.is_array());
  EXPECT_EQ(cursor, json::Value(json::Array{1.5, nullptr}));  // each coordinate on its own
}

// The texts printed straight from the records are the trees' texts byte for byte: the data file
// and the kept file texts may come from either.
TEST(WriteValue, PrintedRecordsAreTheTreesText) {
  Workspace ws;
  EXPECT_EQ(print_workspace(ws), json::print(write_workspace_value(ws)));  // "auth" left out

  ws.users.push_back({"U1", "Ann \"A\" \xC4\x81", "ann@x.test", "#e5484d", "key\n"});
  File f;
  f.id = "F1";
  f.name = "Tab\there \xF0\x9F\x98\x80";
  f.pages.push_back(Page{});
  Node root;
  root.id = "root";
  root.x = 0.1f;
  root.y = -0.0f;
  root.w = std::numeric_limits<float>::quiet_NaN();
  root.h = -std::numeric_limits<float>::infinity();
  root.style.font_weight = 700;
  Node child = root;
  child.id = "child";
  child.parent = "root";
  child.text = "line\nnext \x01";
  f.nodes = {root, child};
  Comment c;
  c.id = "C1";
  c.created = -5;
  c.node_id = "child";
  c.replies.push_back(Reply{});
  f.comments.push_back(c);
  ws.files.push_back(f);
  ws.files.push_back(File{});
  Presence p;
  p.cursor = Cursor{1.5f, std::numeric_limits<float>::infinity()};
  ws.presence.push_back(p);
  ws.auth.passwords["U1"] = "$argon2id$x";

  EXPECT_EQ(print_workspace(ws), json::print(write_workspace_value(ws)));
  for (const File& file : ws.files) EXPECT_EQ(print_file(file), json::print(write_file_value(file)));
}
