// Command-line layer of the f0 tool: option parsing, refusals and their exit status,
// spectrum reading, result and debug files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using ZorvanF0::ExitRequest;
using ZorvanF0::F0Config;

namespace {

// argv from strings, with the program name first.
struct Args {
  std::vector<std::string> s;
  std::vector<char*> v;
  explicit Args(std::vector<std::string> a) : s(std::move(a)) {
    s.insert(s.begin(), "zorvanf0");
    for (auto& x : s) v.push_back(&x[0]);
    v.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(s.size()); }
  char** argv() { return v.data(); }
};

int tool(std::vector<std::string> a) {
  Args args(std::move(a));
  return ZorvanF0::run_tool(args.argc(), args.argv());
}

void run_and_exit(std::vector<std::string> a) { std::exit(tool(std::move(a))); }

// Parses into a fresh record; returns the ExitRequest status, or 1000 when parsing went
// through.
int parse(F0Config& c, std::vector<std::string> a) {
  Args args(std::move(a));
  try {
    c.lecture_ligne_commande(args.argc(), args.argv());
  } catch (const ExitRequest& e) {
    return e.status;
  }
  return 1000;
}

const std::vector<std::string> kRequired = {"-fe22050", "-t2049", "-i512", "-N2048"};

std::vector<std::string> with_required(std::vector<std::string> more) {
  std::vector<std::string> v = kRequired;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

}  // namespace

TEST(CommandLine, OptionsSetTheRecord) {
  F0Config c;
  const std::string name(511, 'a');
  ASSERT_EQ(parse(c, with_required({"-oispectres.fft", "-oo" + name, "-fm60", "-fM400", "-fd-1",
                                    "-F4000", "-b3", "-e9", "-sn50", "-sm10", "-sh0.25", "-j1.5",
                                    "-l0.3", "-n7", "-p", "-P", "-L", "-U", "-H"})),
            1000);
  EXPECT_FLOAT_EQ(c.param.freq_ech, 22050.0f);
  EXPECT_EQ(c.param.nb_pts_fft, 2049);
  EXPECT_EQ(c.param.intervalle_fft, 512);
  EXPECT_EQ(c.param.nb_pts_fenetre, 2048);
  EXPECT_STREQ(c.nom_fichier_fft, "spectres.fft");
  EXPECT_EQ(c.flag.entreestd, 0);
  EXPECT_EQ(std::string(c.nom_fichier_resultat), name);  // 511 characters fit
  EXPECT_EQ(c.flag.sortiestd, 0);
  EXPECT_FLOAT_EQ(c.param.f0_minimum, 60.0f);
  EXPECT_FLOAT_EQ(c.param.f0_maximum, 400.0f);
  EXPECT_FLOAT_EQ(c.param.f0_spectre_nul, -1.0f);
  EXPECT_FLOAT_EQ(c.param.freq_maximum, 4000.0f);
  EXPECT_EQ(c.param.debut, 3);
  EXPECT_EQ(c.param.fin, 9);
  EXPECT_FLOAT_EQ(c.param.seuil_normalisation_inv, 316.22775f);
  EXPECT_FLOAT_EQ(c.param.seuil_moyenne, -10.0f);
  EXPECT_FLOAT_EQ(c.param.seuil_harmo, 0.25f);
  EXPECT_FLOAT_EQ(c.param.subdivision, 1.5f);
  EXPECT_FLOAT_EQ(c.param.delta_f0, 0.3f);
  EXPECT_EQ(c.param.nb_pts_moyenne, 7);
  EXPECT_EQ(c.flag.scorep, 1);
  EXPECT_EQ(c.flag.temps_vocodeur, 1);
  EXPECT_EQ(c.flag.version_longue, 1);
  EXPECT_EQ(c.param.somme_uniforme, 1);
  EXPECT_EQ(c.flag.histo_entier, 1);

  F0Config d;
  CaptureStderr();
  ASSERT_EQ(parse(d, with_required({"-fvmmins.txt", "-fvMmaxs.txt", "-sp", "-d", "-v", "-S"})),
            1000);
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("variable f0 min\n"), std::string::npos);
  EXPECT_NE(err.find("variable f0 max\n"), std::string::npos);
  EXPECT_NE(err.find("attention parameter -p did never do anything"), std::string::npos);
  EXPECT_STREQ(d.nom_fichier_f0min, "mins.txt");
  EXPECT_EQ(d.flag.f0max_variable, 1);
  EXPECT_EQ(d.flag.debug, 1);
  EXPECT_EQ(d.flag.sortie_sdif, 1);
}

