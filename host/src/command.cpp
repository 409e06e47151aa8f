// The registry of zhost's commands (zhost/command.h).
#include "zhost/command.h"

#include <algorithm>

namespace zhost {

namespace {

// Made on first use: commands register from static initialisers of other libraries.
std::vector<Command> &registry() {
  static std::vector<Command> r;
  return r;
}

}  // namespace

bool register_command(const Command &c) {
  if (!c.main || c.name.empty() || find_command(c.name)) return true;
  std::vector<Command> &r = registry();
  r.insert(std::upper_bound(r.begin(), r.end(), c,
                            [](const Command &a, const Command &b) { return a.name < b.name; }),
           c);
  return true;
}

const Command *find_command(const std::string &name) {
  for (const Command &c : registry())
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<Command> commands() { return registry(); }

}  // namespace zhost
