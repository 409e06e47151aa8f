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
// Complex transforms. The array is cut into blocks; a plain block still needs
// the plain DFT of its contents, a shifted block the DFT at frequencies
// k + 1/2. A radix-4 split leaves the quarters' results in the order of
// frequencies 4k, 4k+2, 4k+1, 4k+3 (quarter types plain, shifted, plain, and
// the parent's type last), so the finished array is in bit-reversed order
// until the final reordering. All twiddles come from the tables.

namespace {

template <typename T> struct Cx { T re, im; };

template <typename T> inline Cx<T> mul(Cx<T> a, Cx<T> b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Rotations by e^{i pi/4} and e^{3 i pi/4}, as products with s = cos(pi/4).
template <typename T> inline Cx<T> rot45(Cx<T> a, T s) {
  return {s * (a.re - a.im), s * (a.re + a.im)};
}
template <typename T> inline Cx<T> rot135(Cx<T> a, T s) {
  return {-s * (a.re + a.im), s * (a.re - a.im)};
}

inline Cx<double> ld(const double* p) { return {p[0], p[1]}; }
inline Cx<float> ld(const float* p) { return {p[0], p[1]}; }
template <typename T> inline void st(T* p, Cx<T> v) {
  p[0] = v.re;
  p[1] = v.im;
}

// How the two lower outputs of a plain radix-4 step are rotated.
enum class Rot { none, eighth, general };

// One plain radix-4 step on x_q = p[q * s2] (s2 in doubles):
//   x0 <- (x0 + x2) + (x1 + x3), x1 <- (x0 + x2) - (x1 + x3),
//   x2 <- ((x0 - x2) + i (x1 - x3)) t1, x3 <- ((x0 - x2) - i (x1 - x3)) t3.
// Rot::eighth takes t1 = e^{i pi/4}, t3 = e^{3 i pi/4} with s = t1.re.
template <typename T> inline void plain4(T* p0, int s2, Rot rot, Cx<T> t1, Cx<T> t3) {
  T* p1 = p0 + s2;
  T* p2 = p1 + s2;
  T* p3 = p2 + s2;
  const T s02r = p0[0] + p2[0], s02i = p0[1] + p2[1];
  const T d02r = p0[0] - p2[0], d02i = p0[1] - p2[1];
  const T s13r = p1[0] + p3[0], s13i = p1[1] + p3[1];
  const T d13r = p1[0] - p3[0], d13i = p1[1] - p3[1];
  p0[0] = s02r + s13r;
  p0[1] = s02i + s13i;
  p1[0] = s02r - s13r;
  p1[1] = s02i - s13i;
  Cx<T> u = {d02r - d13i, d02i + d13r};
  Cx<T> v = {d02r + d13i, d02i - d13r};
  if (rot == Rot::eighth) {
    u = rot45(u, t1.re);
    v = rot135(v, t1.re);
  } else if (rot == Rot::general) {
    u = mul(u, t1);
    v = mul(v, t3);
  }
  st(p2, u);
  st(p3, v);
}

// One shifted radix-4 step on x_q = p[q * s2], with p = x0 + i x2,
// q = x1 + i x3, r = x0 - i x2, s = x1 - i x3:
//   x0 <- e1 p + f1 q, x1 <- e1 p - f1 q, x2 <- e3 r + f3 s, x3 <- e3 r - f3 s.
// first: e1 = e3 = 1, f1 = e^{i pi/4}, f3 = e^{3 i pi/4} with s = s45.
template <typename T>
inline void shifted4(T* p0, int s2, bool first, T s45, Cx<T> e1, Cx<T> f1, Cx<T> e3, Cx<T> f3) {
  T* p1 = p0 + s2;
  T* p2 = p1 + s2;
  T* p3 = p2 + s2;
  const Cx<T> pp = {p0[0] - p2[1], p0[1] + p2[0]};
  const Cx<T> qq = {p1[0] - p3[1], p1[1] + p3[0]};
  const Cx<T> rr = {p0[0] + p2[1], p0[1] - p2[0]};
  const Cx<T> ss = {p1[0] + p3[1], p1[1] - p3[0]};
  Cx<T> a1, b1, a3, b3;
  if (first) {
    a1 = pp;
    b1 = rot45(qq, s45);
    a3 = rr;
    b3 = rot135(ss, s45);
  } else {
    a1 = mul(pp, e1);
    b1 = mul(qq, f1);
    a3 = mul(rr, e3);
    b3 = mul(ss, f3);
  }
  p0[0] = a1.re + b1.re;
  p0[1] = a1.im + b1.im;
  p1[0] = a1.re - b1.re;
  p1[1] = a1.im - b1.im;
  p2[0] = a3.re + b3.re;
  p2[1] = a3.im + b3.im;
  p3[0] = a3.re - b3.re;
  p3[1] = a3.im - b3.im;
}

template <typename T> inline void shifted4_first(T* p0, int s2, T s45) {
  const Cx<T> one = {T(1), T(0)};
  shifted4(p0, s2, true, s45, one, one, one, one);
}

// 2-point plain (x0 + x1, x0 - x1) and shifted (x0 + i x1, x0 - i x1) DFTs.
template <typename T> inline void dft2(T* a) {
  const T x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  a[0] = x0r + x1r;
  a[1] = x0i + x1i;
  a[2] = x0r - x1r;
  a[3] = x0i - x1i;
}
template <typename T> inline void dft2s(T* a) {
  const T x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  a[0] = x0r - x1i;
  a[1] = x0i + x1r;
  a[2] = x0r + x1i;
  a[3] = x0i - x1r;
}

// 4-point plain and shifted DFTs (8 doubles), bit-reversed output.
template <typename T> inline void dft4(T* a) {
  const Cx<T> one = {T(1), T(0)};
  plain4(a, 2, Rot::none, one, one);
}
template <typename T> inline void dft4s(T* a, T s45) { shifted4_first(a, 2, s45); }

// Plain radix-4 split of nb complex points whose twiddles for c <= nb/8 come
// from tw(c, t1, t3) (t1 = omega^c, t3 = omega^{3c}); c = 0 has none and
// c = nb/8 is the rotation by e^{i pi/4}. Each c < nb/8 is done with its
// mirror nb/4 - c, whose twiddles are i conj(t1) and -i conj(t3).
template <typename T, typename Tw> inline void split_plain(int nb, T* a, T s45, Tw&& tw) {
  const int q = nb / 4;
  const int e8 = nb / 8;
  const Cx<T> one = {T(1), T(0)};
  plain4(a, 2 * q, Rot::none, one, one);
  for (int c = 1; c < e8; ++c) {
    Cx<T> t1, t3;
    tw(c, t1, t3);
    plain4(a + 2 * c, 2 * q, Rot::general, t1, t3);
    plain4(a + 2 * (q - c), 2 * q, Rot::general, Cx<T>{t1.im, t1.re}, Cx<T>{-t3.im, -t3.re});
  }
  if (e8 > 0) plain4(a + 2 * e8, 2 * q, Rot::eighth, Cx<T>{s45, s45}, one);
}

}  // namespace

// Radix-4 split of a plain block of B doubles (B >= 16) with the level of
// half-size B/4 (slot W - B/2): group 4c holds omega^c and conj(omega^{3c}).
template <typename T> void cftmdl1(int B, T* block, const T* level) {
  split_plain(B / 2, block, level[1], [&](int c, Cx<T>& t1, Cx<T>& t3) {
    const T* g = level + 4 * c;
    t1 = {g[0], g[1]};
    t3 = {g[2], -g[3]};
  });
}

// Radix-4 split of a shifted block of B doubles (B >= 16) with the level of
// half-size B/2 (slot W - B), phi = pi c / nb: e^{i phi} and its triple from the
// group at slot 4c, e^{i (phi + pi/4)} and its triple from the group at slot
// nb - 4c with the components exchanged.
template <typename T> void cftmdl2(int B, T* block, const T* level) {
  const int nb = B / 2;
  const int q = nb / 4;
  shifted4_first(block, 2 * q, level[1]);
  for (int c = 1; c < q; ++c) {
    const T* g = level + 4 * c;
    const T* h = level + nb - 4 * c;
    shifted4(block + 2 * c, 2 * q, false, level[1], Cx<T>{g[0], g[1]}, Cx<T>{h[1], h[0]},
             Cx<T>{g[2], -g[3]}, Cx<T>{h[3], -h[2]});
  }
}

// 8-point plain DFT (16 doubles), bit-reversed output; reads slot 1 only.
template <typename T> void cftf081(T* block, const T* level) {
  const T s45 = level[1];
  const Cx<T> one = {T(1), T(0)};
  plain4(block, 4, Rot::none, one, one);
  plain4(block + 2, 4, Rot::eighth, Cx<T>{s45, s45}, one);
  dft2(block);
  dft2s(block + 4);
  dft2(block + 8);
  dft2(block + 12);
}

// 8-point shifted DFT (16 doubles), bit-reversed output; level of half-size 4
// (slot 1 cos(pi/4), slots 2, 3 cos(pi/8), sin(pi/8)).
template <typename T> void cftf082(T* block, const T* level) {
  const T s45 = level[1], c8 = level[2], s8 = level[3];
  shifted4_first(block, 4, s45);
  // phi = pi/8: e^{i pi/8}, e^{3 i pi/8}, e^{3 i pi/8}, e^{9 i pi/8}.
  shifted4(block + 2, 4, false, s45, Cx<T>{c8, s8}, Cx<T>{s8, c8}, Cx<T>{s8, c8}, Cx<T>{-c8, -s8});
  dft2(block);
  dft2s(block + 4);
  dft2(block + 8);
  dft2s(block + 12);
}

// 16-point plain DFT (32 doubles), bit-reversed output; level of half-size 4
// (slots 1, 2, 3).
template <typename T> void cftf161(T* block, const T* level) {
  const T s45 = level[1], c8 = level[2], s8 = level[3];
  const Cx<T> one = {T(1), T(0)};
  plain4(block, 8, Rot::none, one, one);
  plain4(block + 2, 8, Rot::general, Cx<T>{c8, s8}, Cx<T>{s8, c8});    // e^{i pi/8}, e^{3 i pi/8}
  plain4(block + 4, 8, Rot::eighth, Cx<T>{s45, s45}, one);             // e^{i pi/4}, e^{3 i pi/4}
  plain4(block + 6, 8, Rot::general, Cx<T>{s8, c8}, Cx<T>{-c8, -s8});  // e^{3 i pi/8}, e^{9 i pi/8}
  dft4(block);
  dft4s(block + 8, s45);
  dft4(block + 16);
  dft4(block + 24);
}

// 16-point shifted DFT (32 doubles), bit-reversed output; level of half-size 16:
// slot 1 cos(pi/4), slots 4, 5 e^{i pi/16}, slots 6, 7 conj(e^{3 i pi/16}),
// slots 8, 9 e^{i pi/8}. Every other angle is an exchange of these.
template <typename T> void cftf162(T* block, const T* level) {
  const T s45 = level[1];
  const T c1 = level[4], s1 = level[5];   // pi/16
  const T c3 = level[6], s3 = -level[7];  // 3 pi/16
  const T c2 = level[8], s2 = level[9];   // pi/8
  shifted4_first(block, 8, s45);
  // phi = pi/16: e^{i phi}, e^{5 i pi/16}, e^{3 i pi/16}, e^{15 i pi/16}.
  shifted4(block + 2, 8, false, s45, Cx<T>{c1, s1}, Cx<T>{s3, c3}, Cx<T>{c3, s3}, Cx<T>{-c1, s1});
  // phi = pi/8: e^{i pi/8}, e^{3 i pi/8}, e^{3 i pi/8}, e^{9 i pi/8}.
  shifted4(block + 4, 8, false, s45, Cx<T>{c2, s2}, Cx<T>{s2, c2}, Cx<T>{s2, c2}, Cx<T>{-c2, -s2});
  // phi = 3 pi/16: e^{3 i pi/16}, e^{7 i pi/16}, e^{9 i pi/16}, e^{21 i pi/16}.
  shifted4(block + 6, 8, false, s45, Cx<T>{c3, s3}, Cx<T>{s1, c1}, Cx<T>{-s1, c1}, Cx<T>{-s3, -c3});
  dft4(block);
  dft4s(block + 8, s45);
  dft4(block + 16);
  dft4s(block + 24, s45);
}

namespace {

// Splits a block of B doubles with the step of its type.
template <typename T> inline void split_block(int B, T* a, bool plain, int nw, const T* w) {
  if (plain)
    cftmdl1(B, a, w + nw - B / 2);
  else
    cftmdl2(B, a, w + nw - B);
}

// First split of the whole array (n >= 64 doubles) from the level of half-size
// n/8, which holds the twiddles of even c only; odd c are the normalised sum
// of their two neighbours (slots 2 and 3 hold 0.5/cos of one step), the
// neighbour of c = N/8 - 1 above being the angle pi/4.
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
  split_plain(N, a, s45, [&](int c, Cx<T>& t1, Cx<T>& t3) {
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
    t3 = {t3s.re, -t3s.im};
  });
}

// Bit-reversal permutation of the n/2 complex values (n >= 64), driven by the
// bit-reversal block m of ip. The complex index is cut into its lowest bit,
// s low bits, one or two middle bits, s high bits and its highest bit
// (m = 2^s); ip[m + k] is the offset in doubles of the high field holding
// rev(k) (twice that with two middle bits).
template <typename T> void bitrv(int n, const int* ip, T* a) {
  int m = 1, l = n >> 2;
  while (l > 8) {
    m <<= 1;
    l >>= 2;
  }
  const int mbits = l == 8 ? 2 : 1;
  const int hmul = l == 8 ? 2 : 1;
  const int top = n / 2;
  for (int j = 0; j < m; ++j) {
    for (int k = j; k < m; ++k) {
      const int hk = hmul * ip[m + k], hj = hmul * ip[m + j];
      for (int mid = 0; mid < (1 << mbits); ++mid) {
        const int rmid = mbits == 2 ? ((mid & 1) << 1) | (mid >> 1) : mid;
        for (int lb = 0; lb < 2; ++lb) {
          for (int hb = 0; hb < 2; ++hb) {
            const int p = 2 * lb + 4 * j + 4 * m * mid + hk + top * hb;
            const int r = 2 * hb + 4 * k + 4 * m * rmid + hj + top * lb;
            if (j < k || p < r) {
              std::swap(a[p], a[r]);
              std::swap(a[p + 1], a[r + 1]);
            }
          }
        }
      }
    }
  }
}

inline int rev_bits(int p, int bits) {
  int k = 0;
  for (int b = 0; b < bits; ++b)
    if (p & (1 << b)) k |= 1 << (bits - 1 - b);
  return k;
}

// Moves the value at complex position p of a block of 2^bits points to
// position rev(p) (forward) or (2^bits - rev(p)) mod 2^bits (backward).
template <typename T> void reorder_small(T* a, int bits, bool backward) {
  const int N = 1 << bits;
  T t[32];
  for (int i = 0; i < 2 * N; ++i) t[i] = a[i];
  for (int p = 0; p < N; ++p) {
    const int r = rev_bits(p, bits);
    const int d = backward ? (N - r) & (N - 1) : r;
    a[2 * d] = t[2 * p];
    a[2 * d + 1] = t[2 * p + 1];
  }
}

// Splits and butterflies of an array of n > 32 doubles; leaves it in
// bit-reversed order.
template <typename T> void cft_blocks(int n, T* a, int nw, const T* w) {
  first_stage(n, a, nw, w);
  if (n > 512) {
    // Chain of last blocks down to the leaf size, then the leaves from the
    // end of the array towards its start; every block is split before any of
    // its leaves is finished.
    int B = n;
    do {
      B >>= 2;
      cftmdl1(B, a + n - B, w + nw - B / 2);
    } while (B > 512);
    const int m = B;
    cftleaf(m, 1, a + n - m, nw, w);
    for (int k = 1; n - k * m > 0; ++k) {
      const int end = n - k * m;
      bool plain;
      if (k % 4 != 0) {
        plain = (k & 1) != 0;
        split_block(m, a + end - m, plain, nw, w);
      } else {
        int i = k, blk = m;
        while (i % 4 == 0) {
          i /= 4;
          blk <<= 2;
        }
        plain = (i & 1) != 0;
        for (; blk >= m; blk >>= 2) split_block(blk, a + end - blk, plain, nw, w);
      }
      cftleaf(m, plain ? 1 : 0, a + end - m, nw, w);
    }
  } else if (n > 128) {
    cftleaf(n, 1, a, nw, w);
  } else if (n == 128) {
    cftf161(a, w + nw - 8);
    cftf162(a + 32, w + nw - 32);
    cftf161(a + 64, w + nw - 8);
    cftf161(a + 96, w + nw - 8);
  } else {
    cftf081(a, w + nw - 8);
    cftf082(a + 16, w + nw - 8);
    cftf081(a + 32, w + nw - 8);
    cftf081(a + 48, w + nw - 8);
  }
}

}  // namespace

