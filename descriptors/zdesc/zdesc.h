// The analysis facade of the descriptor engine.
//
// A `zdesc::zdesc` object is made for one input sampling rate, one window
// length and one hop (both in seconds). It keeps the analysis settings and the
// descriptor requests, assembles from them a modeling space with every
// descriptor object the requests need (build_descriptors), streams samples
// through that space and reports each new frame through callbacks (compute).
//
// Descriptors are addressed by their catalogue index 0..47 and a variation
// index 0..get_num_variations(i) - 1. The catalogue queries are static: they
// hold no state and may be called from any thread, before any object exists.
//
// Threads: an object has no lock. compute must not overlap with itself, with
// build_descriptors or with the destructor. The setters, the request
// operations and the band operations touch only stored settings, never the
// space, so they may run while another thread is inside compute; they must not
// overlap with a build or with each other.
//
// Errors: the constructor throws std::domain_error; build_descriptors throws
// std::logic_error ("invalid ..." phrases) for settings that a requested or
// needed descriptor cannot take, and passes the engine's and the libraries'
// exceptions on; on any exception the previous build stays in force.
#ifndef ZORVAN_DESCRIPTORS_ZDESC_ZDESC_H
#define ZORVAN_DESCRIPTORS_ZDESC_ZDESC_H

#include <memory>

namespace zdesc {

namespace internal {
struct ImplAccess;
}

class zdesc {
 public:
  // Values of one requested descriptor variation of the reported frame:
  // (descriptor index, variation index, number of values, values, user).
  // The values point into the engine's frame storage and are valid only
  // until the callback returns.
  typedef void (*DataCallback)(int descriptor, int variation, int count, const double* values,
                               void* user);
  // Start or end of a reported frame: (frame time in seconds, user).
  typedef void (*FrameCallback)(double time, void* user);

  // --- object --------------------------------------------------------------
  // sampleRate in Hz, window and hop in seconds. Throws std::domain_error
  // "invalid sampling rate", "invalid window size" or "invalid hop size"
  // for a value that is not above 0 (tested in this order).
  zdesc(double sampleRate, double windowSize, double hopSize);
  ~zdesc();
  zdesc(const zdesc&) = delete;
  zdesc& operator=(const zdesc&) = delete;

  // One-time set-up of the libraries the facade uses (the peak and partial
  // library); call once, from one thread, before creating objects. Later
  // calls do nothing.
  static void init_library();
  // Releases what init_library set up.
  static void deinit_library();

  // --- catalogue (static; never throw, never allocate) --------------------
  static int get_num_descriptors();                                 // 48
  static const char* get_descriptor_name(int index);                // null when invalid
  static int get_num_variations(int index);                         // -1 when invalid
  static int get_default_variation(int index);                      // 0, or -1 when invalid
  static const char* get_variation_name(int index, int variation);  // null when invalid
  static bool is_descriptor_varsize(int index);                     // true for 43 and 47 only

  // --- settings: stored unchanged, checked by the next build --------------
  void set_ResampleTo(int rate);
  void set_FFTPadding(int padding);
  void set_NumBands(int n);
  void set_NumReducedBands(int n);
  void set_NumAutoCorrCoeffs(int n);
  void set_NumHarmonics(int n);
  void set_ChromaResolution(double halfTones);
  void set_ChromaTuning(double hz);
  void set_ChromaRange(double low, double high);
  void set_NumMFCCs(int n);
  void set_MfccFftBandNormMax(bool on);
  void set_MfccRemoveEnergy(bool on);
  void set_F0MaxFreq(float hz);
  void set_F0Min(float hz);
  void set_F0Max(float hz);
  void set_F0AmpThreshold(float threshold);
  void set_SpectralRolloffThreshold(float share);
  void set_PerceptualSpectralRolloffThreshold(float share);
  void set_HarmonicSpectralRolloffThreshold(float share);
  void set_PerceptualSpectralDeviationStopBand(int n);
  void set_HarmonicSpectralDeviationStopBand(int n);
  void set_maxfreq(double hz);
  // "blackman" (default), "hamming", "hanning" or "hanning2"; null stores an
  // empty name. Checked by the build ("invalid window type").
  void set_window(const char* name);

  // --- requests ------------------------------------------------------------
  // Requests variation `variation` of descriptor `index` for the next build;
  // false, with nothing changed, for an invalid pair. Requests accumulate
  // until cleared; a build does not clear them.
  bool set_descriptor(int index, int variation);
  void clear_descriptors();

  // --- assembly ------------------------------------------------------------
  // Builds and installs a new space from the requests and settings: true
  // when installed, false (nothing changed) when nothing is requested.
  bool build_descriptors();

  // --- output dimensions ---------------------------------------------------
  // Values per frame and variation of descriptor `index` under the current
  // settings (at most that many for the two variable-size descriptors); 0 or
  // -1 when the settings make the descriptor impossible to build. Throws
  // std::logic_error "internal error in get_dimensions" for an index
  // outside 0..47.
  int get_dimensions(int index) const;

