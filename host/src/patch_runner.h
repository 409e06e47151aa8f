// The patch language of zhost (host/README.md): one table of commands, each with the words it
// takes and its handler, and the runner that reads a patch line by line through it.
#ifndef ZHOST_PATCH_RUNNER_H
#define ZHOST_PATCH_RUNNER_H

#include <cstddef>
#include <istream>
#include <limits>
#include <string>
#include <vector>

namespace zhost {

class PatchRunner;
struct PatchCommand;

// A patch line after its command word: the words of its arguments and their text as written
// (blanks at its start removed), which "obj", "send" and "set" pass on as box or message text.
struct PatchLine {
  const PatchCommand *command;
  std::vector<std::string> words;
  std::string rest;
};

struct PatchCommand {
  const char *name;
  const char *arguments;  // as the usage message names them
  size_t min_words, max_words;
  bool (PatchRunner::*run)(const PatchLine &);  // false: the line failed (the reason is kept)
};

constexpr size_t kAnyWords = std::numeric_limits<size_t>::max();

// Every command of the patch language, in the order host/README.md lists them.
const std::vector<PatchCommand> &patch_commands();

// "usage: <name> <arguments>", the reason a line with too few or too many words fails with.
std::string usage_text(const PatchCommand &c);

// Runs the patch read from `in`: printed messages and console lines on standard output, a bad
// line as "zhost: line <n>: <reason>" on standard error, which stops the run. Writes the outputs
// at the end of a run without a bad line. Returns the exit status (0, or 1 for a bad line or an
// output that cannot be written).
int run_patch(std::istream &in);

}  // namespace zhost

#endif