TEST(CommandLine, UsageText) {
  CaptureStderr();
  ZorvanF0::f0usage();
  const std::string u = GetCapturedStderr();
  const std::string head =
      "\ff0\n\a\tusage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n\n\t-h  affi";
  EXPECT_EQ(u.substr(0, head.size()), head);
  EXPECT_NE(u.find("\t-H  output whole histogram instead of max value\n\n"), std::string::npos);
}

TEST(CommandLineDeathTest, RefusedCommandLinesEndWithAFailureStatus) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-x"}, "erreur: mauvais argument -x"},
      {{"-fz"}, "erreur: mauvais argument -fz"},
      {{"-fvz"}, "erreur: mauvais argument -fvz"},
      {{"-oz"}, "erreur: mauvais argument -oz"},
      {{"-sz"}, "erreur: mauvais argument -sz"},
      {{"-fe", "22050"}, "usage: f0(.|\n)*erreur: mauvais argument '22050'"},  // value apart
      {{}, "usage: f0"},  // required parameters missing
      {with_required({"-oi" + std::string(512, 'n')}),
       "nom de fichier trop long \\(511 caracteres au plus\\): -oi de 512 caracteres\n"},
      {with_required({"-oo" + std::string(600, 'n')}), "trop long .*: -oo de 600 caracteres\n"},
      {with_required({"-fvm" + std::string(600, 'n')}), "trop long .*: -fvm de 600 caracteres\n"},
      {with_required({"-fvM" + std::string(600, 'n')}), "trop long .*: -fvM de 600 caracteres\n"},
      {{"-fe0", "-t2049", "-i512"}, "frequence d'echantillonnage invalide"},
      {{"-fe22050", "-t0", "-i512"}, "nombre de bins invalide"},
      {{"-fe22050", "-t2049", "-i0"}, "entre 2 fft invalide"},
      {{"-fe22050", "-t2049", "-i512", "-F-3"}, "frequence maximum invalide"},
      {{"-fe22050", "-t2049", "-i512", "-F30000"}, "frequence maximum invalide"},
      {with_required({"-fm0"}),
       "erreur: f0 minimum invalide \\(-fm0\\), doit etre dans \\]0, 200\\] \\(au plus -fM\\)\n"},
      {with_required({"-oi/nonexistent/dir/x.fft"}),
       "erreur d'ouverture du fichier /nonexistent/dir/x.fft: No such file or directory\n"},
      {with_required({"-oo/nonexistent/dir/r.txt", "-oi/dev/null"}),
       "erreur d'ouverture du fichier resulti '/nonexistent/dir/r.txt': No such file"},
  };
  for (const Case& k : cases) {
    std::string joined;
    for (auto& a : k.args) joined += " " + a.substr(0, 20);
    EXPECT_EXIT(run_and_exit(k.args), ::testing::ExitedWithCode(255), k.message) << joined;
  }
}

TEST(CommandLineDeathTest, HelpEndsWithSuccess) {
  EXPECT_EXIT(run_and_exit({"-h"}), ::testing::ExitedWithCode(0), "usage: f0");
}

namespace {

// Writes `count` spectra of `bins` amplitudes (a harmonic series of f0 each) and
// `extra` more floats of a spectrum cut short.
void write_spectra(const std::string& path, const std::vector<double>& f0s, int extra) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (double f0 : f0s) {
    auto s = f0test::hann_spectrum(22050, 4096,
                                   f0test::harmonics(f0, 5000, [](int h) { return 1.0 / h; }));
    for (auto& b : s) std::fwrite(&b.amplitude, 4, 1, f);
  }
  for (int i = 0; i < extra; ++i) {
    const float v = 1.0f;
    std::fwrite(&v, 4, 1, f);
  }
  std::fclose(f);
}

