#pragma once
// One small workspace that exercises every access rule: a team with each role, a private
// project with an access list, files shared into and out of it, a file whose project is gone,
// revoked and live review links, presence, activity, and sessions of each kind.
#include <string>

#include "auth/digest.h"
#include "model/records.h"

namespace fixture {

// The clock the session expiries are set against.
inline constexpr int64_t kNow = 1'700'000'000;
inline constexpr int64_t kDay = 86'400;

// People. "owner" .. "insider" are members of team t1; "stranger" owns team t2; "outsider"
// belongs to no team; "leaver" owns the private project but has left t1.
inline const char* const kOwner = "owner";
inline const char* const kEditor = "editor";
inline const char* const kCommenter = "commenter";
inline const char* const kViewer = "viewer";
inline const char* const kInsider = "insider";  // Editor admitted to the private project
inline const char* const kOutsider = "outsider";
inline const char* const kLeaver = "leaver";
inline const char* const kStranger = "stranger";

// Files. f-pub: public project; f-priv: private project, shared with editor, viewer and
// outsider; f-priv2: private project, not shared; f-orphan: project gone, shared with
// outsider; f-other: team t2's project.
inline const char* const kPub = "f-pub";
inline const char* const kPriv = "f-priv";
inline const char* const kPriv2 = "f-priv2";
inline const char* const kOrphan = "f-orphan";
inline const char* const kOther = "f-other";

inline model::User user(std::string id, std::string token = "") {
  return model::User{id, "Name of " + id, id + "@example.com", "#336699", std::move(token)};
}

inline model::File file(std::string id, std::string project_id) {
  model::File f;
  f.id = std::move(id);
  f.project_id = std::move(project_id);
  f.name = "File " + f.id;
  f.pages = {model::Page{"p1", "Page 1", "", false}};
  model::Node n;
  n.id = f.id + "-board";
  n.page = "p1";
  f.nodes = {n};
  return f;
}

inline auth::Session session(std::string token, std::string user_id, auth::SessionKind kind, int64_t expires) {
  auth::Session s;
  s.id = "s-" + token;
  s.user_id = std::move(user_id);
  s.token_hash = auth::sha256_hex(token);
  s.kind = kind;
  s.created = kNow - 5 * kDay;
  s.last_seen = kNow - kDay;
  s.expires = expires;
  return s;
}

inline model::Activity activity(std::string id, std::string file_id) {
  return model::Activity{std::move(id), std::move(file_id), kEditor, "", "edited", "", kNow, "t1"};
}

inline model::Workspace workspace() {
  using model::Role;
  model::Workspace ws;
  ws.users = {user(kOwner, "key-owner"), user(kEditor, "key-editor"), user(kCommenter, "both-tok"),
              user(kViewer, "key-viewer"), user(kInsider), user(kOutsider, "key-outsider"),
              user(kLeaver), user(kStranger, "key-stranger")};
  ws.teams = {
      model::Team{"t1", "Studio",
                  {{kOwner, Role::Owner},
                   {kEditor, Role::Editor},
                   {kCommenter, Role::Commenter},
                   {kViewer, Role::Viewer},
                   {kInsider, Role::Editor}}},
      model::Team{"t2", "Elsewhere", {{kStranger, Role::Owner}}},
  };
  ws.projects = {
      model::Project{"pub", "t1", "Public", false, kOwner, {}},
      model::Project{"priv", "t1", "Private", true, kLeaver, {kInsider}},
      model::Project{"other", "t2", "Other", false, kStranger, {}},
  };

  model::File pub = file(kPub, "pub");
  pub.shared_with = {kCommenter};  // listed, but sees the project anyway
  pub.links = {model::ShareLink{"tok-shared", "old", true, kNow - kDay, true},
               model::ShareLink{"tok-pub", "review", false, kNow - kDay, false}};
  model::File priv = file(kPriv, "priv");
  priv.shared_with = {kEditor, kViewer, kOutsider};
  priv.links = {model::ShareLink{"tok-priv", "client", true, kNow, false}};
  model::File priv2 = file(kPriv2, "priv");
  model::File orphan = file(kOrphan, "gone");
  orphan.shared_with = {kOutsider};
  model::File other = file(kOther, "other");
  other.links = {model::ShareLink{"tok-shared", "live", true, kNow, false}};
  ws.files = {pub, priv, priv2, orphan, other};

  auto presence = [](std::string user_id, std::string file_id) {
    model::Presence p;
    p.user_id = std::move(user_id);
    p.file_id = std::move(file_id);
    p.cursor = model::Cursor{1.0f, 2.0f};
    return p;
  };
  ws.presence = {presence(kOwner, kPub), presence("agent:" + std::string(kEditor), kPriv),
                 presence(kInsider, kPriv2), presence(kStranger, kOther)};
  ws.rev = 42;
  ws.activity = {activity("a1", kPub), activity("a2", kPriv2), activity("a3", ""), activity("a4", kPriv),
                 activity("a5", kOther), activity("a6", kOrphan)};

  using auth::SessionKind;
  ws.auth.passwords = {{kOwner, "$argon2id$owner"}, {kEditor, "$argon2id$editor"}};
  ws.auth.sessions = {
      session("web-tok", kOwner, SessionKind::web, kNow + 10 * kDay),
      session("app-tok", kEditor, SessionKind::app, kNow + 40 * kDay),
      session("mcp-tok", kViewer, SessionKind::mcp, kNow + 10 * kDay),
      session("dup-tok", kCommenter, SessionKind::web, kNow - 1),  // expired twin of the next
      session("dup-tok", kInsider, SessionKind::web, kNow + kDay),
      session("now-tok", kOwner, SessionKind::web, kNow),  // expires this very second
      session("gone-tok", "removed-user", SessionKind::app, kNow + kDay),
      session("both-tok", kEditor, SessionKind::web, kNow + kDay),  // also commenter's personal key
  };
  return ws;
}

}  // namespace fixture
