// The account pages that the invitation and reset mails link to.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>

#include "auth/digest.h"
#include "invites/invites.h"
#include "util/clock.h"
#include "util/text.h"

namespace invites {

namespace {

// These exact bytes are what csp_hash turns into the style-src entry of the policy and what page
// puts between the style tags. Colours go through the variables of :root, so the dark scheme only
// has to set those again.
constexpr std::string_view kCss =
    ":root{--bg:#f6f7f9;--card:#fff;--fg:#111827;--muted:#6b7280;--line:#e5e7eb;--accent:#3e63dd;"
    "--bad:#c2410c;--good:#15803d}"
    "@media (prefers-color-scheme:dark){:root{--bg:#0f1115;--card:#171a21;--fg:#e5e7eb;--muted:#9ca3af;"
    "--line:#2a2f3a;--accent:#7c9cff;--bad:#fb923c;--good:#4ade80}}"
    "*{box-sizing:border-box}"
    "body{margin:0;font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif;background:var(--bg);"
    "color:var(--fg)}"
    "main{max-width:400px;margin:8vh auto;padding:28px;background:var(--card);border:1px solid var(--line);"
    "border-radius:14px}"
    ".brand{font-weight:600;color:var(--accent);margin-bottom:12px}"
    "h1{font-size:22px;margin:0 0 8px}"
    "p{margin:8px 0}"
    ".hint{color:var(--muted);font-size:13px}"
    "label{display:block;color:var(--muted);font-size:13px;margin-top:12px}"
    "input{display:block;width:100%;margin-top:4px;padding:9px 10px;font:inherit;color:var(--fg);"
    "background:var(--bg);border:1px solid var(--line);border-radius:8px}"
    "button{display:block;width:100%;margin-top:16px;padding:10px;font:inherit;font-weight:600;color:#fff;"
    "background:var(--accent);border:0;border-radius:8px;cursor:pointer}"
    "button:disabled{opacity:.6;cursor:default}"
    "a{color:var(--accent)}"
    "#msg{color:var(--bad);min-height:1.5em}"
    "#msg.ok{color:var(--good)}"
    "@media (max-width:440px){main{margin:16px;padding:20px}}";

// One script serves the pages here and learns what to do from the form's attributes: data-api is
// where the JSON goes, data-token says to add the last non-empty part of the path as the token
// ("/x/abc/" gives "abc"), data-done is the text shown on success. Without a form, as on
// gone_page, it returns at once. A field is sent under its name unless it is disabled or has none,
// so renaming an input changes the request. The button stays disabled while a request runs and
// comes back only after an error. An answer holding a token is stored as tc-key and leads to "/".
constexpr std::string_view kScript = R"JS((function () {
  var form = document.querySelector('form');
  var msg = document.getElementById('msg');
  if (!form || !msg) return;
  var button = form.querySelector('button');
  // A complaint about what the fields held goes once they change, so it never stands beside the
  // browser's own about what they hold now.
  form.addEventListener('input', function () {
    if (msg.className !== 'ok') msg.textContent = '';
  });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    msg.textContent = '';
    msg.className = '';
    var data = {};
    Array.prototype.forEach.call(form.elements, function (el) {
      if (el.name && !el.disabled) data[el.name] = el.value;
    });
    if ('password2' in data) {
      if (data.password2 !== data.password) { msg.textContent = 'The passwords are not the same'; return; }
      delete data.password2;
    }
    if (form.hasAttribute('data-token')) {
      var parts = location.pathname.split('/').filter(function (s) { return s !== ''; });
      data.token = parts[parts.length - 1] || '';
    }
    button.disabled = true;
    fetch(form.getAttribute('data-api'), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(data),
    }).then(function (res) {
      return res.text().then(function (text) {
        var answer = {};
        try { answer = JSON.parse(text); } catch (err) { answer = {}; }
        if (!answer || typeof answer !== 'object') answer = {};
        if (res.ok && typeof answer.token === 'string') {
          localStorage.setItem('tc-key', answer.token);
          location.href = '/';
        } else if (res.ok) {
          form.hidden = true;
          msg.className = 'ok';
          msg.textContent = form.getAttribute('data-done') || 'Done.';
        } else {
          msg.textContent = typeof answer.error === 'string' ? answer.error : 'Something went wrong (' + res.status + ')';
          button.disabled = false;
        }
      });
    }).catch(function () {
      msg.textContent = 'Could not reach the server';
      button.disabled = false;
    });
  });
})();)JS";

