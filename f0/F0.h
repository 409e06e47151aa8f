// ZorvanF0: fundamental-frequency estimation of one spectrum frame.
//
// Two methods share the peak picking of a frame: the histogram method (peaks vote
// for candidate fundamentals, the strongest histogram maxima and their multiples are
// scored by harmonic measures) and the candidate-evaluation method (a fixed grid of
// candidates is costed by spectral match, envelope difference and centroid, or by the
// difference, prime-harmonic and Viterbi criteria). The algorithm keeps its French
// names; the class interface is in camel case.
//
// Errors are exceptions: std::runtime_error for settings that cannot be analysed,
// std::bad_alloc for exhausted memory, std::logic_error for setting up a handle that has
// no record. The per-frame analysis (f0_sur_un_spectre) never throws on the histogram
// path. Nothing here ever ends the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

// One spectrum bin as the estimator reads it.
struct struct_fft {
  float amplitude;
  float phase;
};

// One spectral peak. Peak tables use entries 1..n; entry 0 is a neutral peak
// {0 Hz, 0 dB, linear 1, salience 0}.
struct struct_pics {
  float freq;
  float ampl_db;
  float ampl_lin;
  float salience;
};

// One maximum of the candidate histogram: its band and the f0 mark that a scoring
// pass leaves on it once used (0 while available).
struct struct_pics_histo {
  int32_t bande;
  float f0;
};

// One ranked candidate; f0 == 0 marks an empty entry.
struct struct_resultats {
  float f0;
  float score;
  float ampl_reelle;
  float coeff_bon_pitch;
};

namespace ZorvanF0 {

using ::struct_fft;
using ::struct_pics;
using ::struct_pics_histo;
using ::struct_resultats;

// Size of the harmonic and point tables of the scoring.
constexpr int kTailleHarmo = 1024;
// Longest file name (terminating zero included) of the command-line layer.
constexpr int kTailleNom = 512;

struct ParamF0 {
  float freq_ech;
  int32_t fftsize;
  int32_t nb_pts_fft;
  int32_t nb_pts_fenetre;
  float pas_freq;
  int32_t intervalle_fft;
  int32_t nb_max_pics;
  float seuil_normalisation_inv;
  float seuil_harmo;
  float seuil_moyenne;
  int32_t nb_pts_moyenne;
  int32_t nb_max_histo;
  float freq_maximum;
  float freq_minimum;
  float f0_minimum;
  float f0_maximum;
  float f0_spectre_nul;
  float subdivision;
  float delta_f0;
  int32_t k_min;
  int32_t k_max;
  float freq_max_subdiv;
  int32_t debut;
  int32_t fin;
  int32_t somme_uniforme;
  float specMatchWeight;
  float envDifWeight;
  float centroidPosNorm;
  int32_t bestScoreCount;
  int32_t useIPrimes;
  float iprimesWeight;
  int32_t useDiffStat;
  float diffStatWeight;
  int32_t useViterbi;
  float viterbiA;
  float viterbiHarmWidth;
  float viterbiC;
  float iprimesExp;
  float iprimesNegScale;
  float primesWeightExp;
  float primesErbFreqCtrl;
};

struct FlagF0 {
  int32_t debug;
  int32_t verbose;
  int32_t entreestd;
  int32_t sortiestd;
  int32_t scorep;
  int32_t temps_vocodeur;
  int32_t version_longue;
  int32_t f0min_variable;
  int32_t f0max_variable;
  int32_t histo_entier;
  int32_t useHisto;
  int32_t usePeakSalience;
  int32_t sortie_sdif;
};

// Raised by the command-line layer where the tool has to stop (usage text, refused
// command line, a file that cannot be opened); the tool's main returns `status`.
class ExitRequest : public std::exception {
 public:
  explicit ExitRequest(int s) : status(s) {}
  const char* what() const noexcept override { return "f0: tool stop requested"; }
  int status;
};

// The estimator's record: parameters, flags, derived values, the scratch state of one
// analysis and the work arrays sized from the parameters.
class F0Config {
 public:
  struct LocPics {
    float freq;
    float amp;
  };
  struct EtatViterbi {
    float score;
    float harm;
    float amp;
  };

