// Split-radix backend: twiddle, bit-reversal and cosine tables, the complex
// transforms on interleaved data and the real DCT built on them.
#include "libspek/libspek_plans.h"

#include <cmath>
#include <utility>

namespace libspek_implementation {

namespace {

inline float cos_t(float x) { return cosf(x); }
inline double cos_t(double x) { return std::cos(x); }
inline float sin_t(float x) { return sinf(x); }
inline double sin_t(double x) { return std::sin(x); }

// pi/4 divided by h, computed in double and rounded to T once.
template <typename T> inline T quarter_pi_over(int h) { return T(0.7853981633974483 / h); }

}  // namespace

void makeipt(int nw, int* ip) {
  ip[2] = 0;
  ip[3] = 16;
  int m = 2;
  for (int l = nw; l > 32; l >>= 2) {
    const int m2 = m << 1;
    const int q = m2 << 3;
    for (int j = m; j < m2; ++j) {
      const int p = ip[j] << 2;
      ip[m + j] = p;
      ip[m2 + j] = p + q;
    }
    m = m2;
  }
}

template <typename T> void makewt(int nw, int* ip, T* w) {
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) return;
  int nwh = nw >> 1;
  const T delta = quarter_pi_over<T>(nwh);
  const T wn4r = cos_t(T(nwh) * delta);
  w[0] = T(1);
  w[1] = wn4r;
  if (nwh == 4) {
    w[2] = cos_t(delta + delta);
    w[3] = sin_t(delta + delta);
  } else if (nwh > 4) {
    makeipt(nw, ip);
    w[2] = T(0.5) / cos_t(delta + delta);
    w[3] = T(0.5) / cos_t(delta * T(6));
    for (int j = 4; j < nwh; j += 4) {
      const T x = T(j) * delta;
      w[j] = cos_t(x);
      w[j + 1] = sin_t(x);
      w[j + 2] = cos_t(T(3) * x);
      w[j + 3] = -sin_t(T(3) * x);
    }
  }
  // Each further level is derived from its parent: every second group of the
  // parent, and two reciprocals for the half-angle factors.
  int nw0 = 0;
  while (nwh > 2) {
    const int nw1 = nw0 + nwh;
    nwh >>= 1;
    w[nw1] = T(1);
    w[nw1 + 1] = wn4r;
    if (nwh == 4) {
      w[nw1 + 2] = w[nw0 + 4];
      w[nw1 + 3] = w[nw0 + 5];
    } else if (nwh > 4) {
      w[nw1 + 2] = T(0.5) / w[nw0 + 4];
      w[nw1 + 3] = T(0.5) / w[nw0 + 6];
      for (int j = 4; j < nwh; j += 4) {
        w[nw1 + j] = w[nw0 + 2 * j];
        w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
        w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
        w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
      }
    }
    nw0 = nw1;
  }
}

template <typename T> void makect(int nc, int* ip, T* c) {
  ip[1] = nc;
  if (nc <= 1) return;
  const int nch = nc >> 1;
  const T delta = quarter_pi_over<T>(nch);
  c[0] = cos_t(delta * T(nch));
  c[nch] = T(0.5) * c[0];
  for (int j = 1; j < nch; ++j) {
    const T x = T(j) * delta;
    c[j] = T(0.5) * cos_t(x);
    c[nc - j] = T(0.5) * sin_t(x);
  }
}

// ---------------------------------------------------------------------------
// Complex transforms. The array is cut recursively into blocks; a plain block
// still needs the plain DFT of its contents, a shifted block the DFT at
// frequencies k + 1/2. A radix-4 split leaves the quarters' results in the
// order of frequencies 4k, 4k+2, 4k+1, 4k+3 (quarter types plain, shifted,
// plain, and the parent's type last), so the finished array is in bit-reversed
// order until the final reordering. All twiddles come from the tables.

