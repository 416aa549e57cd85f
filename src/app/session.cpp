// The window's background jobs and the session: starting a check of the saved token, signing
// out, returning to the sign-in screen, and what the frame loop does with a job's message.

#include "app/app.h"
#include "json/parse.h"
#include "json/print.h"
#include "sync/sync.h"
#include "net/http_client.h"
#include "util/text.h"

namespace app {

// One job runs at a time: while job holds a receiver, the call returns and its work is dropped.
// The work runs on a background thread and its Job travels through the channel to the receiver,
// for handle_job to act on. start_check and start_login therefore capture copies of what they need
// instead of reading App's members from that thread.
void App::start_job(std::function<Job(const std::atomic<bool>& stop)> work) {
  if (job) return;
  auto [sender, receiver] = job_channel();
  // Shared because the thread's work must be copyable; the job thread is its only user.
  background.run([work = std::move(work), sender = std::make_shared<JobSender>(std::move(sender))](
                     const std::atomic<bool>& stop) { sender->send(work(stop)); });
  job = std::move(receiver);
}

void App::start_check() {
  if (job) return;
  // Used up here, so that watch_session does not start a second check from the same retry time.
  retry_at.reset();
  start_job([server = team_server, token = settings.token](const std::atomic<bool>& stop) {
    return Job{Job::Check{sync_client::check(server, token, net::kHttpLimit, &stop)}};
  });
}

void App::sign_out() {
  const std::string token = settings.token;
  if (!token.empty()) {
    // Goes straight to the background instead of through start_job: signing out neither waits for
    // the job slot nor for the server's answer.
    background.run([server = team_server, token](const std::atomic<bool>& stop) {
      net::HttpRequest req;
      req.cancel = &stop;
      req.method = "POST";
      req.url = server + "/api/logout";
      req.bearer = token;
      req.body = "{}";
      req.limit = std::chrono::milliseconds(8000);
      (void)net::http_send(req);
    });
  }
  {
    // The hold ends with this block, before to_login takes the lock again.
    hub::Locked h = hub->lock();
    h->remote.reset();
    h->workspace = model::Workspace{};
    // FileKey compares the serial, so whatever was kept for the old workspace's files cannot match
    // a file of the next one.
    h->serial = hub::fresh_serial();
    h->outbox.clear();
    h->out_batch.reset();
    h->open_file.reset();
    h->selection.clear();
    h->status.clear();
  }
  me.clear();
  reset_view();
  // Drops the receiver: the answer of a login or check still running no longer reaches handle_job,
  // and the slot is free for the next job.
  job.reset();
  to_login("");
}

// Clears the hub's me but leaves App's own me, the remote, the status and the outbox alone.
// complete_sign_in needs these to recognise the same person coming back and keep their unsent
// changes.
void App::to_login(std::string message) {
  hub->lock()->me = std::string();
  settings.token.clear();
  if (!screenshot) settings.save();
  email = settings.last_email;
  password.clear();
  login_message = std::move(message);
  retry_at.reset();
  dialog.reset();
  screen = Screen::SignIn;
}

void App::handle_job(Job message) {
  if (auto* login = std::get_if<Job::Login>(&message.message)) {
    if (!login->result) {
      login_message = login->result.error();
      return;
    }
    password.clear();
    settings.token = login->result.value();
    settings.last_email = std::string(util::trim(email));
    if (!screenshot) settings.save();
    connect_note.clear();
    screen = Screen::Connecting;
    // start_check does nothing while job is set, so the caller must have emptied job before
    // handing over the message; otherwise the window would stay at Connecting with no check
    // running.
    start_check();
    return;
  }
  auto& check = std::get<Job::Check>(message.message);
  if (auto* person = std::get_if<sync_client::Person>(&check.result)) {
    complete_sign_in(person->id, person->name);
    return;
  }
  auto& refusal = std::get<sync_client::Refusal>(check.result);
  // A refusal that allows a retry keeps the token and the screen, and watch_session checks again
  // once retry_at has passed. Any other refusal gives up the token through to_login.
  if (refusal.retry) {
    connect_note = refusal.message;
    retry_at = now() + kRetrySeconds;
  } else {
    to_login(refusal.message == sync_client::kSignedOut ? std::string(kSessionEnded) : refusal.message);
  }
}

void App::complete_sign_in(const std::string& user_id, const std::string& name) {
  // One hold from the check to the new remote: a sync thread of the session that ended sees
  // either the old state or the new one, never the cleared workspace under the old remote.
  bool renewed = false;
  {
    hub::Locked h = hub->lock();
    // True when the session ended by refusal and the same user signs in again: outbox and
    // workspace then stay. After sign_out the remote is gone, so everything starts empty.
    renewed = h->remote && h->status == sync_client::kSignedOut && user_id == me;
    if (!renewed) {
      h->outbox.clear();
      h->out_batch.reset();
      h->workspace = model::Workspace{};
      h->serial = hub::fresh_serial();
      h->open_file.reset();
      h->selection.clear();
      reset_view();
    }
    h->remote = hub::Remote{team_server, std::string(util::trim(settings.token))};
    h->me = user_id;
    h->public_url = team_server;
    // Replaces a leftover kSignedOut, which watch_session would otherwise read as a refusal of the
    // new token.
    h->status = std::string(kConnecting);
  }
  me = user_id;
  login_message.clear();
  connect_note.clear();
  if (start_sync) start_sync(hub);
  // A renewed session still has its workspace to show; a new one waits at Connecting until
  // watch_session sees the status go online.
  if (renewed) {
    screen = Screen::Main;
    toast("Signed in again as " + name);
  } else {
    screen = Screen::Connecting;
  }
}

void App::watch_session() {
  bool refused = false;
  bool online = false;
  size_t queued = 0;
  {
    hub::Locked h = hub->lock();
    // The tokens must match: while a new token is being checked, the hub still holds the old
    // remote with its kSignedOut status, and that must not end the new sign-in.
    refused = h->remote && h->remote->token == util::trim(settings.token) && h->status == sync_client::kSignedOut;
    online = h->status.starts_with(sync_client::kOnline);
    queued = h->outbox.size();
  }
  if (screen == Screen::Connecting && !job && retry_at && now() >= *retry_at) start_check();
  if (refused && screen != Screen::SignIn) {
    std::string message(kSessionEnded);
    if (queued > 0) message += " " + std::to_string(queued) + " change(s) not sent yet are kept.";
    to_login(std::move(message));
  } else if (screen == Screen::Connecting && online) {
    screen = Screen::Main;
  }
}

}  // namespace app