  F0Config();
  ~F0Config();
  F0Config(const F0Config&) = delete;
  F0Config& operator=(const F0Config&) = delete;

  ParamF0 param;
  FlagF0 flag;

  struct_pics pic_courant;
  LocPics* loc_pics;
  int32_t nb_loc_pics_alloues;
  std::vector<EtatViterbi> etats_viterbi;
  struct_pics* pics;
  int32_t** histo;
  float* somme_histo;
  struct_pics_histo* pics_histo;
  int32_t bande_max_histo;
  char nom_fichier_fft[kTailleNom];
  char nom_fichier_resultat[kTailleNom];
  char nom_fichier_f0min[kTailleNom];
  char nom_fichier_f0max[kTailleNom];
  FILE* fichier_fft;
  FILE* fichier_resulti;
  FILE* fichier_resultp;

  // Sizes the work arrays were allocated for (0 when none); the histogram keeps its
  // own, since it is only reallocated while the histogram method is on.
  int32_t alloue_nb_max_pics;
  int32_t alloue_nb_max_histo;
  int32_t alloue_histo_bandes;
  int32_t alloue_histo_colonnes;

  // --- configuration ---
  void reset_params();  // defaults into param and flag; work state untouched
  void complete_initialisations();
  void f0_alloc();
  void f0_desalloc();
  ParamF0* get_param_p() { return &param; }
  FlagF0* get_flag_p() { return &flag; }

  // --- spectrum normalisation and peak picking ---
  float normaliser_le_spectre(struct_fft* spectre);
  struct_pics* maximum_du_spectre(struct_fft* spectre);
  void seuillage_du_spectre(struct_fft* spectre, float gain);
  int trouver_les_pics(struct_fft* spectre, struct_pics* pics_out);
  int findPics2(struct_fft* spectre, struct_pics* pics_out);
  int get_peak_salience(struct_fft* spectre, int n, struct_pics* pics_io);
  float somme_ampl_pics(int n, const struct_pics* pics_in) const;
  struct_pics* lagrange(float y0, float y1, float y2, float y3);

  // --- candidate histogram ---
  // Cells between the starts of two rows of the histogram, for rows of nb_max_pics
  // cells: an odd number of 64-byte lines, so that a peak's column, one cell a row,
  // spreads over all the cache's sets instead of a few.
  static size_t pas_histo(int32_t nb_max_pics);
  void construire_histo(int nb_pics, struct_pics* pics_in, int32_t** histo_io);
  void sommer_bandes_histo(int nb_pics, struct_pics* pics_in, int32_t** histo_in, float* somme);
  void init_histo(int32_t** histo_io);
  void clear_histo(int32_t** histo_io, int nb_pics);
  int trouver_les_pics_histo(float* somme, struct_pics_histo* maxima);
  int pic_max_histo(float* somme, struct_pics_histo* maxima, int count);
  int chercher_pic(float* somme, int count, struct_pics_histo* maxima, float f);
  float freq_max_fft_f(struct_pics* pics_in, int nb_pics, float lim);
  int max_et_sommer(int kg, int kd, float* acc, struct_pics* pts);
  int freq_to_k(float f) const;
  float k_to_freq(int k) const;

