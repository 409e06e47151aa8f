// Configuration record, handle, work arrays, spectrum normalisation, peak picking,
// result tables and the per-frame driver of the F0 estimator.
#include "f0/F0.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace ZorvanF0 {

namespace {

const char kVersion[] = "f0subroutine 1.4 (zorvan)";

// floor(v) as an int, bounded to [lo, hi] (NaN gives lo).
int floor_borne(double v, int lo, int hi) {
  // The negated comparison is also true for NaN, so both bounds are settled before the cast.
  // Converting a double outside the int range is undefined behaviour.
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(std::floor(v));
}

// Amplitudes under 1e-20, zero included, give 0 dB instead of minus infinity. An amplitude of 10
// gives 20 dB.
float to_db(float lin) { return lin < 1e-20f ? 0.0f : 20.0f * std::log10(lin); }

void message_alloc(const char* what) {
  std::fprintf(stderr, "\terreur: allocation memoire pour %s\n", what);
}

}  // namespace

const char* version_f0subroutine() { return kVersion; }

// ------------------------------------------------------------------ record

F0Config::F0Config()
    : pic_courant{0, 0, 0, 0},
      loc_pics(nullptr),
      nb_loc_pics_alloues(0),
      pics(nullptr),
      histo(nullptr),
      somme_histo(nullptr),
      pics_histo(nullptr),
      bande_max_histo(0),
      fichier_fft(nullptr),
      fichier_resulti(nullptr),
      fichier_resultp(nullptr),
      alloue_nb_max_pics(0),
      alloue_nb_max_histo(0),
      alloue_histo_bandes(0),
      alloue_histo_colonnes(0) {
  // Zeroing the whole record first means that a field reset_params does not assign still starts at
  // zero.
  std::memset(&param, 0, sizeof param);
  std::memset(&flag, 0, sizeof flag);
  std::memset(nom_fichier_fft, 0, sizeof nom_fichier_fft);
  std::memset(nom_fichier_resultat, 0, sizeof nom_fichier_resultat);
  std::memset(nom_fichier_f0min, 0, sizeof nom_fichier_f0min);
  std::memset(nom_fichier_f0max, 0, sizeof nom_fichier_f0max);
  reset_params();
}

// f0_desalloc leaves loc_pics alone, so that buffer is released here.
F0Config::~F0Config() {
  f0_desalloc();
  std::free(loc_pics);
  loc_pics = nullptr;
  nb_loc_pics_alloues = 0;
}

// Restores settings only; the work arrays are not resized. Derived fields such as k_min, k_max and
// nb_max_histo are back at placeholder values, so complete_initialisations and then f0_alloc must
// run before frames are analysed again.
void F0Config::reset_params() {
  ParamF0& p = param;
  p.freq_ech = 16000.0f;
  p.fftsize = 0;
  p.nb_pts_fft = 512;
  p.nb_pts_fenetre = 0;
  // Agrees with what complete_initialisations derives from the other defaults: 16000 / ((512 / 2)
  // * 4) = 15.625 Hz per bin.
  p.pas_freq = 15.625f;
  p.intervalle_fft = 64;
  p.nb_max_pics = 256;
  // The factor is ln(10)/20, so this is 50 dB as a linear amplitude, about 316.2. Normalisation
  // scales the spectrum maximum to this value.
  p.seuil_normalisation_inv = static_cast<float>(std::exp(50.0 * 0.11512925464970002));
  p.seuil_harmo = 0.3f;
  p.seuil_moyenne = -10.0f;
  p.nb_pts_moyenne = 25;
  p.nb_max_histo = 0;
  p.freq_maximum = 0.0f;
  p.freq_minimum = 0.0f;
  p.f0_minimum = 50.0f;
  p.f0_maximum = 200.0f;
  p.f0_spectre_nul = 0.0f;
  p.subdivision = 2.0f;
  p.delta_f0 = 0.4f;
  p.k_min = 0;
  p.k_max = 0;
  p.freq_max_subdiv = 0.0f;
  p.debut = 1;
  p.fin = 2147483647;
  p.somme_uniforme = 0;
  p.specMatchWeight = 0.26f;
  p.envDifWeight = 0.14f;
  p.centroidPosNorm = -1.0f;
  p.bestScoreCount = 1;
  p.useIPrimes = 0;
  p.iprimesWeight = 1.0f;
  p.useDiffStat = 0;
  p.diffStatWeight = 1.0f;
  p.useViterbi = 0;
  p.viterbiA = 0.3f;
  p.viterbiHarmWidth = 0.9f;
  p.viterbiC = 0.0f;
  p.iprimesExp = -1.0f;
  p.iprimesNegScale = 1.0f;
  p.primesWeightExp = 0.5f;
  p.primesErbFreqCtrl = 229.0f;

  FlagF0& f = flag;
  f.debug = 0;
  f.verbose = 0;
  f.entreestd = 1;
  f.sortiestd = 1;
  f.scorep = 0;
  f.temps_vocodeur = 0;
  f.version_longue = 0;
  f.f0min_variable = 0;
  f.f0max_variable = 0;
  f.histo_entier = 0;
  f.useHisto = 1;
  f.usePeakSalience = 0;
  f.sortie_sdif = 0;
}

