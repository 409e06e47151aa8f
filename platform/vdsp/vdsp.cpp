// Split-complex FFTs over FFTW.
//
// FFTW's fast (SIMD) code works on interleaved complex and on plain real
// arrays, so a setup owns a few scratch slots in those layouts: a transform
// claims a free slot with one atomic exchange, copies its split data in, runs
// an interleaved complex plan (or a real-to-complex / complex-to-real plan for
// the real transform) and copies the result back. When every slot is busy it
// computes directly on the split arrays instead: with an FFTW split plan when
// the imaginary part lies at one of the planned distances from the real part
// (FFTW split plans only run on arrays with the distance they were made for),
// else with a radix-2 loop over the setup's twiddle table. Every path is
// allocation-free and lock-free; only making and destroying plans locks.
#include "platform/vdsp/vdsp.h"
#include "platform/vdsp/vdsp_internal.h"

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace {

constexpr vDSP_Length kMaxLog2n = 30;
constexpr int kSlots = 2;

// The plans a setup runs, per exponent k: in-place interleaved complex
// forward and backward, real-to-complex and complex-to-real between a slot's
// real and complex parts, the two half transforms, and the four split layouts.
enum PlanKind { kCfwd, kCbwd, kR2c, kC2r, kHalfC, kHalfX, kSplit0, kNumKinds = kSplit0 + 4 };

// Process-wide cache of FFTW plans, so that setting up again does not plan
// again. The plans of exponent k depend only on k and on their kind (every
// kind has fixed flags, and every array they run on has the alignment of the
// arrays they were planned on), so a setup takes the very plans a new
// planning would have made. Plans of an exponent no live setup uses stay
// cached until vdsp_release_plan_cache() or the end of the process. The object
// is never destroyed, so setups destroyed during static destruction still
// find it; after the release at exit, unused plans are destroyed at once.
struct PlanCache {
  // FFTW's planner (plan making and destruction) is not thread-safe: this
  // mutex guards it and the table.
  std::mutex mutex;
  fftw_plan plans[kNumKinds][kMaxLog2n + 1] = {};
  long users[kMaxLog2n + 1] = {};  // live setups serving exponent k
  bool closed = false;             // the release at exit has run

  // Destroys the plans of every exponent without users; the number destroyed.
  // Caller holds the mutex.
  std::size_t release_unused() {
    std::size_t count = 0;
    for (vDSP_Length k = 0; k <= kMaxLog2n; ++k) {
      if (users[k] != 0) continue;
      for (auto& row : plans)
        if (row[k]) {
          fftw_destroy_plan(row[k]);
          row[k] = nullptr;
          ++count;
        }
    }
    return count;
  }
};

PlanCache& plan_cache() {
  static PlanCache* c = new PlanCache;
  return *c;
}

struct ReleasePlansAtExit {
  ReleasePlansAtExit() { plan_cache(); }
  ~ReleasePlansAtExit() {
    PlanCache& c = plan_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.closed = true;
    c.release_unused();
  }
} release_plans_at_exit;

// Unit-stride copies between split and interleaved form, and scaling; SSE2
// where available (the loops are too plain for the compiler to vectorise at -O2).
void deinterleave(const double* __restrict src, double* __restrict re, double* __restrict im,
                  std::size_t n) {
  std::size_t k = 0;
#if ZORVAN_SSE2()
  for (; k + 2 <= n; k += 2) {
    const __m128d a = _mm_loadu_pd(src + 2 * k), b = _mm_loadu_pd(src + 2 * k + 2);
    _mm_storeu_pd(re + k, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(im + k, _mm_unpackhi_pd(a, b));
  }
#endif
  for (; k < n; ++k) {
    re[k] = src[2 * k];
    im[k] = src[2 * k + 1];
  }
}

// deinterleave with every value multiplied by s.
void deinterleave_scaled(const double* __restrict src, double s, double* __restrict re,
                         double* __restrict im, std::size_t n) {
  std::size_t k = 0;
#if ZORVAN_SSE2()
  const __m128d vs = _mm_set1_pd(s);
  for (; k + 2 <= n; k += 2) {
    const __m128d a = _mm_loadu_pd(src + 2 * k), b = _mm_loadu_pd(src + 2 * k + 2);
    _mm_storeu_pd(re + k, _mm_mul_pd(_mm_unpacklo_pd(a, b), vs));
    _mm_storeu_pd(im + k, _mm_mul_pd(_mm_unpackhi_pd(a, b), vs));
  }
#endif
  for (; k < n; ++k) {
    re[k] = src[2 * k] * s;
    im[k] = src[2 * k + 1] * s;
  }
}

void interleave(const double* __restrict re, const double* __restrict im, double* __restrict dst,
                std::size_t n) {
  std::size_t k = 0;
#if ZORVAN_SSE2()
  for (; k + 4 <= n; k += 4) {
    const __m128d r0 = _mm_loadu_pd(re + k), i0 = _mm_loadu_pd(im + k);
    const __m128d r1 = _mm_loadu_pd(re + k + 2), i1 = _mm_loadu_pd(im + k + 2);
    _mm_storeu_pd(dst + 2 * k, _mm_unpacklo_pd(r0, i0));
    _mm_storeu_pd(dst + 2 * k + 2, _mm_unpackhi_pd(r0, i0));
    _mm_storeu_pd(dst + 2 * k + 4, _mm_unpacklo_pd(r1, i1));
    _mm_storeu_pd(dst + 2 * k + 6, _mm_unpackhi_pd(r1, i1));
  }
  for (; k + 2 <= n; k += 2) {
    const __m128d r = _mm_loadu_pd(re + k), i = _mm_loadu_pd(im + k);
    _mm_storeu_pd(dst + 2 * k, _mm_unpacklo_pd(r, i));
    _mm_storeu_pd(dst + 2 * k + 2, _mm_unpackhi_pd(r, i));
  }
#endif
  for (; k < n; ++k) {
    dst[2 * k] = re[k];
    dst[2 * k + 1] = im[k];
  }
}

// c[k] = a[k] * s; a and c may be the same array.
void scale(const double* a, double s, double* c, std::size_t n) {
  std::size_t k = 0;
#if ZORVAN_SSE2()
  const __m128d vs = _mm_set1_pd(s);
  for (; k + 8 <= n; k += 8) {
    const __m128d x0 = _mm_loadu_pd(a + k), x1 = _mm_loadu_pd(a + k + 2);
    const __m128d x2 = _mm_loadu_pd(a + k + 4), x3 = _mm_loadu_pd(a + k + 6);
    _mm_storeu_pd(c + k, _mm_mul_pd(x0, vs));
    _mm_storeu_pd(c + k + 2, _mm_mul_pd(x1, vs));
    _mm_storeu_pd(c + k + 4, _mm_mul_pd(x2, vs));
    _mm_storeu_pd(c + k + 6, _mm_mul_pd(x3, vs));
  }
  for (; k + 2 <= n; k += 2) _mm_storeu_pd(c + k, _mm_mul_pd(_mm_loadu_pd(a + k), vs));
#endif
  for (; k < n; ++k) c[k] = a[k] * s;
}

struct FftwFree {
  void operator()(double* p) const { fftw_free(p); }
};

}  // namespace

struct vdsp_fft_setup_s {
  vDSP_Length maxLog2n;
};

struct vdsp_fft_setupD_s {
  vDSP_Length maxLog2n = 0;

  // Scratch slot: 2N + 4 doubles of interleaved complex, then N doubles of
  // real values (N = 2^maxLog2n).
  struct Slot {
    std::atomic<bool> busy{false};
    std::unique_ptr<double, FftwFree> mem;
  };
  Slot slots[kSlots];
  std::size_t realOffset = 0;

  // Per exponent k: in-place interleaved complex DFTs of 2^k values (forward,
  // backward) on a slot; real-to-complex and complex-to-real of 2^k values
  // between a slot's real part and its complex part.
  std::vector<fftw_plan> cfwd, cbwd, r2c, c2r;
  // Per exponent k: real-to-complex of 2^k values from any array aligned for
  // FFTW's SIMD code into a slot's complex part (_c) or its real part (_x).
  std::vector<fftw_plan> half_r2c_c, half_r2c_x;
  // Split plans for the layouts of one block holding both parts: distance
  // +2^k, -2^k, +2^(k+1), -2^(k+1) (the inverse runs with the parts exchanged).
  std::vector<fftw_plan> split[4];
  // cos and sin of 2*pi*j/N for j = 0 .. N/4.
  std::vector<double> cosTab, sinTab;

  // Exponents 0 .. registered - 1 count this setup among their users.
  vDSP_Length registered = 0;

  ~vdsp_fft_setupD_s() {
    PlanCache& c = plan_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (vDSP_Length k = 0; k < registered; ++k) --c.users[k];
    if (c.closed) c.release_unused();
  }

  Slot* claim() {
    for (Slot& s : slots)
      if (!s.busy.exchange(true, std::memory_order_acquire)) return &s;
    return nullptr;
  }
  static void release(Slot* s) { s->busy.store(false, std::memory_order_release); }

  // exp(2 pi i idx / N) for 0 <= idx < N/2, as (cos, sin).
  void twiddle(std::size_t idx, double& c, double& s) const {
    const std::size_t q = (std::size_t(1) << maxLog2n) / 4;
    if (idx <= q) {
      c = cosTab[idx];
      s = sinTab[idx];
    } else {
      c = -sinTab[idx - q];
      s = cosTab[idx - q];
    }
  }

  // In-place forward DFT (exponent sign minus) of 2^k split values, radix 2.
  void radix2(double* re, double* im, vDSP_Length k) const {
    const std::size_t n = std::size_t(1) << k;
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
      }
    }
    for (vDSP_Length lk = 1; lk <= k; ++lk) {
      const std::size_t len = std::size_t(1) << lk, half = len >> 1;
      const std::size_t step = std::size_t(1) << (maxLog2n - lk);
      for (std::size_t j = 0; j < half; ++j) {
        double c, s;
        twiddle(j * step, c, s);
        const double wr = c, wi = -s;
        for (std::size_t i = j; i < n; i += len) {
          const std::size_t m = i + half;
          const double tr = re[m] * wr - im[m] * wi, ti = re[m] * wi + im[m] * wr;
          re[m] = re[i] - tr;
          im[m] = im[i] - ti;
          re[i] += tr;
          im[i] += ti;
        }
      }
    }
  }

  // Forward DFT of 2^k split values in place, without a slot; the inverse is
  // this with the parts exchanged.
  void direct(double* re, double* im, vDSP_Length k) const {
    const std::ptrdiff_t d = im - re;
    const std::ptrdiff_t n = std::ptrdiff_t(1) << k;
    int which = -1;
    if (d == n)
      which = 0;
    else if (d == -n)
      which = 1;
    else if (d == 2 * n)
      which = 2;
    else if (d == -2 * n)
      which = 3;
    if (which >= 0)
      fftw_execute_split_dft(split[which][k], re, im, re, im);
    else
      radix2(re, im, k);
  }

  // Complex DFT of 2^k split values in place; forward = exponent sign minus.
  void complex(double* re, double* im, vDSP_Length k, bool forward) {
    const std::size_t n = std::size_t(1) << k;
    Slot* s = claim();
    if (!s) {
      if (forward)
        direct(re, im, k);
      else
        direct(im, re, k);
      return;
    }
    double* c = s->mem.get();
    interleave(re, im, c, n);
    fftw_execute_dft(forward ? cfwd[k] : cbwd[k], reinterpret_cast<fftw_complex*>(c),
                     reinterpret_cast<fftw_complex*>(c));
    deinterleave(c, re, im, n);
    release(s);
  }

  // Real transform of 2^k values held as h = 2^(k-1) split values; see vdsp.h.
  void real(double* re, double* im, vDSP_Length k, bool forward) {
    const std::size_t h = std::size_t(1) << (k - 1);
    Slot* s = claim();
    if (!s) {
      real_direct(re, im, k, forward);
      return;
    }
    double* c = s->mem.get();
    double* x = c + realOffset;
    if (forward && k >= 2 && fftw_alignment_of(re) == 0 && fftw_alignment_of(im) == 0) {
      // The even values sit in re and the odd ones in im already: transform
      // each half on its own, straight from the split arrays, and merge.
      fftw_execute_dft_r2c(half_r2c_c[k - 1], re, reinterpret_cast<fftw_complex*>(c));
      fftw_execute_dft_r2c(half_r2c_x[k - 1], im, reinterpret_cast<fftw_complex*>(x));
      merge_halves(c, x, re, im, k);
    } else if (forward) {
      interleave(re, im, x, h);
      fftw_execute_dft_r2c(r2c[k], x, reinterpret_cast<fftw_complex*>(c));
      deinterleave_scaled(c, 2.0, re, im, h);
      im[0] = 2.0 * c[2 * h];
    } else {
      interleave(re, im, c, h);
      c[1] = 0.0;
      c[2 * h] = im[0];
      c[2 * h + 1] = 0.0;
      fftw_execute_dft_c2r(c2r[k], reinterpret_cast<fftw_complex*>(c), x);
      deinterleave(x, re, im, h);
    }
    release(s);
  }

  // Forward real transform from the spectra E of the even and O of the odd
  // values (h/2 + 1 interleaved bins each, h = 2^(k-1)): X_j = E_j + W^j O_j
  // and X_(h-j) = conj(E_j - W^j O_j), W = exp(-2 pi i / 2h); writes twice the
  // packed spectrum into re, im.
  void merge_halves(const double* __restrict e, const double* __restrict o, double* __restrict re,
                    double* __restrict im, vDSP_Length k) const {
    const std::size_t h = std::size_t(1) << (k - 1);
    const std::size_t step = std::size_t(1) << (maxLog2n - k);
    const double* __restrict ct = cosTab.data();
    const double* __restrict st = sinTab.data();
    re[0] = 2.0 * (e[0] + o[0]);
    im[0] = 2.0 * (e[0] - o[0]);
    std::size_t j = 1;
#if ZORVAN_SSE2()
    // Two bins a step, each complex value as one (re, im) vector; the
    // operations of the scalar loop below, but for the sign of a zero in the
    // last value (the portable branch keeps that too).
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d flip = _mm_set_pd(-0.0, 0.0);  // negates the upper lane
    const auto bin = [&](std::size_t b, __m128d& a, __m128d& d) {
      const __m128d ev = _mm_loadu_pd(e + 2 * b), ov = _mm_loadu_pd(o + 2 * b);
      const double c = ct[b * step], sn = st[b * step];
      // W^b O = cos * O + (sin, -sin) * (Oi, Or)
      const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c), ov),
                                   _mm_mul_pd(_mm_set_pd(-sn, sn), _mm_shuffle_pd(ov, ov, 1)));
      a = _mm_mul_pd(two, _mm_add_pd(ev, t));
      d = _mm_xor_pd(_mm_mul_pd(two, _mm_sub_pd(ev, t)), flip);
    };
    for (; 2 * (j + 1) < h; j += 2) {
      __m128d a0, d0, a1, d1;
      bin(j, a0, d0);
      bin(j + 1, a1, d1);
      const std::size_t m = h - j - 1;
      _mm_storeu_pd(re + j, _mm_unpacklo_pd(a0, a1));
      _mm_storeu_pd(im + j, _mm_unpackhi_pd(a0, a1));
      _mm_storeu_pd(re + m, _mm_unpacklo_pd(d1, d0));
      _mm_storeu_pd(im + m, _mm_unpackhi_pd(d1, d0));
    }
