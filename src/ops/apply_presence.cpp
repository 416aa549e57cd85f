// Who is looking at which file right now. Entries are refreshed several times a second and
// pruned soon after they stop; none of this is an edit, so the revision stays. Nobody can post
// an entry under another person's id or remove another person's entry.
#include <algorithm>
#include <set>

#include "ops/cases.h"
#include "util/clock.h"
#include "util/color.h"

namespace model {

void remove_presence_of(std::vector<Presence>& presence, std::string_view user_id) {
  std::erase_if(presence, [&](const Presence& p) { return p.user_id == user_id; });
}

void Workspace::prune_presence(int64_t now, int64_t ttl) {
  std::erase_if(presence, [&](const Presence& p) {
    // An agent at work may pause between edits longer than a window stays open.
    const int64_t limit = p.is_agent && !p.working_on.empty() ? std::max<int64_t>(ttl, 180) : ttl;
    // A difference too large to compute is an entry from long ago.
    const std::optional<int64_t> age = util::checked_sub(now, p.seen);
    return !age || *age > limit;
  });
}

void Workspace::prune_presence(int64_t ttl) { prune_presence(util::now(), ttl); }

}  // namespace model

namespace ops::cases {

namespace {

constexpr size_t kEntriesPerPerson = 8;
constexpr size_t kAgentsPerMember = 8;
constexpr size_t kAgentName = 60;
constexpr size_t kAgentSlug = 12;
constexpr std::string_view kFallbackColor = "#888888";
constexpr std::string_view kAgentColor = "#4c8dff";
constexpr std::string_view kAgentPrefix = "agent:";

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The agent's own part of its id: the sender's key without "agent:" prefixes, letters and
// digits only, so that it cannot reach into another member's namespace.
std::string agent_slug(std::string_view sent) {
  while (sent.starts_with(kAgentPrefix)) sent.remove_prefix(kAgentPrefix.size());
  std::string slug;
  for (char c : sent) {
    if (slug.size() == kAgentSlug) break;
    if (ascii_alnum(c)) slug += c;
  }
  return slug;
}

// A person's entry from one client, under that person's own id, name and colour.
Outcome post_entry(Workspace& ws, const Actor& actor, const std::string& user_id, model::Presence&& p) {
  const model::File* file = ws.file(p.file_id);
  if (!file) return deny("No such file");
  if (!ws.actor_can_see(actor, *file)) return deny("You can't see this file");

  clean_numbers(p);
  p.seen = util::now();
  if (!util::is_safe_color(p.color)) p.color = kFallbackColor;
  p.user_id = user_id;
  p.is_agent = false;
  if (const model::User* u = ws.user(user_id)) {
    p.name = u->name;
    p.color = util::is_safe_color(u->color) ? u->color : std::string(kFallbackColor);
  }

  auto& list = ws.presence;
  std::erase_if(list, [&](const model::Presence& e) { return e.user_id == p.user_id && e.client == p.client; });

  // Room for the new entry: a person keeps at most 8, the clients seen longest ago go first.
  std::vector<const model::Presence*> mine;
  for (const model::Presence& e : list)
    if (e.user_id == p.user_id) mine.push_back(&e);
  if (mine.size() >= kEntriesPerPerson) {
    std::sort(mine.begin(), mine.end(), [](const model::Presence* a, const model::Presence* b) {
      return a->seen != b->seen ? a->seen < b->seen : a->client < b->client;
    });
    std::set<std::string> dropped;
    for (size_t i = 0; i + (kEntriesPerPerson - 1) < mine.size(); ++i) dropped.insert(mine[i]->client);
    std::erase_if(list, [&](const model::Presence& e) { return e.user_id == p.user_id && dropped.contains(e.client); });
  }
  list.push_back(std::move(p));
  return Rev::Keep;
}

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, Presence&& op) {
  // A review visitor is nobody in the workspace: there is no entry to post under.
  if (actor.as_client()) return deny("Clients can't post presence");
  // An agent shows as the person it works for; agents of their own are passed on by the app.
  return post_entry(ws, actor, *user_of(actor), std::move(op.presence));
}

Outcome apply(Workspace& ws, const Actor& actor, AgentPresence&& op) {
  const Actor::Member* member = actor.as_member();
  if (!member) return deny("Only a signed-in app passes on its agents");
  model::Presence& p = op.presence;
  const model::File* file = ws.file(p.file_id);
  if (!file) return deny("No such file");
  if (!ws.actor_can_see(actor, *file)) return deny("You can't see this file");
  if (!p.working_on.empty()) {
    const std::optional<model::Role> r = ws.file_role(member->user_id, *file);
    if (!(r == model::Role::Owner || r == model::Role::Editor)) return deny("You can't edit this file");
  }

  // Every agent is filed under the member that passes it on.
  const std::string prefix = std::string(kAgentPrefix) + member->user_id + ".";
  p.user_id = prefix + agent_slug(p.user_id);
  p.is_agent = true;
  p.name = short_text(p.name, kAgentName);
  if (p.name.empty()) p.name = "AI agent";
  p.color = kAgentColor;
  p.cursor.reset();
  p.selection.clear();
  p.seen = util::now();

  // The agent's earlier entry goes first, so an agent that posts again is never over the limit;
  // that removal stands even when a new agent is refused.
  model::remove_presence_of(ws.presence, p.user_id);
  const auto agents = std::count_if(ws.presence.begin(), ws.presence.end(),
                                    [&](const model::Presence& e) { return e.user_id.starts_with(prefix); });
  if (static_cast<size_t>(agents) >= kAgentsPerMember) return deny("Too many agents");
  ws.presence.push_back(std::move(p));
  return Rev::Keep;
}

Outcome apply(Workspace& ws, const Actor& actor, LeavePresence&& op) {
  const std::string* user = user_of(actor);
  if (!user) return deny("Clients can't leave presence");
  if (op.user_id != *user) return deny("You can only leave your own presence");
  model::remove_presence_of(ws.presence, op.user_id);
  return Rev::Keep;
}

}  // namespace ops::cases