// Finishes a block of B doubles whose own split is done: its four sub-blocks
// (128 doubles for B = 512, else 64) of the types plain, shifted, plain and
// `type` (1 plain, 0 shifted) are split and their quarters run through the
// butterflies.
template <typename T> void cftleaf(int B, int type, T* block, int nw, const T* w) {
  const T* w8 = w + nw - 8;
  const T* w32 = w + nw - 32;
  if (B == 512) {
    cftmdl1(128, block, w + nw - 64);
    cftf161(block, w8);
    cftf162(block + 32, w32);
    cftf161(block + 64, w8);
    cftf161(block + 96, w8);
    cftmdl2(128, block + 128, w + nw - 128);
    cftf161(block + 128, w8);
    cftf162(block + 160, w32);
    cftf161(block + 192, w8);
    cftf162(block + 224, w32);
    cftmdl1(128, block + 256, w + nw - 64);
    cftf161(block + 256, w8);
    cftf162(block + 288, w32);
    cftf161(block + 320, w8);
    cftf161(block + 352, w8);
    if (type != 0) {
      cftmdl1(128, block + 384, w + nw - 64);
      cftf161(block + 384, w8);
      cftf162(block + 416, w32);
      cftf161(block + 448, w8);
      cftf161(block + 480, w8);
    } else {
      cftmdl2(128, block + 384, w + nw - 128);
      cftf161(block + 384, w8);
      cftf162(block + 416, w32);
      cftf161(block + 448, w8);
      cftf162(block + 480, w32);
    }
  } else {
    cftmdl1(64, block, w + nw - 32);
    cftf081(block, w8);
    cftf082(block + 16, w8);
    cftf081(block + 32, w8);
    cftf081(block + 48, w8);
    cftmdl2(64, block + 64, w + nw - 64);
    cftf081(block + 64, w8);
    cftf082(block + 80, w8);
    cftf081(block + 96, w8);
    cftf082(block + 112, w8);
    cftmdl1(64, block + 128, w + nw - 32);
    cftf081(block + 128, w8);
    cftf082(block + 144, w8);
    cftf081(block + 160, w8);
    cftf081(block + 176, w8);
    if (type != 0) {
      cftmdl1(64, block + 192, w + nw - 32);
      cftf081(block + 192, w8);
      cftf082(block + 208, w8);
      cftf081(block + 224, w8);
      cftf081(block + 240, w8);
    } else {
      cftmdl2(64, block + 192, w + nw - 64);
      cftf081(block + 192, w8);
      cftf082(block + 208, w8);
      cftf081(block + 224, w8);
      cftf082(block + 240, w8);
    }
  }
}