namespace {

template <typename T> struct Cx {
  T re, im;
};

template <typename T> inline Cx<T> mul(Cx<T> a, Cx<T> b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Plain radix-4 split of nb complex values (nb >= 4). tw(c, t1, t3) gives
// omega^c and omega^(3c), omega = exp(2 pi i / nb), for 0 <= c <= nb/8; larger
// c use the reflections of nb/4 - c.
template <typename T, typename Tw> void split_plain(int nb, T* a, Tw&& tw) {
  const int q = nb / 4;
  for (int c = 0; c < q; ++c) {
    Cx<T> t1, t3;
    if (8 * c <= nb) {
      tw(c, t1, t3);
    } else {
      Cx<T> u1, u3;
      tw(q - c, u1, u3);
      t1 = {u1.im, u1.re};    // i conj(u1)
      t3 = {-u3.im, -u3.re};  // -i conj(u3)
    }
    T* p0 = a + 2 * c;
    T* p1 = p0 + 2 * q;
    T* p2 = p1 + 2 * q;
    T* p3 = p2 + 2 * q;
    const T s02r = p0[0] + p2[0], s02i = p0[1] + p2[1];
    const T d02r = p0[0] - p2[0], d02i = p0[1] - p2[1];
    const T s13r = p1[0] + p3[0], s13i = p1[1] + p3[1];
    const T d13r = p1[0] - p3[0], d13i = p1[1] - p3[1];
    p0[0] = s02r + s13r;
    p0[1] = s02i + s13i;
    p1[0] = s02r - s13r;
    p1[1] = s02i - s13i;
    // (d02 + i d13) t1 and (d02 - i d13) t3
    Cx<T> u = {d02r - d13i, d02i + d13r};
    Cx<T> v = {d02r + d13i, d02i - d13r};
    if (c != 0) {
      u = mul(u, t1);
      v = mul(v, t3);
    }
    p2[0] = u.re;
    p2[1] = u.im;
    p3[0] = v.re;
    p3[1] = v.im;
  }
}

// Shifted radix-4 split of nb complex values (nb >= 4), phi = pi c / nb:
//   y0 = e(phi) p + e(phi + pi/4) q,  y1 = e(phi) p - e(phi + pi/4) q,
//   y2 = e(3 phi) r + e(3 (phi + pi/4)) s, y3 = e(3 phi) r - e(3 (phi + pi/4)) s,
// with p = x0 + i x2, q = x1 + i x3, r = x0 - i x2, s = x1 - i x3. For nb >= 8
// the twiddles come from the level of half-size nb (angles j pi / (4 nb));
// e(phi + pi/4) is the group at slot nb - 4c with its components exchanged.
template <typename T> void split_shifted(int nb, T* a, const T* level, T s45) {
  const int q = nb / 4;
  for (int c = 0; c < q; ++c) {
    Cx<T> e1, e3, f1, f3;
    if (c == 0) {
      e1 = {T(1), T(0)};
      e3 = {T(1), T(0)};
      f1 = {s45, s45};
      f3 = {-s45, s45};
    } else {
      const T* g = level + 4 * c;
      const T* h = level + nb - 4 * c;
      e1 = {g[0], g[1]};
      e3 = {g[2], -g[3]};
      f1 = {h[1], h[0]};
      f3 = {h[3], -h[2]};
    }
    T* p0 = a + 2 * c;
    T* p1 = p0 + 2 * q;
    T* p2 = p1 + 2 * q;
    T* p3 = p2 + 2 * q;
    const Cx<T> pp = {p0[0] - p2[1], p0[1] + p2[0]};
    const Cx<T> qq = {p1[0] - p3[1], p1[1] + p3[0]};
    const Cx<T> rr = {p0[0] + p2[1], p0[1] - p2[0]};
    const Cx<T> ss = {p1[0] + p3[1], p1[1] - p3[0]};
    const Cx<T> a1 = mul(pp, e1), b1 = mul(qq, f1);
    const Cx<T> a3 = mul(rr, e3), b3 = mul(ss, f3);
    p0[0] = a1.re + b1.re;
    p0[1] = a1.im + b1.im;
    p1[0] = a1.re - b1.re;
    p1[1] = a1.im - b1.im;
    p2[0] = a3.re + b3.re;
    p2[1] = a3.im + b3.im;
    p3[0] = a3.re - b3.re;
    p3[1] = a3.im - b3.im;
  }
}

// 2-point plain (x0 + x1, x0 - x1) or shifted (x0 + i x1, x0 - i x1) DFT.
template <typename T> inline void dft2(T* a, bool plain) {
  const T x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  if (plain) {
    a[0] = x0r + x1r;
    a[1] = x0i + x1i;
    a[2] = x0r - x1r;
    a[3] = x0i - x1i;
  } else {
    a[0] = x0r - x1i;
    a[1] = x0i + x1r;
    a[2] = x0r + x1i;
    a[3] = x0i - x1r;
  }
}

// 4-point plain or shifted DFT (8 doubles), bit-reversed output; s45 = cos(pi/4).
template <typename T> void dft4(T* a, bool plain, T s45) {
  if (plain) {
    split_plain(4, a, [](int, Cx<T>& t1, Cx<T>& t3) {
      t1 = {T(1), T(0)};
      t3 = {T(1), T(0)};
    });
  } else {
    split_shifted(4, a, static_cast<const T*>(nullptr), s45);
  }
  // The quarters hold one point each: nothing is left to do.
}

}  // namespace

// Radix-4 split of a plain block of B doubles (B >= 8) with the level of
// half-size B/4 (slot W - B/2): group 4c holds omega^c and conj(omega^(3c)).
template <typename T> void cftmdl1(int B, T* block, const T* level) {
  const int nb = B / 2;
  const T s45 = level[1];
  split_plain(nb, block, [&](int c, Cx<T>& t1, Cx<T>& t3) {
    if (c == 0) {
      t1 = {T(1), T(0)};
      t3 = {T(1), T(0)};
    } else if (8 * c == nb) {
      t1 = {s45, s45};
      t3 = {-s45, s45};
    } else {
      const T* g = level + 4 * c;
      t1 = {g[0], g[1]};
      t3 = {g[2], -g[3]};
    }
  });
}

// Radix-4 split of a shifted block of B doubles (B >= 8) with the level of
// half-size B/2 (slot W - B).
template <typename T> void cftmdl2(int B, T* block, const T* level) {
  split_shifted(B / 2, block, level, level[1]);
}

// 8-point plain DFT (16 doubles), bit-reversed output; reads level[1] only.
template <typename T> void cftf081(T* block, const T* level) {
  cftmdl1(16, block, level);
  dft2(block, true);
  dft2(block + 4, false);
  dft2(block + 8, true);
  dft2(block + 12, true);
}

// 8-point shifted DFT (16 doubles), bit-reversed output; level of half-size 4
// (slots 2, 3: cos(pi/8), sin(pi/8)).
template <typename T> void cftf082(T* block, const T* level) {
  const T s45 = level[1], c8 = level[2], s8 = level[3];
  // phi = pi c / 8 for c = 0, 1: e(phi), e(3 phi), e(phi + pi/4), e(3 (phi + pi/4)).
  for (int c = 0; c < 2; ++c) {
    Cx<T> e1, e3, f1, f3;
    if (c == 0) {
      e1 = {T(1), T(0)};
      e3 = {T(1), T(0)};
      f1 = {s45, s45};
      f3 = {-s45, s45};
    } else {
      e1 = {c8, s8};
      e3 = {s8, c8};
      f1 = {s8, c8};
      f3 = {-c8, -s8};
    }
    T* p0 = block + 2 * c;
    T* p1 = p0 + 4;
    T* p2 = p1 + 4;
    T* p3 = p2 + 4;
    const Cx<T> pp = {p0[0] - p2[1], p0[1] + p2[0]};
    const Cx<T> qq = {p1[0] - p3[1], p1[1] + p3[0]};
    const Cx<T> rr = {p0[0] + p2[1], p0[1] - p2[0]};
    const Cx<T> ss = {p1[0] + p3[1], p1[1] - p3[0]};
    const Cx<T> a1 = mul(pp, e1), b1 = mul(qq, f1);
    const Cx<T> a3 = mul(rr, e3), b3 = mul(ss, f3);
    p0[0] = a1.re + b1.re;
    p0[1] = a1.im + b1.im;
    p1[0] = a1.re - b1.re;
    p1[1] = a1.im - b1.im;
    p2[0] = a3.re + b3.re;
    p2[1] = a3.im + b3.im;
    p3[0] = a3.re - b3.re;
    p3[1] = a3.im - b3.im;
  }
  dft2(block, true);
  dft2(block + 4, false);
  dft2(block + 8, true);
  dft2(block + 12, false);
}

// 16-point plain DFT (32 doubles), bit-reversed output; level of half-size 4.
template <typename T> void cftf161(T* block, const T* level) {
  const T s45 = level[1], c8 = level[2], s8 = level[3];
  split_plain(16, block, [&](int c, Cx<T>& t1, Cx<T>& t3) {
    if (c == 0) {
      t1 = {T(1), T(0)};
      t3 = {T(1), T(0)};
    } else if (c == 2) {
      t1 = {s45, s45};
      t3 = {-s45, s45};
    } else {  // c = 1: e(pi/8), e(3 pi/8)
      t1 = {c8, s8};
      t3 = {s8, c8};
    }
  });
  dft4(block, true, s45);
  dft4(block + 8, false, s45);
  dft4(block + 16, true, s45);
  dft4(block + 24, true, s45);
}

// 16-point shifted DFT (32 doubles), bit-reversed output; level of half-size 16.
template <typename T> void cftf162(T* block, const T* level) {
  const T s45 = level[1];
  cftmdl2(32, block, level);
  dft4(block, true, s45);
  dft4(block + 8, false, s45);
  dft4(block + 16, true, s45);
  dft4(block + 24, false, s45);
}

namespace {

// Finishes a block of B doubles (B >= 16, W >= B) of the given type, its own
// split not yet done: the butterflies for 16 and 32 doubles, else a split and
// the four quarters.
template <typename T> void finish_block(int B, T* a, bool plain, int nw, const T* w) {
  const T* wend = w + nw;  // the level of half-size h starts at wend - 2h
  if (plain) {
    if (B == 32) return cftf161(a, wend - 8);
    if (B == 16) return cftf081(a, wend - 8);
    cftmdl1(B, a, wend - B / 2);
  } else {
    if (B == 32) return cftf162(a, wend - 32);
    if (B == 16) return cftf082(a, wend - 8);
    cftmdl2(B, a, wend - B);
  }
  const int qb = B / 4;
  finish_block(qb, a, true, nw, w);
  finish_block(qb, a + qb, false, nw, w);
  finish_block(qb, a + 2 * qb, true, nw, w);
  finish_block(qb, a + 3 * qb, plain, nw, w);
}

// First split of the whole array (n >= 64 doubles) from the level of half-size
// n/8, which holds the twiddles of even c only; odd c are the normalised sum
// of their two neighbours (slots 2 and 3 hold 0.5/cos of one step).
template <typename T> void first_stage(int n, T* a, int nw, const T* w) {
  const int N = n / 2;
  const int e8 = N / 8;
  const T* l = w + nw - n / 4;
  const T s45 = w[1];
  // Stored single and (conjugated) triple angle of even c <= N/8.
  auto stored = [&](int c, Cx<T>& t1, Cx<T>& t3s) {
    if (c == 0) {
      t1 = {T(1), T(0)};
      t3s = {T(1), T(0)};
    } else if (c == e8) {
      t1 = {s45, s45};
      t3s = {-s45, -s45};
    } else {
      t1 = {l[2 * c], l[2 * c + 1]};
      t3s = {l[2 * c + 2], l[2 * c + 3]};
    }
  };
  split_plain(N, a, [&](int c, Cx<T>& t1, Cx<T>& t3) {
    Cx<T> t3s;
    if (c % 2 == 0) {
      stored(c, t1, t3s);
    } else {
      Cx<T> l1, l3, r1, r3;
      stored(c - 1, l1, l3);
      stored(c + 1, r1, r3);
      t1 = {(l1.re + r1.re) * l[2], (l1.im + r1.im) * l[2]};
      t3s = {(l3.re + r3.re) * l[3], (l3.im + r3.im) * l[3]};
    }
    if (c == e8)
      t3 = {-s45, s45};
    else
      t3 = {t3s.re, -t3s.im};
  });
}

// Bit-reversal permutation of the n/2 complex values.
template <typename T> void bit_reverse(int n, T* a) {
  const int N = n / 2;
  for (int i = 1, j = 0; i < N; ++i) {
    int bit = N >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
}

}  // namespace

// Finishes a block of B doubles whose own split is done: its quarters, of the
// types plain, shifted, plain and `type` (1 plain, 0 shifted).
template <typename T> void cftleaf(int B, int type, T* block, int nw, const T* w) {
  const int qb = B / 4;
  finish_block(qb, block, true, nw, w);
  finish_block(qb, block + qb, false, nw, w);
  finish_block(qb, block + 2 * qb, true, nw, w);
  finish_block(qb, block + 3 * qb, type != 0, nw, w);
}

template <typename T> void cftfsub(int n, T* a, const int* /*ip*/, int nw, const T* w) {
  if (n <= 8) {
    if (n == 8) {
      dft4(a, true, T(0));
    } else if (n == 4) {
      dft2(a, true);
    } else {
      return;
    }
  } else if (n <= 32) {
    if (n == 32)
      cftf161(a, w + nw - 8);
    else
      cftf081(a, w);  // slot 1 of level 0 holds cos(pi/4) as well
  } else {
    first_stage(n, a, nw, w);
    cftleaf(n, 1, a, nw, w);
  }
  bit_reverse(n, a);
}

template <typename T> void cftbsub(int n, T* a, const int* ip, int nw, const T* w) {
  // conj(forward(conj(x))) is the transform with the opposite exponent sign.
  for (int i = 1; i < n; i += 2) a[i] = -a[i];
  cftfsub(n, a, ip, nw, w);
  for (int i = 1; i < n; i += 2) a[i] = -a[i];
}

// ---------------------------------------------------------------------------
// Real DCT.

namespace {

template <typename T> void dct_rotation(int n, T* a, int nc, const T* c) {
  const int m = n >> 1;
  const int ks = nc / n;
  for (int j = 1; j < m; ++j) {
    const int k = n - j;
    const int t = j * ks;
    const T p = c[t] - c[nc - t];
    const T q = c[t] + c[nc - t];
    const T aj = a[j], ak = a[k];
    a[j] = p * aj + q * ak;
    a[k] = q * aj - p * ak;
  }
  a[m] *= c[0];
}

template <typename T> void real_step(int n, T* a, int nc, const T* c, bool backward) {
  const int m = n >> 1;
  const int ks = 2 * nc / m;
  for (int j = 2; j < m; j += 2) {
    const int k = n - j;
    const int t = (j / 2) * ks;
    const T g = T(0.5) - c[nc - t];
    const T h = c[t];
    const T dr = a[j] - a[k];
    const T di = a[j + 1] + a[k + 1];
    const T er = backward ? g * dr + h * di : g * dr - h * di;
    const T ei = backward ? g * di - h * dr : g * di + h * dr;
    a[j] -= er;
    a[j + 1] -= ei;
    a[k] += er;
    a[k + 1] -= ei;
  }
}

}  // namespace

template <typename T> void ddct(int n, int sign, T* a, const int* ip, const T* w) {
  const int nw = ip[0];
  const int nc = ip[1];
  const T* c = w + nw;
  if (sign >= 0) {
    const T e = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
      a[j + 1] = a[j] - a[j - 1];
      a[j] += a[j - 1];
    }
    a[1] = a[0] - e;
    a[0] += e;
    if (n > 4) {
      real_step(n, a, nc, c, true);
      cftbsub(n, a, ip, nw, w);
    } else if (n == 4) {
      cftbsub(n, a, ip, nw, w);
    }
    dct_rotation(n, a, nc, c);
  } else {
    dct_rotation(n, a, nc, c);
    if (n > 4) {
      cftfsub(n, a, ip, nw, w);
      real_step(n, a, nc, c, false);
    } else if (n == 4) {
      cftfsub(n, a, ip, nw, w);
    }
    const T e = a[0] - a[1];
    a[0] += a[1];
    for (int j = 2; j < n; j += 2) {
      a[j - 1] = a[j] - a[j + 1];
      a[j] += a[j + 1];
    }
    a[n - 1] = e;
  }
}

template void makewt<float>(int, int*, float*);
template void makewt<double>(int, int*, double*);
template void makect<float>(int, int*, float*);
template void makect<double>(int, int*, double*);
template void cftfsub<double>(int, double*, const int*, int, const double*);
template void cftleaf<double>(int, int, double*, int, const double*);
template void cftmdl1<double>(int, double*, const double*);
template void cftmdl2<double>(int, double*, const double*);
template void cftf161<double>(double*, const double*);
template void cftf162<double>(double*, const double*);
template void cftf081<double>(double*, const double*);
template void cftf082<double>(double*, const double*);
template void cftbsub<double>(int, double*, const int*, int, const double*);
template void ddct<double>(int, int, double*, const int*, const double*);

}  // namespace libspek_implementation
