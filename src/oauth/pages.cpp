// The HTML pages of the authorization server: the sign-in page and the message page, in one
// frame with one style block, loading nothing else.
#include "oauth/oauth.h"
#include "util/text.h"

namespace oauth {

namespace {

// The colours are variables, so the dark scheme only redefines those that differ; the accent and
// selection colours stay the same in both. The styles are inline, which the policy set in page()
// has to allow.
constexpr std::string_view kPageCss =
    "<style>"
    ":root{--panel:#fff;--canvas:#ececec;--border:#e5e5e5;--text:#1c1c1c;--muted:#8a8a8a;--subtle:#f4f4f4;"
    "--accent:#ff6a3d;--sel:#0d99ff}"
    "@media (prefers-color-scheme:dark){:root{--panel:#2c2c2c;--canvas:#1e1e1e;--border:#3d3d3d;--text:#f0f0f0;"
    "--muted:#9a9a9a;--subtle:#242424}}"
    "*{box-sizing:border-box}"
    "body{margin:0;font-family:Inter,system-ui,sans-serif;font-size:13px;background:var(--canvas);color:var(--text)}"
    "main{max-width:380px;margin:12vh auto;background:var(--panel);border:1px solid var(--border);"
    "border-radius:14px;padding:28px}"
    ".mark{width:22px;height:22px;border-radius:6px;background:var(--accent);position:relative;margin-bottom:14px}"
    ".mark:after{content:\"\";position:absolute;left:6px;top:6px;width:10px;height:10px;border-radius:2px;"
    "background:#fff}"
    "h2{margin:0 0 6px;font-size:18px}"
    "p{color:var(--muted);line-height:1.45}"
    "label{display:block;margin:12px 0 4px;color:var(--muted);font-size:12px}"
    "input{font:inherit;color:var(--text);background:var(--subtle);border:1px solid var(--border);"
    "border-radius:6px;padding:7px 9px;width:100%}"
    "input:focus{outline:2px solid var(--sel);outline-offset:-1px}"
    ".row{display:flex;gap:8px;margin-top:18px}"
    "button{font:inherit;border-radius:6px;padding:7px 14px;border:1px solid var(--border);"
    "background:var(--panel);color:var(--text);cursor:pointer}"
    "button.primary{background:var(--sel);border-color:var(--sel);color:#fff;font-weight:600}"
    ".err{color:#e5484d}"
    ".warn{color:var(--text);background:color-mix(in srgb,#e5484d 14%,transparent);border-radius:6px;"
    "padding:8px 10px}"
    "</style>";

// The title is escaped here, but the content is inserted as it stands. Callers must escape every
// outside value they put into it.
std::string frame(std::string_view title, std::string_view content) {
  std::string out =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>";
  out += util::escape_html(title);
  out += "</title>";
  out += kPageCss;
  out += "</head><body><main><div class=\"mark\"></div>";
  out += content;
  out += "</main></body></html>";
  return out;
}

// The host a return address sends the access to, with its port left out.
std::string host_of(std::string_view address) {
  const size_t scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  // Cuts at the first "/" or "?", whichever comes first; with neither, the whole rest is kept.
  rest = rest.substr(0, rest.find_first_of("/?"));
  // The last colon starts a port only if nothing but digits follows. "host:8443" becomes "host"
  // and "[::1]:3000" becomes "[::1]", while a bare "[::1]" stays whole because "1]" is not all
  // digits.
  const size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos &&
      rest.find_first_not_of("0123456789", colon + 1) == std::string_view::npos)
    rest = rest.substr(0, colon);
  return std::string(rest);
}

bool is_local(std::string_view address, std::string_view host) {
  // Only plain http on a loopback name counts as local. An https address gets the website wording
  // even when its host is loopback.
  if (!address.starts_with("http://")) return false;
  const std::string lower = util::ascii_lower(host);
  return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

}  // namespace

std::string message_page(std::string_view message) {
  // The message is passed raw as the title, since frame escapes that itself, and escaped here for
  // the heading. Escaping it before both would show entities in the title.
  return frame(message, "<h2>" + util::escape_html(message) + "</h2><p>Start the connection from the app again.</p>");
}

std::string sign_in_page(std::string_view client_name, std::string_view return_address, std::string_view pending_id,
                         std::string_view email, std::string_view message) {
  const std::string name = util::escape_html(client_name);
  // Kept unescaped for the loopback comparison and escaped only where it is written into the page.
  const std::string host = host_of(return_address);
  std::string c;
  c += "<h2>Connect " + name + "</h2>\n";
  c += "<p><b>" + name +
       "</b> (name given by the app) wants to use your Tarvo Canvas account: read and change the files you can see. "
       "Sign in to allow it.</p>\n";
  // The client's name is its own claim, so the person is also shown where access really goes.
  // Anything not local gets the warning with the host.
  if (is_local(return_address, host)) {
    c += "<p>It runs on this computer.</p>\n";
  } else {
    c += "<p class=\"warn\">After you allow it, access goes to <b>" + util::escape_html(host) +
         "</b>, a website, not an app on this computer. Allow only if you started this connection there.</p>\n";
  }
  c += "<form method=\"post\" action=\"/oauth/authorize\">\n";
  // Ties the answer to its waiting request: authorize_answer finds the client, return address and
  // challenge by this id, so none of them has to travel through the form.
  c += "<input type=\"hidden\" name=\"pending\" value=\"" + util::escape_html(pending_id) + "\">\n";
  // The cursor starts in the first field still to be filled: the email on a first visit, the
  // password when the page comes back with the email kept. The password is never written back.
  c += "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" "
       "required value=\"" +
       util::escape_html(email) + "\"" + (email.empty() ? " autofocus" : "") + ">\n";
  c += "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" type=\"password\" "
       "autocomplete=\"current-password\" required";
  c += email.empty() ? ">\n" : " autofocus>\n";
  if (!message.empty()) c += "<p class=\"err\">" + util::escape_html(message) + "</p>";
  // Allow comes first because pressing Enter in a field uses the form's first submit button. Deny
  // skips the browser's validation, so it works with both required fields empty.
  c += "<div class=\"row\"><button class=\"primary\" type=\"submit\" name=\"approve\" value=\"1\">Allow</button>"
       "<button type=\"submit\" name=\"deny\" value=\"1\" formnovalidate>Deny</button></div>\n";
  c += "</form>";
  return frame("Sign in – Tarvo Canvas", c);
}

hub::Reply page(uint16_t status, std::string html) {
  hub::Reply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = std::move(html);
  reply.headers.emplace_back("X-Frame-Options", "DENY");
  // Everything is blocked except inline styles and images from this server, so no script can run.
  // The form can still be posted, since default-src does not govern form targets. Framing is
  // refused here and by the header above, which serves browsers that do not know frame-ancestors.
  reply.headers.emplace_back("Content-Security-Policy",
                             "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'; base-uri 'none'");
  // The page's own URL carries the client's request parameters, the state among them; this keeps
  // the browser from passing it on as a referrer.
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  return no_store(std::move(reply));
}

}  // namespace oauth