std::vector<std::vector<double>> read_lines(const std::string& path) {
  std::vector<std::vector<double>> rows;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return rows;
  char line[8192];
  while (std::fgets(line, sizeof line, f)) {
    std::vector<double> r;
    char* p = line;
    char* e;
    for (double v = std::strtod(p, &e); e != p; v = std::strtod(p, &e)) {
      r.push_back(v);
      p = e;
    }
    rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

}  // namespace

TEST(Tool, EstimatesEverySpectrumOfAFile) {
  f0test::ScratchDir dir;
  write_spectra(dir.file("s.fft"), {110, 220, 330}, 100);  // and a spectrum cut short
  const std::vector<std::string> common = {
      "-fe22050", "-t2049", "-i512",   "-N4096",
      "-F5000",   "-fm50",  "-fM1000", "-oi" + dir.file("s.fft")};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> v = common;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  ASSERT_EQ(tool(args({"-oo" + dir.file("r.txt")})), 0);
  auto rows = read_lines(dir.file("r.txt"));
  ASSERT_EQ(rows.size(), 3u);
  const double truth[] = {110, 220, 330};
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(rows[j].size(), 2u);
    EXPECT_NEAR(rows[j][0], (j * 512 + 2048) / 22050.0, 1e-5);  // centre of window j
    EXPECT_NEAR(rows[j][1] / truth[j], 1.0, 0.01);
  }

  // Long lines, the second table in RESULTp.g, spectra 2 to 2 only, vocoder times.
  ASSERT_EQ(tool(args({"-oo" + dir.file("l.txt"), "-L", "-p", "-b2", "-e2", "-P"})), 0);
  rows = read_lines(dir.file("l.txt"));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 5u);
  EXPECT_NEAR(rows[0][0], 512 / 22050.0, 1e-5);
  EXPECT_NEAR(rows[0][1] / 220, 1.0, 0.01);
  EXPECT_GT(rows[0][2], 0.0);
  auto rp = read_lines(dir.file("RESULTp.g"));
  ASSERT_EQ(rp.size(), 1u);
  EXPECT_EQ(rp[0].size(), 5u);

  // The whole histogram: one line per spectrum, time then pairs of values.
  ASSERT_EQ(tool(args({"-oo" + dir.file("h.txt"), "-H"})), 0);
  rows = read_lines(dir.file("h.txt"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size() % 2, 1u);
  EXPECT_GT(rows[0].size(), 100u);
}

TEST(Tool, ReadingRules) {
  f0test::ScratchDir dir;
  F0Config c;
  c.param.nb_pts_fft = 4;
  {
    FILE* f = std::fopen(dir.file("a.fft").c_str(), "wb");
    const float v[6] = {1, 2, 3, 4, 5, 6};
    std::fwrite(v, 4, 6, f);
    std::fclose(f);
  }
  c.fichier_fft = c.ouverture_fichier_binaire(dir.file("a.fft").c_str(), "r");
  struct_fft* fft = nullptr;
  c.allocation_memoire_fft(&fft);
  ASSERT_NE(fft, nullptr);
  EXPECT_EQ(fft[3].amplitude, 0.0f);  // zeroed storage
  EXPECT_EQ(c.lire_un_spectre(fft), 1);
  EXPECT_EQ(fft[3].amplitude, 4.0f);
  EXPECT_EQ(c.lire_un_spectre(fft), 0);  // only two values left
  EXPECT_EQ(fft[1].amplitude, 6.0f);
  // A spectrum of no value ends the reading instead of succeeding forever.
  c.param.nb_pts_fft = 0;
  EXPECT_EQ(c.lire_un_spectre(fft), 0);
  std::rewind(c.fichier_fft);
  c.param.nb_pts_fft = 2;
  c.sauter_n_spectres(2);
  EXPECT_EQ(c.lire_un_spectre(fft), 1);
  EXPECT_EQ(fft[0].amplitude, 5.0f);
  std::fclose(c.fichier_fft);
  c.fichier_fft = nullptr;
  std::free(fft);
}

TEST(Tool, ResultLinesFollowTheFlags) {
  f0test::ScratchDir dir;
  F0Config c;
  struct_resultats ri[3][5], rp[3][5];
  c.init_resultats(ri);
  c.init_resultats(rp);
  ri[1][0] = struct_resultats{220, 0.9f, 3, 0.5f};
  ri[0][0] = struct_resultats{110, 0.4f, 1, 0.25f};
  c.fichier_resulti = std::fopen(dir.file("r.txt").c_str(), "w");
  c.ecrire_resultats(0.5f, ri, rp);
  c.flag.histo_entier = 1;  // short form off: the whole histogram is the frame's line
  c.ecrire_resultats(1.0f, ri, rp);
  c.flag.version_longue = 1;
  c.ecrire_resultats(1.5f, ri, rp);
  std::fclose(c.fichier_resulti);
  c.fichier_resulti = nullptr;
  EXPECT_EQ(f0test::read_file(dir.file("r.txt")),
            "0.500000  220.000000\n1.500000  220.000000 0.900000 3.000000 0.500000\n");
}

