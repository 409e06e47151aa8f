// Complex mixed-radix FFT: table set-up, forward and backward transforms.
//
// A pass of factor ip works on l1 independent sub-transforms of length
// ido*ip (interleaved re/im, idot = 2*ido values per row). It reads
// idot x ip x l1 and writes idot x l1 x ip: an ip-point DFT over the rows,
// then every row j > 0 multiplied by the twiddle W^(m j) of its column m.
// The forward direction (Fwd = true) uses the negative exponent and the
// conjugated twiddles; the backward one the positive exponent.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "libspek/netlib/factorize.h"
#include "libspek/netlib/netlib.h"

namespace libspek_implementation {
namespace netlib {
namespace {

using idx = std::ptrdiff_t;

template <typename T, bool Fwd> struct CplxConst {
  static constexpr T sg = Fwd ? static_cast<T>(-1) : static_cast<T>(1);
  static constexpr T taur = static_cast<T>(-0.5);
  static constexpr T taui = static_cast<T>(Fwd ? -0.8660254037844386 : 0.8660254037844386);
  static constexpr T tr11 = static_cast<T>(0.30901699437494745);
  static constexpr T ti11 = static_cast<T>(Fwd ? -0.9510565162951535 : 0.9510565162951535);
  static constexpr T tr12 = static_cast<T>(-0.8090169943749475);
  static constexpr T ti12 = static_cast<T>(Fwd ? -0.5877852522924731 : 0.5877852522924731);
};

// Stores y times the twiddle (wr, wi), conjugated in the forward direction.
template <bool Fwd, typename T> inline void twiddle_store(T* dst, T yr, T yi, T wr, T wi) {
  if (Fwd) {
    dst[0] = wr * yr + wi * yi;
    dst[1] = wr * yi - wi * yr;
  } else {
    dst[0] = wr * yr - wi * yi;
    dst[1] = wr * yi + wi * yr;
  }
}

// Row j of the output at column m: twiddled unless ido == 1.
template <bool Fwd, typename T> inline void put(T* dst, T yr, T yi, idx ido, const T* w, idx m) {
  if (ido == 1) {
    dst[0] = yr;
    dst[1] = yi;
  } else {
    twiddle_store<Fwd>(dst, yr, yi, w[2 * m], w[2 * m + 1]);
  }
}

template <bool Fwd, typename T> void pass2(idx ido, idx l1, const T* cc, T* ch, const T* wa1) {
  const idx idot = 2 * ido;
  for (idx k = 0; k < l1; ++k) {
    for (idx m = 0; m < ido; ++m) {
      const T* a1 = cc + 2 * m + idot * (0 + 2 * k);
      const T* a2 = cc + 2 * m + idot * (1 + 2 * k);
      T* y1 = ch + 2 * m + idot * (k + l1 * 0);
      T* y2 = ch + 2 * m + idot * (k + l1 * 1);
      y1[0] = a1[0] + a2[0];
      y1[1] = a1[1] + a2[1];
      put<Fwd>(y2, a1[0] - a2[0], a1[1] - a2[1], ido, wa1, m);
    }
  }
}

template <bool Fwd, typename T>
void pass3(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2) {
  using K = CplxConst<T, Fwd>;
  const idx idot = 2 * ido;
  for (idx k = 0; k < l1; ++k) {
    for (idx m = 0; m < ido; ++m) {
      const T* a1 = cc + 2 * m + idot * (0 + 3 * k);
      const T* a2 = cc + 2 * m + idot * (1 + 3 * k);
      const T* a3 = cc + 2 * m + idot * (2 + 3 * k);
      const T tr = a2[0] + a3[0], ti = a2[1] + a3[1];
      T* y1 = ch + 2 * m + idot * (k + l1 * 0);
      y1[0] = a1[0] + tr;
      y1[1] = a1[1] + ti;
      const T cr = a1[0] + K::taur * tr, ci = a1[1] + K::taur * ti;
      const T br = K::taui * (a2[0] - a3[0]), bi = K::taui * (a2[1] - a3[1]);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 1), cr - bi, ci + br, ido, wa1, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 2), cr + bi, ci - br, ido, wa2, m);
    }
  }
}

