// Spectrum packing, polar conversions, phase detrending, window application,
// identification and heap blocks.
#include "libspek/libspek.h"
#include "libspek/tests/naive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace spektest;

namespace {

// The literal is the double nearest to pi, so phases of exactly half a turn can be compared with
// EXPECT_EQ.
const double kPiD = 3.141592653589793;

TEST(Carpactopol, EdgeBinsAndSignRules) {
  // Two packed values are DC 5 and Nyquist -2, with no bins between. Polar output is two values
  // longer than its input, so the in-place array has four slots. A real value turns into its
  // magnitude plus phase 0 or pi, which makes -2 the pair (2, pi).
  double two[4] = {5, -2, 0, 0};
  libspek::carpactopol(two, two + 2, two);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[1], 0);
  EXPECT_EQ(two[2], 2);
  EXPECT_EQ(two[3], kPiD);

  // DC -3, Nyquist -0, bins (-0, +0), (0, 1), (-1, 0).
  const double in[8] = {-3, -0.0, -0.0, 0.0, 0, 1, -1, 0};
  double out[10];
  libspek::carpactopol(in, in + 8, out);
  // Eight packed values become five pairs, with Nyquist moved from slot 1 to the last pair. For
  // the bin (-0, +0) atan2 would return pi, so the expected phase 0 pins a special rule for zero
  // bins.
  const double expect[10] = {3, kPiD, 0, 0, 1, kPiD / 2, 1, kPiD, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  // The loop above cannot see this, because -0 and 0 compare equal.
  EXPECT_TRUE(std::signbit(out[8]));  // -0 is kept as it is, with phase 0

  float inf[8] = {-3, -0.0f, -0.0f, 0.0f, 0, 1, -1, 0}, outf[10];
  spk_carpactopol_f(inf, inf + 8, outf);
  EXPECT_EQ(outf[1], 3.14159274f);
  EXPECT_EQ(outf[7], 3.14159274f);
  EXPECT_EQ(outf[5], 1.57079637f);
  // The float form computes in float: sqrt(im * im + re * re) and atan2f.
  volatile float vre = 6.913f, vim = 25.33f;  // keeps the calls below at run time
  // The two values are picked so that rounding in float and rounding once from double give
  // different magnitudes. The EXPECT_NE below proves that they do; without it the exact check
  // would not tell the two ways apart.
  const float re = vre, im = vim;
  const float bin[4] = {1, 2, re, im};
  float pol[6];
  spk_carpactopol_f(bin, bin + 4, pol);
  EXPECT_EQ(pol[2], std::sqrt(im * im + re * re));
  EXPECT_NE(pol[2], float(std::sqrt(double(im) * im + double(re) * re)));
  EXPECT_EQ(pol[3], atan2f(im, re));

  // In place equals out of place.
  double buf[10];
  std::memcpy(buf, in, sizeof in);
  // DC's phase lands in slot 1, where the packed Nyquist value sits, so an in-place run works only
  // if Nyquist is read before that slot is overwritten.
  libspek::carpactopol(buf, buf + 8, buf);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], out[i]);
}

TEST(Carpactopol, MagnitudesAndPhasesOfARealFft) {
  const int n = 64;
  const auto x = random_values(n, 5);
  const auto X = dft(std::vector<cld>(x.begin(), x.end()), -1);
  // The transform fills n values; the two extra slots are for the Nyquist pair of the in-place
  // polar conversion.
  std::vector<double> s(n + 2);
  ASSERT_EQ(spk_realfft_d(const_cast<double*>(x.data()), s.data(), n, 1), 1);
  libspek::carpactopol(s.data(), s.data() + n, s.data());
  for (int k = 0; k <= n / 2; ++k) {
    EXPECT_NEAR(s[2 * k], (double)std::abs(X[k]), 1e-12) << k;
    // DC and Nyquist phases are left out since the reference sum can leave a tiny imaginary part
    // of either sign there, and for a negative real value that flips arg between pi and -pi.
    if (k > 0 && k < n / 2) {
      EXPECT_NEAR(s[2 * k + 1], (double)std::arg(X[k]), 1e-12) << k;
    }
  }
  // Back to the packed spectrum, DC and Nyquist signs included.
  std::vector<double> p(n);
  libspek::poltocarpac(s.data(), s.data() + n + 2, p.data());
  EXPECT_LT(max_abs_diff(p, packed_dft(x)), 1e-12);

  // DC -2, Nyquist -5 and one bin (3, 4) give (2, pi), (5, 0.927), (5, pi). The signs of DC and
  // Nyquist survive only as phase pi, and the way back has to restore them from it.
  const double neg[4] = {-2, -5, 3, 4};
  double pol[6], back[4];
  spk_carpactopol_d(neg, neg + 4, pol);
  spk_poltocarpac_d(pol, pol + 6, back);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], neg[i], 1e-15);
}

