/*
 * Builds the starter workspace: users, a team, two projects and three files with sample designs,
 * comments and a share link. The HTML constants become node lists through artboard_with, and
 * starter puts these into files with operations applied by must. The operations run in dependency
 * order, team before projects before files, because each names ids made earlier. Comments and
 * sharing are written into the finished records last, as they need the nodes in place. A failed
 * operation ends the process.
 */
#include "seed.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "html/import.h"
#include "html/parse.h"
#include "nodes.h"
#include "ops/op.h"
#include "util/clock.h"
#include "util/ids.h"

namespace seed {

namespace {

// ---- the artboards' design HTML ----

constexpr std::string_view kDesktopHome = R"(
<header style="display:flex; align-items:center; gap:32px; padding:24px; background:#ffffff; border:1px solid #eeeeee">
  <div style="width:36px; height:36px; border-radius:10px; background:#ff6a3d"></div>
  <b style="font-size:18px">Studio</b>
  <nav style="display:flex; flex:1; gap:24px; color:#555555; font-size:15px">
    <span>Services</span>
    <span>Work</span>
    <span>About</span>
  </nav>
  <button style="background:#111111; color:#ffffff; padding:12px; border-radius:10px">Contact us</button>
</header>
<section data-name="Hero" style="display:flex; flex-direction:column; gap:20px; padding:72px; background:#0f172a; color:#ffffff">
  <small style="color:#ffb03d; font-weight:600; font-size:14px">BUSINESS SYSTEMS • E-COMMERCE • APPS</small>
  <h1 style="font-size:56px; width:760px">Software that grows with your company</h1>
  <p style="color:#94a3b8; font-size:20px; width:640px">We build and look after the systems your team uses every day, from the first sketch to long-term support.</p>
  <div style="display:flex; gap:12px">
    <button data-name="Primary button" style="background:#3e63dd; color:#ffffff; padding:16px; border-radius:12px; font-size:16px">Book a call</button>
    <button style="background:#1e293b; color:#e2e8f0; border:1px solid #334155; padding:16px; border-radius:12px; font-size:16px">See our work</button>
  </div>
</section>
<section data-name="Cards" style="display:flex; gap:24px; padding:48px; background:#f8fafc">
  <div style="flex:1; display:flex; flex-direction:column; gap:8px; padding:24px; background:#ffffff; border-radius:16px; border:1px solid #e2e8f0">
    <h3>Business systems</h3>
    <p style="color:#64748b">ERP and CRM shaped around how you work.</p>
  </div>
  <div style="flex:1; display:flex; flex-direction:column; gap:8px; padding:24px; background:#ffffff; border-radius:16px; border:1px solid #e2e8f0">
    <h3>E-commerce</h3>
    <p style="color:#64748b">Shops that are fast and easy to run.</p>
  </div>
  <div style="flex:1; display:flex; flex-direction:column; gap:8px; padding:24px; background:#ffffff; border-radius:16px; border:1px solid #e2e8f0">
    <h3>Mobile apps</h3>
    <p style="color:#64748b">For your clients and your field teams.</p>
  </div>
</section>
)";

// This board has an h1 too. starter attaches its headline comment to the first h1 in the file, so
// the desktop board must stay ahead of this one in the node list.
constexpr std::string_view kMobileHome = R"(
<section style="display:flex; flex-direction:column; gap:16px; padding:28px; background:#0f172a; color:#ffffff">
  <b style="font-size:16px; color:#ffb03d">Studio</b>
  <h1 style="font-size:34px">Software that grows with your company</h1>
  <p style="color:#94a3b8; font-size:16px">From the first sketch to long-term support.</p>
  <button style="background:#3e63dd; color:#ffffff; padding:14px; border-radius:12px">Book a call</button>
</section>
<section style="display:flex; flex-direction:column; gap:12px; padding:20px; background:#f8fafc">
  <div style="display:flex; flex-direction:column; gap:6px; padding:20px; background:#ffffff; border-radius:14px; border:1px solid #e2e8f0">
    <h3>Business systems</h3>
    <p style="color:#64748b">ERP and CRM shaped around how you work.</p>
  </div>
  <div style="display:flex; flex-direction:column; gap:6px; padding:20px; background:#ffffff; border-radius:14px; border:1px solid #e2e8f0">
    <h3>E-commerce</h3>
    <p style="color:#64748b">Shops that are fast and easy to run.</p>
  </div>
</section>
)";

constexpr std::string_view kServicesDesktop = R"(
<section style="display:flex; flex-direction:column; gap:16px; padding:64px">
  <h2>What we do</h2>
  <p style="color:#64748b">Business systems, e-commerce, apps and long-term support.</p>
</section>
)";

