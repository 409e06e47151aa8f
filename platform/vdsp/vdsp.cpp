// Split-complex FFTs over FFTW. A setup holds, for every exponent up to its own,
// in-place split-complex plans; the inverse runs the same plan with the real
// and imaginary arrays exchanged (conj(DFT(conj(x))) is the inverse DFT).
// The real transform is the complex transform of half size plus one pass that
// separates the even and odd halves.
#include "platform/vdsp/vdsp.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// FFTW's planner (plan making and destruction) is not thread-safe.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

constexpr vDSP_Length kMaxLog2n = 30;

}  // namespace

struct vdsp_fft_setup_s {
  vDSP_Length maxLog2n;
};

struct vdsp_fft_setupD_s {
  vDSP_Length maxLog2n = 0;
  // FFTW split plans only run on arrays whose imaginary part lies at the same
  // distance from the real part as when planning. For every exponent k there
  // are plans for the two layouts of one block holding both parts: distance 2^k
  // (complex transform of a full buffer) and 2^(k+1) (the half-size transform
  // inside a real transform). Other layouts run on the fallback radix-2 code.
  // The inverse runs with the parts exchanged, so each layout is planned for
  // both signs of the distance: plans[0..3] = distance +2^k, -2^k, +2^(k+1), -2^(k+1).
  std::vector<fftw_plan> plans[4];
  // cos and sin of 2*pi*j/N, N = 2^maxLog2n, for j = 0 .. N/4.
  std::vector<double> cosTab, sinTab;

  ~vdsp_fft_setupD_s() {
    std::lock_guard<std::mutex> lock(planner_mutex());
    for (auto& v : plans)
      for (fftw_plan p : v)
        if (p) fftw_destroy_plan(p);
  }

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
  void fallback(double* re, double* im, vDSP_Length k) const {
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

  // Forward DFT of 2^k values in place; the inverse is the forward transform
  // with real and imaginary parts exchanged.
  void run(double* re, double* im, vDSP_Length k) const {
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
      fftw_execute_split_dft(plans[which][k], re, im, re, im);
    else
      fallback(re, im, k);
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
    for (std::size_t j = 0; j <= quarter; ++j) {
      // cos and sin over the first octant only, mirrored, for symmetric accuracy.
      const long double pi = 3.141592653589793238462643383279502884L;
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
    for (auto& v : s->plans) v.assign(log2n + 1, nullptr);
    // Planning array: FFTW_ESTIMATE does not touch it; FFTW_UNALIGNED lets the
    // plans run on any block of the same layout.
    std::vector<double> block(3 * N);
    bool ok = true;
    {
      std::lock_guard<std::mutex> lock(planner_mutex());
      for (vDSP_Length k = 0; k <= log2n && ok; ++k) {
        fftw_iodim dim;
        dim.n = int(1) << k;
        dim.is = 1;
        dim.os = 1;
        const std::ptrdiff_t n = dim.n;
        double* b = block.data();
        double* ri[4] = {b, b + n, b, b + 2 * n};
        double* ii[4] = {b + n, b, b + 2 * n, b};
        for (int w = 0; w < 4 && ok; ++w) {
          s->plans[w][k] = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, ri[w], ii[w], ri[w],
                                                    ii[w], FFTW_ESTIMATE | FFTW_UNALIGNED);
          ok = s->plans[w][k] != nullptr;
        }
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
  for (vDSP_Length k = 0; k < n; ++k) {
    re[k * iz] = src[k * ic];
    im[k * iz] = src[k * ic + 1];
  }
}

void vDSP_ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c,
                vDSP_Stride ic, vDSP_Length n) {
  double* dst = reinterpret_cast<double*>(c);
  const double* re = z->realp;
  const double* im = z->imagp;
  for (vDSP_Length k = 0; k < n; ++k) {
    dst[k * ic] = re[k * iz];
    dst[k * ic + 1] = im[k * iz];
  }
}

void vDSP_fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                   vDSP_Length log2n, FFTDirection direction) {
  if (!setup || log2n > setup->maxLog2n || stride != 1) return;
  if (direction == FFT_FORWARD)
    setup->run(c->realp, c->imagp, log2n);
  else if (direction == FFT_INVERSE)
    setup->run(c->imagp, c->realp, log2n);
}

void vDSP_fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                    vDSP_Length log2n, FFTDirection direction) {
  if (!setup || log2n > setup->maxLog2n || stride != 1 || log2n == 0) return;
  if (direction != FFT_FORWARD && direction != FFT_INVERSE) return;
  double* re = c->realp;
  double* im = c->imagp;
  const std::size_t h = std::size_t(1) << (log2n - 1);  // complex values
  // Twiddle W^k = exp(-2 pi i k / n), n = 2h, read from the table at k * step.
  const std::size_t step = std::size_t(1) << (setup->maxLog2n - log2n);

  if (direction == FFT_FORWARD) {
    setup->run(re, im, log2n - 1);
    const double a = re[0], b = im[0];
    re[0] = 2.0 * (a + b);
    im[0] = 2.0 * (a - b);
    for (std::size_t k = 1; 2 * k <= h; ++k) {
      const std::size_t j = h - k;
      const double wr = setup->cosTab[k * step], wi = -setup->sinTab[k * step];
      // E = Zk + conj(Zj), O = -i (Zk - conj(Zj)); 2Xk = E + W O, 2Xj = conj(E - W O).
      const double er = re[k] + re[j], ei = im[k] - im[j];
      const double dr = re[k] - re[j], di = im[k] + im[j];
      const double orr = di, oi = -dr;
      const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
      re[k] = er + tr;
      im[k] = ei + ti;
      re[j] = er - tr;
      im[j] = -(ei - ti);
    }
  } else {
    const double a = re[0], b = im[0];
    re[0] = a + b;
    im[0] = a - b;
    for (std::size_t k = 1; 2 * k <= h; ++k) {
      const std::size_t j = h - k;
      const double wr = setup->cosTab[k * step], wi = setup->sinTab[k * step];  // conj(W^k)
      // A = Xk + conj(Xj), C = i conj(W^k) (Xk - conj(Xj)); Zk = A + C, Zj = conj(A - C).
      const double ar = re[k] + re[j], ai = im[k] - im[j];
      const double br = re[k] - re[j], bi = im[k] + im[j];
      const double pr = wr * br - wi * bi, pi = wr * bi + wi * br;
      const double cr = -pi, ci = pr;
      re[k] = ar + cr;
      im[k] = ai + ci;
      re[j] = ar - cr;
      im[j] = -(ai - ci);
    }
    setup->run(im, re, log2n - 1);
  }
}

void vDSP_vsmulD(const double* a, vDSP_Stride ia, const double* b, double* c, vDSP_Stride ic,
                 vDSP_Length n) {
  const double s = *b;
  for (vDSP_Length k = 0; k < n; ++k) c[k * ic] = a[k * ia] * s;
}

}  // extern "C"