// Derives bin limits, bin width and table sizes from the settings. It must run after the setters
// and before f0_alloc, which sizes the arrays from nb_max_pics and nb_max_histo. The input checks
// come first, so bad input throws before a derived field changes.
void F0Config::complete_initialisations() {
  ParamF0& p = param;
  // Refuse what would divide by zero or size the arrays from nonsense.
  if (!(p.freq_ech > 0.0f) || !std::isfinite(p.freq_ech))
    throw std::runtime_error("invalid sample rate specified for f0 analysis");
  if (p.nb_pts_fft < 2 || p.fftsize < 0)
    throw std::runtime_error("invalid spectrum size specified for f0 analysis");
  // Written as a negated comparison so that NaN is refused too; infinity needs the separate
  // isfinite test. The minimum is a divisor in the band count below, so zero cannot be let
  // through.
  if (!(p.f0_minimum > 0.0f) || !std::isfinite(p.f0_minimum))
    throw std::runtime_error("invalid min range specified for f0 analysis");
  if (!(p.f0_maximum > 0.0f) || !std::isfinite(p.f0_maximum))
    throw std::runtime_error("invalid max range specified for f0 analysis");
  if (!(p.freq_maximum >= 0.0f) || !std::isfinite(p.freq_maximum))
    throw std::runtime_error("invalid max frequency specified for f0 analysis");
  if (!(p.subdivision >= 0.5f) || !std::isfinite(p.subdivision))
    throw std::runtime_error("invalid histogram subdivision specified for f0 analysis");

  // With no FFT size given, it is taken as four times half the bin count, in integer arithmetic:
  // 512 and 513 bins both give 1024.
  if (p.fftsize != 0)
    p.pas_freq = p.freq_ech / static_cast<float>(p.fftsize);
  else
    p.pas_freq = p.freq_ech / static_cast<float>((p.nb_pts_fft / 2) * 4);

  // Without an explicit lower limit, the analysis starts a quarter of the way up to the lowest f0:
  // 50 * 0.25 / 15.625 = 0.8, which floors to bin 0.
  if (p.freq_minimum > 0.0f)
    p.k_min = floor_borne(p.freq_minimum / p.pas_freq, 0, INT_MAX);
  else
    p.k_min = floor_borne(static_cast<double>(p.f0_minimum) * 0.25 / p.pas_freq, 0, INT_MAX);

  // Zero stands for "up to half the sample rate". The resolved value is stored in the setting
  // itself, so a later call finds it non-zero and keeps it, even if the sample rate has changed.
  if (p.freq_maximum == 0.0f) p.freq_maximum = static_cast<float>(p.freq_ech * 0.5);
  p.k_max = floor_borne(p.freq_maximum / p.pas_freq, INT_MIN, INT_MAX);
  p.freq_max_subdiv = p.freq_maximum * p.subdivision;

  // Adding 0.5 before the truncating cast rounds to the nearest band count. The defaults give 8000
  // * 2 / 50 + 0.5 = 320.5, hence 320 bands.
  const double bandes = static_cast<double>(p.freq_max_subdiv / p.f0_minimum) + 0.5;
  // Must precede the cast, since a tiny f0_minimum can push the quotient past what an int holds.
  if (!(bandes < static_cast<double>(INT_MAX)))
    throw std::runtime_error("invalid min range specified for f0 analysis");
  p.nb_max_histo = static_cast<int32_t>(bandes);
  // Two peaks cannot sit on adjacent bins, so half the bin count is the table size: 512 bins give
  // 256 entries, of which entry 0 is reserved by the peak pickers.
  p.nb_max_pics = p.nb_pts_fft / 2;
  if (p.debut < 1) p.debut = 1;
  if (flag.debug) std::fprintf(stderr, "nb points histo = %d\n", p.nb_max_histo);
}