constexpr std::string_view kMobileServices = R"(
<section style="display:flex; flex-direction:column; gap:12px; padding:24px">
  <h2>What we do</h2>
  <p style="color:#64748b">Business systems, e-commerce and apps.</p>
</section>
)";

constexpr std::string_view kContactForm = R"(
<section style="display:flex; flex-direction:column; gap:14px; padding:40px">
  <h2>Tell us about your project</h2>
  <div style="border:1px solid #d4d4d8; border-radius:8px; padding:12px; color:#a1a1aa; height:44px">Your name</div>
  <div style="border:1px solid #d4d4d8; border-radius:8px; padding:12px; color:#a1a1aa; height:44px">Email</div>
  <div style="border:1px solid #d4d4d8; border-radius:8px; padding:12px; color:#a1a1aa; height:120px">What do you need?</div>
  <button style="background:#111111; color:#ffffff; padding:14px; border-radius:10px">Send</button>
</section>
)";

// Three 200-pixel shapes that differ in corner radius; 100 is half the width, which makes the
// second a circle. With two gaps of 24 and a padding of 48 on both sides they need 744 pixels,
// within the board's 960.
constexpr std::string_view kLogoIdeas = R"(
<section style="display:flex; gap:24px; padding:48px">
  <div style="width:200px; height:200px; border-radius:40px; background:#ff6a3d"></div>
  <div style="width:200px; height:200px; border-radius:100px; background:#3e63dd"></div>
  <div style="width:200px; height:200px; border-radius:8px; background:#0f172a"></div>
</section>
)";

// Applies one operation as "You"; the sample cannot be built without every one of them.
void must(model::Workspace& ws, const model::Actor& you, ops::Op op) {
  // The operation is moved into apply, so `op` must not be used afterwards.
  util::Status done = ws.apply(you, std::move(op));
  if (!done) {
    std::fprintf(stderr, "starter workspace: %s\n", done.error().c_str());
    // Later operations refer to ids this one should have created, so there is no point in going on
    // with a partial workspace.
    std::exit(EXIT_FAILURE);
  }
}

// Every root of the list stands on `page_id`.
void place_roots(std::vector<model::Node>& nodes, const std::string& page_id) {
  // Changes the nodes in place. A node with a parent keeps its own page value.
  for (model::Node& n : nodes)
    if (!n.parent) n.page = page_id;
}

// Keeps the order of both lists, which the search for the first headline in starter relies on. The
// nodes are moved, not copied.
void append(std::vector<model::Node>& to, std::vector<model::Node> from) {
  for (model::Node& n : from) to.push_back(std::move(n));
}

}  // namespace

// Each call makes a fresh id and token, so two calls with the same name give two different users.
// The palette index wraps: one equal to the palette's size takes the first colour again.
model::User user(std::string name, std::string email, size_t palette_index) {
  model::User u;
  u.id = util::new_id();
  u.name = std::move(name);
  u.email = std::move(email);
  u.color = std::string(model::kPalette[palette_index % model::kPalette.size()]);
  u.token = util::new_token(24);
  return u;
}

// Returns the board first and the nodes made from `html` after it. Callers rely on this when they
// use front() to set the board's page or style. The board's top edge is always at 0; only `x` is
// chosen by the caller.
std::vector<model::Node> artboard_with(std::string name, std::string_view html, float x, float w, float h) {
  model::Node board = mcp::new_node(model::NodeKind::Artboard, std::nullopt, std::move(name), x, 0.0f, w, h);
  board.style.fill = "#ffffff";
  board.style.layout = model::Layout::Column;
  // The list gets a copy, so the style must be set before this line. to_nodes takes the separate
  // `board` rather than the list's first element, because a growing vector may move its elements.
  std::vector<model::Node> out{board};
  html::to_nodes(html::parse(html), board, out);
  return out;
}