template <bool Fwd, typename T>
void pass4(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3) {
  const idx idot = 2 * ido;
  for (idx k = 0; k < l1; ++k) {
    for (idx m = 0; m < ido; ++m) {
      const T* a1 = cc + 2 * m + idot * (0 + 4 * k);
      const T* a2 = cc + 2 * m + idot * (1 + 4 * k);
      const T* a3 = cc + 2 * m + idot * (2 + 4 * k);
      const T* a4 = cc + 2 * m + idot * (3 + 4 * k);
      const T sr = a1[0] + a3[0], si = a1[1] + a3[1];
      const T dr = a1[0] - a3[0], di = a1[1] - a3[1];
      const T tr = a2[0] + a4[0], ti = a2[1] + a4[1];
      // Forward: r = -i (a2 - a4); backward: r = i (a2 - a4).
      const T rr = Fwd ? a2[1] - a4[1] : a4[1] - a2[1];
      const T ri = Fwd ? a4[0] - a2[0] : a2[0] - a4[0];
      T* y1 = ch + 2 * m + idot * (k + l1 * 0);
      y1[0] = sr + tr;
      y1[1] = si + ti;
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 1), dr + rr, di + ri, ido, wa1, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 2), sr - tr, si - ti, ido, wa2, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 3), dr - rr, di - ri, ido, wa3, m);
    }
  }
}

template <bool Fwd, typename T>
void pass5(idx ido, idx l1, const T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3,
           const T* wa4) {
  using K = CplxConst<T, Fwd>;
  const idx idot = 2 * ido;
  for (idx k = 0; k < l1; ++k) {
    for (idx m = 0; m < ido; ++m) {
      const T* a1 = cc + 2 * m + idot * (0 + 5 * k);
      const T* a2 = cc + 2 * m + idot * (1 + 5 * k);
      const T* a3 = cc + 2 * m + idot * (2 + 5 * k);
      const T* a4 = cc + 2 * m + idot * (3 + 5 * k);
      const T* a5 = cc + 2 * m + idot * (4 + 5 * k);
      const T t2r = a2[0] + a5[0], t2i = a2[1] + a5[1];
      const T t5r = a2[0] - a5[0], t5i = a2[1] - a5[1];
      const T t3r = a3[0] + a4[0], t3i = a3[1] + a4[1];
      const T t4r = a3[0] - a4[0], t4i = a3[1] - a4[1];
      // The first input is added last in every sum that holds it.
      T* y1 = ch + 2 * m + idot * (k + l1 * 0);
      y1[0] = (t2r + t3r) + a1[0];
      y1[1] = (t2i + t3i) + a1[1];
      const T c2r = (K::tr11 * t2r + K::tr12 * t3r) + a1[0];
      const T c2i = (K::tr11 * t2i + K::tr12 * t3i) + a1[1];
      const T c3r = (K::tr12 * t2r + K::tr11 * t3r) + a1[0];
      const T c3i = (K::tr12 * t2i + K::tr11 * t3i) + a1[1];
      const T b5r = K::ti11 * t5r + K::ti12 * t4r, b5i = K::ti11 * t5i + K::ti12 * t4i;
      const T b4r = K::ti12 * t5r - K::ti11 * t4r, b4i = K::ti12 * t5i - K::ti11 * t4i;
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 1), c2r - b5i, c2i + b5r, ido, wa1, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 4), c2r + b5i, c2i - b5r, ido, wa4, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 2), c3r - b4i, c3i + b4r, ido, wa2, m);
      put<Fwd>(ch + 2 * m + idot * (k + l1 * 3), c3r + b4i, c3i - b4r, ido, wa3, m);
    }
  }
}