// Rebuilds the arrays for the current settings. The recorded peak and band counts are cleared
// first and written back last, so if an allocation throws part-way, tableaux_conformes does not
// match and frames are reported as empty instead of using incomplete arrays.
void F0Config::f0_alloc() {
  const size_t nbp = static_cast<size_t>(std::max(param.nb_max_pics, 1));
  const size_t pas = pas_histo(param.nb_max_pics);
  const size_t nbh = static_cast<size_t>(std::max(param.nb_max_histo, 0));

  std::free(pics);
  pics = nullptr;
  alloue_nb_max_pics = 0;
  alloue_nb_max_histo = 0;
  pics = static_cast<struct_pics*>(std::calloc(nbp, sizeof(struct_pics)));
  if (!pics) {
    message_alloc("pics");
    throw std::bad_alloc();
  }

  // With the histogram off, an existing one is left as it is along with its own recorded sizes.
  // Switching the flag on later therefore needs another call here unless those sizes still match.
  if (flag.useHisto) {
    alloue_histo_bandes = 0;
    alloue_histo_colonnes = 0;
    if (histo) {
      // histo[0] is the start of the single block holding all rows, so it must be freed before the
      // pointer table that stores it.
      std::free(histo[0]);
      std::free(histo);
      histo = nullptr;
    }
    std::free(somme_histo);
    somme_histo = nullptr;
    const size_t lignes = std::max<size_t>(nbh, 1);
    histo = static_cast<int32_t**>(std::calloc(lignes, sizeof(int32_t*)));
    if (!histo) {
      message_alloc("histo");
      throw std::bad_alloc();
    }
    // calloc can only check the product of its two arguments, and lignes * pas is computed before
    // the call. Dividing the limit instead catches a wrap in that product or in the byte count.
    if (lignes > std::numeric_limits<size_t>::max() / pas / sizeof(int32_t)) {
      std::free(histo);
      histo = nullptr;
      std::fprintf(stderr, "%d  ", 0);
      message_alloc("histo");
      throw std::bad_alloc();
    }
    int32_t* bloc = static_cast<int32_t*>(std::calloc(lignes * pas, sizeof(int32_t)));
    if (!bloc) {
      std::free(histo);
      histo = nullptr;
      std::fprintf(stderr, "%d  ", 0);
      message_alloc("histo");
      throw std::bad_alloc();
    }
    // Row r starts at r * pas within the block, so rows are contiguous and must not be freed one
    // by one.
    for (size_t r = 0; r < lignes; ++r) histo[r] = bloc + r * pas;
    somme_histo = static_cast<float*>(std::calloc(lignes, sizeof(float)));
    if (!somme_histo) {
      message_alloc("somme_histo");
      throw std::bad_alloc();
    }
    alloue_histo_bandes = param.nb_max_histo;
    alloue_histo_colonnes = param.nb_max_pics;
  }

  std::free(pics_histo);
  // At least one element is requested because calloc of zero elements may return null, which would
  // look like a failed allocation.
  pics_histo = static_cast<struct_pics_histo*>(
      std::calloc(std::max<size_t>(nbh, 1), sizeof(struct_pics_histo)));
  if (!pics_histo) {
    message_alloc("pics_histo");
    throw std::bad_alloc();
  }
  bande_max_histo = 0;
  alloue_nb_max_pics = param.nb_max_pics;
  alloue_nb_max_histo = param.nb_max_histo;
}

// Can be called repeatedly: pointers become null and the recorded sizes zero, so
// tableaux_conformes refuses frames until f0_alloc has run again.
void F0Config::f0_desalloc() {
  std::free(pics);
  pics = nullptr;
  if (histo) {
    std::free(histo[0]);
    std::free(histo);
    histo = nullptr;
  }
  std::free(somme_histo);
  somme_histo = nullptr;
  std::free(pics_histo);
  pics_histo = nullptr;
  alloue_nb_max_pics = 0;
  alloue_nb_max_histo = 0;
  alloue_histo_bandes = 0;
  alloue_histo_colonnes = 0;
}

// Compares the sizes the arrays were built with to the current settings. The histogram part counts
// only while useHisto is on. The driver calls this for each frame, which catches settings changed
// without a new allocation.
bool F0Config::tableaux_conformes() const {
  return pics && pics_histo && alloue_nb_max_pics == param.nb_max_pics &&
         alloue_nb_max_histo == param.nb_max_histo &&
         (!flag.useHisto || (histo && somme_histo && alloue_histo_bandes == param.nb_max_histo &&
                             alloue_histo_colonnes == param.nb_max_pics));
}

// ------------------------------------------------------------------ handle

F0::~F0() { delete cfg_; }

F0& F0::operator=(F0&& o) noexcept {
  // Without the self test, assigning a handle to itself would delete the record and then keep the
  // dangling pointer. The source handle ends up empty, and its accessors then throw until
  // initConfig is called.
  if (this != &o) {
    delete cfg_;
    cfg_ = o.cfg_;
    o.cfg_ = nullptr;
  }
  return *this;
}

// Setters and getters go through here, so using them before initConfig raises logic_error instead
// of dereferencing null. The per-frame entry point tests cfg_ itself because it must not throw.
F0Config& F0::c() {
  if (!cfg_) throw std::logic_error("f0 configuration not initialised");
  return *cfg_;
}
const F0Config& F0::c() const {
  if (!cfg_) throw std::logic_error("f0 configuration not initialised");
  return *cfg_;
}