TEST(PolarPairs, RoundTripAndEmptyRanges) {
  const auto c = random_values(20, 9);
  std::vector<double> p(20), back(20);
  libspek::cartopol(c.data(), c.data() + 20, p.data());
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(p[2 * k], std::hypot(c[2 * k], c[2 * k + 1]), 1e-15);
    EXPECT_NEAR(p[2 * k + 1], std::atan2(c[2 * k + 1], c[2 * k]), 1e-15);
  }
  spk_poltocar_d(p.data(), p.data() + 20, back.data());
  EXPECT_LT(max_abs_diff(back, c), 1e-15);

  std::vector<float> cf(c.begin(), c.end()), pf(20), bf(20);
  spk_cartopol_f(cf.data(), cf.data() + 20, pf.data());
  libspek::poltocar(pf.data(), pf.data() + 20, bf.data());
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(bf[i], cf[i], 1e-6);

  // Equal begin and end pointers mean no pairs, so the 7 must survive.
  double sentinel[2] = {7, 7};
  libspek::cartopol(sentinel, sentinel, sentinel);
  EXPECT_EQ(sentinel[0], 7);
}

TEST(Conversions, CountsOutsideTheContractStayInsideTheBuffers) {
  // Each buffer is exactly as large as the (cut) count needs; ASan checks the rest.
  std::vector<double> one(1, 4.0);
  libspek::carpactopol(one.data(), one.data() + 1, one.data());  // fewer than 2: nothing
  EXPECT_EQ(one[0], 4.0);
  std::vector<double> five = {1, 2, 3, 4, 5};
  std::vector<double> out(6, -1);  // odd count 5 is read as 4 values: 6 written
  libspek::carpactopol(five.data(), five.data() + 5, out.data());
  // Slot 4 holds the Nyquist magnitude, taken from the 2 in slot 1. The bin (3, 4) fills slots 2
  // and 3, and the trailing 5 is dropped.
  EXPECT_EQ(out[4], 2);
  std::vector<double> three = {1, 2, 3}, o3(2, -1);
  libspek::cartopol(three.data(), three.data() + 3, o3.data());  // one whole pair
  libspek::poltocar(three.data(), three.data() + 3, o3.data());
  std::vector<double> small = {1, 0}, o2(2, -1);
  libspek::poltocarpac(small.data(), small.data() + 2, o2.data());  // below 4: nothing
  EXPECT_EQ(o2[0], -1);
  double a[3] = {1, 2, 3};
  spk_unpackrealfft_d(a, 1);
  spk_packrealfft_d(a, 0);
  spk_unpackrealfft_d(a, -4);
  // Unpacking would have put 0 in slot 1, so the surviving 2 shows that the short and negative
  // counts returned early.
  EXPECT_EQ(a[1], 2);
}

TEST(Packing, UnpackAndPackEvenAndOdd) {
  double a[6] = {1, 2, 3, 4, -9, -9};
  // Unpacking moves slot 1 to slot n and zeroes slots 1 and n + 1, so the buffer needs n + 2
  // values. Packing copies slot n back to slot 1 and leaves the two end slots as they are.
  spk_unpackrealfft_d(a, 4);
  const double u[6] = {1, 0, 3, 4, 2, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], u[i]);
  spk_packrealfft_d(a, 4);
  const double p[6] = {1, 2, 3, 4, 2, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], p[i]);

  float b[7] = {1, 2, 3, 4, 5, -9, -9};
  // An odd count follows the same rule: the 2 goes to slot 5 and slot 6 becomes 0, while the 5 in
  // slot 4 stays put.
  spk_unpackrealfft_f(b, 5);
  const float ub[7] = {1, 0, 3, 4, 5, 2, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(b[i], ub[i]);
  spk_packrealfft_f(b, 5);
  EXPECT_EQ(b[1], 2);
}

struct DetrendCase {
  int L, N, sign;
  std::vector<double> in, expect;
};

