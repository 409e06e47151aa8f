// Command-line layer of the F0 estimator: the process-wide record of the f0 tool, its
// option parser, the binary spectrum reader, the result writers, the debug writers
// and printers, and the tool's main loop. Nothing here ends the process: where the
// tool has to stop, ExitRequest carries the status to the tool's main.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "f0/F0.h"

namespace ZorvanF0 {

F0Config gF0Config;

namespace {

const char* const kUsage[] = {
    "usage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n",
    "-h  affiche ce menu ",
    "-d  debug ",
    "-v  verbose ",
    "\nparam necessaires:\n",
    "-fe frequence d'echantillonnage",
    "-t  nombre de bins utilise pour la fft, doit etre =(taille fft)/2 ou (taille fft/2)+1 ",
    "-i  nombre de points de signal entre 2 fft",
    "-N  nombre de points de la fenetre d'analyse",
    "\nparametres facultatifs:\n",
    "-oi  nom du fichier de FFT; si ce parametre est omis,",
    "    les FFT sont lues sur l'entree standard",
    "-oo  nom du fichier de resultat; si ce parametre est omis,",
    "    les resultats sont ecrits sur la sortie standard",
    "-fm frequence fondamentale minimum detectable (def. 50)",
    "-fvm fichier de frequences fondamentales minimum detectables",
    "-fM frequence fondamentale maximum detectable (def. 200)",
    "-fvM fichier de frequences fondamentales maximum detectables",
    "-F  frequence maximum de prise en compte des pics (def. fe/2)",
    "-fd lorsque le spectre est nul, la valeur (indeterminee)",
    "    de f0 est positionnee a la valeur indiquee par fd (def. 0.",
    "-b  numero de la premiere fft prise en compte (def. 1)",
    "-e  numero de la derniere fft prise en compte (def. derniere)",
    "-sn seuil global (en dB) sur le spectre (def. 50)",
    "-j  subdivision des bandes de l'histogramme (def. 2)",
    "-l  pourcentage de f0 pour la loi de probabilite (delta f0)",
    "    (def. et valeur max. 0.4)",
    "-P  Affiche les temps en commencant comme pour un phase vocoder",
    "-L  Sort les resultats en version longue",
    "-S  SDIF output of long or short f0 results",
    "-H  output whole histogram instead of max value",
};

// An unknown option letter; an option cut before its letter (such as "-" or "-f")
// is named as it was given, without the letter it lacks.
[[noreturn]] void refuser(const char* fmt, char c) {
  if (c != '\0') {
    std::fprintf(stderr, fmt, c);
  } else {
    const std::string f(fmt);
    std::fprintf(stderr, "%s (lettre manquante)\n", f.substr(0, f.find("%c")).c_str());
  }
  throw ExitRequest(-1);
}

// A value read as a double, stored in a float parameter: beyond the float range it
// becomes an infinity (which the range checks refuse) instead of an undefined cast.
float en_float(double d) {
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// The leading integer of a value as atoi reads it (0 when there is none), saturated to
// the range of long long so that a value too large for an int can be refused.
long long entier_de(const char* s) { return std::strtoll(s, nullptr, 10); }

int entier_borne(long long v) {
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

int entier(const char* t) { return entier_borne(entier_de(t)); }
float reel(const char* t) { return en_float(std::atof(t)); }

// The value of a numeric option is the whole text behind its letters.
bool nombre_complet(const char* t, bool entier) {
  char* fin = nullptr;
  if (entier)
    std::strtoll(t, &fin, 10);
  else
    std::strtod(t, &fin);
  return fin != t && *fin == '\0';
}

}  // namespace

const std::vector<OptionNombre>& options_nombres() {
  static const std::vector<OptionNombre> table = {
      {"fe", "frequence d'echantillonnage", false,
       [](ParamF0& p, const char* t) { p.freq_ech = reel(t); }},
      {"F", "frequence maximum", false,
       [](ParamF0& p, const char* t) { p.freq_maximum = reel(t); }},
      {"t", "nombre de bins", true, [](ParamF0& p, const char* t) { p.nb_pts_fft = entier(t); }},
      {"i", "nombre de points entre 2 fft", true,
       [](ParamF0& p, const char* t) { p.intervalle_fft = entier(t); }},
      {"N", "nombre de points de la fenetre d'analyse", true,
       [](ParamF0& p, const char* t) { p.nb_pts_fenetre = entier(t); }},
      {"n", "nombre de points de moyenne", true,
       [](ParamF0& p, const char* t) { p.nb_pts_moyenne = entier(t); }},
      {"b", "numero de la premiere fft", true,
       [](ParamF0& p, const char* t) { p.debut = entier(t); }},
      {"e", "numero de la derniere fft", true,
       [](ParamF0& p, const char* t) { p.fin = entier(t); }},
      {"fM", "f0 maximum", false, [](ParamF0& p, const char* t) { p.f0_maximum = reel(t); }},
      {"fm", "f0 minimum", false, [](ParamF0& p, const char* t) { p.f0_minimum = reel(t); }},
      {"fd", "f0 d'un spectre nul", false,
       [](ParamF0& p, const char* t) { p.f0_spectre_nul = reel(t); }},
      {"sn", "seuil global", false,
       [](ParamF0& p, const char* t) {
         p.seuil_normalisation_inv = en_float(std::exp(std::atof(t) * 0.11512925464970002));
       }},
      {"sm", "seuil de moyenne", false,
       [](ParamF0& p, const char* t) { p.seuil_moyenne = en_float(-std::atof(t)); }},
      {"sh", "seuil des harmoniques", false,
       [](ParamF0& p, const char* t) { p.seuil_harmo = reel(t); }},
      {"j", "subdivision des bandes", false,
       [](ParamF0& p, const char* t) { p.subdivision = reel(t); }},
      {"l", "pourcentage de f0", false, [](ParamF0& p, const char* t) { p.delta_f0 = reel(t); }},
  };
  return table;
}

namespace {

// The numeric option whose letters begin `a` (an argument without its '-'); null for none.
// No option's letters begin another's.
const OptionNombre* option_nombre(const char* a) {
  for (const OptionNombre& o : options_nombres())
    if (std::strncmp(a, o.nom, std::strlen(o.nom)) == 0) return &o;
  return nullptr;
}

// The range check of one option: the value must lie in [lo, hi] (]lo, hi] when
// lo_ouvert). `texte` is the value as given (null when the option was not given: the
// default is checked and shown). The value of a float parameter is compared with the
// bounds in float, as it is stored (the 0.4 of the usage text is 0.4f). `selon` names
// the option a bound comes from.
void verifier(const char* option, const char* texte, double v, double lo, bool lo_ouvert, double hi,
              bool reel = false, const char* selon = "") {
  const OptionNombre& o = *option_nombre(option);
  const char* quoi = o.quoi;
  const bool complet = !texte || nombre_complet(texte, o.entier);
  if (reel) {
    v = static_cast<float>(v);
    lo = std::isinf(lo) ? lo : static_cast<float>(lo);
    hi = std::isinf(hi) ? hi : static_cast<float>(hi);
  }
  if (complet && std::isfinite(v) && (lo_ouvert ? v > lo : v >= lo) && v <= hi) return;
  char defaut[64];
  if (!texte) {
    std::snprintf(defaut, sizeof defaut, reel ? "%.7g" : "%.10g", v);
    texte = defaut;
  }
  if (std::isinf(lo) && std::isinf(hi))
    std::fprintf(stderr, "erreur: %s invalide (-%s%s), doit etre un nombre fini\n", quoi, option,
                 texte);
  else
    std::fprintf(stderr,
                 reel ? "erreur: %s invalide (-%s%s), doit etre dans %c%.7g, %.7g]%s\n"
                      : "erreur: %s invalide (-%s%s), doit etre dans %c%.10g, %.10g]%s\n",
                 quoi, option, texte, lo_ouvert ? ']' : '[', lo, hi, selon);
  throw ExitRequest(-1);
}

// An int parameter in [lo, hi]: a value given is checked as written, before it was
// clamped to an int.
void verifier_entier(const char* option, const char* texte, int v, double lo, double hi,
                     const char* selon = "") {
  verifier(option, texte, texte ? static_cast<double>(entier_de(texte)) : v, lo, false, hi, false,
           selon);
}

// A float parameter, compared in float.
void verifier_reel(const char* option, const char* texte, float v, double lo, bool lo_ouvert,
                   double hi, const char* selon = "") {
  verifier(option, texte, v, lo, lo_ouvert, hi, true, selon);
}

// Copies a file name into its fixed field; a name that does not fit is refused, naming
// the option.
void copier_nom(char* champ, const char* option, const char* nom) {
  if (std::strlen(nom) >= static_cast<size_t>(kTailleNom)) {
    std::fprintf(
        stderr, "erreur: nom de fichier trop long (%d caracteres au plus): -%s de %zu caracteres\n",
        kTailleNom - 1, option, std::strlen(nom));
    throw ExitRequest(-1);
  }
  std::strcpy(champ, nom);
}

float db_ou_zero(float a) { return a < 1e-20f ? 0.0f : 20.0f * std::log10(a); }

// The largest spectrum the tool reads (bins of an FFT of 2^19 points) and the largest
// histogram it builds (2^28 cells of 4 bytes: 1 GiB).
constexpr double kMaxBinsOutil = 262145.0;
constexpr double kMaxCellulesHisto = 268435456.0;

}  // namespace

void f0usage() {
  std::fprintf(stderr, "\ff0\n\a");
  for (const char* t : kUsage) std::fprintf(stderr, "\t%s\n", t);
  std::fprintf(stderr, "\n");
}

ParamF0* get_param_p() { return gF0Config.get_param_p(); }
FlagF0* get_flag_p() { return gF0Config.get_flag_p(); }
void f0_alloc() { gF0Config.f0_alloc(); }
void f0_desalloc() { gF0Config.f0_desalloc(); }
void f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                       struct_resultats (*res_p)[5]) {
  gF0Config.f0_sur_un_spectre(time, spectre, res_i, res_p);
}
int max_result(struct_resultats (*table)[5], int count) {
  return gF0Config.max_result(table, count);
}
void complete_initialisations() { gF0Config.complete_initialisations(); }
void test_init_param() { gF0Config.test_init_param(); }
void initialisation_parametres() {
  const int32_t vocodeur = gF0Config.flag.temps_vocodeur;
  gF0Config.reset_params();
  gF0Config.flag.temps_vocodeur = vocodeur;
}

void F0Config::lecture_ligne_commande(int argc, char** argv) {
  if (argc < 1) return;
  if (argc == 1) {
    // Without options the required parameters are missing.
    f0usage();
    throw ExitRequest(-1);
  }
  // The values of the numeric options as given, for the range checks after the parsing
  // (null: not given).
  const std::vector<OptionNombre>& nombres = options_nombres();
  std::vector<const char*> textes(nombres.size(), nullptr);
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') {
      f0usage();
      std::fprintf(stderr,
                   "erreur: mauvais argument '%s': une option commence par '-' et sa valeur la "
                   "suit sans espace\n",
                   a);
      throw ExitRequest(-1);
    }
    if (const OptionNombre* o = option_nombre(a + 1)) {
      const char* t = a + 1 + std::strlen(o->nom);
      textes[static_cast<size_t>(o - nombres.data())] = t;
      o->poser(param, t);
      continue;
    }
    switch (a[1]) {
      case 'h': f0usage(); throw ExitRequest(0);
      case 'd': flag.debug = 1; break;
      case 'v': flag.verbose = 1; break;
      case 'p': flag.scorep = 1; break;
      case 'P': flag.temps_vocodeur = 1; break;
      case 'L': flag.version_longue = 1; break;
      case 'S': flag.sortie_sdif = 1; break;
      case 'H': flag.histo_entier = 1; break;
      case 'U': param.somme_uniforme = 1; break;
      case 'f':
        switch (a[2]) {
          case 'v':
            if (a[3] == 'm') {
              copier_nom(nom_fichier_f0min, "fvm", a + 4);
              flag.f0min_variable = 1;
              std::fprintf(stderr, "variable f0 min\n");
            } else if (a[3] == 'M') {
              copier_nom(nom_fichier_f0max, "fvM", a + 4);
              flag.f0max_variable = 1;
              std::fprintf(stderr, "variable f0 max\n");
            } else {
              refuser("erreur: mauvais argument -fv%c\n", a[3]);
            }
            break;
          default: refuser("erreur: mauvais argument -f%c\n", a[2]);
        }
        break;
      case 'o':
        if (a[2] == 'i') {
          copier_nom(nom_fichier_fft, "oi", a + 3);
          flag.entreestd = 0;
        } else if (a[2] == 'o') {
          copier_nom(nom_fichier_resultat, "oo", a + 3);
          flag.sortiestd = 0;
        } else {
          refuser("erreur: mauvais argument -o%c\n", a[2]);
        }
        break;
      case 's':
        switch (a[2]) {
          case 'p':
            std::fprintf(stderr,
                         "attention parameter -p did never do anything and has been removed to "
                         "reduce confusion\n");
            break;
          default: refuser("erreur: mauvais argument -s%c\n", a[2]);
        }
        break;
      default: refuser("erreur: mauvais argument -%c\n", a[1]);
    }
  }
  // Every value is checked against its range before anything is sized from it or
  // analysed with it.
  auto texte_de = [&](const char* nom) -> const char* {
    return textes[static_cast<size_t>(option_nombre(nom) - nombres.data())];
  };
  constexpr double kInf = HUGE_VAL;
  constexpr double kEntierMax = INT_MAX;
  constexpr double kFeMax = 1000000.0;
  const ParamF0& p = param;
  verifier_reel("fe", texte_de("fe"), p.freq_ech, 0.0, true, kFeMax);
  verifier_reel("F", texte_de("F"), p.freq_maximum, 0.0, false, p.freq_ech, " (au plus -fe)");
  verifier_entier("t", texte_de("t"), p.nb_pts_fft, 2.0, kMaxBinsOutil);
  verifier_entier("i", texte_de("i"), p.intervalle_fft, 1.0, kEntierMax);
  verifier_entier("N", texte_de("N"), p.nb_pts_fenetre, 0.0, kEntierMax);
  verifier_entier("n", texte_de("n"), p.nb_pts_moyenne, 0.0, kEntierMax);
  verifier_entier("b", texte_de("b"), p.debut, -kEntierMax - 1, kEntierMax);
  // A first spectrum below 1 is the first one.
  verifier_entier("e", texte_de("e"), p.fin, std::max(p.debut, 1), kEntierMax, " (au moins -b)");
  verifier_reel("fM", texte_de("fM"), p.f0_maximum, 0.0, true, kFeMax);
  verifier_reel("fm", texte_de("fm"), p.f0_minimum, 0.0, true, p.f0_maximum, " (au plus -fM)");
  verifier_reel("fd", texte_de("fd"), p.f0_spectre_nul, -kInf, false, kInf);
  const char* sn = texte_de("sn");
  verifier("sn", sn, sn ? std::atof(sn) : 50.0, -300.0, false, 300.0);
  verifier_reel("sm", texte_de("sm"), -p.seuil_moyenne, -kInf, false, kInf);
  verifier_reel("sh", texte_de("sh"), p.seuil_harmo, 0.0, false, 1.0);
  verifier_reel("j", texte_de("j"), p.subdivision, 0.5, false, 100.0);
  verifier_reel("l", texte_de("l"), p.delta_f0, 0.0, true, 0.4);

