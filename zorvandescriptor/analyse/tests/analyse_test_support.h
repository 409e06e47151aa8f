// What the tests of `zhost analyse` share: running the real zhost binary in a folder, reading
// what it left, and writing the sounds it reads.
#ifndef ZORVANDESCRIPTOR_ANALYSE_TESTS_ANALYSE_TEST_SUPPORT_H
#define ZORVANDESCRIPTOR_ANALYSE_TESTS_ANALYSE_TEST_SUPPORT_H

#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/temp_dir.h"

#ifndef ZHOST_EXE
#error "ZHOST_EXE must name the zhost executable"
#endif

namespace {

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs `zhost <args>` in the folder `dir` through sh, in a subshell that runs `shell` first;
// the standard output goes to out.txt (and standard error to err.txt) in the folder, unless
// `args` redirects it itself (to out.txt, for the result to show it). Both files go afterwards.
inline Result run_in(const std::string &dir, const std::string &args,
                     const std::string &shell = "") {
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  const std::string redirect = args.find('>') == std::string::npos ? " > '" + out + "'" : "";
  const std::string cmd = "cd '" + dir + "' && ( " + shell + " '" + std::string(ZHOST_EXE) + "' " +
                          args + redirect + " ) 2> '" + err + "'";
  const int rc = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// The test tone: a sine of `freq` Hz at `amp`.
inline std::vector<double> sine(double freq, int sr, size_t n, double amp = 0.4) {
  std::vector<double> s(n);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < n; ++i) s[i] = amp * std::sin(2 * pi * freq * static_cast<double>(i) / sr);
  return s;
}

// A sound of per-channel signals (all of one length), written with libsndfile in `format`.
inline bool write_channels(const std::string &path, const std::vector<std::vector<double>> &chans,
                           int sr, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = sr;
  info.channels = static_cast<int>(chans.size());
  info.format = format;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const size_t n = chans.empty() ? 0 : chans[0].size();
  std::vector<float> inter(n * chans.size());
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < chans.size(); ++c)
      inter[i * chans.size() + c] = static_cast<float>(chans[c][i]);
  const bool ok =
      sf_writef_float(f, inter.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
  sf_close(f);
  return ok;
}

// The test tone (330 Hz at 0.4) for `seconds`, the same on every channel.
inline bool write_sound(const std::string &path, int format, int sr, double seconds,
                        int channels = 1) {
  const std::vector<double> s = sine(330.0, sr, static_cast<size_t>(sr * seconds));
  return write_channels(path, std::vector<std::vector<double>>(static_cast<size_t>(channels), s),
                        sr, format);
}

// A table as numbers: the header's names, and every row's cells (time first; an empty cell NaN).
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

inline Table table(const std::string &csv) {
  Table t;
  std::vector<std::string> lines = split(csv, '\n');
  if (lines.empty()) return t;
  t.header = split(lines[0], ',');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> row;
    for (const std::string &c : split(lines[i], ','))
      row.push_back(c.empty() ? NAN : std::strtod(c.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace

#endif