TEST(Phdetrendph, StepsWrapsAndStrides) {
  const double p = kPiD;
  // Bin k is shifted by k * pi * (L - 1) / N, which is pi/2 per bin for L = 5 and N = 8; bin 3
  // reaches 3 pi/2 and wraps to -pi/2. With L = 1 the step is 0 and only wrapping is left: bin 0
  // is copied even when it is 7, and 3 pi becomes -pi.
  const DetrendCase cases[] = {
      {5, 8, 1, {0, 0, 0, 0, 0}, {0, p / 2, p, -p / 2, 0}},
      {5, 8, -1, {0, 0, 0, 0, 0}, {0, -p / 2, -p, p / 2, 0}},
      {5, 8, 0, {0, 0, 0, 0, 0}, {0, p / 2, p, -p / 2, 0}},  // zero counts as forward
      {1, 8, 1, {7, 7}, {7, 7 - 2 * p}},
      {1, 8, 1, {0, 3 * p}, {0, -p}},
  };
  for (const auto& c : cases) {
    std::vector<double> out(c.in.size(), -99);
    libspek::phdetrendph<double>(c.in.data(), c.in.data() + c.in.size(), 1, out.data(), 1, c.L, c.N,
                                 c.sign);
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], c.expect[i], 1e-15) << "L " << c.L << " sign " << c.sign << " i " << i;
  }

  // Five values with input stride 2 are three bins; output stride 3.
  const double in[5] = {0.5, -1, 0.25, -1, 0};
  double out[9];
  // The -7 marks slots that the output stride must skip.
  for (double& v : out) v = -7;
  spk_phdetrendph_d(in, in + 5, 2, out, 3, 5, 8, 1);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_NEAR(out[3], 0.25 + p / 2, 1e-15);
  EXPECT_NEAR(out[6], p, 1e-15);
  EXPECT_EQ(out[1], -7);
  EXPECT_EQ(out[8], -7);

  // Phases of a packed polar spectrum in place: only odd slots change.
  const int n = 8;
  std::vector<double> pol(n + 2);
  for (int i = 0; i < n + 2; ++i) pol[i] = 0.1 * i;
  std::vector<double> orig = pol;
  // Starting at slot 1 with stride 2 visits the five phases and steps over the magnitudes. L = 3
  // gives the step 2 pi/8 used in w.
  libspek::phdetrendph<double>(pol.data() + 1, pol.data() + n + 2, 2, pol.data() + 1, 2, 3, n, 1);
  const double w = p * 2 / n;
  for (int k = 0; k <= n / 2; ++k) {
    EXPECT_EQ(pol[2 * k], orig[2 * k]);
    const double e = std::remainder(orig[2 * k + 1] + k * w, 2 * p);
    EXPECT_NEAR(pol[2 * k + 1], e, 1e-15) << k;
  }

  // Float: computed in double, rounded once.
  const float fin[3] = {0.1f, 0.2f, 0.3f};
  float fout[3];
  libspek::phdetrendph<float>(fin, fin + 3, 1, fout, 1, 101, 1024, -1);
  // The step for L = 101 and N = 1024 is about 0.307, so neither result leaves the range from -pi
  // to pi and the expected values need no wrapping.
  const double wf = 100 * 2 * p / 2048;
  EXPECT_EQ(fout[1], float(double(0.2f) - wf));
  EXPECT_EQ(fout[2], float(double(0.3f) - 2 * wf));

  // Outside the contract: nothing happens.
  double guard[2] = {1, 1};
  // In turn: an empty range, a zero input stride, a zero output stride, a zero N and an N that is
  // too large. Bin 0 would be copied as 0.5, so a run that went ahead would change guard[0].
  libspek::phdetrendph<double>(in, in, 1, guard, 1, 5, 8, 1);
  libspek::phdetrendph<double>(in, in + 5, 0, guard, 1, 5, 8, 1);
  libspek::phdetrendph<double>(in, in + 5, 1, guard, 0, 5, 8, 1);
  libspek::phdetrendph<double>(in, in + 5, 1, guard, 1, 5, 0, 1);
  libspek::phdetrendph<double>(in, in + 5, 1, guard, 1, 5, 1 << 30, 1);
  EXPECT_EQ(guard[0], 1);
}