void F0::initConfig() {
  // The new record is built before the old one is deleted, so if construction throws, the handle
  // keeps its previous configuration.
  F0Config* neu = new F0Config();
  delete cfg_;
  cfg_ = neu;
}
void F0::resetParams() { c().reset_params(); }
void F0::setSRateParam(double sr) { c().param.freq_ech = static_cast<float>(sr); }
// An fftSize of 0 lets complete_initialisations derive the size from nbBins. Neither value affects
// bin width or array sizes until completeInitialisations and adjustArrays have run.
void F0::setFFTSizeParam(int fftSize, int nbBins) {
  c().param.fftsize = fftSize;
  c().param.nb_pts_fft = nbBins;
}
// The fourth argument is accepted but ignored. A freqMax of 0 is replaced by half the sample rate
// in complete_initialisations.
void F0::setFreqParams(double freqMax, double f0Min, double f0Max, double) {
  ParamF0& p = c().param;
  p.freq_maximum = static_cast<float>(freqMax);
  p.f0_minimum = static_cast<float>(f0Min);
  p.f0_maximum = static_cast<float>(f0Max);
}
// Stored as a linear amplitude: 20 dB becomes 10. getAmpThreshParam converts back, so a value read
// may differ slightly through float rounding.
void F0::setAmpThreshParam(double dB) {
  c().param.seuil_normalisation_inv = static_cast<float>(std::exp(dB * 0.11512925464970002));
}
double F0::getAmpThreshParam() const {
  const float v = c().param.seuil_normalisation_inv;
  if (v < 1e-20f) return 0.0;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(v)));
}
void F0::setHarmThreshParam(double t) { c().param.seuil_harmo = static_cast<float>(t); }
double F0::getHarmThreshParam() const { return c().param.seuil_harmo; }
void F0::setSubDivParam(double s) { c().param.subdivision = static_cast<float>(s); }
void F0::setDelta_f0Param(float d) { c().param.delta_f0 = d; }
void F0::setUseHistoFlag(bool on) { c().flag.useHisto = on ? 1 : 0; }
bool F0::getUseHistoFlag() const { return c().flag.useHisto != 0; }
void F0::setUsePeakSalience(bool on) { c().flag.usePeakSalience = on ? 1 : 0; }
bool F0::getUsePeakSalience() const { return c().flag.usePeakSalience != 0; }
void F0::setDebugFlag(bool on) { c().flag.debug = on ? 1 : 0; }
void F0::setVerboseFlag(bool on) { c().flag.verbose = on ? 1 : 0; }
double F0::getF0Min() const { return c().param.f0_minimum; }
double F0::getF0Max() const { return c().param.f0_maximum; }
double F0::getF0AnaMax() const { return c().param.freq_maximum; }
double F0::getF0AnaMin() const { return c().param.freq_minimum; }

namespace {
// Bounds the requested count to 1..3: 0 gives 1 and 7 gives 3.
int32_t compte_meilleurs(unsigned long count) {
  if (count == 0) return 1;
  if (count > 3) return 3;
  return static_cast<int32_t>(count);
}
}  // namespace

// This setter, setViterbiparams and setDIPParams choose between exclusive scoring modes: each
// clears the flags of the other modes, so the last call decides. Here useIPrimes, useDiffStat and
// useViterbi all end up off, and getIsDIP returns false.
void F0::setScoreParams(double specMatch, double envDif, double centroidPosNorm,
                        unsigned long count, double iprimesExp) {
  ParamF0& p = c().param;
  p.specMatchWeight = static_cast<float>(specMatch);
  p.envDifWeight = static_cast<float>(envDif);
  p.centroidPosNorm = static_cast<float>(centroidPosNorm);
  p.iprimesExp = static_cast<float>(iprimesExp);
  p.useIPrimes = 0;
  p.iprimesWeight = 1.0f;
  p.useDiffStat = 0;
  p.diffStatWeight = 1.0f;
  p.useViterbi = 0;
  p.bestScoreCount = compte_meilleurs(count);
}

void F0::setViterbiparams(double a, double b, double cc, double d, unsigned long count) {
  ParamF0& p = c().param;
  p.useIPrimes = 0;
  p.iprimesWeight = 1.0f;
  p.useDiffStat = 0;
  p.diffStatWeight = 1.0f;
  p.useViterbi = 1;
  p.viterbiA = static_cast<float>(a);
  p.viterbiHarmWidth = static_cast<float>(b);
  p.viterbiC = static_cast<float>(cc);
  p.primesWeightExp = static_cast<float>(d);
  p.bestScoreCount = compte_meilleurs(count);
}

void F0::setDIPParams(double iprimes, double diffStat, double e, double s, double weightExp,
                      double erbCtrl, unsigned long count) {
  ParamF0& p = c().param;
  // The prime-harmonic criterion raises its evidence to 0.5/e: e must be positive.
  if (iprimes > 0 && !(static_cast<float>(e) > 0.0f))
    throw std::runtime_error("F0::setDIPParams the amplitude exponent of iprimes has to be > 0");
  // A weight of zero or less switches its criterion off. The weight is stored regardless, but
  // getIPrimesWeight and getDiffStatWeight report 0 while the flag is off.
  p.useIPrimes = iprimes > 0 ? 1 : 0;
  p.iprimesWeight = static_cast<float>(iprimes);
  p.useDiffStat = diffStat > 0 ? 1 : 0;
  p.diffStatWeight = static_cast<float>(diffStat);
  p.iprimesExp = static_cast<float>(e);
  p.iprimesNegScale = static_cast<float>(s);
  if (!p.useIPrimes && !p.useDiffStat)
    throw std::runtime_error(
        "F0::setDIPr at least one of the weights for iprimes and freq_diff_stat has to be > 0");
  p.useViterbi = 0;
  p.primesWeightExp = static_cast<float>(weightExp);
  p.primesErbFreqCtrl = static_cast<float>(erbCtrl);
  p.bestScoreCount = compte_meilleurs(count);
}

