// Finding and loading plug-ins.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "internal.h"

#ifndef ZHOST_DEFAULT_PLUGIN_DIR
#define ZHOST_DEFAULT_PLUGIN_DIR ""
#endif

namespace zhost {

namespace {

struct Loader {
  // Recursive because load_plugin holds it while calling plugin_paths, which locks it again on the
  // same thread.
  std::recursive_mutex mu;
  std::vector<std::string> extra;
  std::set<std::string> loaded;  // files whose entry point has run
};

// Allocated once and never deleted, so it stays usable while static objects are destroyed at exit.
Loader &loader() {
  static Loader *l = new Loader;
  return *l;
}

bool file_exists(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void add_plugin_path(const std::string &dir) {
  Loader &l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  l.extra.push_back(dir);
}

// Search order, where the first match wins: ZHOST_PLUGIN_PATH, then added folders in the order
// they were added, then the built-in default.
std::vector<std::string> plugin_paths() {
  std::vector<std::string> out;
  if (const char *env = std::getenv("ZHOST_PLUGIN_PATH")) {
    std::string s = env;
    size_t start = 0;
    while (start <= s.size()) {
      size_t end = s.find(':', start);
      if (end == std::string::npos) end = s.size();
      // Empty entries are dropped: "a::b" gives "a" and "b".
      if (end > start) out.push_back(s.substr(start, end - start));
      start = end + 1;
    }
  }
  Loader &l = loader();
  {
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    out.insert(out.end(), l.extra.begin(), l.extra.end());
  }
  if (*ZHOST_DEFAULT_PLUGIN_DIR) out.push_back(ZHOST_DEFAULT_PLUGIN_DIR);
  return out;
}

bool class_exists(const std::string &class_name) {
  return detail::find_class(class_name) != nullptr;
}

// Succeeds at once if the class already exists. `err` may be null and is written only on failure.
bool load_plugin(const std::string &class_name, std::string *err) {
  // A slash would let the name reach outside the searched folders.
  if (class_name.empty() || class_name.find('/') != std::string::npos) {
    if (err) *err = "bad class name";
    return false;
  }
  Loader &l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  // Checked under the lock, so a thread that waited for another's load of the same class finds it
  // here.
  if (detail::find_class(class_name)) return true;
  std::string path;
  for (const std::string &dir : plugin_paths()) {
    std::string p = dir + "/" + class_name + ".so";
    if (file_exists(p)) {
      path = p;
      break;
    }
  }
  if (path.empty()) {
    if (err) *err = "no file " + class_name + ".so on the plug-in path";
    return false;
  }
  if (l.loaded.count(path)) {
    if (err) *err = path + " does not register \"" + class_name + "\"";
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps one plug-in's symbols from resolving another's.
  void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *e = ::dlerror();
    if (err) *err = e ? e : "dlopen failed";
    return false;
  }
  // Recorded before the entry point is looked up, so a later request for this file stops at the
  // check above, even when no entry point was found.
  l.loaded.insert(path);
  if (void *ext = ::dlsym(h, "ext_main")) {
    using ext_fn = void (*)(void *);
    reinterpret_cast<ext_fn>(ext)(nullptr);
  } else if (void *m = ::dlsym(h, "main")) {
    using main_fn = int (*)(void);
    reinterpret_cast<main_fn>(m)();
  } else {
    if (err) *err = path + " has no entry point (main or ext_main)";
    return false;
  }
  // The handle stays open for the life of the process: classes point into the plug-in.
  if (!detail::find_class(class_name)) {
    // The entry point ran but registered no class under the requested name; the library stays
    // loaded.
    if (err) *err = path + " does not register \"" + class_name + "\"";
    return false;
  }
  return true;
}

}  // namespace zhost