// General odd prime radix; the roots of unity are pair 0 of each twiddle run.
// The result is left in cur for ido > 1 and in oth for ido == 1.
template <bool Fwd, typename T> void passg(idx ido, idx ip, idx l1, T* cur, T* oth, const T* wa) {
  using K = CplxConst<T, Fwd>;
  const idx idot = 2 * ido;
  const idx idl1 = idot * l1;
  const idx ipph = (ip + 1) / 2;

  // Row 0 and sums/differences of rows j and ip-j into oth (idl1 x ip).
  for (idx k = 0; k < l1; ++k) {
    const T* in = cur + idot * ip * k;
    T* o = oth + idot * k;
    std::memcpy(o, in, sizeof(T) * idot);
    for (idx j = 1; j < ipph; ++j) {
      const idx jc = ip - j;
      for (idx v = 0; v < idot; ++v) {
        o[v + idl1 * j] = in[v + idot * j] + in[v + idot * jc];
        o[v + idl1 * jc] = in[v + idot * j] - in[v + idot * jc];
      }
    }
  }

  // Rows l and ip-l of cur: X_0 + sum cos P_j and (sign) sum sin M_j.
  for (idx l = 1; l < ipph; ++l) {
    const idx lc = ip - l;
    const T wr = wa[(l - 1) * idot], wi = K::sg * wa[(l - 1) * idot + 1];
    T* u = cur + idl1 * l;
    T* v = cur + idl1 * lc;
    const T* p1 = oth + idl1;
    const T* m1 = oth + idl1 * (ip - 1);
    for (idx t = 0; t < idl1; ++t) {
      u[t] = oth[t] + wr * p1[t];
      v[t] = wi * m1[t];
    }
    idx q = l;
    for (idx j = 2; j < ipph; ++j) {
      q += l;
      if (q >= ip) q -= ip;
      const T wrq = wa[(q - 1) * idot], wiq = wa[(q - 1) * idot + 1];
      const T* pj = oth + idl1 * j;
      const T* mj = oth + idl1 * (ip - j);
      for (idx t = 0; t < idl1; ++t) {
        u[t] += wrq * pj[t];
        if (Fwd)
          v[t] -= wiq * mj[t];
        else
          v[t] += wiq * mj[t];
      }
    }
  }

  // Row 0: the sum of all inputs.
  for (idx j = 1; j < ipph; ++j)
    for (idx t = 0; t < idl1; ++t) oth[t] += oth[t + idl1 * j];

  // Combine U and i V into rows j and ip-j of oth.
  for (idx j = 1; j < ipph; ++j) {
    const idx jc = ip - j;
    const T* cj = cur + idl1 * j;
    const T* cjc = cur + idl1 * jc;
    T* oj = oth + idl1 * j;
    T* ojc = oth + idl1 * jc;
    for (idx t = 0; t < idl1; t += 2) {
      oj[t] = cj[t] - cjc[t + 1];
      oj[t + 1] = cj[t + 1] + cjc[t];
      ojc[t] = cj[t] + cjc[t + 1];
      ojc[t + 1] = cj[t + 1] - cjc[t];
    }
  }
  if (ido == 1) return;

  // Twiddles back into cur; column 0 is copied unchanged.
  std::memcpy(cur, oth, sizeof(T) * idl1);
  for (idx j = 1; j < ip; ++j) {
    const T* w = wa + (j - 1) * idot;
    for (idx k = 0; k < l1; ++k) {
      const T* src = oth + idot * (k + l1 * j);
      T* dst = cur + idot * (k + l1 * j);
      dst[0] = src[0];
      dst[1] = src[1];
      for (idx m = 1; m < ido; ++m)
        twiddle_store<Fwd>(dst + 2 * m, src[2 * m], src[2 * m + 1], w[2 * m], w[2 * m + 1]);
    }
  }
}