double F0::getSpecMatchWeight() const { return c().param.specMatchWeight; }
double F0::getEnvDifWeight() const { return c().param.envDifWeight; }
double F0::getCentroidPosNorm() const { return c().param.centroidPosNorm; }
double F0::getPrimesWeightExp() const { return c().param.primesWeightExp; }
double F0::getPrimesErbFreqCtrl() const { return c().param.primesErbFreqCtrl; }
bool F0::getIsDIP() const { return c().param.useIPrimes != 0 || c().param.useDiffStat != 0; }
double F0::getIPrimesWeight() const { return c().param.useIPrimes ? c().param.iprimesWeight : 0.0; }
double F0::getDiffStatWeight() const {
  return c().param.useDiffStat ? c().param.diffStatWeight : 0.0;
}
long F0::getBestScoreCount() const { return c().param.bestScoreCount; }
// Must come before adjustArrays, which allocates from the counts computed here.
void F0::completeInitialisations() { c().complete_initialisations(); }
void F0::adjustArrays() { c().f0_alloc(); }
void F0::f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                           struct_resultats (*res_p)[5]) {
  // The frame path never throws: without a record both tables report the default f0 of
  // a frame without peaks (0) with score 0.
  if (!cfg_) {
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 5; ++i) res_i[r][i] = res_p[r][i] = struct_resultats{0, 0, 0, 0};
    return;
  }
  cfg_->f0_sur_un_spectre(time, spectre, res_i, res_p);
}
void F0::test_init_param() const { c().test_init_param(); }

// ------------------------------------------------------------------ spectrum

struct_pics* F0Config::maximum_du_spectre(struct_fft* spectre) {
  // Starting at zero means an all-zero spectrum returns amplitude 0, which normaliser_le_spectre
  // takes as "nothing to scale".
  float maxi = 0.0f;
  int idx = 0;
  // Bins below k_min are excluded from the search, so they may hold larger amplitudes than the
  // maximum returned; seuillage_du_spectre caps them afterwards.
  const int k0 = std::max(param.k_min, 0), n = param.nb_pts_fft;
#if ZORVAN_SSE2()
  // The first bin holding the largest amplitude above 0 (NaN never counts),
  // as the scalar search below finds it: the largest value four bins at a
  // time, then the first bin equal to it.
  if (n - k0 >= 8) {
    // Reads the bins as consecutive float pairs with the amplitude first. Changing the layout of
    // struct_fft would break this and the vector loop in seuillage_du_spectre.
    const float* f = reinterpret_cast<const float*>(spectre);
    __m128 m = _mm_setzero_ps();
    int k = k0;
    for (; k + 4 <= n; k += 4) {
      // Each load covers two bins, and the shuffle keeps the even-numbered floats, giving four
      // amplitudes without their phases.
      const __m128 a = _mm_loadu_ps(f + 2 * k), b = _mm_loadu_ps(f + 2 * k + 4);
      // maxps(v, m) keeps m where v is NaN.
      m = _mm_max_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), m);
    }
    // Folds the four lanes into one: first the upper half onto the lower, then neighbour onto
    // neighbour, leaving the overall maximum in lane 0.
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    maxi = _mm_cvtss_f32(m);
    for (; k < n; ++k)
      if (spectre[k].amplitude > maxi) maxi = spectre[k].amplitude;
    if (maxi > 0.0f)
      for (k = k0; k < n; ++k)
        if (spectre[k].amplitude == maxi) {
          idx = k;
          break;
        }
  } else
#endif
  {
    for (int k = k0; k < n; ++k) {
      if (spectre[k].amplitude > maxi) {
        maxi = spectre[k].amplitude;
        idx = k;
      }
    }
  }
  pic_courant.freq = static_cast<float>(idx) * param.pas_freq;
  pic_courant.ampl_lin = maxi;
  // The result lives in pic_courant, which lagrange also overwrites, so callers must read it
  // before the next call to either method.
  return &pic_courant;
}

void F0Config::seuillage_du_spectre(struct_fft* spectre, float gain) {
  const int n = param.nb_pts_fft;
  int k = 0;
#if ZORVAN_SSE2()
  // Two bins a step: max(1, a * gain) with maxps (the same operation as
  // std::max(a * gain, 1.0f), NaN included), the phases kept as they are.
  {
    float* f = reinterpret_cast<float*>(spectre);
    const __m128 vg = _mm_set1_ps(gain), one = _mm_set1_ps(1.0f);
    // The arguments run from the highest lane down, so the mask selects lanes 0 and 2, the two
    // amplitudes.
    const __m128 amp = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
    for (; k + 2 <= n; k += 2) {
      const __m128 v = _mm_loadu_ps(f + 2 * k);
      // Operand order matters: maxps returns its second operand when either is NaN, so a NaN
      // product is kept, as the scalar loop does.
      const __m128 m = _mm_max_ps(one, _mm_mul_ps(v, vg));
      _mm_storeu_ps(f + 2 * k, _mm_or_ps(_mm_and_ps(amp, m), _mm_andnot_ps(amp, v)));
    }
  }
#endif
  for (; k < n; ++k) spectre[k].amplitude = std::max(spectre[k].amplitude * gain, 1.0f);
  // Bins below k_min took no part in the maximum search and can exceed the ceiling after scaling,
  // so they are cut down to it.
  const int kb = std::min(param.k_min, n);
  for (int k = 0; k < kb; ++k)
    spectre[k].amplitude = std::min(spectre[k].amplitude, param.seuil_normalisation_inv);
}