  // --- what a build sizes (static; never throw) -----------------------------
  // The ceilings a build keeps: FFT points (the window at the analysis rate, made odd, to the
  // next power of 2, times 2^FFTPadding), input-rate samples of one hop, chroma filter bank
  // values (FFT points / 2 + 1 bins by the chroma steps), harmonics, mel bands, perceptual
  // weights of explicit mel limits, and the MFCC transform's values (mel bands by MFCCs).
  static constexpr int kMaxFFTPoints = 1 << 21;
  static constexpr int kMaxHopSamples = 1 << 22;
  static constexpr long long kMaxChromaBankValues = 1LL << 24;
  static constexpr int kMaxHarmonics = kMaxFFTPoints / 4;
  static constexpr int kMaxMelBands = 1 << 16;
  static constexpr long long kMaxMelWeights = 1LL << 24;
  static constexpr long long kMaxMfccValues = 1LL << 24;
  // What requesting descriptor `index` makes a build size beside the frame loop: an OR of the
  // flags below; 0 for a temporal descriptor or an invalid index.
  enum Needs {
    kNeedsFFT = 1,
    kNeedsMelBands = 2,
    kNeedsHarmonics = 4,
    kNeedsChroma = 8,
    kNeedsMFCC = 16,
    kNeedsF0 = 32  // the F0 estimator (FundamentalFrequency and the harmonic family)
  };
  static int get_descriptor_needs(int index);
  // The perceptual weights that n explicit mel band limits (low/high pairs) take over the bins
  // below half of `rate` of an FFT of fftSize points: the bins each band covers, summed. 0 for
  // limits the build refuses for their order. Allocates 16 n bytes.
  static long long mel_weight_count(double rate, int fftSize, int n, const float* limits);

  // --- the plan of a build (never throws; allocates nothing) ---------------
  // The F0 estimator's candidate histogram: bands (2 x F0MaxFreq / F0Min, rounded) by cells of
  // the spectrum's peaks (a row of 16 cells per 16 peaks, an odd number of rows); at most 2^25
  // cells (128 MB) are built.
  static constexpr long long kMaxF0HistogramCells = 1LL << 25;
  // What a build of the stored settings and requests derives, computed once from them and the
  // input rate; the build sizes everything from it. Sizes a build does not make are 0; a value
  // too large to count is -1 (a ceiling then refuses it).
  struct Plan {
    double inputRate = 0;
    double analysisRate = 0;  // ResampleTo, or the input rate for 0
    double windowExact = 0;   // the window's samples at the analysis rate, rounded
    int window = -1;          // the window at the analysis rate, made odd (-1: beyond 2^28)
    int hop = -1;             // the hop at the analysis rate (-1: beyond 2^28)
    int pushBlock = 1;        // input samples of one hop, rounded down, at least 1
    int needs = 0;            // the OR of get_descriptor_needs of the requests
    long long fftPoints = 0;  // the window to the next power of 2, times 2^FFTPadding
    int melBands = 0;         // NumBands, or the explicit limits' count
    int chromaSteps = 0;      // chroma steps per octave
    long long chromaBankValues = 0;
    int harmonics = 0;  // rows of the harmonic multi-spectrum
    int f0Bands = 0;    // bands of the F0 histogram
    long long f0HistogramCells = 0;
  };
  Plan plan() const;
  // Input samples, in whole blocks of `block`, that the first frame of a plan needs: enough for
  // the rate converter to give the window at the analysis rate. 0 for a plan without a window.
  static long long first_frame_samples(const Plan& plan, long long block);

  // --- band limits (Hz, consecutive low/high pairs per band) --------------
  // Each limit query writes twice the matching count, or nothing for a null
  // destination or settings that give no bands.
  void set_mel_band_limits(int n, const float* limits);
  void set_reduced_band_limits(int n, const float* limits);
  int get_mel_band_num() const;
  int get_reduced_band_num() const;
  int get_chroma_band_num() const;
  void get_mel_band_limits(float* out);
  void get_reduced_band_limits(float* out) const;
  void get_chroma_band_limits(float* out);

  // --- streaming -----------------------------------------------------------
  // Feeds n input-rate samples in blocks of one hop and reports every frame
  // they complete, in order, each with its own time and values:
  // frameStart(t), then data(...) once per requested variation in output
  // order, then frameEnd(t); any callback may be null. A null block ends the stream:
  // the converter's tail is drained, the last frame reported and the build
  // released (every later call returns -1 until the next build). Returns
  // the number of frames reported, or -1 when nothing is built.
  // For the end of stream pass a typed null pointer,
  // e.g. compute(0, static_cast<double*>(nullptr), ...).
  int compute(int n, const double* block, DataCallback data, FrameCallback frameStart,
              FrameCallback frameEnd, void* user);
  int compute(int n, const float* block, DataCallback data, FrameCallback frameStart,
              FrameCallback frameEnd, void* user);
  // The end of the stream a step at a time, for a caller that must send the frames before the
  // next ones are reported: each call reports at most one frame (returns 0 or 1); the call that
  // reports the last frame and releases the build, as compute with a null block does, sets
  // *ended. The steps of one end report the frames a null block would. -1 (and *ended) when
  // nothing is built. A stream may not go on after its first step.
  int end_step(DataCallback data, FrameCallback frameStart, FrameCallback frameEnd, void* user,
               bool* ended);

  // Private state; defined in zdesc_impl.h.
  struct Impl;

 private:
  friend struct internal::ImplAccess;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace zdesc

#endif
