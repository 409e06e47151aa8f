// Real mixed-radix FFT: table set-up, forward and backward transforms.
//
// A stage of factor ip works on l1 independent sub-transforms of length
// ido*ip. The backward stage turns each half-complex input of ido*ip values
// (layout ido x ip x l1) into ip half-complex sequences of ido values (layout
// ido x l1 x ip): an ip-point DFT over the rows followed by the twiddles. The
// forward stage is its exact inverse, run over the factors in reverse order.
//
// Half-complex layout of one sequence of length ido*ip, seen as ip rows of ido
// columns: row 0 holds bins 0..(ido-1)/2 (column 0 the real bin 0, then
// re/im pairs); row 2s holds bins s*ido + i in the same places, with the
// imaginary part of bin s*ido in column 0; row 2s-1 holds bins s*ido - i in
// mirrored columns, with the real part of bin s*ido in its last column.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "libspek/netlib/factorize.h"
#include "libspek/netlib/netlib.h"

namespace libspek_implementation {
namespace netlib {
namespace {

using idx = std::ptrdiff_t;

template <typename T> struct RealConst {
  static constexpr T taur = static_cast<T>(-0.5);
  static constexpr T taui = static_cast<T>(0.8660254037844386);
  static constexpr T tr11 = static_cast<T>(0.30901699437494745);
  static constexpr T ti11 = static_cast<T>(0.9510565162951535);
  static constexpr T tr12 = static_cast<T>(-0.8090169943749475);
  static constexpr T ti12 = static_cast<T>(0.5877852522924731);
  static constexpr T hsqt2 = static_cast<T>(0.7071067811865476);
  static constexpr T sqrt2 = static_cast<T>(1.4142135623730951);
  static constexpr T tpi = static_cast<T>(6.283185307179586);
};

// ---------------------------------------------------------------------------
// Forward butterflies: in is ido x l1 x ip, out is ido x ip x l1.

template <typename T> void radf2(idx ido, idx l1, const T* cc, T* ch, const T* wa1) {
  auto in = [&](idx c, idx k, idx j) -> const T& { return cc[c + ido * (k + l1 * j)]; };
  auto out = [&](idx c, idx j, idx k) -> T& { return ch[c + ido * (j + 2 * k)]; };
  for (idx k = 0; k < l1; ++k) {
    out(0, 0, k) = in(0, k, 0) + in(0, k, 1);
    out(ido - 1, 1, k) = in(0, k, 0) - in(0, k, 1);
  }
  if (ido < 2) return;
  if (ido > 2) {
    for (idx k = 0; k < l1; ++k) {
      for (idx i = 1; 2 * i < ido; ++i) {
        const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
        const T wr = wa1[2 * (i - 1)], wi = wa1[2 * (i - 1) + 1];
        const T tr2 = wr * in(re, k, 1) + wi * in(im, k, 1);
        const T ti2 = wr * in(im, k, 1) - wi * in(re, k, 1);
        out(re, 0, k) = in(re, k, 0) + tr2;
        out(im, 0, k) = in(im, k, 0) + ti2;
        out(mre, 1, k) = in(re, k, 0) - tr2;
        out(mim, 1, k) = ti2 - in(im, k, 0);
      }
    }
    if (ido % 2 == 1) return;
  }
  for (idx k = 0; k < l1; ++k) {
    out(0, 1, k) = -in(ido - 1, k, 1);
    out(ido - 1, 0, k) = in(ido - 1, k, 0);
  }
}

template <typename T> void radf3(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx k, idx j) -> const T& { return cc[c + ido * (k + l1 * j)]; };
  auto out = [&](idx c, idx j, idx k) -> T& { return ch[c + ido * (j + 3 * k)]; };
  for (idx k = 0; k < l1; ++k) {
    const T cr2 = in(0, k, 1) + in(0, k, 2);
    out(0, 0, k) = in(0, k, 0) + cr2;
    out(0, 2, k) = K::taui * (in(0, k, 2) - in(0, k, 1));
    out(ido - 1, 1, k) = in(0, k, 0) + K::taur * cr2;
  }
  for (idx k = 0; k < l1; ++k) {
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      const idx w = 2 * (i - 1);
      const T dr2 = wa1[w] * in(re, k, 1) + wa1[w + 1] * in(im, k, 1);
      const T di2 = wa1[w] * in(im, k, 1) - wa1[w + 1] * in(re, k, 1);
      const T dr3 = wa2[w] * in(re, k, 2) + wa2[w + 1] * in(im, k, 2);
      const T di3 = wa2[w] * in(im, k, 2) - wa2[w + 1] * in(re, k, 2);
      const T cr2 = dr2 + dr3, ci2 = di2 + di3;
      out(re, 0, k) = in(re, k, 0) + cr2;
      out(im, 0, k) = in(im, k, 0) + ci2;
      const T tr2 = in(re, k, 0) + K::taur * cr2;
      const T ti2 = in(im, k, 0) + K::taur * ci2;
      const T tr3 = K::taui * (di2 - di3);  // Im V
      const T ti3 = K::taui * (dr3 - dr2);  // -Re V
      out(re, 2, k) = tr2 + tr3;
      out(im, 2, k) = ti2 + ti3;
      out(mre, 1, k) = tr2 - tr3;
      out(mim, 1, k) = ti3 - ti2;
    }
  }
}

template <typename T>
void radf4(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx k, idx j) -> const T& { return cc[c + ido * (k + l1 * j)]; };
  auto out = [&](idx c, idx j, idx k) -> T& { return ch[c + ido * (j + 4 * k)]; };
  for (idx k = 0; k < l1; ++k) {
    const T tr1 = in(0, k, 1) + in(0, k, 3);
    const T tr2 = in(0, k, 0) + in(0, k, 2);
    out(0, 0, k) = tr1 + tr2;
    out(ido - 1, 3, k) = tr2 - tr1;
    out(ido - 1, 1, k) = in(0, k, 0) - in(0, k, 2);
    out(0, 2, k) = in(0, k, 3) - in(0, k, 1);
  }
  if (ido < 2) return;
  if (ido > 2) {
    const T* w[3] = {wa1, wa2, wa3};
    for (idx k = 0; k < l1; ++k) {
      for (idx i = 1; 2 * i < ido; ++i) {
        const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
        const idx o = 2 * (i - 1);
        T zr[4], zi[4];
        zr[0] = in(re, k, 0);
        zi[0] = in(im, k, 0);
        for (int j = 1; j < 4; ++j) {
          const T wr = w[j - 1][o], wi = w[j - 1][o + 1];
          zr[j] = wr * in(re, k, j) + wi * in(im, k, j);
          zi[j] = wr * in(im, k, j) - wi * in(re, k, j);
        }
        const T sr = zr[0] + zr[2], si = zi[0] + zi[2];
        const T dr = zr[0] - zr[2], di = zi[0] - zi[2];
        const T tr = zr[1] + zr[3], ti = zi[1] + zi[3];
        const T ur = zr[1] - zr[3], ui = zi[1] - zi[3];
        out(re, 0, k) = sr + tr;  // X0
        out(im, 0, k) = si + ti;
        out(mre, 3, k) = sr - tr;  // conj X2
        out(mim, 3, k) = ti - si;
        out(re, 2, k) = dr + ui;  // X1 = d - i u
        out(im, 2, k) = di - ur;
        out(mre, 1, k) = dr - ui;  // conj X3, X3 = d + i u
        out(mim, 1, k) = -(di + ur);
      }
    }
    if (ido % 2 == 1) return;
  }
  for (idx k = 0; k < l1; ++k) {
    const T ti1 = -K::hsqt2 * (in(ido - 1, k, 1) + in(ido - 1, k, 3));
    const T tr1 = K::hsqt2 * (in(ido - 1, k, 1) - in(ido - 1, k, 3));
    out(ido - 1, 0, k) = tr1 + in(ido - 1, k, 0);
    out(ido - 1, 2, k) = in(ido - 1, k, 0) - tr1;
    out(0, 1, k) = ti1 - in(ido - 1, k, 2);
    out(0, 3, k) = ti1 + in(ido - 1, k, 2);
  }
}