template <typename T> void cftfsub(int n, T* a, const int* ip, int nw, const T* w) {
  if (n <= 8) {
    if (n == 8) {
      dft4(a);
      std::swap(a[2], a[4]);
      std::swap(a[3], a[5]);
    } else if (n == 4) {
      dft2(a);
    }
  } else if (n <= 32) {
    if (n == 32) {
      cftf161(a, w + nw - 8);
      reorder_small(a, 4, false);
    } else {
      cftf081(a, w);  // slot 1 of level 0 holds cos(pi/4) as well
      std::swap(a[2], a[8]);
      std::swap(a[3], a[9]);
      std::swap(a[6], a[12]);
      std::swap(a[7], a[13]);
    }
  } else {
    cft_blocks(n, a, nw, w);
    bitrv(n, ip, a);
  }
}

template <typename T> void cftbsub(int n, T* a, const int* ip, int nw, const T* w) {
  if (n <= 8) {
    if (n == 8) {
      const T y0r = a[0] + a[4], y0i = a[1] + a[5];
      const T y1r = a[0] - a[4], y1i = a[1] - a[5];
      const T y2r = a[2] + a[6], y2i = a[3] + a[7];
      const T y3r = a[2] - a[6], y3i = a[3] - a[7];
      a[0] = y0r + y2r;
      a[1] = y0i + y2i;
      a[2] = y1r + y3i;
      a[3] = y1i - y3r;
      a[4] = y0r - y2r;
      a[5] = y0i - y2i;
      a[6] = y1r - y3i;
      a[7] = y1i + y3r;
    } else if (n == 4) {
      dft2(a);
    }
  } else if (n <= 32) {
    // The forward butterflies, each value then moved to the negated frequency.
    if (n == 32) {
      cftf161(a, w + nw - 8);
      reorder_small(a, 4, true);
    } else {
      cftf081(a, w);
      reorder_small(a, 3, true);
    }
  } else {
    // conj(forward(conj(x))) is the transform with the opposite exponent sign.
    for (int i = 1; i < n; i += 2) a[i] = -a[i];
    cft_blocks(n, a, nw, w);
    bitrv(n, ip, a);
    for (int i = 1; i < n; i += 2) a[i] = -a[i];
  }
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