// 'sha256-…' of a text, for the page's content security policy.
std::string csp_hash(std::string_view text) {
  // SHA-256 gives 32 bytes, which are 44 characters of base64 with padding; the encoder also
  // writes a closing NUL, so 45 of the 64 bytes are used. The length returned leaves out that NUL.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {0};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n)) + "'";
}

// Only this page's own style and script run; it talks only to its own server, and the browser may
// load the site's icon for its tab (refusing it logs an error in the console).
const std::string& content_policy() {
  // Built on the first call and kept, since both hashed texts are compile-time constants.
  // form-action 'none' stops the browser's own form submission but not the script's fetch, which
  // falls under connect-src.
  static const std::string policy = "default-src 'none'; style-src " + csp_hash(kCss) + "; script-src " +
                                    csp_hash(kScript) +
                                    "; connect-src 'self'; img-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
  return policy;
}

// For text placed into markup, both between tags and inside double-quoted attributes.
std::string esc(std::string_view text) { return util::escape_html(text); }

// The names are part of the contract with kScript: it compares password2 with password and drops
// it, so the server receives only password. The length limits here are checked by the browser
// alone.
constexpr std::string_view kPasswordFields =
    "<label>Password<input name=\"password\" type=\"password\" autocomplete=\"new-password\" minlength=\"10\" "
    "maxlength=\"200\" required></label>"
    "<label>Repeat password<input name=\"password2\" type=\"password\" autocomplete=\"new-password\" "
    "minlength=\"10\" maxlength=\"200\" required></label>"
    "<p class=\"hint\">At least 10 characters.</p>";

// Shows the address without sending it: the input has no name and is disabled, and the script
// skips it on either ground. The request carries the token instead.
std::string disabled_email(std::string_view address) {
  return "<label>Email<input type=\"email\" value=\"" + esc(address) + "\" disabled></label>";
}

}  // namespace

// The title is escaped here, but the body goes in as markup, so a caller must escape the values it
// puts there. The status is 200 for each page, gone_page included.
hub::Reply page(std::string_view title, std::string_view body) {
  hub::Reply r;
  r.status = 200;
  r.content_type = "text/html; charset=utf-8";
  // The address of a reset or invite page ends in its token, so no-referrer keeps it from being
  // passed on when a link is followed. no-store makes the browser ask again, as a link can be used
  // or expire between two visits.
  r.headers = {{"Referrer-Policy", "no-referrer"},
               {"Cache-Control", "no-store"},
               {"Content-Security-Policy", content_policy()},
               {"X-Frame-Options", "DENY"}};
  // Style and script must stand directly between their tags: the hashes cover the whole content of
  // the element, and one added space or line break would make the browser refuse it. The script
  // comes after main because it looks up the form and #msg as soon as it runs.
  r.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
           "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
           esc(title) + " · Tarvo Canvas</title><style>" + std::string(kCss) +
           "</style></head><body><main><div class=\"brand\">Tarvo Canvas</div>" + std::string(body) +
           "<p id=\"msg\" role=\"status\"></p></main><script>" + std::string(kScript) + "</script></body></html>";
  return r;
}

// The one answer for a malformed, unknown, used or expired token, so the page does not tell these
// apart.
hub::Reply gone_page(std::string_view title) {
  return page(title, "<h1>" + esc(title) +
                         "</h1><p>This link is no longer valid: it was already used or has expired.</p>"
                         "<p><a href=\"/forgot\">Reset your password</a> · <a href=\"/\">Sign in</a></p>");
}

// Has no data-token, as there is no token in this path. The data-done text is worded so that it
// fits whether or not the account exists.
hub::Reply forgot_page() {
  return page("Forgot password",
              "<h1>Forgot your password?</h1>"
              "<p>Enter your email and we will send you a link to set a new password.</p>"
              "<form data-api=\"/api/forgot\" data-done=\"If there is an account with this email, a link is on its "
              "way. It works for 1 hour.\">"
              "<label>Email<input name=\"email\" type=\"email\" autocomplete=\"email\" required></label>"
              "<button type=\"submit\">Send link</button></form>"
              "<p class=\"hint\"><a href=\"/\">Back to sign in</a></p>");
}