  // The histogram has one row per band (the highest frequency times the subdivision,
  // over the f0 minimum) of one cell per possible peak: its size is bounded before it
  // is allocated, so that no accepted command line ends on exhausted memory.
  const float fmax = p.freq_maximum == 0.0f ? static_cast<float>(p.freq_ech * 0.5) : p.freq_maximum;
  const double bandes = static_cast<double>(fmax * p.subdivision / p.f0_minimum) + 0.5;
  const double cellules = std::floor(bandes) * static_cast<double>(pas_histo(p.nb_pts_fft / 2));
  if (!(cellules <= kMaxCellulesHisto)) {
    std::fprintf(stderr,
                 "erreur: histogramme trop grand (%.0f bandes de -F%g -j%g -fm%g, %zu cases "
                 "par bande de -t%d), doit tenir dans %.0f cases\n",
                 std::floor(bandes), fmax, p.subdivision, p.f0_minimum, pas_histo(p.nb_pts_fft / 2),
                 p.nb_pts_fft, kMaxCellulesHisto);
    throw ExitRequest(-1);
  }
}

FILE* F0Config::ouverture_fichier_binaire(const char* name, const char* mode) {
  std::string m(mode);
  m += "b";
  FILE* f = std::fopen(name, m.c_str());
  if (!f) {
    std::fprintf(stderr, "erreur d'ouverture du fichier %s: %s\n", name, std::strerror(errno));
    throw ExitRequest(-1);
  }
  return f;
}

