#include "descriptors/engine/utils/FD_F0.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

#include "descriptors/engine/utils/FD_Utilities.h"
#include "f0/F0.h"

namespace zorvandescriptor {
namespace utils {

struct FD_F0::State {
  ZorvanF0::F0 estimator;
  struct_resultats results[3][5];
  struct_resultats spareResults[3][5];
  std::vector<float> spectrum;  // n + 2 values once initialised
  int keptValues = -1;
  int zeroedValues = -1;
  int fftSize = 0;
};

FD_F0::FD_F0(double sr, double fmax, double f0min, double f0max, double thr) {
  // Written as negations so that values that are not numbers fail too.
  if (!(fmax >= 0 && fmax <= sr))
    throw std::runtime_error("invalid max frequency specified for f0 analysis");
  if (!(f0min >= 0 && f0min <= fmax))
    throw std::runtime_error("invalid min range specified for f0 analysis");
  if (!(f0max >= 0 && f0max <= fmax && f0min <= f0max))
    throw std::runtime_error("invalid max range specified for f0 analysis");
  if (!(thr >= 0)) throw std::runtime_error("invalid amp threshold specified for f0 analysis");

  std::unique_ptr<State> s(new State());
  s->estimator.initConfig();
  ZorvanF0::F0& e = s->estimator;
  e.setUseHistoFlag(true);
  e.setDelta_f0Param(0.4f);
  e.setSRateParam(sr);
  e.setAmpThreshParam(thr);
  e.setSubDivParam(2.0);
  e.setScoreParams(0.26, 0.14, 40.0, 1, 0.5);
  e.setFreqParams(fmax, f0min, f0max, -1.0);
  state_ = std::move(s);
}

FD_F0::~FD_F0() = default;
FD_F0::FD_F0(FD_F0&&) noexcept = default;
FD_F0& FD_F0::operator=(FD_F0&&) noexcept = default;

void FD_F0::init(double sr, int n) {
  State& s = *state_;
  s.estimator.setFFTSizeParam(n, n / 2 + 1);
  s.estimator.completeInitialisations();
  s.estimator.adjustArrays();
  const int size = n < 0 ? 2 : n + 2;
  s.spectrum.assign(static_cast<size_t>(size), 0.0f);
  // Bins up to one above the bin of the highest analysed frequency.
  const double b = n * (s.estimator.getF0AnaMax() / sr);
  const double kept =
      2.0 * (b < 0 ? 0.0 : (b < n ? static_cast<double>(static_cast<int>(b)) : n)) + 4;
  int k = kept < n ? static_cast<int>(kept) : n;
  if (k < 0) k = 0;
  k &= ~1;  // whole (re, im) pairs
  s.keptValues = k;
  s.zeroedValues = size - k;
  s.fftSize = n;
}

int FD_F0::best_row(const struct_resultats (*results)[5]) {
  int r = 0;
  if (results[1][0].score > results[0][0].score) r = 1;
  if (results[2][0].score > results[r][0].score) r = 2;
  return r;
}

double FD_F0::min_f0() const { return state_->estimator.getF0Min(); }

int FD_F0::keptValues() const { return state_->keptValues; }
int FD_F0::zeroedValues() const { return state_->zeroedValues; }

void FD_F0::operator()(const ModelingSpace::FrameReader& fft,
                       const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& x = newest_frame(fft);
  FrameMatrix& out = new_frame(writer);
  State& s = *state_;
  const int n = s.fftSize;
  if (s.keptValues < 0 || n < 2 || x.size() < n) {
    out.data()[0] = 0.0;
    return;
  }
  float* sp = s.spectrum.data();
  const double* v = x.data();
  const int kept = s.keptValues;
  // The estimator reads the amplitudes only: they are computed as the polar
  // conversion computes them, in single precision, and the phase slots are
  // left at 0. Values from `kept` on, the Nyquist pair included, are cleared.
  if (kept >= 2) {
    const float dc = static_cast<float>(v[0]);
    sp[0] = dc >= 0.0f ? dc : -dc;
    sp[1] = 0.0f;
    int k = 1;
#if ZORVAN_SSE2()
    // Two bins a step with the same single-precision operations (a sum of
    // two products rounds the same in either order; sqrtps is correctly
    // rounded like sqrtss), the phase lanes cleared.
    const __m128 ampLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
    for (; k + 1 < kept / 2; k += 2) {
      const __m128 a = _mm_cvtpd_ps(_mm_loadu_pd(v + 2 * k));
      const __m128 b = _mm_cvtpd_ps(_mm_loadu_pd(v + 2 * k + 2));
      const __m128 z = _mm_movelh_ps(a, b);  // re0 im0 re1 im1
      const __m128 q = _mm_mul_ps(z, z);
      const __m128 sum = _mm_add_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
      _mm_storeu_ps(sp + 2 * k, _mm_and_ps(_mm_sqrt_ps(sum), ampLanes));
    }
#endif
    for (; k < kept / 2; ++k) {
      const float re = static_cast<float>(v[2 * k]);
      const float im = static_cast<float>(v[2 * k + 1]);
      sp[2 * k] = std::sqrt(im * im + re * re);
      sp[2 * k + 1] = 0.0f;
    }
  }
  std::fill(sp + kept, sp + n + 2, 0.0f);

  float f0 = 0.0f;
  try {
    s.estimator.f0_sur_un_spectre(0.0, reinterpret_cast<struct_fft*>(sp), s.results,
                                  s.spareResults);
    f0 = s.results[best_row(s.results)][0].f0;
  } catch (...) {
    // The analysis of one frame never takes the caller down: no estimate.
    f0 = 0.0f;
  }
  out.data()[0] = static_cast<double>(f0);
}

}  // namespace utils
}  // namespace zorvandescriptor