template <typename T>
void radf5(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3,
           const T* wa4) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx k, idx j) -> const T& { return cc[c + ido * (k + l1 * j)]; };
  auto out = [&](idx c, idx j, idx k) -> T& { return ch[c + ido * (j + 5 * k)]; };
  for (idx k = 0; k < l1; ++k) {
    const T p1 = in(0, k, 1) + in(0, k, 4), m1 = in(0, k, 1) - in(0, k, 4);
    const T p2 = in(0, k, 2) + in(0, k, 3), m2 = in(0, k, 2) - in(0, k, 3);
    out(0, 0, k) = in(0, k, 0) + p1 + p2;
    out(ido - 1, 1, k) = in(0, k, 0) + K::tr11 * p1 + K::tr12 * p2;
    out(0, 2, k) = -(K::ti11 * m1 + K::ti12 * m2);
    out(ido - 1, 3, k) = in(0, k, 0) + K::tr12 * p1 + K::tr11 * p2;
    out(0, 4, k) = -(K::ti12 * m1 - K::ti11 * m2);
  }
  const T* w[4] = {wa1, wa2, wa3, wa4};
  for (idx k = 0; k < l1; ++k) {
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      const idx o = 2 * (i - 1);
      T zr[5], zi[5];
      zr[0] = in(re, k, 0);
      zi[0] = in(im, k, 0);
      for (int j = 1; j < 5; ++j) {
        const T wr = w[j - 1][o], wi = w[j - 1][o + 1];
        zr[j] = wr * in(re, k, j) + wi * in(im, k, j);
        zi[j] = wr * in(im, k, j) - wi * in(re, k, j);
      }
      const T p1r = zr[1] + zr[4], p1i = zi[1] + zi[4];
      const T m1r = zr[1] - zr[4], m1i = zi[1] - zi[4];
      const T p2r = zr[2] + zr[3], p2i = zi[2] + zi[3];
      const T m2r = zr[2] - zr[3], m2i = zi[2] - zi[3];
      out(re, 0, k) = zr[0] + p1r + p2r;
      out(im, 0, k) = zi[0] + p1i + p2i;
      const T u1r = zr[0] + K::tr11 * p1r + K::tr12 * p2r;
      const T u1i = zi[0] + K::tr11 * p1i + K::tr12 * p2i;
      const T u2r = zr[0] + K::tr12 * p1r + K::tr11 * p2r;
      const T u2i = zi[0] + K::tr12 * p1i + K::tr11 * p2i;
      const T v1r = K::ti11 * m1r + K::ti12 * m2r, v1i = K::ti11 * m1i + K::ti12 * m2i;
      const T v2r = K::ti12 * m1r - K::ti11 * m2r, v2i = K::ti12 * m1i - K::ti11 * m2i;
      // X_s = U_s - i V_s into row 2s, conj(X_{5-s}) = conj(U_s + i V_s) into row 2s-1.
      out(re, 2, k) = u1r + v1i;
      out(im, 2, k) = u1i - v1r;
      out(mre, 1, k) = u1r - v1i;
      out(mim, 1, k) = -(u1i + v1r);
      out(re, 4, k) = u2r + v2i;
      out(im, 4, k) = u2i - v2r;
      out(mre, 3, k) = u2r - v2i;
      out(mim, 3, k) = -(u2i + v2r);
    }
  }
}