template <bool Fwd, typename T> void cfft1(idx n, T* c, T* ch, const T* wa, const int* ifac) {
  const int nf = ifac[1];
  T* cur = c;
  T* oth = ch;
  idx l1 = 1;
  idx iw = 0;
  for (int k1 = 1; k1 <= nf; ++k1) {
    const idx ip = ifac[k1 + 1];
    const idx l2 = ip * l1;
    const idx ido = n / l2;
    const idx idot = 2 * ido;
    const T* w = wa + iw;
    bool swap = true;
    if (ip == 4) {
      pass4<Fwd>(ido, l1, cur, oth, w, w + idot, w + 2 * idot);
    } else if (ip == 2) {
      pass2<Fwd>(ido, l1, cur, oth, w);
    } else if (ip == 3) {
      pass3<Fwd>(ido, l1, cur, oth, w, w + idot);
    } else if (ip == 5) {
      pass5<Fwd>(ido, l1, cur, oth, w, w + idot, w + 2 * idot, w + 3 * idot);
    } else {
      passg<Fwd>(ido, ip, l1, cur, oth, w);
      swap = (ido == 1);
    }
    if (swap) std::swap(cur, oth);
    l1 = l2;
    iw += (ip - 1) * idot;
  }
  if (cur != c) std::memcpy(c, cur, sizeof(T) * 2 * n);
}

}  // namespace

template <typename T> int cffti1_(const int* n, T* wa, int* ifac) {
  static const int ntryh[4] = {3, 4, 2, 5};
  detail::factorize(*n, ntryh, ifac);
  const int nf = ifac[1];
  const T argh = static_cast<T>(6.283185307179586) / static_cast<T>(*n);
  idx p = 0;
  idx l1 = 1;
  for (int k1 = 1; k1 <= nf; ++k1) {
    const idx ip = ifac[k1 + 1];
    const idx l2 = l1 * ip;
    const idx ido = *n / l2;
    idx ld = 0;
    for (idx j = 1; j < ip; ++j) {
      const idx p0 = p;
      wa[p] = 1;
      wa[p + 1] = 0;
      ld += l1;
      const T argld = static_cast<T>(ld) * argh;
      T fi = 0;
      for (idx f = 1; f <= ido; ++f) {
        p += 2;
        fi += 1;
        const T arg = fi * argld;
        wa[p] = std::cos(arg);
        wa[p + 1] = std::sin(arg);
      }
      if (ip > 5) {
        wa[p0] = wa[p];
        wa[p0 + 1] = wa[p + 1];
      }
    }
    l1 = l2;
  }
  return 0;
}

template <typename T> void zffti(int n, T*& wsave, int*& ifac) {
  const std::size_t len = n > 0 ? 4 * static_cast<std::size_t>(n) : 0;
  wsave = new T[len];
  ifac = new int[kFactorListSize];
  if (n < 1) {
    ifac[0] = n;
    ifac[1] = 0;
    return;
  }
  cffti1_(&n, wsave + 2 * static_cast<std::size_t>(n), ifac);
}

template <typename T> void zfftf(int n, T* c, T* wsave, int* ifac) {
  if (n < 2) return;
  cfft1<true, T>(n, c, wsave, wsave + 2 * static_cast<std::size_t>(n), ifac);
}

template <typename T> void zfftb(int n, T* c, T* wsave, int* ifac) {
  if (n < 2) return;
  cfft1<false, T>(n, c, wsave, wsave + 2 * static_cast<std::size_t>(n), ifac);
  const T s = static_cast<T>(1) / static_cast<T>(n);
  const idx len = 2 * static_cast<idx>(n);
  for (idx j = 0; j < len; ++j) c[j] *= s;
}

template int cffti1_<float>(const int*, float*, int*);
template int cffti1_<double>(const int*, double*, int*);
template void zffti<float>(int, float*&, int*&);
template void zffti<double>(int, double*&, int*&);
template void zfftf<float>(int, float*, float*, int*);
template void zfftf<double>(int, double*, double*, int*);
template void zfftb<float>(int, float*, float*, int*);
template void zfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libspek_implementation