TEST(Tool, ParametersPrinter) {
  F0Config c;
  CaptureStderr();
  c.test_init_param();
  const std::string s = GetCapturedStderr();
  const std::string head = "flag.verbose = 0\nflag.debug   = 0\nparam.freq_ech = 16000.000000\n";
  EXPECT_EQ(s.substr(0, head.size()), head);
  EXPECT_NE(s.find("param.seuil_normalisation = -50.000000\n"), std::string::npos);
  EXPECT_NE(s.find("param.fin = 2147483647\n"), std::string::npos);
}

namespace {

// Where a run's standard input or output comes from or goes to.
struct Flux {
  enum Genre { Defaut, Fichier, Ajout, Dossier, Ferme } genre = Defaut;
  std::string chemin;
};
Flux fichier(const std::string& c) { return {Flux::Fichier, c}; }
Flux ajout(const std::string& c) { return {Flux::Ajout, c}; }
Flux dossier(const std::string& c) { return {Flux::Dossier, c}; }
const Flux kFerme{Flux::Ferme, ""};

// Runs the tool in a child process inside `dir`, with standard input and output as
// given (by default /dev/null and "stdout.txt"), standard error in "stderr.txt" (or
// closed, leaving it empty), and returns the exit status.
int run_child(const std::string& dir, std::vector<std::string> args, const Flux& in,
              const Flux& out, const Flux& err = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    auto placer = [](int cible, const char* chemin, int mode) {
      const int fd = ::open(chemin, mode, 0666);
      if (fd < 0 || ::dup2(fd, cible) < 0) _exit(200);
      ::close(fd);
    };
    if (::chdir(dir.c_str()) != 0) _exit(201);
    placer(2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC);
    switch (out.genre) {
      case Flux::Defaut: placer(1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC); break;
      case Flux::Fichier: placer(1, out.chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC); break;
      case Flux::Ajout: placer(1, out.chemin.c_str(), O_WRONLY | O_APPEND); break;
      default: break;
    }
    switch (in.genre) {
      case Flux::Defaut: placer(0, "/dev/null", O_RDONLY); break;
      case Flux::Fichier: placer(0, in.chemin.c_str(), O_RDONLY); break;
      case Flux::Dossier: placer(0, in.chemin.c_str(), O_RDONLY | O_DIRECTORY); break;
      default: break;
    }
    // Closed last, so that no descriptor opened above takes their place.
    if (out.genre == Flux::Ferme) ::close(1);
    if (in.genre == Flux::Ferme) ::close(0);
    if (err.genre == Flux::Ferme) ::close(2);
    _exit(tool(std::move(args)) & 0xff);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int count_lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// One run of the tool in a fresh folder holding the spectra "s.fft" (three frames) and
// "c.fft" (the same and a cut spectrum), plus the copies of "s.fft", links and folders it
// names. After the run: the exit status, the message, no NUL byte in what the tool wrote
// on its standard error, every copy of the spectra intact to the byte, the files that must
// not exist, and the line count of the results where one is expected. Built by naming
// what differs from a successful run:
//   ToolRun({"-ois.fft", "-d"}).symlink("FFT.g", "/dev/full").fails(text).lines("r.txt", 0)
struct ToolRun {
  std::vector<std::string> args;  // after the common settings, unless a lone "-"
  int status = 0;
  std::string message;  // a text standard error must hold ("" for none)
  Flux in = {};
  Flux out = {};
  Flux err = {};
  std::vector<std::string> copies;                        // more names holding the spectra
  std::vector<std::pair<std::string, std::string>> soft;  // symbolic links: name, target
  std::vector<std::pair<std::string, std::string>> hard;  // hard links: name, target
  std::vector<std::string> folders;
  std::vector<std::string> gone = {"r.txt"};  // files that must not exist after the run
  std::string results;                        // file whose lines are counted
  int count = 0;

  explicit ToolRun(std::vector<std::string> a) : args(std::move(a)) {}
  ToolRun& fails(std::string m) {
    status = 255;
    message = std::move(m);
    return *this;
  }
  ToolRun& input(Flux f) {
    in = std::move(f);
    return *this;
  }
  ToolRun& output(Flux f) {
    out = std::move(f);
    return *this;
  }
  ToolRun& errors(Flux f) {
    err = std::move(f);
    return *this;
  }
  ToolRun& copy(std::string name) {
    copies.push_back(std::move(name));
    return *this;
  }
  ToolRun& symlink(std::string name, std::string target) {
    soft.emplace_back(std::move(name), std::move(target));
    return *this;
  }
  ToolRun& link(std::string name, std::string target) {
    hard.emplace_back(std::move(name), std::move(target));
    return *this;
  }
  ToolRun& folder(std::string name) {
    folders.push_back(std::move(name));
    return *this;
  }
  ToolRun& absent(std::vector<std::string> names) {
    gone = std::move(names);
    return *this;
  }
  ToolRun& lines(std::string file, int n) {
    results = std::move(file);
    count = n;
    return *this;
  }
};

void expect_runs(const std::vector<ToolRun>& runs) {
  f0test::ScratchDir dir;
  write_spectra(dir.file("s.fft"), {110, 220, 330}, 0);
  write_spectra(dir.file("c.fft"), {110, 220, 330}, 100);
  const std::string spectra = f0test::read_file(dir.file("s.fft"));
  const std::string cut = f0test::read_file(dir.file("c.fft"));
  const std::vector<std::string> common = {"-fe22050", "-t2049", "-i512",  "-N4096",
                                           "-F5000",   "-fm50",  "-fM1000"};
  int n = 0;
  for (const ToolRun& k : runs) {
    const std::string d = dir.file(std::to_string(++n));
    ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
    std::vector<std::string> inputs = {"s.fft"};
    inputs.insert(inputs.end(), k.copies.begin(), k.copies.end());
    for (const auto& c : inputs) write_bytes(d + "/" + c, spectra);
    write_bytes(d + "/c.fft", cut);
    for (const auto& l : k.soft)
      ASSERT_EQ(::symlink(l.second.c_str(), (d + "/" + l.first).c_str()), 0);
    for (const auto& l : k.hard)
      ASSERT_EQ(::link((d + "/" + l.second).c_str(), (d + "/" + l.first).c_str()), 0);
    for (const auto& f : k.folders) ASSERT_EQ(::mkdir((d + "/" + f).c_str(), 0777), 0);

    std::vector<std::string> args = k.args;
    if (args[0].size() > 1) args.insert(args.begin(), common.begin(), common.end());
    std::string joined;
    for (const auto& a : k.args) joined += " " + a.substr(0, 40);
    SCOPED_TRACE("run " + std::to_string(n) + ":" + joined);

    const int status = run_child(d, args, k.in, k.out, k.err);
    const std::string err = f0test::read_file(d + "/stderr.txt");
    EXPECT_EQ(status, k.status);
    EXPECT_NE(err.find(k.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\0'), std::string::npos) << "a NUL byte in: " << err;
    if (k.status != 0) {
      EXPECT_EQ(err.find("erreur"), err.rfind("erreur")) << "one failure, one message: " << err;
    }
    for (const auto& c : inputs) EXPECT_TRUE(f0test::read_file(d + "/" + c) == spectra) << c;
    EXPECT_TRUE(f0test::read_file(d + "/c.fft") == cut) << "c.fft";
    if (!k.results.empty()) {
      EXPECT_EQ(count_lines(f0test::read_file(d + "/" + k.results)), k.count);
    } else {
      for (const auto& a : k.gone) EXPECT_FALSE(f0test::file_exists(d + "/" + a)) << a;
    }
  }
}

}  // namespace

TEST(Tool, FailedReadsAndWritesOutputsOnTheInputAndBadValues) {
  const std::string nospace = "No space left on device\n";
  const std::string isdir = "Is a directory\n";
  const std::string noent = "No such file or directory\n";
  const std::vector<std::string> ok = {"-ois.fft", "-oor.txt"};
  auto with = [&ok](std::vector<std::string> more) {
    std::vector<std::string> v = ok;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  expect_runs({
      // Results that cannot be written: at the close (three short lines) or on the way
      // (a whole-histogram line fills the buffer at the first frame).
      ToolRun({"-ois.fft", "-oo/dev/full"})
          .fails("erreur: ecriture du fichier '/dev/full': " + nospace),
      ToolRun({"-ois.fft", "-oo/dev/full", "-H"})
          .fails("erreur: ecriture du fichier '/dev/full': " + nospace),
      ToolRun({"-ois.fft"})
          .output(fichier("/dev/full"))
          .fails("erreur: ecriture de la sortie standard: " + nospace),
      ToolRun({"-ois.fft", "-H"})
          .output(fichier("/dev/full"))
          .fails("erreur: ecriture de la sortie standard: " + nospace),
      ToolRun({"-ois.fft"})
          .output(kFerme)
          .fails("erreur: ecriture de la sortie standard: Bad file descriptor\n"),
      ToolRun(with({"-p"}))
          .symlink("RESULTp.g", "/dev/full")
          .fails("erreur: ecriture du fichier 'RESULTp.g': " + nospace)
          .lines("r.txt", 3),
      // A debug file that cannot be written ends the run after its frame, with no result
      // of that frame.
      ToolRun(with({"-d"}))
          .symlink("FFT.g", "/dev/full")
          .fails("erreur: ecriture du fichier 'FFT.g': " + nospace)
          .lines("r.txt", 0),
      ToolRun(with({"-d"}))
          .symlink("HISTO.g", "/dev/full")
          .fails("erreur: ecriture du fichier 'HISTO.g': " + nospace)
          .lines("r.txt", 0),
      // Closed standard output while the results go to a file: nothing is written there.
      ToolRun(ok).output(kFerme).lines("r.txt", 3),
      // Closed standard error: nothing could be reported, so nothing is done (the result
      // file would have received the messages).
      ToolRun({"-oor.txt", "-d", "-e1"}).input(fichier("s.fft")).errors(kFerme).fails(""),

      // Outputs that are the input, compared as files, not as names (every output file
      // is walked in NoOutputIsTheInputOrAnotherOutput).
      ToolRun({"-ois.fft", "-oos.fft"})
          .fails("erreur: la sortie 's.fft' est aussi l'entree 's.fft', rien n'est ecrit\n"),
      ToolRun({"-ois.fft", "-ool.fft"})
          .symlink("l.fft", "s.fft")
          .fails("erreur: la sortie 'l.fft' est aussi l'entree 's.fft', rien n'est ecrit\n"),
      ToolRun({"-oos.fft"})
          .input(fichier("s.fft"))
          .fails("erreur: la sortie 's.fft' est aussi l'entree standard, rien n'est ecrit\n"),
      ToolRun({"-ois.fft"})
          .output(ajout("s.fft"))
          .fails("erreur: la sortie standard est aussi l'entree 's.fft', rien n'est ecrit\n"),
      // Devices such as /dev/null are no file of the input's.
      ToolRun({"-oo/dev/null"}).input(fichier("/dev/null")),

      // Files that cannot be opened, named with the reason.
      ToolRun({"-oinope.fft", "-oor.txt"})
          .fails("erreur d'ouverture du fichier nope.fft: " + noent),
      ToolRun({"-oi", "-oor.txt"}).fails("erreur d'ouverture du fichier : " + noent),
      ToolRun({"-ois.fft", "-oonope/r.txt"})
          .fails("erreur d'ouverture du fichier resulti 'nope/r.txt': " + noent),
      ToolRun({"-ois.fft", "-oor.txt"})
          .folder("r.txt")
          .fails("erreur d'ouverture du fichier resulti 'r.txt': " + isdir)
          .absent({}),
      // The second result file cannot be opened: the first results are written all
      // the same, and the run does not end as a success (the debug files likewise, in
      // NoOutputIsTheInputOrAnotherOutput).
      ToolRun(with({"-p"}))
          .folder("RESULTp.g")
          .fails("erreur d'ouverture du fichier resultp 'RESULTp.g': " + isdir)
          .lines("r.txt", 3),

      // Reads that fail; a spectrum cut at the end is dropped without a failure.
      ToolRun({"-oid", "-oor.txt"})
          .folder("d")
          .fails("erreur: lecture du fichier fft 'd': Is a directory\n"),
      ToolRun({"-oor.txt"})
          .input(kFerme)
          .fails("erreur: lecture de l'entree standard: Bad file descriptor\n"),
      ToolRun({"-oor.txt"})
          .input(dossier("d"))
          .folder("d")
          .fails("erreur: lecture de l'entree standard: Is a directory\n"),
      ToolRun({"-oor.txt"}).input(fichier("c.fft")).lines("r.txt", 3),

      // Values out of their range or contradicting each other: refused before any work
      // (trailing letters are walked over every numeric option in
      // NumbersWithTrailingLettersAreRefused).
      ToolRun(with({"-fm5000"}))
          .fails("erreur: f0 minimum invalide (-fm5000), doit etre dans ]0, 1000] (au plus -fM)\n"),
      ToolRun(with({"-fe1e300"}))
          .fails("erreur: frequence d'echantillonnage invalide (-fe1e300), doit etre dans ]0, "
                 "1000000]\n"),
      ToolRun(with({"-fMnan"}))
          .fails("erreur: f0 maximum invalide (-fMnan), doit etre dans ]0, 1000000]\n"),
      ToolRun(with({"-l-1"}))
          .fails("erreur: pourcentage de f0 invalide (-l-1), doit etre dans ]0, 0.4]\n"),
      ToolRun(with({"-lnan"}))
          .fails("erreur: pourcentage de f0 invalide (-lnan), doit etre dans ]0, 0.4]\n"),
      ToolRun(with({"-l0.41"}))
          .fails("erreur: pourcentage de f0 invalide (-l0.41), doit etre dans ]0, 0.4]\n"),
      ToolRun(with({"-snnan"}))
          .fails("erreur: seuil global invalide (-snnan), doit etre dans [-300, 300]\n"),
      ToolRun(with({"-N-4096"}))
          .fails("erreur: nombre de points de la fenetre d'analyse invalide (-N-4096), doit etre "
                 "dans [0, 2147483647]\n"),
      ToolRun(with({"-j1000"}))
          .fails("erreur: subdivision des bandes invalide (-j1000), doit etre dans [0.5, 100]\n"),
      ToolRun(with({"-j0.4"}))
          .fails("erreur: subdivision des bandes invalide (-j0.4), doit etre dans [0.5, 100]\n"),
      ToolRun(with({"-t4294967298"}))
          .fails("erreur: nombre de bins invalide (-t4294967298), doit etre dans [2, 262145]\n"),
      ToolRun(with({"-b3", "-e2"}))
          .fails("erreur: numero de la derniere fft invalide (-e2), doit etre dans [3, 2147483647] "
                 "(au moins -b)\n"),
      // A first spectrum below 1 is the first one: the last cannot be below it.
      ToolRun(with({"-b0", "-e0"}))
          .fails("erreur: numero de la derniere fft invalide (-e0), doit etre dans [1, 2147483647] "
                 "(au moins -b)\n"),
      ToolRun(with({"-sh1.5"}))
          .fails("erreur: seuil des harmoniques invalide (-sh1.5), doit etre dans [0, 1]\n"),
      ToolRun(with({"-fdinf"}))
          .fails("erreur: f0 d'un spectre nul invalide (-fdinf), doit etre un nombre fini\n"),
      ToolRun(with({"-n-1"}))
          .fails("erreur: nombre de points de moyenne invalide (-n-1), doit etre dans [0, "
                 "2147483647]\n"),
      ToolRun(with({"-t262145", "-F0", "-j100"}))
          .fails(
              "erreur: histogramme trop grand (22050 bandes de -F11025 -j100 -fm50, 131088 cases "
              "par bande de -t262145), doit tenir dans 268435456 cases\n"),
      // The ends of the ranges are taken.
      ToolRun(with({"-l0.4", "-j0.5", "-N0", "-sh1", "-fm1000"})).lines("r.txt", 3),

      // An option cut before its letter is named as given; a value apart from its option
      // names the argument refused.
      ToolRun({"-"}).fails("erreur: mauvais argument - (lettre manquante)\n"),
      ToolRun({"-f"}).fails("erreur: mauvais argument -f (lettre manquante)\n"),
      ToolRun({"-fv"}).fails("erreur: mauvais argument -fv (lettre manquante)\n"),
      ToolRun({"-o"}).fails("erreur: mauvais argument -o (lettre manquante)\n"),
      ToolRun({"-s"}).fails("erreur: mauvais argument -s (lettre manquante)\n"),
      ToolRun({"-ois.fft", "-oor.txt", "-fe", "2000000"})
          .fails("erreur: mauvais argument '2000000': une option commence par '-' et sa valeur la "
                 "suit sans espace\n"),
  });
}

// Every file a run with -d and -p writes (found by such a run, not listed here) is, as a
// hard link or a symbolic link to the input, refused for the input given by name or on
// standard input; the result file and standard output named as any of the others are
// refused; and any of the others that cannot be opened is named with its reason, the run
// going on but failing.
TEST(Tool, NoOutputIsTheInputOrAnotherOutput) {
  std::vector<std::string> outputs;
  {
    f0test::ScratchDir dir;
    write_spectra(dir.file("s.fft"), {110, 220, 330}, 0);
    ASSERT_EQ(run_child(dir.path(),
                        {"-fe22050", "-t2049", "-i512", "-N4096", "-F5000", "-fm50", "-fM1000",
                         "-ois.fft", "-oor.txt", "-d", "-p", "-e1"},
                        {}, {}),
              0);
    for (const std::string& f : list_dir(dir.path()))
      if (f != "s.fft" && f != "r.txt" && f != "stderr.txt" && f != "stdout.txt")
        outputs.push_back(f);
    ASSERT_EQ(outputs.size(), 5u) << "the four debug files and RESULTp.g";
  }
  const std::vector<std::string> flags = {"-d", "-p"};
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.end(), flags.begin(), flags.end());
    return a;
  };
  std::vector<ToolRun> runs;
  for (const std::string& o : outputs) {
    const std::string input_named = "erreur: la sortie '" + o + "' est aussi l'entree 's.fft'";
    const std::string input_std = "erreur: la sortie '" + o + "' est aussi l'entree standard";
    runs.push_back(ToolRun(args({"-oi" + o, "-oor.txt"}))
                       .copy(o)
                       .fails("erreur: la sortie '" + o + "' est aussi l'entree '" + o + "'"));
    runs.push_back(ToolRun(args({"-ois.fft", "-oor.txt"})).link(o, "s.fft").fails(input_named));
    runs.push_back(ToolRun(args({"-ois.fft", "-oor.txt"})).symlink(o, "s.fft").fails(input_named));
    runs.push_back(
        ToolRun(args({"-oor.txt"})).input(fichier("s.fft")).link(o, "s.fft").fails(input_std));
    runs.push_back(
        ToolRun(args({"-oor.txt"})).input(fichier("s.fft")).symlink(o, "s.fft").fails(input_std));
    // The result file named as another output, whether that one exists or not: nothing
    // of it is left.
    const std::string other = "erreur: la sortie '" + o + "' (";
    runs.push_back(ToolRun(args({"-ois.fft", "-oo" + o})).fails(other).absent({o}));
    runs.push_back(ToolRun(args({"-ois.fft", "-oo" + o})).copy(o).fails(other));
    runs.push_back(ToolRun(args({"-ois.fft"}))
                       .output(fichier(o))
                       .fails("'" + o + "' (" + (o == "RESULTp.g" ? "resultats -p" : "debug") +
                              ") est aussi la sortie standard (resultats), rien n'est ecrit\n"));
    // Cannot be opened: named with the reason; the results are all written.
    runs.push_back(ToolRun(args({"-ois.fft", "-oor.txt"}))
                       .folder(o)
                       .fails("'" + o + "': Is a directory\n")
                       .lines("r.txt", 3));
  }
  expect_runs(runs);
}

TEST(CommandLine, NumbersWithTrailingLettersAreRefused) {
  for (const ZorvanF0::OptionNombre& o : ZorvanF0::options_nombres()) {
    SCOPED_TRACE(std::string("-") + o.nom);
    // A value this option takes on the required settings.
    std::string v;
    for (const char* c : {"1", "0.25", "100", "2048"}) {
      F0Config c0;
      CaptureStderr();
      const int st = parse(c0, with_required({std::string("-") + o.nom + c}));
      GetCapturedStderr();
      if (st == 1000) {
        v = c;
        break;
      }
    }
    ASSERT_FALSE(v.empty());
    std::vector<std::string> bad = {v + "abc", v + "k", v + " ", "", "x" + v};
    if (o.entier) {
      bad.push_back(v + "e3");
      bad.push_back(v + ".5");
    }
    for (const std::string& b : bad) {
      F0Config c;
      CaptureStderr();
      EXPECT_EQ(parse(c, with_required({std::string("-") + o.nom + b})), -1) << b;
      const std::string err = GetCapturedStderr();
      const std::string want =
          std::string("erreur: ") + o.quoi + " invalide (-" + o.nom + b + "), doit etre ";
      EXPECT_EQ(err.substr(0, want.size()), want) << b;
    }
  }
}