// The odd-radix step shared by both directions. From the rows of sums P_l
// (l < (ip+1)/2) and differences M_l (rows ip-l) of `p`, each idl1 long:
// row 0 of uv gets P_0 + sum P_l; row s gets P_0 + sum_l cos(2 pi s l/ip) P_l
// and row ip-s gets sum_l sin(2 pi s l/ip) M_l, the angles advanced by
// rotation with (dcp, dsp) = (cos, sin)(2 pi/ip).
template <typename T> void cosSinSums(const T* p, T* uv, idx ip, idx idl1, T dcp, T dsp) {
  const idx ipph = (ip + 1) / 2;
  for (idx m = 0; m < idl1; ++m) uv[m] = p[m];
  for (idx l = 1; l < ipph; ++l)
    for (idx m = 0; m < idl1; ++m) uv[m] += p[m + idl1 * l];
  T ar1 = 1, ai1 = 0;
  for (idx s = 1; s < ipph; ++s) {
    const T ar1h = dcp * ar1 - dsp * ai1;
    ai1 = dcp * ai1 + dsp * ar1;
    ar1 = ar1h;
    T* u = uv + idl1 * s;
    T* v = uv + idl1 * (ip - s);
    const T* p1 = p + idl1;
    const T* m1 = p + idl1 * (ip - 1);
    for (idx m = 0; m < idl1; ++m) {
      u[m] = p[m] + ar1 * p1[m];
      v[m] = ai1 * m1[m];
    }
    T ar2 = ar1, ai2 = ai1;
    for (idx l = 2; l < ipph; ++l) {
      const T ar2h = ar1 * ar2 - ai1 * ai2;
      ai2 = ar1 * ai2 + ai1 * ar2;
      ar2 = ar2h;
      const T* pl = p + idl1 * l;
      const T* ml = p + idl1 * (ip - l);
      for (idx m = 0; m < idl1; ++m) {
        u[m] += ar2 * pl[m];
        v[m] += ai2 * ml[m];
      }
    }
  }
}

