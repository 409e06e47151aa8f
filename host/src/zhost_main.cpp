// zhost: runs a text patch (see host/README.md) from a file or standard input.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "patch_runner.h"
#include "zhost/command.h"

using namespace zhost;

namespace {

// `text` broken at spaces into lines of at most `width` characters (a longer word stands alone).
std::string wrapped(const std::string &text, size_t width) {
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    from = to + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + line + "\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2) {
    if (const Command *c = find_command(argv[1])) return c->main(argc - 2, argv + 2);
  }
  const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
  if (argc > 2 || help) {
    FILE *to = help ? stdout : stderr;
    std::fprintf(to, "usage: zhost [patch file | -]\n");
    for (const Command &c : commands())
      std::fprintf(to, "       zhost %s %s\n", c.name.c_str(), c.usage.c_str());
    std::string text = "zhost runs a text patch (from the file, or standard input).";
    for (const Command &c : commands()) text += " " + c.summary;
    std::fprintf(to, "\n%s", wrapped(text, 76).c_str());
    return help ? 0 : 2;
  }
  std::ifstream file;
  std::istream *in = &std::cin;
  if (argc == 2 && std::strcmp(argv[1], "-") != 0) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "zhost: can't open %s\n", argv[1]);
      return 2;
    }
    in = &file;
  }
  return run_patch(*in);
}
