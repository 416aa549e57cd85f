// Creates a person with a password and a team with that person as its Owner, in a data file no
// server is running on. The password comes from standard input (asked twice on a terminal),
// never from the command line, where other users and the shell's history would see it.
#include "server/add_owner.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "accounts/accounts.h"
#include "auth/password.h"
#include "hub/hub.h"
#include "ops/op.h"
#include "server/data_lock.h"
#include "server/journal.h"
#include "server/store.h"
#include "util/ids.h"
#include "util/text.h"

namespace server {

namespace {

constexpr const char* kUsage =
    "usage: tarvo-server add-owner --data FILE --team NAME --name NAME --email ADDRESS\n"
    "       (the password is read from standard input)\n";

struct Options {
  std::string data, team, name, email;
};

int fail(const std::string& message, int status = 1) {
  std::cerr << "tarvo-server: " << message << std::endl;
  return status;
}

std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* slot = a == "--data" ? &o.data : a == "--team" ? &o.team : a == "--name" ? &o.name : a == "--email" ? &o.email : nullptr;
    if (!slot) {
      error = a.rfind("--password", 0) == 0 ? "the password is read from standard input, never from the command line"
                                            : "unknown option " + a;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    *slot = args[++i];
  }
  for (auto [value, option] : {std::pair{&o.data, "--data"}, {&o.team, "--team"}, {&o.name, "--name"}, {&o.email, "--email"}}) {
    if (util::trim(*value).empty()) {
      error = std::string(option) + " is needed";
      return std::nullopt;
    }
  }
  return o;
}

// One line of standard input without its line end; none at the end of input.
std::optional<std::string> read_line() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// On a terminal the password is asked for twice without echo; otherwise it is the first line.
util::Result<std::string> read_password() {
  if (!::isatty(STDIN_FILENO)) {
    std::optional<std::string> line = read_line();
    if (!line) return util::err("no password on standard input");
    return *line;
  }
  termios saved{};
  ::tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::cerr << "Password: " << std::flush;
  std::optional<std::string> first = read_line();
  std::cerr << "\nPassword again: " << std::flush;
  std::optional<std::string> second = first ? read_line() : std::nullopt;
  std::cerr << std::endl;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!first || !second) return util::err("no password given");
  if (*first != *second) return util::err("the two passwords are not the same");
  return *first;
}

}  // namespace

int add_owner(const std::vector<std::string>& args) {
  std::string error;
  std::optional<Options> o = parse(args, error);
  if (!o) {
    std::cerr << "tarvo-server: " << error << "\n" << kUsage;
    return 2;
  }
  const std::string email = util::to_lower(util::trim(o->email));
  if (util::Status valid = auth::check_email(email); !valid) return fail(valid.error() + ": " + o->email);
  const std::string name = auth::clean_name(o->name);
  const std::string team = auth::clean_name(o->team);
  if (name.empty() || team.empty()) return fail("the name of the person and of the team must not be empty");

  auto lock = DataLock::take(o->data);
  if (!lock) return fail(lock.error());
  o->data = (*lock)->path().string();
  // The data file with the journal's changes on top, as the server would start from it.
  auto recovered = recover(o->data);
  if (!recovered) return fail(recovered.error() + "; the data file and the journal are left as they are");
  model::Workspace ws = recovered->workspace ? std::move(*recovered->workspace) : model::Workspace{};
  if (ws.user_by_email(email)) return fail(email + " already has an account");

  util::Result<std::string> password = read_password();
  if (!password) return fail(password.error());
  util::Result<std::string> hash = auth::hash_password(*password);
  if (!hash) return fail(hash.error());

  hub::Hub h(std::move(ws), std::nullopt, 0, "");
  model::User person = h.make_user(name, email);
  const std::string person_id = person.id;
  h.workspace.users.push_back(std::move(person));
  h.workspace.auth.passwords[person_id] = std::move(hash).value();
  if (util::Status made = h.workspace.apply(model::Actor::member(person_id), ops::CreateTeam{util::new_id(), team}); !made) return fail(made.error());
  // Written as a snapshot that holds every journal record so far, the way the server saves.
  auto journal = FileJournal::open(o->data, recovered->last_seq);
  if (!journal) return fail(journal.error());
  auto cut = (*journal)->cut(recovered->batches);
  if (!cut) return fail(cut.error());
  if (util::Status saved = (*journal)->snapshot(*cut, data_text(h.workspace)); !saved) return fail(saved.error());
  std::cout << "added " << name << " <" << email << "> as the owner of the team " << team << std::endl;
  return 0;
}

}  // namespace server
