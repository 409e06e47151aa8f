// zhost analyse: where the table goes, standard output or the file of -o, written as the
// shell's ">" writes it but replaced only when complete.
#ifndef ZORVANDESCRIPTOR_ANALYSE_OUTPUT_FILE_H
#define ZORVANDESCRIPTOR_ANALYSE_OUTPUT_FILE_H

#include <cstddef>
#include <string>

namespace zdanalyse {

// The descriptor that a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3 stands for, as the
// shell's ">" takes it; -1 for every other name.
int held_descriptor(const std::string &name);

// Standard output, or with a name a new file beside the target that replaces the target only
// once everything is written: a failed or refused run leaves an existing file as it was.
// A target that exists and is no regular file (a device, a pipe), and any name under /dev or
// /proc/self/fd, is written directly; a name for a descriptor the command holds (/dev/stdout)
// is that descriptor, as for the shell's ">". A symbolic link is followed to the file it names,
// also one that does not exist yet, and stays a link. A target the user could not open for
// writing is refused, as ">" refuses it, and so is one that the final rename could not replace
// (a folder the user cannot write, another user's file in a sticky folder), before the analysis.
// Every write is checked; the first failure is reported with the output's name and reason.
class Output {
 public:
  Output();
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Opens the output; false (reported) when it cannot take the table.
  bool open(const std::string &target);
  void write(const char *p, size_t n);
  // Writes what is left and puts the file in place; false (reported) on failure.
  bool commit();
  // Drops the new file (the target stays as it was).
  void discard();

 private:
  static constexpr size_t kChunk = 1 << 16;

  bool open_file(const std::string &path);
  void flush();
  bool fail(int err, const std::string &why = "");

  std::string name_, target_, temp_;
  std::string buf_;
  int fd_ = -1;
  bool own_ = false, failed_ = false;
};

}  // namespace zdanalyse

#endif