  // --- harmonic measures ---
  int filtrer_les_harmoniques(float f0, int nb_pics, struct_pics* pics_in, int32_t** histo_in,
                              int* harm);
  float f0_regression(int k, int nb_pics, struct_pics* pics_in, int32_t** histo_in);
  float f0_regression_n(float f0, int nn, int* harm, struct_pics* pics_in);
  float coeff_h(float d) const;
  float amplitude_ponderee(float f0, int nn, int* harm, struct_pics* pics_in);
  float amplitude_lineaire_non_ponderee(int nn, int* harm, struct_pics* pics_in);
  float pourcent_harmoniques(int nn, int* harm, struct_pics* pics_in);
  float irregularite(float f0, int nn, int* harm, struct_pics* pics_in);
  void accumule(int kg, int kd, float* acc, struct_pics* pts);

  // --- scoring passes ---
  int choix_octave(int num, int nb_pics, struct_pics* pics_in, int32_t** histo_in, float* somme,
                   int nb_pics_histo, struct_pics_histo* maxima, struct_resultats res_i[][5],
                   struct_resultats res_p[][5], float gain, float energie);
  void calcul_scores_harmoniques_max_histo(int nb_pics, struct_pics* pics_in, int32_t** histo_in,
                                           float* somme, struct_pics_histo* maxima,
                                           struct_resultats res_i[][5], struct_resultats res_p[][5],
                                           float gain, float energie);

  // --- result tables ---
  void init_resultats(struct_resultats (*table)[5]);
  void classe_resultat(struct_resultats entry, struct_resultats (*table)[5], int row);
  int max_result(struct_resultats (*table)[5], int count) const;
  void affiche_resultats(struct_resultats (*table)[5]) const;

  // --- candidate-evaluation method ---
  void estimate_f0(int n, struct_pics* pics_in, struct_resultats (*res)[5]);

  // --- per-frame driver ---
  void f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                         struct_resultats (*res_p)[5]);

  // --- command-line layer and debug writers ---
  void lecture_ligne_commande(int argc, char** argv);
  FILE* ouverture_fichier_binaire(const char* name, const char* mode);
  void allocation_memoire_fft(struct_fft** fft);
  void sauter_n_spectres(int n);
  int lire_un_spectre(struct_fft* fft);
  void ouverture_fichiers_resultats();
  void ecrire_resultats(float time, struct_resultats (*res_i)[5], struct_resultats (*res_p)[5]);
  void fermeture_fichiers_resultats();
  void ecrire_spectre_pics(struct_fft* fft, int nb_pics, struct_pics* pics_in);
  void ecrire_histogramme(float* somme);
  void ecrire_histogramme_bis(float time, float* somme, int nb_pics, struct_pics* pics_in,
                              int32_t** histo_in);
  void print_harmo(struct_pics* pics_in, int n, int* harmonics) const;
  void test_sommer_bandes_histo(float* somme) const;
  void test_trouver_pics(int n, struct_pics* pics_in) const;
  void test_taille_int_float() const;
  void test_construire_histo(int nb_pics, int32_t** histo_in) const;
  void test_lecture_fft(struct_fft* fft) const;
  void test_init_param() const;
  void test_lect_param() const;

 private:
  void score_candidat(float F, int nn, int* harm, struct_pics* pics_in, float gain, float energie,
                      struct_resultats& ri, struct_resultats& rp, float& a_p, float& irrg,
                      float& scorep);
  bool tableaux_conformes() const;
};

// Handle owning one configuration record.
class F0 {
 public:
  F0() : cfg_(nullptr) {}
  ~F0();
  F0(const F0&) = delete;
  F0& operator=(const F0&) = delete;
  F0(F0&& o) noexcept : cfg_(o.cfg_) { o.cfg_ = nullptr; }
  F0& operator=(F0&& o) noexcept;