void F0Config::allocation_memoire_fft(struct_fft** fft) {
  *fft = nullptr;
  if (param.nb_pts_fft < 1) {
    std::fprintf(stderr, "\terreur: allocation memoire pour fft\n");
    return;
  }
  *fft = static_cast<struct_fft*>(
      std::calloc(static_cast<size_t>(param.nb_pts_fft), sizeof(struct_fft)));
  if (!*fft) std::fprintf(stderr, "\terreur: allocation memoire pour fft\n");
}

void F0Config::sauter_n_spectres(int n) {
  if (!fichier_fft) return;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < param.nb_pts_fft; ++i) {
      float v;
      if (std::fread(&v, sizeof v, 1, fichier_fft) != 1) return;
    }
  }
}

int F0Config::lire_un_spectre(struct_fft* fft) {
  // An empty spectrum would be "read" forever: it ends the reading.
  if (param.nb_pts_fft < 1 || !fichier_fft) return 0;
  for (int i = 0; i < param.nb_pts_fft; ++i) {
    float v;
    if (std::fread(&v, sizeof v, 1, fichier_fft) != 1) {
      if (std::ferror(fichier_fft)) {
        const int e = errno;  // kept for the caller's report of the reason
        std::fprintf(stderr, "\terreur: lecture du fichier fft\n");
        errno = e;
      }
      return 0;
    }
    fft[i].amplitude = v;
  }
  return 1;
}