#else
    // The bins of the vector loop above, one at a time in its operations: the last value
    // is negated after the product, where the loop below forms 2 (ti - ei); the two differ
    // in the sign of a zero when ei equals ti.
    for (; 2 * (j + 1) < h; ++j) {
      const double c = ct[j * step], sn = st[j * step];
      const double er = e[2 * j], ei = e[2 * j + 1], orr = o[2 * j], oi = o[2 * j + 1];
      const double tr = c * orr + sn * oi, ti = c * oi + (-sn) * orr;
      re[j] = 2.0 * (er + tr);
      im[j] = 2.0 * (ei + ti);
      re[h - j] = 2.0 * (er - tr);
      im[h - j] = -(2.0 * (ei - ti));
    }
#endif
    for (; 2 * j < h; ++j) {
      const std::size_t m = h - j;
      const double wr = ct[j * step], wi = -st[j * step];
      const double er = e[2 * j], ei = e[2 * j + 1], orr = o[2 * j], oi = o[2 * j + 1];
      const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
      re[j] = 2.0 * (er + tr);
      im[j] = 2.0 * (ei + ti);
      re[m] = 2.0 * (er - tr);
      im[m] = 2.0 * (ti - ei);
    }
    // Middle bin: W^(h/2) = -i, E and O real there.
    re[h / 2] = 2.0 * e[h];
    im[h / 2] = -2.0 * o[h];
  }

  // The real transform on the split arrays themselves: the half-size complex
  // DFT of z[k] = x[2k] + i x[2k+1] and one pass separating the even and odd
  // halves. Twiddle W^k = exp(-2 pi i k / n), n = 2h.
  void real_direct(double* re, double* im, vDSP_Length k, bool forward) const {
    const std::size_t h = std::size_t(1) << (k - 1);
    const std::size_t step = std::size_t(1) << (maxLog2n - k);
    if (forward) {
      direct(re, im, k - 1);
      const double a = re[0], b = im[0];
      re[0] = 2.0 * (a + b);
      im[0] = 2.0 * (a - b);
      for (std::size_t j = 1; 2 * j <= h; ++j) {
        const std::size_t m = h - j;
        const double wr = cosTab[j * step], wi = -sinTab[j * step];
        // E = Zj + conj(Zm), O = -i (Zj - conj(Zm)); 2Xj = E + W O, 2Xm = conj(E - W O).
        const double er = re[j] + re[m], ei = im[j] - im[m];
        const double dr = re[j] - re[m], di = im[j] + im[m];
        const double orr = di, oi = -dr;
        const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        re[j] = er + tr;
        im[j] = ei + ti;
        re[m] = er - tr;
        im[m] = -(ei - ti);
      }
    } else {
      const double a = re[0], b = im[0];
      re[0] = a + b;
      im[0] = a - b;
      for (std::size_t j = 1; 2 * j <= h; ++j) {
        const std::size_t m = h - j;
        const double wr = cosTab[j * step], wi = sinTab[j * step];  // conj(W^j)
        // A = Xj + conj(Xm), C = i conj(W^j) (Xj - conj(Xm)); Zj = A + C, Zm = conj(A - C).
        const double ar = re[j] + re[m], ai = im[j] - im[m];
        const double br = re[j] - re[m], bi = im[j] + im[m];
        const double pr = wr * br - wi * bi, pi = wr * bi + wi * br;
        const double cr = -pi, ci = pr;
        re[j] = ar + cr;
        im[j] = ai + ci;
        re[m] = ar - cr;
        im[m] = -(ai - ci);
      }
      direct(im, re, k - 1);
    }
  }
};