Starter starter() {
  Starter s;
  model::Workspace& ws = s.workspace;

  model::User you = user("You", "you@example.com", 0);
  model::User mirte = user("Mirte (designer)", "mirte@example.com", 1);
  model::User oskis = user("Oskis (developer)", "oskis@example.com", 2);
  model::User client = user("Client – SIA Piemērs", "client@example.com", 3);
  s.you = you.id;
  // Added directly, because the operations below need an acting user before any of them can run.
  // The other three users are handed over whole by InviteUser.
  ws.users.push_back(you);
  const model::Actor as_you = model::Actor::member(you.id);

  // Ids are made here, not read back from the operations, so that later steps can name the team,
  // projects and files.
  const std::string team_id = util::new_id();
  must(ws, as_you, ops::CreateTeam{team_id, "TARVO Digital"});
  must(ws, as_you, ops::InviteUser{team_id, mirte, model::Role::Editor});
  must(ws, as_you, ops::InviteUser{team_id, oskis, model::Role::Editor});
  must(ws, as_you, ops::InviteUser{team_id, client, model::Role::Commenter});

  const std::string website = util::new_id();
  const std::string brand = util::new_id();
  must(ws, as_you, ops::CreateProject{website, team_id, "Client website", false});
  must(ws, as_you, ops::CreateProject{brand, team_id, "Internal brand (private)", true});
  // Only the last field is given, a list with one user's id; the two before it are left unset.
  must(ws, as_you, ops::UpdateProject{brand, std::nullopt, std::nullopt, std::vector<std::string>{mirte.id}});

  // Landing page: four artboards on three of its pages, and an empty archive page.
  model::Page home = model::Page::make("Home", "🏠");
  model::Page services = model::Page::make("Services", "💡");
  model::Page mobile = model::Page::make("Mobile", "📱");
  model::Page archive = model::Page::make("Archive", "📁");
  std::vector<model::Node> landing = artboard_with("Desktop – Home", kDesktopHome, 0.0f, 1280.0f, 900.0f);
  // The desktop board spans 0 to 1280, so starting at 1400 leaves a gap of 120 between the two on
  // the same page.
  append(landing, artboard_with("Mobile – Home", kMobileHome, 1400.0f, 390.0f, 844.0f));
  // Must run before the other boards are appended: it sets the page of every root in the list, and
  // would move them all to Home.
  place_roots(landing, home.id);
  std::vector<model::Node> more = artboard_with("Services – Desktop", kServicesDesktop, 0.0f, 1280.0f, 720.0f);
  // The first node is the board itself, so this alone puts it on the page.
  more.front().page = services.id;
  append(landing, std::move(more));
  // `more` was moved from above; assigning a new list makes it usable again.
  more = artboard_with("Mobile – Services", kMobileServices, 0.0f, 390.0f, 844.0f);
  more.front().page = mobile.id;
  append(landing, std::move(more));
  // The pages are copied with the ids already used by the nodes above. Making them anew here would
  // leave the boards pointing at pages that are not in the file.
  std::vector<model::Page> pages{home, services, mobile, model::Page::make_divider(), archive};
  const std::string landing_id = util::new_id();
  must(ws, as_you, ops::CreateFile{landing_id, website, "Landing page", std::move(landing), std::move(pages), {}});

  std::vector<model::Node> contact = artboard_with("Contact form", kContactForm, 0.0f, 720.0f, 560.0f);
  // Set on the board already in the list, before the list is moved into the operation.
  contact.front().style.hug_height = true;
  const std::string contact_id = util::new_id();
  // The page list is empty here and the nodes name no page, unlike in the landing file.
  must(ws, as_you, ops::CreateFile{contact_id, website, "Contact flow", std::move(contact), {}, {}});

  must(ws, as_you,
       ops::CreateFile{util::new_id(), brand, "Logo exploration",
                       artboard_with("Logo ideas", kLogoIdeas, 0.0f, 960.0f, 600.0f), {}, {}});

  // Conversation and sharing go onto the records directly: they are part of the picture, not
  // edits, so neither the revision nor a file's version counts them.
  const int64_t now = util::now();
  // The nodes were moved into the operations, so the files are looked up by id in the workspace
  // and changed there by reference. The logo file matches neither branch and stays as created.
  for (model::File& f : ws.files) {
    if (f.id == landing_id) {
      std::optional<std::string> button, headline;
      for (const model::Node& n : f.nodes) {
        // Keeps the first match only. Desktop nodes come first, so `headline` is the desktop h1
        // although the mobile board has one as well. Renaming the button in the HTML would leave
        // `button` empty.
        if (!button && n.name == "Primary button") button = n.id;
        if (!headline && n.tag == "h1") headline = n.id;
      }
      model::Comment ask = ops::new_comment(button, client.name,
                                            "Could the main button be orange, like our brand colour?", 40.0f, 10.0f);
      ask.author_kind = model::AuthorKind::Client;
      ask.created = now;
      model::Comment note = ops::new_comment(headline, mirte.name,
                                             "Headline feels long on mobile – can we shorten it?", 300.0f, 20.0f);
      // Dated 3600 before `now`, while its reply is dated `now`, so the answer comes after the
      // question.
      note.created = now - 3600;
      model::Reply reply =
          ops::new_reply("Claude Code", "Shortened the mobile headline to two lines. Desktop unchanged.");
      reply.author_kind = model::AuthorKind::Agent;
      reply.created = now;
      // The reply must be added before `note` is moved into the file below.
      note.replies.push_back(std::move(reply));
      f.comments.push_back(std::move(ask));
      f.comments.push_back(std::move(note));
      f.links.push_back(model::ShareLink{util::new_token(16), "SIA Piemērs review", true, now, false});
    } else if (f.id == contact_id) {
      f.shared_with.push_back(oskis.id);
    }
  }
  return s;
}

}  // namespace seed
