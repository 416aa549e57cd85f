#pragma once
// `tarvo-server add-owner`: the first person of a team server, made from the command line.
#include <string>
#include <vector>

namespace server {

// Runs the command on its arguments (those after "add-owner"); the program's exit status.
int add_owner(const std::vector<std::string>& args);

}  // namespace server