extern "C" {

FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix) {
  if (radix != kFFTRadix2 || log2n > kMaxLog2n) return nullptr;
  FFTSetup s = new (std::nothrow) vdsp_fft_setup_s;
  if (s) s->maxLog2n = log2n;
  return s;
}

void vDSP_destroy_fftsetup(FFTSetup setup) { delete setup; }

FFTSetupD vDSP_create_fftsetupD(vDSP_Length log2n, FFTRadix radix) {
  if (radix != kFFTRadix2 || log2n > kMaxLog2n) return nullptr;
  try {
    std::unique_ptr<vdsp_fft_setupD_s> s(new vdsp_fft_setupD_s);
    s->maxLog2n = log2n;
    const std::size_t N = std::size_t(1) << log2n;
    const std::size_t quarter = N / 4;
    s->cosTab.resize(quarter + 1);
    s->sinTab.resize(quarter + 1);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::size_t j = 0; j <= quarter; ++j) {
      // Angles above pi/4 through the complementary angle, for symmetric accuracy.
      if (2 * j > quarter) {
        const long double a = 2.0L * pi * (long double)(quarter - j) / (long double)N;
        s->cosTab[j] = (double)std::sin(a);
        s->sinTab[j] = (double)std::cos(a);
      } else {
        const long double a = 2.0L * pi * (long double)j / (long double)N;
        s->cosTab[j] = (double)std::cos(a);
        s->sinTab[j] = (double)std::sin(a);
      }
    }
    s->realOffset = 2 * N + 4;  // keeps the real part as aligned as the slot
    const std::size_t slotLen = s->realOffset + N;
    for (auto& slot : s->slots) {
      slot.mem.reset(static_cast<double*>(fftw_malloc(slotLen * sizeof(double))));
      if (!slot.mem) return nullptr;
      std::memset(slot.mem.get(), 0, slotLen * sizeof(double));
    }
    for (auto* v : {&s->cfwd, &s->cbwd, &s->r2c, &s->c2r, &s->half_r2c_c, &s->half_r2c_x,
                    &s->split[0], &s->split[1], &s->split[2], &s->split[3]})
      v->assign(log2n + 1, nullptr);
    // Planning arrays for the plans not cached yet: FFTW_ESTIMATE does not
    // touch them. Slot plans are made on a slot (every slot of every setup has
    // its alignment); split plans may meet any alignment.
    std::vector<double> block(3 * N);
    double* c = s->slots[0].mem.get();
    double* x = c + s->realOffset;
    bool ok = true;
    {
      PlanCache& pc = plan_cache();
      std::lock_guard<std::mutex> lock(pc.mutex);
      for (vDSP_Length k = 0; k <= log2n && ok; ++k) {
        fftw_plan* cached[kNumKinds];
        for (int w = 0; w < kNumKinds; ++w) cached[w] = &pc.plans[w][k];
        const int n = int(1) << k;
        fftw_complex* cc = reinterpret_cast<fftw_complex*>(c);
        if (!*cached[kCfwd])
          *cached[kCfwd] = fftw_plan_dft_1d(n, cc, cc, FFTW_FORWARD, FFTW_ESTIMATE);
        if (!*cached[kCbwd])
          *cached[kCbwd] = fftw_plan_dft_1d(n, cc, cc, FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!*cached[kR2c]) *cached[kR2c] = fftw_plan_dft_r2c_1d(n, x, cc, FFTW_ESTIMATE);
        if (!*cached[kC2r]) *cached[kC2r] = fftw_plan_dft_c2r_1d(n, cc, x, FFTW_ESTIMATE);
        // Half transforms are planned between the slot's two aligned parts and
        // run from any input of the same alignment.
        if (!*cached[kHalfC]) *cached[kHalfC] = fftw_plan_dft_r2c_1d(n, x, cc, FFTW_ESTIMATE);
        if (!*cached[kHalfX])
          *cached[kHalfX] =
              fftw_plan_dft_r2c_1d(n, c, reinterpret_cast<fftw_complex*>(x), FFTW_ESTIMATE);
        fftw_iodim dim;
        dim.n = n;
        dim.is = 1;
        dim.os = 1;
        double* b = block.data();
        double* ri[4] = {b, b + n, b, b + 2 * n};
        double* ii[4] = {b + n, b, b + 2 * n, b};
        for (int w = 0; w < 4; ++w)
          if (!*cached[kSplit0 + w])
            *cached[kSplit0 + w] = fftw_plan_guru_split_dft(
                1, &dim, 0, nullptr, ri[w], ii[w], ri[w], ii[w], FFTW_ESTIMATE | FFTW_UNALIGNED);
        for (int w = 0; w < kNumKinds; ++w) ok = ok && *cached[w] != nullptr;
        if (!ok) break;
        ++pc.users[k];
        s->registered = k + 1;
        s->cfwd[k] = *cached[kCfwd];
        s->cbwd[k] = *cached[kCbwd];
        s->r2c[k] = *cached[kR2c];
        s->c2r[k] = *cached[kC2r];
        s->half_r2c_c[k] = *cached[kHalfC];
        s->half_r2c_x[k] = *cached[kHalfX];
        for (int w = 0; w < 4; ++w) s->split[w][k] = *cached[kSplit0 + w];
      }
    }
    if (!ok) return nullptr;
    return s.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void vDSP_destroy_fftsetupD(FFTSetupD setup) { delete setup; }

void vDSP_ctozD(const DSPDoubleComplex* c, vDSP_Stride ic, const DSPDoubleSplitComplex* z,
                vDSP_Stride iz, vDSP_Length n) {
  const double* src = reinterpret_cast<const double*>(c);
  double* re = z->realp;
  double* im = z->imagp;
  if (ic == 2 && iz == 1) {
    deinterleave(src, re, im, n);
    return;
  }
  for (vDSP_Length k = 0; k < n; ++k) {
    re[k * iz] = src[k * ic];
    im[k * iz] = src[k * ic + 1];
  }
}

void vDSP_ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c, vDSP_Stride ic,
                vDSP_Length n) {
  double* dst = reinterpret_cast<double*>(c);
  const double* re = z->realp;
  const double* im = z->imagp;
  if (ic == 2 && iz == 1) {
    interleave(re, im, dst, n);
    return;
  }
  for (vDSP_Length k = 0; k < n; ++k) {
    dst[k * ic] = re[k * iz];
    dst[k * ic + 1] = im[k * iz];
  }
}

