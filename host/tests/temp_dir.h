// A folder of its own under /tmp for one test, removed with everything in it at the end.
#ifndef HOST_TESTS_TEMP_DIR_H
#define HOST_TESTS_TEMP_DIR_H

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/zhost-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~TempDir() {
    if (path != "/tmp") std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

}  // namespace

#endif