// Only looks the reset up and does not mark it used, so opening or reloading the page leaves the
// link working.
hub::Reply reset_page(const hub::SharedHub& shared, std::string_view token) {
  constexpr std::string_view kTitle = "New password";
  // A text that is not shaped like a token is turned away before any hashing and before the lock
  // is taken.
  if (!is_token(token)) return gone_page(kTitle);
  // The workspace holds hashes of tokens, so the one from the link is hashed to be compared.
  const std::string digest = auth::sha256_hex(token);
  std::string address;
  {
    // The lock covers just the lookup. The address is copied out because person points into the
    // workspace and must not be used once the lock is released.
    hub::Locked lock = shared->lock();
    const model::Workspace& ws = lock->workspace;
    const int64_t now = util::now();
    const model::User* person = nullptr;
    // The expiry moment itself is already too late: with expires at 1000, the link works at 999
    // and not at 1000.
    for (const auth::Reset& r : ws.auth.resets)
      if (r.token_hash == digest && !r.used && now < r.expires) person = ws.user(r.user_id);
    // Null when no live reset matches, and also when the reset's user is no longer found.
    if (!person) return gone_page(kTitle);
    address = person->email;
  }
  return page(kTitle, "<h1>Set a new password</h1><p>Other devices and connected AI agents will be signed out.</p>"
                      "<form data-api=\"/api/reset\" data-token=\"1\">" +
                          disabled_email(address) + std::string(kPasswordFields) +
                          "<button type=\"submit\">Save password</button></form>");
}

// Follows the same steps as reset_page, then picks one of three forms by what is known of the
// invited address. All three post to the same endpoint with the token, but with different fields.
hub::Reply invite_page(const hub::SharedHub& shared, std::string_view token) {
  constexpr std::string_view kTitle = "Invite";
  if (!is_token(token)) return gone_page(kTitle);
  const std::string digest = auth::sha256_hex(token);
  std::string body;
  {
    // Held until the body is complete, since invite, team, inviter and account all point into the
    // workspace.
    hub::Locked lock = shared->lock();
    const model::Workspace& ws = lock->workspace;
    const int64_t now = util::now();
    const auth::Invite* invite = nullptr;
    for (const auth::Invite& i : ws.auth.invites)
      if (i.token_hash == digest && !i.used && now < i.expires) invite = &i;
    // An invite whose team cannot be found is treated like an expired one.
    const model::Team* team = invite ? ws.team(invite->team_id) : nullptr;
    if (!team) return gone_page(kTitle);
    // May be null, in which case the text says "Someone" in place of the name.
    const model::User* inviter = ws.user(invite->invited_by);
    // Already escaped, so it is used below as it is; escaping it again would show the entities as
    // text.
    const std::string team_name = esc(team->name);
    body = "<h1>Join " + team_name + "</h1><p><b>" + esc(inviter ? inviter->name : "Someone") +
           "</b> invited you to the team <b>" + team_name + "</b> on Tarvo Canvas as " +
           std::string(model::variant_name(invite->role)) + ".</p>";
    const model::User* account = ws.user_by_email(invite->email);
    const std::string form = "<form data-api=\"/api/invite/accept\" data-token=\"1\">";
    if (!account) {
      // No account yet: the request holds name, password and token.
      body += form + disabled_email(invite->email) +
              "<label>Your name<input name=\"name\" autocomplete=\"name\" maxlength=\"80\" required></label>" +
              std::string(kPasswordFields) + "<button type=\"submit\">Create account and join</button></form>";
    } else if (!ws.auth.passwords.count(account->id)) {
      // The account exists without a password, so one is chosen here and no name is asked for.
      body += "<p>Set a password for your account to sign in with your email from now on.</p>" + form +
              disabled_email(invite->email) + std::string(kPasswordFields) +
              "<button type=\"submit\">Set password and join</button></form>";
    } else {
      // The email is readonly and not disabled, because the script leaves out disabled fields and
      // this form has to send the address with the password. There is no password2, so the
      // script's comparison is skipped.
      body += "<p>You already have an account. Sign in to join the team.</p>" + form +
              "<label>Email<input name=\"email\" type=\"email\" value=\"" + esc(invite->email) +
              "\" readonly></label>"
              "<label>Password<input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
              "required></label><button type=\"submit\">Join " +
              team_name + "</button></form><p class=\"hint\"><a href=\"/forgot\">Forgot your password?</a></p>";
    }
  }
  return page(kTitle, body);
}

}  // namespace invites