float F0Config::normaliser_le_spectre(struct_fft* spectre) {
  const float maxi = maximum_du_spectre(spectre)->ampl_lin;
  // Also true for NaN. The spectrum is left unscaled and a gain of 1 returned, which avoids
  // dividing by zero.
  if (!(maxi > 0.0f)) return 1.0f;
  const float gain = param.seuil_normalisation_inv / maxi;
  seuillage_du_spectre(spectre, gain);
  return gain;
}

// Fits a cubic through four samples at abscissas 0 to 3 and returns its local maximum in
// pic_courant. The freq field then holds an abscissa in bins from the window start, not hertz;
// trouver_les_pics converts it.
struct_pics* F0Config::lagrange(float y0, float y1, float y2, float y3) {
  const double c1 = (-5.5 * y0 + 9.0 * y1 - 4.5 * y2 + y3) / 3.0;
  const double c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
  const double c3 = (y3 - y0 + 3.0 * (y1 - y2)) / 6.0;
  auto p = [&](double x) { return ((c3 * x + c2) * x + c1) * x + y0; };
  double x, v;
  // A negligible cubic term leaves a parabola with its vertex at -c1 / (2 * c2). Samples 0, 1, 1,
  // 0 give c1 = 1.5 and c2 = -0.5, so x = 1.5 and v = 1.125.
  if (std::fabs(c3) < 1e-12 && c2 != 0.0) {
    x = static_cast<float>(c1 / (-2.0 * c2));
    v = (c2 * x + c1) * x + y0;
  } else if (std::fabs(c3) < 1e-12) {
    // A straight line has no maximum: keep the larger middle point.
    x = y1 > y2 ? 1.0 : 2.0;
    v = y1 > y2 ? y1 : y2;
  } else {
    // This is a quarter of the discriminant of the cubic's derivative. When negative, the curve
    // has no turning point, and the larger middle sample is used instead.
    const double d = c2 * c2 - 3.0 * c1 * c3;
    if (d < 0.0) {
      std::fprintf(stderr, "error:lagrange->descriminant negatif %e %e %e %e, %e %e %e %e\n", y0,
                   y1, y2, y3, c1, c2, c3, 3.0 * c1);
      if (y1 > y2) {
        x = 1.0;
        v = y1;
      } else {
        x = 2.0;
        v = y2;
      }
    } else {
      const double s = std::sqrt(d);
      const double x1 = (s - c2) / (3.0 * c3);
      const double x2 = (c2 + s) / (-3.0 * c3);
      // The two roots are the local maximum and minimum of the cubic; the maximum is the one with
      // the higher value, whatever the sign of c3.
      if (p(x1) > p(x2))
        x = x1;
      else
        x = x2;
      v = p(x);
      // Only reported: the abscissa and value are still returned as computed.
      if (x < 0.0 || x > 3.0)
        std::fprintf(stderr, "error:lagrange->abscisse en dehors des limites \n");
    }
  }
  pic_courant.freq = static_cast<float>(x);
  pic_courant.ampl_lin = static_cast<float>(v);
  return &pic_courant;
}

// Fits a parabola through samples at -1, 0 and 1, so freq is an offset in bins from the middle
// sample. Samples 1, 4, 2 are fitted on their logarithms and give an offset of about 0.167 and a
// height of about 4.12.
struct_pics interpol2(float y0, float y1, float y2) {
  struct_pics r{0.0f, 0.0f, 0.0f, 0.0f};
  // The fit uses logarithms only if all three samples are positive, as the logarithm is not finite
  // otherwise.
  const bool logs = y0 > 0.0f && y1 > 0.0f && y2 > 0.0f;
  double a0 = y0, a1 = y1, a2 = y2;
  if (logs) {
    a0 = std::log(static_cast<double>(y0));
    a1 = std::log(static_cast<double>(y1));
    a2 = std::log(static_cast<double>(y2));
  }
  const double a = (a2 + a0 - 2.0 * a1) / 2.0;
  r.freq = 0.0f;
  r.ampl_lin = y1;  // no curvature: abscissa 0, the middle value as it is
  if (a != 0.0) {
    const double b = (a2 - a0) / 2.0;
    const float x = static_cast<float>(b / (-2.0 * a));
    float v = static_cast<float>((a * x + b) * x + a1);
    if (logs) v = std::exp(v);
    r.freq = x;
    r.ampl_lin = v;
  }
  return r;
}

