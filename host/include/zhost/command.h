// The commands of the zhost executable besides running a patch: "zhost <name> [arguments]". A
// library linked into zhost registers its command by name while the program starts, so that
// zhost knows nothing of what the command does.
#ifndef ZHOST_COMMAND_H
#define ZHOST_COMMAND_H

#include <string>
#include <vector>

namespace zhost {

// Runs the command on the arguments after its name; returns the process exit status.
using CommandMain = int (*)(int argc, char **argv);

struct Command {
  std::string name;
  CommandMain main = nullptr;
  std::string usage;    // the arguments after "zhost <name>", for zhost's usage line
  std::string summary;  // what it does, a sentence or two for zhost's help
};

// Registers a command (the later of two of the same name is ignored); returns true, so that a
// library can register from the initialiser of a namespace-scope constant.
bool register_command(const Command &c);

// The command registered as `name`, or null.
const Command *find_command(const std::string &name);

// Every registered command, in the order of their names.
std::vector<Command> commands();

}  // namespace zhost

#endif