TEST(Phdetrendc, RotatesBinsByTheSameRamp) {
  std::vector<double> bins = {3, 4, 1, 0, 1, 0, 1, 0, 1, 0};
  std::vector<double> out(10);
  libspek::phdetrendc<double>(bins.data(), bins.data() + 10, out.data(), 5, 8, 1);
  const double expect[10] = {
      3,  4, 6.123233995736766e-17,  1, -1, 1.2246467991473532e-16, -1.8369701987210297e-16,
      -1, 1, -2.4492935982947064e-16};
  // A tolerance of 1e-30 also checks the residues near 1e-16, which are the double cosines and
  // sines of multiples of pi/2, not clean zeros.
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], expect[i], 1e-30) << i;
  spk_phdetrendc_d(bins.data(), bins.data() + 10, out.data(), 5, 8, -1);
  // The rotated bins start as (1, 0), so turning the other way negates just the imaginary part.
  // Bin 0 is skipped because it is copied, not rotated.
  for (int i = 2; i < 10; i += 2) {
    EXPECT_NEAR(out[i], expect[i], 1e-30);
    EXPECT_NEAR(out[i + 1], -expect[i + 1], 1e-30);
  }

  // The same phase change as phdetrendph, magnitudes kept, in place.
  const auto c = random_values(64, 3);
  std::vector<double> rot = c;
  libspek::phdetrendc<double>(rot.data(), rot.data() + 64, rot.data(), 33, 100, 1);
  std::vector<double> ph(32), phOut(32);
  for (int k = 0; k < 32; ++k) ph[k] = std::atan2(c[2 * k + 1], c[2 * k]);
  libspek::phdetrendph<double>(ph.data(), ph.data() + 32, 1, phOut.data(), 1, 33, 100, 1);
  for (int k = 0; k < 32; ++k) {
    EXPECT_NEAR(std::hypot(rot[2 * k], rot[2 * k + 1]), std::hypot(c[2 * k], c[2 * k + 1]), 1e-14);
    // The difference is taken modulo 2 pi, as two equal angles may come out on opposite sides of
    // the cut at pi.
    EXPECT_NEAR(std::remainder(std::atan2(rot[2 * k + 1], rot[2 * k]) - phOut[k], 2 * kPiD), 0,
                1e-13);
  }

  // The float form widens, computes as the double one and rounds once.
  std::vector<float> cf(c.begin(), c.end()), rf(64);
  std::vector<double> cd(cf.begin(), cf.end()), rd(64);
  spk_phdetrendc_f(cf.data(), cf.data() + 64, rf.data(), 33, 100, -1);
  spk_phdetrendc_d(cd.data(), cd.data() + 64, rd.data(), 33, 100, -1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(rf[i], float(rd[i])) << i;

  // Two values: bin 0 is copied; an odd count leaves the last value alone.
  float two[2] = {1.5f, -2.5f}, o2[2];
  spk_phdetrendc_f(two, two + 2, o2, 5, 8, 1);
  EXPECT_EQ(o2[0], 1.5f);
  EXPECT_EQ(o2[1], -2.5f);
  double odd[5] = {0, 0, 1, 0, 9}, oo[5] = {0, 0, 0, 0, -1};
  libspek::phdetrendc<double>(odd, odd + 5, oo, 5, 8, 1);
  EXPECT_EQ(oo[4], -1);
  EXPECT_NEAR(oo[3], 1, 1e-15);
}

TEST(ApplyWindow, MultipliesInPlace) {
  double d[3] = {1, 2, 3};
  const double w[3] = {0.5, 2, -1};
  spk_applyWindow_d(d, w, 3);
  EXPECT_EQ(d[0], 0.5);
  EXPECT_EQ(d[1], 4);
  EXPECT_EQ(d[2], -3);
  spk_applyWindow_d(d, w, 0);
  spk_applyWindow_d(d, w, -2);
  // A further multiplication by w[0] would have left 0.25.
  EXPECT_EQ(d[0], 0.5);
  float f[2] = {3, 4};
  const float wf[2] = {0.25f, 0.5f};
  spk_applyWindow_f(f, wf, 2);
  EXPECT_EQ(f[0], 0.75f);
  EXPECT_EQ(f[1], 2.0f);
}

TEST(Identification, StringsAndHeapBlocks) {
  EXPECT_STREQ(fft_version(), "$libspek: undefined $ ");
  EXPECT_STREQ(libspek_implementation::fft_version_mode(), "$libspek: internal $");
  EXPECT_STREQ(libspek_implementation::fft_version_accelerate(), "$libspek: accelerate $");
  // This compares pointers, not text: repeated calls must return the same string address.
  EXPECT_EQ(fft_version(), fft_version());
  EXPECT_EQ(libspek_implementation::fft_version_mode(), libspek_implementation::fft_version_mode());

  EXPECT_EQ(spk_malloc_aligned(-1), nullptr);
  spk_free_aligned(nullptr);
  // Blocks are interchangeable with the plain heap in both directions: this one goes to std::free,
  // and one from std::malloc goes to spk_free_aligned. An allocator that shifted the pointer or
  // put a header before it would break both.
  void* p = libspek::malloc_aligned(64);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 64);
  std::free(p);  // the plain heap's block
  void* q = std::malloc(16);
  spk_free_aligned(q);
}

}  // namespace
