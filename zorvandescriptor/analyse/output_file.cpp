// zhost analyse: the output (output_file.h).
#include "zorvandescriptor/analyse/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zdanalyse {

namespace {

std::string folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a name stands for once every symbolic link of its last component is followed, as
// open() follows them: `path` itself when it is no link, the end of the chain when that does not
// exist. false with errno ELOOP for a chain that loops (or is longer than open() follows).
bool follow_links(const std::string &name, std::string &path) {
  path = name;
  for (int i = 0; i < 40; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char to[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
    if (n < 0) return true;  // gone meanwhile: open() decides
    to[n] = '\0';
    path = to[0] == '/' ? std::string(to) : folder_of(path) + to;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

int held_descriptor(const std::string &name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char *dir : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(dir);
    if (name.compare(0, n, dir) != 0 || name.size() == n || name.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

Output::Output() { buf_.reserve(kChunk + 4096); }

Output::~Output() { discard(); }

bool Output::open(const std::string &target) {
  if (target.empty()) {
    name_ = "standard output";
    fd_ = 1;
    return true;
  }
  name_ = target;
  const int held = held_descriptor(target);
  if (held >= 0) {
    if (fcntl(held, F_GETFL) < 0) return fail(errno);
    fd_ = held;
    return true;
  }
  if (target.compare(0, 5, "/dev/") == 0 || target.compare(0, 14, "/proc/self/fd/") == 0) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return fail(errno);
    own_ = true;
    return true;
  }
  // Through symbolic links to the file they name, so that the links stay.
  std::string path;
  if (!follow_links(target, path)) return fail(errno);
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    own_ = true;
    return true;
  }
  if (exists) {
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) return fail(errno);
    ::close(probe);
  }
  return open_file(path);
}

// A new file of its own beside `path`, which the rename of commit() puts in its place: checked
// here, before any row, that the rename will be allowed.
bool Output::open_file(const std::string &path) {
  target_ = path;
  const std::string dir = folder_of(path);
  const std::string base = path.substr(dir.size());
  const std::string folder = dir.empty() ? "." : dir;
  struct stat d, t;
  if (stat(folder.c_str(), &d) != 0) return fail(errno);
  const bool exists = lstat(path.c_str(), &t) == 0;
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return fail(errno, errno == EACCES ? "its folder is not writable, and -o makes the new table "
                                         "there (the shell's > writes the file in place)"
                                       : "");
  // In a sticky folder only the owner of a file (or of the folder) may replace it.
  const uid_t me = geteuid();
  if (exists && (d.st_mode & S_ISVTX) && me != 0 && t.st_uid != me && d.st_uid != me)
    return fail(EPERM,
                "it is another user's file in a sticky folder, which -o cannot replace "
                "(the shell's > writes the file in place)");
  // Created with the permissions a new file gets (the umask applies), then given those of the
  // file it replaces. Its name is the target's, shortened where the folder's name limit needs it.
  const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = name_max > 0 ? static_cast<size_t>(name_max) : 255;
  for (int i = 0; fd_ < 0; ++i) {
    const std::string suffix = "." + std::to_string(getpid()) + "." + std::to_string(i);
    const size_t room = limit > suffix.size() + 2 ? limit - suffix.size() - 1 : 1;
    temp_ = dir + "." + base.substr(0, room) + suffix;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || i >= 1000)) {
      temp_.clear();
      return fail(errno);
    }
  }
  own_ = true;
  if (exists && fchmod(fd_, t.st_mode & 07777) != 0) return fail(errno);
  return true;
}

void Output::write(const char *p, size_t n) {
  buf_.append(p, n);
  if (buf_.size() >= kChunk) flush();
}

bool Output::commit() {
  flush();
  if (failed_) return false;
  if (!temp_.empty()) {
    if (fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  }
  if (own_) {
    const int fd = fd_;
    fd_ = -1;
    own_ = false;
    if (::close(fd) != 0) return fail(errno);
  }
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
  }
  return true;
}

void Output::discard() {
  if (own_ && fd_ >= 0) ::close(fd_);
  own_ = false;
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

void Output::flush() {
  size_t done = 0;
  while (!failed_ && done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  buf_.clear();
}

bool Output::fail(int err, const std::string &why) {
  if (!failed_)
    std::fprintf(stderr, "zhost analyse: can't write %s: %s%s%s\n", name_.c_str(),
                 std::strerror(err), why.empty() ? "" : ": ", why.c_str());
  failed_ = true;
  return false;
}

}  // namespace zdanalyse
