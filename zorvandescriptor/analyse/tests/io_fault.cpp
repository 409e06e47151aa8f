// Preloaded into a command under test (LD_PRELOAD): makes the last steps of writing a file fail
// and records their order.
//   ZT_IOFAULT=fsync   fsync fails with EIO;
//   ZT_IOFAULT=close   closing a regular file opened for writing closes it but reports EIO;
//   ZT_IOFAULT_LOG=<f> appends "fsync <name>", "close <name>" and "rename <from> <to>" lines
//                      (names without their folder) for regular files written, in call order.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool fault(const char *what) {
  const char *f = std::getenv("ZT_IOFAULT");
  return f && std::strcmp(f, what) == 0;
}

std::string base(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The written regular file behind `fd`, or "".
std::string written_file(int fd) {
  struct stat st;
  if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return "";
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return "";
  return base(std::string(path, static_cast<size_t>(n)));
}

void note(const std::string &line) {
  const char *log = std::getenv("ZT_IOFAULT_LOG");
  if (!log) return;
  // Raw system calls: this file's own close must not come back here.
  const int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  syscall(SYS_close, fd);
}

template <typename F> F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  const std::string name = written_file(fd);
  if (!name.empty()) note("fsync " + name);
  if (fault("fsync")) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  const std::string name = written_file(fd);
  if (!name.empty()) note("close " + name);
  const int r = real(fd);
  if (!name.empty() && fault("close")) {
    errno = EIO;
    return -1;
  }
  return r;
}

extern "C" int rename(const char *from, const char *to) {
  static auto real = next<int (*)(const char *, const char *)>("rename");
  note("rename " + base(from) + " " + base(to));
  return real(from, to);
}