// General odd radix. For ido > 1 the result is left in a (the input array),
// with b as scratch; for ido == 1 it is left in b.
template <typename T> void radfg(idx ido, idx ip, idx l1, T* a, T* b, const T* wa) {
  using K = RealConst<T>;
  const idx idl1 = ido * l1;
  const idx ipph = (ip + 1) / 2;
  const T arg = K::tpi / static_cast<T>(ip);
  const T dcp = std::cos(arg), dsp = std::sin(arg);

  // Twiddles: Z_j = conj(W^(i j)) Y_j, from a into b.
  T* z = a;
  T* p = b;
  if (ido > 1) {
    std::memcpy(b, a, sizeof(T) * idl1);
    for (idx j = 1; j < ip; ++j) {
      const T* w = wa + (j - 1) * ido;
      for (idx k = 0; k < l1; ++k) {
        const T* src = a + ido * (k + l1 * j);
        T* dst = b + ido * (k + l1 * j);
        dst[0] = src[0];
        for (idx i = 1; 2 * i < ido; ++i) {
          const T wr = w[2 * (i - 1)], wi = w[2 * (i - 1) + 1];
          const T yr = src[2 * i - 1], yi = src[2 * i];
          dst[2 * i - 1] = wr * yr + wi * yi;
          dst[2 * i] = wr * yi - wi * yr;
        }
      }
    }
    z = b;
    p = a;
  }

  // Sums and differences of rows j and ip-j.
  std::memcpy(p, z, sizeof(T) * idl1);
  for (idx j = 1; j < ipph; ++j) {
    const idx jc = ip - j;
    for (idx m = 0; m < idl1; ++m) {
      p[m + idl1 * j] = z[m + idl1 * j] + z[m + idl1 * jc];
      p[m + idl1 * jc] = z[m + idl1 * j] - z[m + idl1 * jc];
    }
  }

  // U_s = Z_0 + sum_l cos(2 pi s l/ip) P_l into row s,
  // V_s = sum_l sin(2 pi s l/ip) M_l into row ip-s; row 0 gets X_0.
  T* uv = z;
  cosSinSums(p, uv, ip, idl1, dcp, dsp);

  // Store X_s = U_s - i V_s in half-complex order into p (ido x ip x l1).
  T* out = p;
  auto o = [&](idx c, idx j, idx k) -> T& { return out[c + ido * (j + ip * k)]; };
  auto g = [&](idx c, idx k, idx j) -> const T& { return uv[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    o(0, 0, k) = g(0, k, 0);
    for (idx s = 1; s < ipph; ++s) {
      o(ido - 1, 2 * s - 1, k) = g(0, k, s);
      o(0, 2 * s, k) = -g(0, k, ip - s);
    }
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      o(re, 0, k) = g(re, k, 0);
      o(im, 0, k) = g(im, k, 0);
      for (idx s = 1; s < ipph; ++s) {
        const T ur = g(re, k, s), ui = g(im, k, s);
        const T vr = g(re, k, ip - s), vi = g(im, k, ip - s);
        o(re, 2 * s, k) = ur + vi;
        o(im, 2 * s, k) = ui - vr;
        o(mre, 2 * s - 1, k) = ur - vi;
        o(mim, 2 * s - 1, k) = -(ui + vr);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Backward butterflies: in is ido x ip x l1, out is ido x l1 x ip.

template <typename T> void radb2(idx ido, idx l1, const T* cc, T* ch, const T* wa1) {
  auto in = [&](idx c, idx j, idx k) -> const T& { return cc[c + ido * (j + 2 * k)]; };
  auto out = [&](idx c, idx k, idx j) -> T& { return ch[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    out(0, k, 0) = in(0, 0, k) + in(ido - 1, 1, k);
    out(0, k, 1) = in(0, 0, k) - in(ido - 1, 1, k);
  }
  if (ido < 2) return;
  if (ido > 2) {
    for (idx k = 0; k < l1; ++k) {
      for (idx i = 1; 2 * i < ido; ++i) {
        const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
        out(re, k, 0) = in(re, 0, k) + in(mre, 1, k);
        out(im, k, 0) = in(im, 0, k) - in(mim, 1, k);
        const T tr2 = in(re, 0, k) - in(mre, 1, k);
        const T ti2 = in(im, 0, k) + in(mim, 1, k);
        const T wr = wa1[2 * (i - 1)], wi = wa1[2 * (i - 1) + 1];
        out(re, k, 1) = wr * tr2 - wi * ti2;
        out(im, k, 1) = wr * ti2 + wi * tr2;
      }
    }
    if (ido % 2 == 1) return;
  }
  for (idx k = 0; k < l1; ++k) {
    out(ido - 1, k, 0) = in(ido - 1, 0, k) + in(ido - 1, 0, k);
    out(ido - 1, k, 1) = -(in(0, 1, k) + in(0, 1, k));
  }
}

template <typename T> void radb3(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx j, idx k) -> const T& { return cc[c + ido * (j + 3 * k)]; };
  auto out = [&](idx c, idx k, idx j) -> T& { return ch[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    const T tr2 = in(ido - 1, 1, k) + in(ido - 1, 1, k);
    const T cr2 = in(0, 0, k) + K::taur * tr2;
    out(0, k, 0) = in(0, 0, k) + tr2;
    const T ci3 = K::taui * (in(0, 2, k) + in(0, 2, k));
    out(0, k, 1) = cr2 - ci3;
    out(0, k, 2) = cr2 + ci3;
  }
  for (idx k = 0; k < l1; ++k) {
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      // X1 from row 2, X2 = conj(mirrored row 1).
      const T pr = in(re, 2, k) + in(mre, 1, k), pi = in(im, 2, k) - in(mim, 1, k);
      const T mr = in(re, 2, k) - in(mre, 1, k), mi = in(im, 2, k) + in(mim, 1, k);
      out(re, k, 0) = in(re, 0, k) + pr;
      out(im, k, 0) = in(im, 0, k) + pi;
      const T ur = in(re, 0, k) + K::taur * pr, ui = in(im, 0, k) + K::taur * pi;
      const T vr = K::taui * mr, vi = K::taui * mi;
      const T a1r = ur - vi, a1i = ui + vr;
      const T a2r = ur + vi, a2i = ui - vr;
      const idx o = 2 * (i - 1);
      out(re, k, 1) = wa1[o] * a1r - wa1[o + 1] * a1i;
      out(im, k, 1) = wa1[o] * a1i + wa1[o + 1] * a1r;
      out(re, k, 2) = wa2[o] * a2r - wa2[o + 1] * a2i;
      out(im, k, 2) = wa2[o] * a2i + wa2[o + 1] * a2r;
    }
  }
}

template <typename T>
void radb4(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx j, idx k) -> const T& { return cc[c + ido * (j + 4 * k)]; };
  auto out = [&](idx c, idx k, idx j) -> T& { return ch[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    const T x0 = in(0, 0, k), x1r = in(ido - 1, 1, k), x1i = in(0, 2, k), x2 = in(ido - 1, 3, k);
    const T tr1 = x0 - x2, tr2 = x0 + x2;
    const T tr3 = x1r + x1r, tr4 = x1i + x1i;
    out(0, k, 0) = tr2 + tr3;
    out(0, k, 1) = tr1 - tr4;
    out(0, k, 2) = tr2 - tr3;
    out(0, k, 3) = tr1 + tr4;
  }
  if (ido < 2) return;
  if (ido > 2) {
    const T* w[3] = {wa1, wa2, wa3};
    for (idx k = 0; k < l1; ++k) {
      for (idx i = 1; 2 * i < ido; ++i) {
        const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
        const T x0r = in(re, 0, k), x0i = in(im, 0, k);
        const T x1r = in(re, 2, k), x1i = in(im, 2, k);
        const T x3r = in(mre, 1, k), x3i = -in(mim, 1, k);
        const T x2r = in(mre, 3, k), x2i = -in(mim, 3, k);
        const T sr = x0r + x2r, si = x0i + x2i, dr = x0r - x2r, di = x0i - x2i;
        const T tr = x1r + x3r, ti = x1i + x3i, ur = x1r - x3r, ui = x1i - x3i;
        out(re, k, 0) = sr + tr;
        out(im, k, 0) = si + ti;
        T ar[4], ai[4];
        ar[1] = dr - ui;  // d + i u
        ai[1] = di + ur;
        ar[2] = sr - tr;
        ai[2] = si - ti;
        ar[3] = dr + ui;  // d - i u
        ai[3] = di - ur;
        const idx o = 2 * (i - 1);
        for (int j = 1; j < 4; ++j) {
          const T wr = w[j - 1][o], wi = w[j - 1][o + 1];
          out(re, k, j) = wr * ar[j] - wi * ai[j];
          out(im, k, j) = wr * ai[j] + wi * ar[j];
        }
      }
    }
    if (ido % 2 == 1) return;
  }
  for (idx k = 0; k < l1; ++k) {
    const T a = in(ido - 1, 0, k), b = in(0, 1, k), c = in(ido - 1, 2, k), d = in(0, 3, k);
    const T ti1 = b + d, ti2 = d - b;
    const T tr1 = a - c, tr2 = a + c;
    out(ido - 1, k, 0) = tr2 + tr2;
    out(ido - 1, k, 1) = K::sqrt2 * (tr1 - ti1);
    out(ido - 1, k, 2) = ti2 + ti2;
    out(ido - 1, k, 3) = -K::sqrt2 * (tr1 + ti1);
  }
}

template <typename T>
void radb5(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3,
           const T* wa4) {
  using K = RealConst<T>;
  auto in = [&](idx c, idx j, idx k) -> const T& { return cc[c + ido * (j + 5 * k)]; };
  auto out = [&](idx c, idx k, idx j) -> T& { return ch[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    const T x0 = in(0, 0, k);
    const T p1 = in(ido - 1, 1, k) + in(ido - 1, 1, k);
    const T m1 = in(0, 2, k) + in(0, 2, k);
    const T p2 = in(ido - 1, 3, k) + in(ido - 1, 3, k);
    const T m2 = in(0, 4, k) + in(0, 4, k);
    out(0, k, 0) = x0 + p1 + p2;
    const T u1 = x0 + K::tr11 * p1 + K::tr12 * p2;
    const T u2 = x0 + K::tr12 * p1 + K::tr11 * p2;
    const T v1 = K::ti11 * m1 + K::ti12 * m2;
    const T v2 = K::ti12 * m1 - K::ti11 * m2;
    out(0, k, 1) = u1 - v1;
    out(0, k, 4) = u1 + v1;
    out(0, k, 2) = u2 - v2;
    out(0, k, 3) = u2 + v2;
  }
  const T* w[4] = {wa1, wa2, wa3, wa4};
  for (idx k = 0; k < l1; ++k) {
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      const T x0r = in(re, 0, k), x0i = in(im, 0, k);
      // X1, X2 direct from rows 2 and 4; X4, X3 conjugated from mirrored rows 1 and 3.
      const T p1r = in(re, 2, k) + in(mre, 1, k), p1i = in(im, 2, k) - in(mim, 1, k);
      const T m1r = in(re, 2, k) - in(mre, 1, k), m1i = in(im, 2, k) + in(mim, 1, k);
      const T p2r = in(re, 4, k) + in(mre, 3, k), p2i = in(im, 4, k) - in(mim, 3, k);
      const T m2r = in(re, 4, k) - in(mre, 3, k), m2i = in(im, 4, k) + in(mim, 3, k);
      out(re, k, 0) = x0r + p1r + p2r;
      out(im, k, 0) = x0i + p1i + p2i;
      const T u1r = x0r + K::tr11 * p1r + K::tr12 * p2r;
      const T u1i = x0i + K::tr11 * p1i + K::tr12 * p2i;
      const T u2r = x0r + K::tr12 * p1r + K::tr11 * p2r;
      const T u2i = x0i + K::tr12 * p1i + K::tr11 * p2i;
      const T v1r = K::ti11 * m1r + K::ti12 * m2r, v1i = K::ti11 * m1i + K::ti12 * m2i;
      const T v2r = K::ti12 * m1r - K::ti11 * m2r, v2i = K::ti12 * m1i - K::ti11 * m2i;
      T ar[5], ai[5];
      ar[1] = u1r - v1i;  // U + i V
      ai[1] = u1i + v1r;
      ar[4] = u1r + v1i;  // U - i V
      ai[4] = u1i - v1r;
      ar[2] = u2r - v2i;
      ai[2] = u2i + v2r;
      ar[3] = u2r + v2i;
      ai[3] = u2i - v2r;
      const idx o = 2 * (i - 1);
      for (int j = 1; j < 5; ++j) {
        const T wr = w[j - 1][o], wi = w[j - 1][o + 1];
        out(re, k, j) = wr * ar[j] - wi * ai[j];
        out(im, k, j) = wr * ai[j] + wi * ar[j];
      }
    }
  }
}

// General odd radix. For ido > 1 the result is left in a (the input array),
// with b as scratch; for ido == 1 it is left in b.
template <typename T> void radbg(idx ido, idx ip, idx l1, T* a, T* b, const T* wa) {
  using K = RealConst<T>;
  const idx idl1 = ido * l1;
  const idx ipph = (ip + 1) / 2;
  const T arg = K::tpi / static_cast<T>(ip);
  const T dcp = std::cos(arg), dsp = std::sin(arg);

  // Unfold the half-complex rows into P_s = X_s + X_{ip-s} (row s) and
  // M_s = X_s - X_{ip-s} (row ip-s) in b, layout ido x l1 x ip. In column 0
  // M_s is purely imaginary and only its imaginary part is kept.
  auto in = [&](idx c, idx j, idx k) -> const T& { return a[c + ido * (j + ip * k)]; };
  auto pm = [&](idx c, idx k, idx j) -> T& { return b[c + ido * (k + l1 * j)]; };
  for (idx k = 0; k < l1; ++k) {
    pm(0, k, 0) = in(0, 0, k);
    for (idx s = 1; s < ipph; ++s) {
      pm(0, k, s) = in(ido - 1, 2 * s - 1, k) + in(ido - 1, 2 * s - 1, k);
      pm(0, k, ip - s) = in(0, 2 * s, k) + in(0, 2 * s, k);
    }
    for (idx i = 1; 2 * i < ido; ++i) {
      const idx re = 2 * i - 1, im = 2 * i, mre = ido - 2 * i - 1, mim = ido - 2 * i;
      pm(re, k, 0) = in(re, 0, k);
      pm(im, k, 0) = in(im, 0, k);
      for (idx s = 1; s < ipph; ++s) {
        const T xr = in(re, 2 * s, k), xi = in(im, 2 * s, k);
        const T yr = in(mre, 2 * s - 1, k), yi = in(mim, 2 * s - 1, k);
        pm(re, k, s) = xr + yr;
        pm(im, k, s) = xi - yi;
        pm(re, k, ip - s) = xr - yr;
        pm(im, k, ip - s) = xi + yi;
      }
    }
  }

  // Row 0: A_0 = X_0 + sum P_s. Rows l and ip-l: U_l = X_0 + sum cos P_s and
  // V_l = sum sin M_s, computed into a.
  T* uv = a;
  cosSinSums(b, uv, ip, idl1, dcp, dsp);

  // A_l = U_l + i V_l, A_{ip-l} = U_l - i V_l, into b.
  std::memcpy(b, uv, sizeof(T) * idl1);
  for (idx l = 1; l < ipph; ++l) {
    const idx lc = ip - l;
    for (idx k = 0; k < l1; ++k) {
      const T* u = uv + ido * (k + l1 * l);
      const T* v = uv + ido * (k + l1 * lc);
      T* al = b + ido * (k + l1 * l);
      T* alc = b + ido * (k + l1 * lc);
      al[0] = u[0] - v[0];
      alc[0] = u[0] + v[0];
      for (idx i = 1; 2 * i < ido; ++i) {
        const T ur = u[2 * i - 1], ui = u[2 * i], vr = v[2 * i - 1], vi = v[2 * i];
        al[2 * i - 1] = ur - vi;
        al[2 * i] = ui + vr;
        alc[2 * i - 1] = ur + vi;
        alc[2 * i] = ui - vr;
      }
    }
  }
  if (ido == 1) return;

  // Twiddles: Y_j = W^(i j) A_j, back into a.
  std::memcpy(a, b, sizeof(T) * idl1);
  for (idx j = 1; j < ip; ++j) {
    const T* w = wa + (j - 1) * ido;
    for (idx k = 0; k < l1; ++k) {
      const T* src = b + ido * (k + l1 * j);
      T* dst = a + ido * (k + l1 * j);
      dst[0] = src[0];
      for (idx i = 1; 2 * i < ido; ++i) {
        const T wr = w[2 * (i - 1)], wi = w[2 * (i - 1) + 1];
        const T xr = src[2 * i - 1], xi = src[2 * i];
        dst[2 * i - 1] = wr * xr - wi * xi;
        dst[2 * i] = wr * xi + wi * xr;
      }
    }
  }
}

template <typename T> void rfftf1(idx n, T* c, T* ch, const T* wa, const int* ifac) {
  const int nf = ifac[1];
  T* cur = c;
  T* oth = ch;
  idx l2 = n;
  idx iw = n - 1;
  for (int k1 = nf; k1 >= 1; --k1) {
    const idx ip = ifac[k1 + 1];
    const idx l1 = l2 / ip;
    const idx ido = n / l2;
    iw -= (ip - 1) * ido;
    const T* w = wa + iw;
    bool swap = true;
    if (ip == 4) {
      radf4(ido, l1, cur, oth, w, w + ido, w + 2 * ido);
    } else if (ip == 2) {
      radf2(ido, l1, cur, oth, w);
    } else if (ip == 3) {
      radf3(ido, l1, cur, oth, w, w + ido);
    } else if (ip == 5) {
      radf5(ido, l1, cur, oth, w, w + ido, w + 2 * ido, w + 3 * ido);
    } else {
      radfg(ido, ip, l1, cur, oth, w);
      swap = (ido == 1);
    }
    if (swap) std::swap(cur, oth);
    l2 = l1;
  }
  if (cur != c) std::memcpy(c, cur, sizeof(T) * n);
}

template <typename T> void rfftb1(idx n, T* c, T* ch, const T* wa, const int* ifac) {
  const int nf = ifac[1];
  T* cur = c;
  T* oth = ch;
  idx l1 = 1;
  idx iw = 0;
  for (int k1 = 1; k1 <= nf; ++k1) {
    const idx ip = ifac[k1 + 1];
    const idx l2 = ip * l1;
    const idx ido = n / l2;
    const T* w = wa + iw;
    bool swap = true;
    if (ip == 4) {
      radb4(ido, l1, cur, oth, w, w + ido, w + 2 * ido);
    } else if (ip == 2) {
      radb2(ido, l1, cur, oth, w);
    } else if (ip == 3) {
      radb3(ido, l1, cur, oth, w, w + ido);
    } else if (ip == 5) {
      radb5(ido, l1, cur, oth, w, w + ido, w + 2 * ido, w + 3 * ido);
    } else {
      radbg(ido, ip, l1, cur, oth, w);
      swap = (ido == 1);
    }
    if (swap) std::swap(cur, oth);
    l1 = l2;
    iw += (ip - 1) * ido;
  }
  if (cur != c) std::memcpy(c, cur, sizeof(T) * n);
}

}  // namespace

template <typename T> int rffti1_(const int* n, T* wa, int* ifac) {
  static const int ntryh[4] = {4, 2, 3, 5};
  detail::factorize(*n, ntryh, ifac);
  const int nf = ifac[1];
  const T argh = RealConst<T>::tpi / static_cast<T>(*n);
  idx is = 0;
  idx l1 = 1;
  for (int k1 = 1; k1 < nf; ++k1) {
    const idx ip = ifac[k1 + 1];
    const idx l2 = l1 * ip;
    const idx ido = *n / l2;
    idx ld = 0;
    for (idx j = 1; j < ip; ++j) {
      ld += l1;
      const T argld = static_cast<T>(ld) * argh;
      T fi = 0;
      for (idx i = 1; i <= (ido - 1) / 2; ++i) {
        fi += 1;
        const T arg = fi * argld;
        wa[is + 2 * (i - 1)] = std::cos(arg);
        wa[is + 2 * (i - 1) + 1] = std::sin(arg);
      }
      is += ido;
    }
    l1 = l2;
  }
  return 0;
}

template <typename T> void dffti(int n, T*& wsave, int*& ifac) {
  const std::size_t len = n > 0 ? 2 * static_cast<std::size_t>(n) : 0;
  wsave = new T[len];
  ifac = new int[kFactorListSize];
  if (n < 1) {
    ifac[0] = n;
    ifac[1] = 0;
    return;
  }
  rffti1_(&n, wsave + n, ifac);
}

template <typename T> void dfftf(int n, T* r, T* wsave, int* ifac) {
  if (n < 2) return;
  rfftf1<T>(n, r, wsave, wsave + n, ifac);
  // FFTPACK order -> packed: the last value (Nyquist or Im of the top bin) to slot 1.
  const T last = r[n - 1];
  std::memmove(r + 2, r + 1, sizeof(T) * (n - 2));
  r[1] = last;
}

template <typename T> void dfftb(int n, T* r, T* wsave, int* ifac) {
  if (n < 2) return;
  const T slot1 = r[1];
  std::memmove(r + 1, r + 2, sizeof(T) * (n - 2));
  r[n - 1] = slot1;
  rfftb1<T>(n, r, wsave, wsave + n, ifac);
  const T s = static_cast<T>(1) / static_cast<T>(n);
  for (idx j = 0; j < n; ++j) r[j] *= s;
}

template int rffti1_<float>(const int*, float*, int*);
template int rffti1_<double>(const int*, double*, int*);
template void dffti<float>(int, float*&, int*&);
template void dffti<double>(int, double*&, int*&);
template void dfftf<float>(int, float*, float*, int*);
template void dfftf<double>(int, double*, double*, int*);
template void dfftb<float>(int, float*, float*, int*);
template void dfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libspek_implementation