// Picks peaks by cubic interpolation over four bins. Entry 0 is a reserved placeholder with
// amplitude 1; peaks occupy 1..n in rising bin order, and n is returned.
int F0Config::trouver_les_pics(struct_fft* spectre, struct_pics* p) {
  p[0] = struct_pics{0.0f, 0.0f, 1.0f, 0.0f};
  // A rise or fall must exceed about 1.2e-6 of the amplitude, so rounding differences and bins
  // sitting together on the floor of 1 do not count as peaks.
  const float r = 0.9999988f;
  const int capacite = std::max(param.nb_max_pics, 1);
  int n = 0;
  // Stopping three bins short of the end keeps a(k + 3) within the spectrum.
  const int fin = std::min(param.nb_pts_fft - 3, param.k_max);
  auto a = [spectre](int k) { return spectre[k].amplitude; };
  for (int k = std::max(param.k_min, 0); k < fin; ++k) {
    if (!(a(k) < r * a(k + 1))) continue;
    int debut_fenetre;
    if (a(k + 2) < r * a(k + 1)) {
      // Single-bin peak at k + 1. Bin k - 1 does not exist for k = 0: right window.
      bool droite;
      if (k == 0)
        droite = true;
      else if (a(k) > a(k - 1))
        droite = a(k + 2) >= a(k + 3) && a(k - 1) <= a(k + 3);
      else
        droite = a(k - 1) >= a(k + 3) || a(k + 2) >= a(k + 3);
      // The right window puts the peak at abscissa 1, the left one at abscissa 2, so the largest
      // sample is an inner point of the cubic either way.
      debut_fenetre = droite ? k : k - 1;
    } else {
      // Still rising: the summit is examined at a later k. Otherwise the top two bins are nearly
      // equal, and a clear drop after them is required for a peak.
      if (a(k + 1) < a(k + 2)) continue;
      if (!(a(k + 3) < r * a(k + 2))) continue;
      debut_fenetre = k;
    }
    if (n + 1 >= capacite) break;
    const struct_pics* l = lagrange(a(debut_fenetre), a(debut_fenetre + 1), a(debut_fenetre + 2),
                                    a(debut_fenetre + 3));
    ++n;
    p[n].ampl_lin = l->ampl_lin;
    p[n].ampl_db = to_db(l->ampl_lin);
    // Window start plus abscissa, times bin width: start 10 with abscissa 1.5 gives 11.5 * 15.625
    // = 179.6875 Hz.
    p[n].freq = (static_cast<float>(debut_fenetre) + l->freq) * param.pas_freq;
  }
  return n;
}

int F0Config::findPics2(struct_fft* spectre, struct_pics* p) {
  p[0].freq = 0.0f;
  p[0].ampl_db = 0.0f;
  p[0].ampl_lin = 1.0f;
  const int capacite = std::max(param.nb_max_pics, 1);
  const float borne_x = 0.49999994f;
  const int nb = param.nb_pts_fft;
  // Starting two bins above k_min keeps the a(k - 2) read below within the spectrum.
  const int premier = std::max(param.k_min, 0) + 2;
  const int fin = std::min(nb - 1, param.k_max);
  auto a = [spectre](int k) { return spectre[k].amplitude; };
  int n = 0;
  for (int k = premier; k < fin; ++k) {
    bool pic = a(k - 1) < a(k) && a(k) > a(k + 1);
    // Accepts a two-bin flat top once k reaches its second bin, as with 1, 5, 5, 2.
    if (!pic && k > premier) pic = a(k - 1) == a(k) && a(k - 1) > a(k + 1) && a(k - 1) > a(k - 2);
    if (!pic && k == premier && k + 2 < nb)
      pic = a(k) == a(k + 1) && a(k - 1) < a(k) && a(k) > a(k + 2);
    if (!pic) continue;
    // The table holds entries 0..capacite-1: a peak that does not fit is dropped.
    if (n + 1 >= capacite) break;
    struct_pics ip = interpol2(a(k - 1), a(k), a(k + 1));
    // Keeps the offset just under half a bin. For a flat top such as 5, 5, 2 the parabola gives
    // exactly -0.5, midway between the equal bins, and is pulled to -0.49999994.
    const float x = std::min(std::max(ip.freq, -borne_x), borne_x);
    ++n;
    p[n].freq = (static_cast<float>(k) + x) * param.pas_freq;
    p[n].ampl_lin = ip.ampl_lin;
    p[n].ampl_db = to_db(ip.ampl_lin);
  }
  return n;
}

// Salience is the amplitude of the peak's bin plus that of the slopes on both sides, followed down
// to a valley, the floor or the band edge. Amplitudes 1, 4, 2, 9, 3, 1 give the 9 a salience of 9
// + 2/2 + 3 = 13.
int F0Config::get_peak_salience(struct_fft* spectre, int n, struct_pics* p) {
  if (n < 2) return n;
  const int nb = param.nb_pts_fft;
  const int bord_droit = std::min(nb - 3, param.k_max);
  const float inv_pas = 1.0f / param.pas_freq;
  auto a = [spectre](int k) { return spectre[k].amplitude; };
  for (int i = 1; i <= n; ++i) {
    const int k = floor_borne(p[i].freq * inv_pas, 0, nb - 1);
    float s = a(k);
    for (int j = k - 1;; --j) {
      if (j <= param.k_min || j < 1) break;
      // An amplitude of exactly 1 is the floor set by seuillage_du_spectre, so the slope has
      // ended.
      if (a(j) == 1.0f) break;
      // A valley bin lies between two peaks, so each side counts half of it.
      if (a(j - 1) > a(j)) {
        s += a(j) / 2.0f;
        break;
      }
      // A flat stretch ends the slope after one of its bins, except right beside the starting bin,
      // where it may belong to the peak's own top.
      if (a(j - 1) == a(j) && j != k - 1) {
        s += a(j);
        break;
      }
      s += a(j);
    }
    for (int j = k + 1;; ++j) {
      if (j >= bord_droit || j + 1 >= nb) break;
      if (a(j) == 1.0f) break;
      if (a(j + 1) > a(j)) {
        s += a(j) / 2.0f;
        break;
      }
      if (a(j + 1) == a(j) && j != k + 1) {
        s += a(j);
        break;
      }
      s += a(j);
    }
    p[i].salience = s;
  }
  return n;
}