  void initConfig();
  void resetParams();
  void setSRateParam(double sr);
  void setFFTSizeParam(int fftSize, int nbBins);
  void setFreqParams(double freqMax, double f0Min, double f0Max, double ignored);
  void setAmpThreshParam(double dB);
  double getAmpThreshParam() const;
  void setHarmThreshParam(double t);
  double getHarmThreshParam() const;
  void setSubDivParam(double s);
  void setDelta_f0Param(float d);
  void setUseHistoFlag(bool on);
  bool getUseHistoFlag() const;
  void setUsePeakSalience(bool on);
  bool getUsePeakSalience() const;
  void setDebugFlag(bool on);
  void setVerboseFlag(bool on);
  double getF0Min() const;
  double getF0Max() const;
  double getF0AnaMax() const;
  double getF0AnaMin() const;
  void setScoreParams(double specMatch, double envDif, double centroidPosNorm, unsigned long count,
                      double iprimesExp);
  void setViterbiparams(double a, double b, double c, double d, unsigned long count);
  void setDIPParams(double iprimes, double diffStat, double e, double s, double weightExp,
                    double erbCtrl, unsigned long count);
  double getSpecMatchWeight() const;
  double getEnvDifWeight() const;
  double getCentroidPosNorm() const;
  double getPrimesWeightExp() const;
  double getPrimesErbFreqCtrl() const;
  bool getIsDIP() const;
  double getIPrimesWeight() const;
  double getDiffStatWeight() const;
  long getBestScoreCount() const;
  void completeInitialisations();
  void adjustArrays();
  void f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                         struct_resultats (*res_p)[5]);
  void test_init_param() const;

  // The owned record (null before initConfig).
  F0Config* config() { return cfg_; }
  const F0Config* config() const { return cfg_; }

 private:
  F0Config& c();
  const F0Config& c() const;
  F0Config* cfg_;
};

// Interpolation of a three-point maximum: abscissa in freq, value in ampl_lin.
struct_pics interpol2(float y0, float y1, float y2);

// Costs of one f0 candidate of the candidate-evaluation method (lower is better).
float eval_f0_cand(F0Config& cfg, float f0, const F0Config::LocPics** pos,
                   const F0Config::LocPics* end, float A, float invSumA, float invRootSumA2,
                   float c, float g);
float eval_f0_diff_stat(F0Config& cfg, float f0, const F0Config::LocPics** pos,
                        const F0Config::LocPics* end, float factor);
float eval_f0_iprimes(F0Config& cfg, float f0, const F0Config::LocPics** pos,
                      const F0Config::LocPics* end, float factor);
float eval_f0_viterbi_match(F0Config& cfg, float f0, const F0Config::LocPics** pos,
                            const F0Config::LocPics* end, float factor);

extern const float inv_lg10;

const char* version_f0subroutine();
const char* version_f0histo();
const char* version_f0heuris();

// --- command-line layer: one process-wide record and free functions over it ---
extern F0Config gF0Config;
ParamF0* get_param_p();
FlagF0* get_flag_p();
void f0_alloc();
void f0_desalloc();
void f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                       struct_resultats (*res_p)[5]);
int max_result(struct_resultats (*table)[5], int count);
void complete_initialisations();
void test_init_param();
void initialisation_parametres();
void f0usage();

// A numeric option of the f0 tool: its letters behind '-', what its messages call the value,
// whether it is read as an integer (else as a real number), and how it sets the record. A
// value that is not a whole number of its kind (trailing letters, nothing at all) is
// refused with the option's range message.
struct OptionNombre {
  const char* nom;
  const char* quoi;
  bool entier;
  void (*poser)(ParamF0& p, const char* texte);
};
// Every numeric option, in the order their values are checked.
const std::vector<OptionNombre>& options_nombres();

// A debug file ("FFT.g", "HISTO.g", "SCOREi.g", "SCOREp.g") that could not be opened: `texte`,
// the file's name and the reason `e` go to standard error (once a file per run of the tool),
// and the tool, which goes on without that file, ends as a failure.
void debug_non_ouvert(const char* texte, const char* nom, int e);

// The f0 tool over gF0Config: parses the command line, reads binary spectra, writes
// results. Returns the process status (0 on success); never exits by itself.
int run_tool(int argc, char** argv);

}  // namespace ZorvanF0