namespace app {

std::optional<std::string> device_label(const std::string& command, const std::vector<std::string>& args) {
  auto out = platform::run_output(command, args);
  if (!out) return std::nullopt;
  std::string label(util::trim(util::utf8_sanitize(*out)));
  if (label.empty()) return std::nullopt;
  return label;
}

util::Result<std::string> login(std::string_view server, std::string_view email, std::string_view password,
                                const std::atomic<bool>* stop, const std::optional<std::filesystem::path>& devices) {
  // The argument of value_or is evaluated first, so hostname runs even when scutil has given a
  // name.
  std::string label = device_label("scutil", {"--get", "ComputerName"})
                          .value_or(device_label("hostname", {}).value_or("Desktop"));
  json::Object body;
  body["email"] = json::Value(email);
  body["kind"] = json::Value("app");
  body["label"] = json::Value(label);
  body["password"] = json::Value(password);
  // Without devices, no proof is sent here and none is kept from the answer below.
  if (devices)
    if (std::string proof = settings::device_proof(*devices, server); !proof.empty()) body["device"] = json::Value(proof);
  net::HttpRequest req;
  req.method = "POST";
  req.url = std::string(server) + "/api/login";
  req.body = json::print(json::Value(std::move(body)));
  req.limit = std::chrono::milliseconds(15000);
  req.cancel = stop;
  auto answer = net::http_send(req);
  if (!answer) return util::err("Can't reach the server: " + answer.error());
  if (answer->status >= 400) {
    // The server's own words come first; the bare status number is used when the body holds no
    // error.
    if (auto e = sync_client::server_error(answer->body)) return util::err(*e);
    return util::err("The server answered " + std::to_string(answer->status));
  }
  auto parsed = json::parse(answer->body);
  if (!parsed) return util::err(parsed.error());
  const json::Value* token = parsed->find("token");
  if (!token || !token->as_string()) return util::err("The server did not return a session");
  if (const json::Value* proof = parsed->find("device"); devices && proof && proof->as_string())
    settings::keep_device_proof(*devices, server, proof->as_string()->str());
  return token->as_string()->str();
}

void App::start_login() {
  if (job) return;
  login_message.clear();
  // A picture-taking run keeps nothing, as it saves no settings.
  std::optional<std::filesystem::path> devices;
  if (!screenshot) devices = settings::data_dir();
  start_job([server = team_server, mail = std::string(util::trim(email)), pass = password,
             devices](const std::atomic<bool>& stop) { return Job{Job::Login{login(server, mail, pass, &stop, devices)}}; });
}

}  // namespace app