float F0Config::somme_ampl_pics(int n, const struct_pics* p) const {
  float s = 0.0f;
  for (int i = 1; i <= n; ++i) s += p[i].ampl_db;
  return s;
}

// ------------------------------------------------------------------ result tables

void F0Config::init_resultats(struct_resultats (*table)[5]) {
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 5; ++i) table[r][i] = struct_resultats{0.0f, 0.0f, 0.0f, 0.0f};
}

// Inserts into a row of five kept in descending score order, where f0 == 0 marks a free slot. With
// scores 9, 7, 5, a new 7 goes in before the old one, giving 9, 7, 7, 5. If the row is full, the
// last entry drops out.
void F0Config::classe_resultat(struct_resultats entry, struct_resultats (*table)[5], int row) {
  struct_resultats* l = table[row];
  int pos = 0;
  while (pos < 5 && !(l[pos].f0 == 0.0f || entry.score >= l[pos].score)) ++pos;
  if (pos == 5) return;
  for (int i = 4; i > pos; --i) l[i] = l[i - 1];
  l[pos] = entry;
}

// Compares only the leading entry of each row, which classe_resultat keeps as the row's best. Ties
// go to the lower row.
int F0Config::max_result(struct_resultats (*table)[5], int count) const {
  int best = 0;
  for (int k = 1; k < count; ++k)
    if (table[k][0].score > table[best][0].score) best = k;
  return best;
}

void F0Config::affiche_resultats(struct_resultats (*table)[5]) const {
  for (int r = 0; r < 3; ++r) {
    if (table[r][0].f0 == 0.0f) return;
    std::fprintf(stderr,
                 "\nnum score %d\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n", r);
    for (int i = 0; i < 5 && table[r][i].f0 != 0.0f; ++i)
      std::fprintf(stderr, " %d %f %f %f %f\n", i, table[r][i].f0, table[r][i].score,
                   table[r][i].ampl_reelle, table[r][i].coeff_bon_pitch);
  }
}

// ------------------------------------------------------------------ driver

void F0Config::f0_sur_un_spectre(double time, struct_fft* spectre, struct_resultats (*res_i)[5],
                                 struct_resultats (*res_p)[5]) {
  init_resultats(res_i);
  if (flag.scorep) init_resultats(res_p);
  // Work arrays that were not adjusted to the current settings cannot hold this frame.
  // The frame is reported as one without peaks, untouched, rather than analysed out of
  // bounds; nothing is thrown on the frame path.
  if (!tableaux_conformes()) {
    for (int r = 0; r < 3; ++r) {
      res_i[r][0].f0 = param.f0_spectre_nul;
      res_p[r][0].f0 = param.f0_spectre_nul;
    }
    return;
  }
  // Must precede peak picking: it rewrites the spectrum in place, and the pickers and salience
  // sums work on the scaled, floored amplitudes.
  const float gain = normaliser_le_spectre(spectre);
  int n = flag.usePeakSalience ? findPics2(spectre, pics) : trouver_les_pics(spectre, pics);
  float energie = 0.0f;
  if (flag.useHisto) {
    energie = somme_ampl_pics(n, pics);
    if (flag.debug) {
      ecrire_spectre_pics(spectre, n, pics);
      std::fprintf(stderr, "fft: gain %f, nb pics %d energie %f\n", gain, n, energie);
    }
  }
  if (n == 0) {
    for (int r = 0; r < 3; ++r) {
      res_i[r][0].f0 = param.f0_spectre_nul;
      res_p[r][0].f0 = param.f0_spectre_nul;
    }
    return;
  }
  // The order matters: bands are filled, then summed, then scored from those sums. With
  // histo_entier set, the histogram is written out instead of scored here.
  if (flag.useHisto) {
    construire_histo(n, pics, histo);
    sommer_bandes_histo(n, pics, histo, somme_histo);
    if (flag.debug) ecrire_histogramme(somme_histo);
    if (flag.histo_entier)
      ecrire_histogramme_bis(static_cast<float>(time), somme_histo, n, pics, histo);
    else
      calcul_scores_harmoniques_max_histo(n, pics, histo, somme_histo, pics_histo, res_i, res_p,
                                          gain, energie);
    // The histogram is reused across frames, so this frame's peaks must be cleared before the next
    // one is built.
    clear_histo(histo, n);
  } else {
    // Salience is computed only on this path; the histogram path does not call it, even when
    // findPics2 picked the peaks.
    if (flag.usePeakSalience) n = get_peak_salience(spectre, n, pics);
    estimate_f0(n, pics, res_i);
    const float g2 = gain * gain;
    // The amplitudes used for the estimate carry the normalisation gain, and ampl_reelle is
    // divided by its square: a gain of 4 scales it by 1/16. The test avoids dividing by zero when
    // a tiny gain underflows on squaring.
    if (g2 > 0.0f) {
      const float inv = 1.0f / g2;
      for (int r = 0; r < 3; ++r) res_i[r][0].ampl_reelle *= inv;
    }
  }
}

}  // namespace ZorvanF0