namespace {

const char* raison(int e) { return e != 0 ? std::strerror(e) : "erreur d'entree-sortie"; }

// `nom` names the output with its article ("du fichier 'x'", "de la sortie standard").
void signaler_ecriture(const std::string& nom, int e) {
  std::fprintf(stderr, "erreur: ecriture %s: %s\n", nom.c_str(), raison(e));
}

// Writes out what `f` holds and closes it (standard output is flushed, never closed).
// `e` is the reason of a write that failed on the way (0: none known); a failure here
// gives its own reason when none failed before. False when any write failed.
bool vider_et_fermer(FILE* f, int& e) {
  bool ok = !std::ferror(f);
  errno = 0;
  if (std::fflush(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (f != stdout) {
    errno = 0;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      e = errno;
    }
  }
  return ok;
}

// The standard output's file; a closed standard output ends the run, reported.
struct stat etat_sortie_standard() {
  struct stat st;
  if (::fstat(::fileno(stdout), &st) != 0) {
    signaler_ecriture("de la sortie standard", errno);
    throw ExitRequest(-1);
  }
  return st;
}

// The file behind a descriptor, to tell whether an output would overwrite the input.
// Character devices (a terminal, /dev/null) are shared by design and never compared.
struct Identite {
  bool connue = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

Identite identite(const struct stat& st) {
  Identite id;
  if (!S_ISCHR(st.st_mode)) {
    id.connue = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

bool meme_fichier(const Identite& a, const Identite& b) {
  return a.connue && b.connue && a.dev == b.dev && a.ino == b.ino;
}

// The second result file's fixed name (-p), and the debug files' (-d).
constexpr const char* kResultp = "RESULTp.g";
constexpr const char* kFichiersDebug[] = {"FFT.g", "HISTO.g", "SCOREi.g", "SCOREp.g"};

std::string cite(const char* nom) { return "'" + std::string(nom) + "'"; }

std::string nom_entree(const F0Config& g) {
  return g.flag.entreestd ? std::string("standard") : cite(g.nom_fichier_fft);
}

[[noreturn]] void refuser_sortie(const F0Config& g, const std::string& sortie) {
  std::fprintf(stderr, "erreur: la sortie %s est aussi l'entree %s, rien n'est ecrit\n",
               sortie.c_str(), nom_entree(g).c_str());
  throw ExitRequest(-1);
}

// An output file opened for writing but not yet emptied, so that it can be compared with
// the input before anything in it is lost.
struct SortieOuverte {
  int fd = -1;
  bool creee = false;
  struct stat st {};
};

bool ouvrir_sans_vider(const char* nom, SortieOuverte& s) {
  s.fd = ::open(nom, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  s.creee = s.fd >= 0;
  if (s.fd < 0 && errno == EEXIST) s.fd = ::open(nom, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (s.fd < 0) return false;
  if (::fstat(s.fd, &s.st) != 0) {
    ::close(s.fd);
    s.fd = -1;
    return false;
  }
  return true;
}

void abandonner(SortieOuverte& s, const char* nom) {
  if (s.fd < 0) return;
  ::close(s.fd);
  if (s.creee) ::unlink(nom);
  s.fd = -1;
}

// Empties the file as mode "w" does and hands it over as a stream.
FILE* vider_et_ouvrir(SortieOuverte& s) {
  if (S_ISREG(s.st.st_mode) && ::ftruncate(s.fd, 0) != 0) return nullptr;
  FILE* f = ::fdopen(s.fd, "w");
  if (f) s.fd = -1;
  return f;
}

}  // namespace

void F0Config::ouverture_fichiers_resultats() {
  // Every file the run writes, named as its messages name it, with the file behind it: no
  // output may be the input (the spectrum stream's file, when the caller stored one) nor
  // another output, which would overwrite it. Nothing is emptied before all are checked.
  struct Sortie {
    std::string nom;
    const char* role;
    Identite id;
  };
  std::vector<Sortie> sorties;
  Identite entree;
  struct stat st;
  if (fichier_fft && ::fstat(::fileno(fichier_fft), &st) == 0) entree = identite(st);

  SortieOuverte ri, rp;
  auto abandonner_tout = [&]() {
    abandonner(rp, kResultp);
    abandonner(ri, nom_fichier_resultat);
  };
  auto ajouter = [&](const std::string& nom, const char* role, const Identite& id) {
    if (meme_fichier(id, entree)) {
      abandonner_tout();
      refuser_sortie(*this, nom);
    }
    for (const Sortie& s : sorties) {
      if (!meme_fichier(id, s.id)) continue;
      abandonner_tout();
      std::fprintf(stderr,
                   "erreur: la sortie %s (%s) est aussi la sortie %s (%s), rien n'est ecrit\n",
                   nom.c_str(), role, s.nom.c_str(), s.role);
      throw ExitRequest(-1);
    }
    sorties.push_back({nom, role, id});
  };
  auto echec_resulti = [&](int e) {
    abandonner_tout();
    std::fprintf(stderr, "erreur d'ouverture du fichier resulti '%s': %s\n", nom_fichier_resultat,
                 raison(e));
    throw ExitRequest(-1);
  };

  if (flag.sortiestd) {
    ajouter("standard", "resultats", identite(etat_sortie_standard()));
  } else {
    if (!ouvrir_sans_vider(nom_fichier_resultat, ri)) echec_resulti(errno);
    ajouter(cite(nom_fichier_resultat), "resultats", identite(ri.st));
  }
  // A second result file that cannot be opened is reported below; the run goes on.
  int erreur_resultp = 0;
  if (flag.scorep) {
    if (ouvrir_sans_vider(kResultp, rp))
      ajouter(cite(kResultp), "resultats -p", identite(rp.st));
    else
      erreur_resultp = errno;
  }
  // The debug files are rewritten under their fixed names at every frame; one that does
  // not exist yet is created then, and cannot be the input or another output.
  if (flag.debug) {
    for (const char* nom : kFichiersDebug)
      if (::stat(nom, &st) == 0) ajouter(cite(nom), "debug", identite(st));
  }

  // Every output checked: only now is any of them emptied.
  if (flag.sortiestd) {
    fichier_resulti = stdout;
  } else {
    fichier_resulti = vider_et_ouvrir(ri);
    if (!fichier_resulti) echec_resulti(errno);
  }
  if (flag.scorep) {
    if (rp.fd >= 0) {
      fichier_resultp = vider_et_ouvrir(rp);
      if (!fichier_resultp) erreur_resultp = errno;
    }
    if (!fichier_resultp) {
      abandonner(rp, kResultp);
      std::fprintf(stderr, "erreur d'ouverture du fichier resultp '%s': %s\n", kResultp,
                   raison(erreur_resultp));
    }
  }
}

void F0Config::ecrire_resultats(float time, struct_resultats (*res_i)[5],
                                struct_resultats (*res_p)[5]) {
  const int r = max_result(res_i, 3);
  const int q = flag.scorep ? max_result(res_p, 3) : 0;
  auto longue = [time](FILE* f, const struct_resultats& e) {
    if (f)
      std::fprintf(f, "%f  %f %f %f %f\n", time, e.f0, e.score, e.ampl_reelle, e.coeff_bon_pitch);
  };
  auto courte = [time](FILE* f, const struct_resultats& e) {
    if (f) std::fprintf(f, "%f  %f\n", time, e.f0);
  };
  if (flag.version_longue) {
    longue(fichier_resulti, res_i[r][0]);
    if (flag.scorep) longue(fichier_resultp, res_p[q][0]);
  } else if (!flag.histo_entier) {
    courte(fichier_resulti, res_i[r][0]);
    if (flag.scorep) courte(fichier_resultp, res_p[q][0]);
  }
  if (flag.debug) {
    std::fprintf(stderr, "----------------------------------\n");
    affiche_resultats(res_i);
  }
}

void F0Config::fermeture_fichiers_resultats() {
  if (!flag.sortiestd && fichier_resulti) std::fclose(fichier_resulti);
  fichier_resulti = nullptr;
  if (flag.scorep && fichier_resultp) std::fclose(fichier_resultp);
  fichier_resultp = nullptr;
}

namespace {

// Set when a debug file could not be written whole: the run reports it once and ends as a
// failure after the frame (the estimator's frame is not left half done).
bool debug_perdu = false;
// The debug files that could not be opened in this run, each reported once; the run goes on
// without them and ends as a failure.
std::vector<std::string> debug_non_ouverts;

// `f` was opened with errno cleared: a write that failed on the way left its reason there.
void fermer_debug(FILE* f, const char* nom) {
  int e = errno;
  if (vider_et_fermer(f, e) || debug_perdu) return;
  debug_perdu = true;
  signaler_ecriture("du fichier " + cite(nom), e);
}

}  // namespace

void debug_non_ouvert(const char* texte, const char* nom, int e) {
  if (std::find(debug_non_ouverts.begin(), debug_non_ouverts.end(), nom) != debug_non_ouverts.end())
    return;
  debug_non_ouverts.emplace_back(nom);
  std::fprintf(stderr, "%s '%s': %s\n", texte, nom, raison(e));
}

void F0Config::ecrire_spectre_pics(struct_fft* fft, int nb_pics, struct_pics* p) {
  FILE* f = std::fopen("FFT.g", "w");
  if (!f) {
    debug_non_ouvert("erreur d'ouverture du fichier fft", "FFT.g", errno);
    return;
  }
  errno = 0;
  for (int k = 0; k < param.nb_pts_fft; ++k)
    std::fprintf(f, "%d %f\n", static_cast<int>(static_cast<float>(k) * param.pas_freq + 0.5f),
                 db_ou_zero(fft[k].amplitude));
  std::fprintf(f, "%f   %f\n", static_cast<float>(param.nb_pts_fft - 1) * param.pas_freq, 0.0);
  for (int i = 0; i <= nb_pics; ++i) {
    std::fprintf(f, "%f   %f\n", p[i].freq, 0.0);
    std::fprintf(f, "%f   %f\n", p[i].freq, p[i].ampl_db);
    std::fprintf(f, "%f   %f\n", p[i].freq, 0.0);
  }
  fermer_debug(f, "FFT.g");
}

void F0Config::ecrire_histogramme(float* somme) {
  FILE* f = std::fopen("HISTO.g", "w");
  if (!f) {
    debug_non_ouvert("erreur d'ouverture du fichier histogramme", "HISTO.g", errno);
    return;
  }
  errno = 0;
  for (int k = 0; k < param.nb_max_histo; ++k)
    std::fprintf(f, "%d  %f  %f\n", k, k_to_freq(k), somme[k]);
  fermer_debug(f, "HISTO.g");
}

void F0Config::ecrire_histogramme_bis(float time, float* somme, int nb_pics, struct_pics* p,
                                      int32_t** h) {
  if (!fichier_resulti) return;
  int harm[kTailleHarmo];
  std::fprintf(fichier_resulti, "%f\t", time);
  const int kf = freq_to_k(param.f0_maximum);
  for (int k = 0; k < param.nb_max_histo && k <= kf; ++k) {
    const float F = k_to_freq(k);
    const int nn = filtrer_les_harmoniques(F, nb_pics, p, h, harm);
    std::fprintf(fichier_resulti, " %.2f %.2f", f0_regression_n(F, nn, harm, p), somme[k]);
  }
  std::fprintf(fichier_resulti, "\n");
}

void F0Config::print_harmo(struct_pics* p, int n, int* harmonics) const {
  for (int i = 1; i <= n; ++i) {
    if (harmonics[i] == 0) continue;
    const struct_pics& q = p[harmonics[i]];
    std::printf("harmo.  %d    freq   %f     freq/n  %f   ampl %f\n", i, q.freq,
                q.freq / static_cast<float>(i), q.ampl_db);
  }
}

void F0Config::test_sommer_bandes_histo(float* somme) const {
  for (int k = 0; k < param.nb_max_histo; ++k) std::printf("%d  %f\n", k, somme[k]);
}

void F0Config::test_trouver_pics(int n, struct_pics* p) const {
  for (int i = 0; i <= n; ++i) {
    std::printf("%f   %f\n", p[i].freq, 0.0);
    std::printf("%f   %f\n", p[i].freq, p[i].ampl_db);
    std::printf("%f   %f\n", p[i].freq, 0.0);
  }
}

void F0Config::test_taille_int_float() const {
  std::printf("longueur d'un unsi_short: %lu\n", 4UL);
  std::printf("longueur d'un unsi_long : %lu\n", 8UL);
  std::printf("longueur d'un int : %lu\n", 4UL);
  std::printf("longueur d'un short : %lu\n", 2UL);
  std::printf("longueur d'un long : %lu\n", 8UL);
  std::printf("longueur d'un float : %lu\n", 4UL);
  std::printf("longueur d'un double : %lu\n", 8UL);
}

void F0Config::test_construire_histo(int nb_pics, int32_t** h) const {
  std::printf("nb_pics = %d,   nb_max_histo = %d\n", nb_pics, param.nb_max_histo);
  const int cols = std::min(nb_pics, param.nb_max_pics - 1);
  for (int k = 0; k < param.nb_max_histo; ++k) {
    std::printf("freq(%d) = %f\n", k, k_to_freq(k));
    for (int i = 0; i <= cols; ++i)
      if (h[k][i] != 0) std::printf("histo(%d,%d) = %d\n", k, i, h[k][i]);
  }
}

void F0Config::test_lecture_fft(struct_fft* fft) const {
  for (int k = 0; k < param.nb_pts_fft; ++k)
    std::printf("%d %f\n", static_cast<int>(static_cast<float>(k) * param.pas_freq + 0.5f),
                db_ou_zero(fft[k].amplitude));
}

namespace {
void lignes_param(const ParamF0& p, bool avec_fftsize, FILE* f) {
  const float inv = p.seuil_normalisation_inv != 0.0f ? 1.0f / p.seuil_normalisation_inv : 0.0f;
  const float seuil = inv < 1e-20f ? 0.0f : 20.0f * std::log10(inv);
  std::fprintf(f, "param.freq_ech = %f\n", p.freq_ech);
  if (avec_fftsize) std::fprintf(f, "param.fftsize = %d\n", p.fftsize);
  std::fprintf(f, "param.nb_pts_fft = %d\n", p.nb_pts_fft);
  std::fprintf(f, "param.pas_freq = %f\n", p.pas_freq);
  std::fprintf(f, "param.intervalle_fft = %d\n", p.intervalle_fft);
  std::fprintf(f, "param.nb_max_pics = %d\n", p.nb_max_pics);
  std::fprintf(f, "param.seuil_normalisation = %f\n", seuil);
  std::fprintf(f, "param.seuil_normalisation_inv = %f\n", p.seuil_normalisation_inv);
  std::fprintf(f, "param.seuil_moyenne = %f\n", p.seuil_moyenne);
  std::fprintf(f, "param.nb_pts_moyenne = %d\n", p.nb_pts_moyenne);
  std::fprintf(f, "param.freq_maximum = %f\n", p.freq_maximum);
  std::fprintf(f, "param.f0_minimum = %f\n", p.f0_minimum);
  std::fprintf(f, "param.f0_maximum = %f\n", p.f0_maximum);
  std::fprintf(f, "param.subdivision = %f\n", p.subdivision);
  std::fprintf(f, "param.debut = %d\n", p.debut);
  std::fprintf(f, "param.fin = %d\n", p.fin);
}
}  // namespace

void F0Config::test_init_param() const {
  std::fprintf(stderr, "flag.verbose = %d\n", flag.verbose);
  std::fprintf(stderr, "flag.debug   = %d\n", flag.debug);
  lignes_param(param, true, stderr);
}

void F0Config::test_lect_param() const {
  std::printf("nom fichier fft:%s\n", nom_fichier_fft);
  std::printf("flag.verbose = %d\n", flag.verbose);
  std::printf("flag.debug   = %d\n", flag.debug);
  std::printf("flag.entreestd = %d\n", flag.entreestd);
  lignes_param(param, false, stdout);
  std::printf("nom de fichier FFT: %s\n", nom_fichier_fft);
}

// ------------------------------------------------------------------ the tool

namespace {

std::string nom_resultat(const F0Config& g, const FILE* f) {
  if (f == stdout) return "de la sortie standard";
  if (f == g.fichier_resultp) return "du fichier " + cite(kResultp);
  return "du fichier " + cite(g.nom_fichier_resultat);
}

// A result stream that failed a write: reported with its name and the reason.
bool ecriture_reussie(const F0Config& g, FILE* f, int e) {
  if (!f || !std::ferror(f)) return true;
  signaler_ecriture(nom_resultat(g, f), e);
  return false;
}

// Writes out and closes a result stream (standard output is flushed, never closed);
// false, after the report, when any of it failed.
bool fermer_resultat(F0Config& g, FILE*& f) {
  if (!f) return true;
  const std::string nom = nom_resultat(g, f);
  int e = 0;
  const bool ok = vider_et_fermer(f, e);
  f = nullptr;
  if (!ok) signaler_ecriture(nom, e);
  return ok;
}

[[noreturn]] void erreur_lecture(const F0Config& g, int e) {
  if (g.flag.entreestd)
    std::fprintf(stderr, "erreur: lecture de l'entree standard: %s\n", raison(e));
  else
    std::fprintf(stderr, "erreur: lecture du fichier fft '%s': %s\n", g.nom_fichier_fft, raison(e));
  throw ExitRequest(-1);
}

}  // namespace

int run_tool(int argc, char** argv) {
  F0Config& g = gF0Config;
  g.reset_params();
  std::memset(g.nom_fichier_fft, 0, sizeof g.nom_fichier_fft);
  std::memset(g.nom_fichier_resultat, 0, sizeof g.nom_fichier_resultat);
  std::memset(g.nom_fichier_f0min, 0, sizeof g.nom_fichier_f0min);
  std::memset(g.nom_fichier_f0max, 0, sizeof g.nom_fichier_f0max);

  debug_perdu = false;
  debug_non_ouverts.clear();
  FILE* entree = nullptr;
  struct_fft* fft = nullptr;
  auto liberer = [&]() {
    g.fermeture_fichiers_resultats();
    if (entree && entree != stdin) std::fclose(entree);
    entree = nullptr;
    g.fichier_fft = nullptr;
    std::free(fft);
    fft = nullptr;
    g.f0_desalloc();
  };
  // Without a standard error the run could report nothing, and the first file opened
  // would take its descriptor and receive the messages: it is refused before anything.
  {
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0) return -1;
  }
  try {
    g.lecture_ligne_commande(argc, argv);
    if (g.flag.f0min_variable || g.flag.f0max_variable)
      std::fprintf(stderr, "attention: les fichiers de f0 variables ne sont pas lus\n");
    if (g.flag.sortie_sdif)
      std::fprintf(stderr, "attention: la sortie SDIF n'est pas disponible\n");
    g.complete_initialisations();
    g.f0_alloc();
    // A closed standard input or output, or a folder to read, is refused before any
    // file is opened (a closed descriptor would otherwise be taken by the next file
    // opened, and the input or an output read or written in its place).
    if (g.flag.entreestd) {
      struct stat st;
      if (::fstat(::fileno(stdin), &st) != 0) erreur_lecture(g, errno);
      if (S_ISDIR(st.st_mode)) erreur_lecture(g, EISDIR);
    }
    if (g.flag.sortiestd) etat_sortie_standard();
    entree = g.flag.entreestd ? stdin : g.ouverture_fichier_binaire(g.nom_fichier_fft, "r");
    g.fichier_fft = entree;
    {
      struct stat st;
      if (::fstat(::fileno(entree), &st) == 0 && S_ISDIR(st.st_mode)) erreur_lecture(g, EISDIR);
    }
    g.ouverture_fichiers_resultats();
    g.allocation_memoire_fft(&fft);
    if (!fft) throw ExitRequest(-1);
    struct_resultats res_i[3][5];
    struct_resultats res_p[3][5];
    g.init_resultats(res_i);
    g.init_resultats(res_p);
    errno = 0;
    g.sauter_n_spectres(g.param.debut - 1);
    if (std::ferror(entree)) erreur_lecture(g, errno);
    const double fe = g.param.freq_ech;
    // Frame times: the centre of each analysis window, or, as a phase vocoder counts
    // them, the start of the window.
    const double decalage = g.flag.temps_vocodeur ? 0.0 : 0.5 * g.param.nb_pts_fenetre;
    for (long long j = g.param.debut; j <= g.param.fin; ++j) {
      errno = 0;
      if (!g.lire_un_spectre(fft)) {
        // The end of the spectra (a last spectrum cut short is left out), or a failed read.
        if (std::ferror(entree)) erreur_lecture(g, errno);
        break;
      }
      const double t = (static_cast<double>(j - 1) * g.param.intervalle_fft + decalage) / fe;
      errno = 0;
      g.f0_sur_un_spectre(t, fft, res_i, res_p);
      if (debug_perdu) throw ExitRequest(-1);
      g.ecrire_resultats(static_cast<float>(t), res_i, res_p);
      const int e = errno;
      if (!ecriture_reussie(g, g.fichier_resulti, e) || !ecriture_reussie(g, g.fichier_resultp, e))
        throw ExitRequest(-1);
    }
    // The second result file or a debug file that could not be opened has lost what it
    // would hold: the run goes on with the rest but does not end as a success.
    const bool perdu = (g.flag.scorep && !g.fichier_resultp) || !debug_non_ouverts.empty();
    bool ok = fermer_resultat(g, g.fichier_resulti);
    ok = fermer_resultat(g, g.fichier_resultp) && ok;
    liberer();
    return ok && !perdu ? 0 : -1;
  } catch (const ExitRequest& e) {
    liberer();
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erreur: %s\n", e.what());
    liberer();
    return -1;
  }
}

}  // namespace ZorvanF0