void vDSP_fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                   vDSP_Length log2n, FFTDirection direction) {
  if (!setup || log2n > setup->maxLog2n || stride != 1) return;
  if (direction != FFT_FORWARD && direction != FFT_INVERSE) return;
  setup->complex(c->realp, c->imagp, log2n, direction == FFT_FORWARD);
}

void vDSP_fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                    vDSP_Length log2n, FFTDirection direction) {
  if (!setup || log2n > setup->maxLog2n || stride != 1 || log2n == 0) return;
  if (direction != FFT_FORWARD && direction != FFT_INVERSE) return;
  setup->real(c->realp, c->imagp, log2n, direction == FFT_FORWARD);
}

void vDSP_vsmulD(const double* a, vDSP_Stride ia, const double* b, double* c, vDSP_Stride ic,
                 vDSP_Length n) {
  const double s = *b;
  if (ia == 1 && ic == 1) {
    scale(a, s, c, n);
    return;
  }
  for (vDSP_Length k = 0; k < n; ++k) c[k * ic] = a[k * ia] * s;
}

}  // extern "C"

void vdsp_hold_scratch(FFTSetupD setup, bool hold) {
  for (auto& slot : setup->slots) slot.busy.store(hold, std::memory_order_release);
}

std::size_t vdsp_release_plan_cache() {
  PlanCache& c = plan_cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.release_unused();
}

std::size_t vdsp_cached_plan_count() {
  PlanCache& c = plan_cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::size_t count = 0;
  for (const auto& row : c.plans)
    for (fftw_plan p : row) count += p != nullptr;
  return count;
}

const void* vdsp_plan_of(FFTSetupD setup, int kind, vDSP_Length k) {
  const std::vector<fftw_plan>* v[] = {
      &setup->cfwd,       &setup->cbwd,     &setup->r2c,      &setup->c2r,      &setup->half_r2c_c,
      &setup->half_r2c_x, &setup->split[0], &setup->split[1], &setup->split[2], &setup->split[3]};
  return (*v[kind])[k];
}
