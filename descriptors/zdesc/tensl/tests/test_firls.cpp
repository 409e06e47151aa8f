/*
 * Checks the least-squares FIR designer firls against an independently computed answer and pins
 * down its argument handling. A Design goes two ways: run hands it to firls as row matrices, while
 * reference integrates the normal equations with simpson, solves them with solve and unfolds the
 * solution into N + 1 coefficients. Other tests compare firls with itself or with a known formula,
 * often bit for bit, and look at what it prints to stderr. For failing calls, error_of turns the
 * exception into text and text_of splits off its prefix, so message and source location are
 * compared separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::sig_proc::firls;
using M = TenslMatrix<double>;
using V = TenslVector<double>;

const double kPi = 3.141592653589793;

M row(std::vector<double> e) {
  M m(1, static_cast<int>(e.size()), 0.0);
  for (int k = 0; k < m.size(); ++k) m[k] = e[k];
  return m;
}

// ---------------------------------------------------------------------------------------------
// Independent reference: the weighted least-squares normal equations of the amplitude response,
// integrated numerically band by band and solved by Gaussian elimination.

struct Design {
  // Filter order. The filter has N + 1 coefficients, so an even N gives an odd length with a
  // single centre coefficient.
  int N;
  // F holds two edges per band as fractions of the Nyquist frequency, A the wanted amplitude at
  // each edge and W one weight per band, so F and A have 2 * W.size() entries.
  std::vector<double> F, A, W;
  std::string type;  // "", "h" or "d"
};

// The sum is not formed here: add accumulates whatever it needs from each node and weight, so one
// pass can fill a whole matrix and right side, and the returned 0 carries no result. n must be
// even for the weights 1, 4, 2, ..., 4, 1 to form Simpson's rule, and a must be positive when
// logscale is set.
double simpson(const std::function<void(double, double)>& add, double a, double b, int n,
               bool logscale) {
  // Calls add(x, weight) for a composite Simpson rule on [a, b] (in log x when logscale).
  double lo = logscale ? std::log(a) : a, hi = logscale ? std::log(b) : b;
  double h = (hi - lo) / n;
  for (int i = 0; i <= n; ++i) {
    double u = lo + i * h;
    double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    w *= h / 3.0;
    double x = logscale ? std::exp(u) : u;
    // With x = exp(u), dx = x du, so each node needs the extra factor x.
    if (logscale) w *= x;
    add(x, w);
  }
  return 0;
}

// Gaussian elimination with partial pivoting, followed by back substitution. Both arguments are
// taken by value because they are overwritten. G must be square, as large as b and nonsingular,
// since its pivots become divisors.
std::vector<double> solve(std::vector<std::vector<double>> G, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(G[r][c]) > std::fabs(G[p][c])) p = r;
    // The exchange must hit G and b alike, or the equations lose their right sides.
    std::swap(G[c], G[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      double f = G[r][c] / G[c][c];
      for (int k = c; k < n; ++k) G[r][k] -= f * G[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  // Runs bottom up because row r needs the unknowns after it.
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= G[r][k] * x[k];
    x[r] = s / G[r][r];
  }
  return x;
}

// The amplitude response is a sum of a[i] times the cosine (symmetric) or sine (antisymmetric) of
// 2 pi m[i] f. Minimising the weighted squared error gives G a = b, where G holds the integrals of
// products of two basis functions and b those of the target times one.
std::vector<double> reference(const Design& d) {
  const bool anti = !d.type.empty();
  const bool diff = d.type == "d";
  int N = d.N;
  const int L = N / 2;
  // Refers to the number of coefficients, not to N: N = 20 gives 21 of them.
  const bool odd_len = N % 2 == 0;
  // Distances of the coefficients from the filter's centre. N = 20 gives 0..10 when symmetric and
  // 1..10 when antisymmetric, where the centre coefficient is zero. N = 21 gives 0.5..10.5,
  // because the centre falls between two coefficients.
  std::vector<double> m;
  if (!anti)
    for (int i = 0; i <= L; ++i) m.push_back(odd_len ? i : i + 0.5);
  else if (odd_len)
    for (int i = 1; i <= L; ++i) m.push_back(i);
  else
    for (int i = 0; i <= L; ++i) m.push_back(i + 0.5);
  const int n = static_cast<int>(m.size());
  std::vector<std::vector<double>> G(n, std::vector<double>(n, 0.0));
  std::vector<double> b(n, 0.0), basis(n);
  for (std::size_t j = 0; j < d.W.size(); ++j) {
    // Converts fractions of Nyquist to cycles per sample: an edge of 1 becomes 0.5.
    double f0 = d.F[2 * j] / 2, f1 = d.F[2 * j + 1] / 2;
    double A0 = d.A[2 * j], A1 = d.A[2 * j + 1];
    // A differentiator band with a nonzero amplitude is weighted by 1/f^2, which measures the
    // error relative to frequency. A band of zeros keeps its plain weight.
    bool weighted = diff && std::fabs(A0) + std::fabs(A1) > 0;
    // 1/f^2 has no finite integral from 0, so the band starts slightly above it. This precedes the
    // slope, so the target line has the value A0 at 1e-5.
    if (weighted && f0 == 0) f0 = 1e-5;
    double slope = (A1 - A0) / (f1 - f0);
    // The weight enters squared: W = {1, 10} makes a squared error in the second band count 100
    // times.
    double wt = d.W[j] * d.W[j];
    auto add = [&](double f, double w) {
      double target = A0 + slope * (f - f0);
      double weight = w * wt * (weighted ? 1.0 / (f * f) : 1.0);
      for (int i = 0; i < n; ++i)
        basis[i] = anti ? std::sin(2 * kPi * m[i] * f) : std::cos(2 * kPi * m[i] * f);
      for (int r = 0; r < n; ++r) {
        b[r] += weight * target * basis[r];
        for (int c = 0; c < n; ++c) G[r][c] += weight * basis[r] * basis[c];
      }
    };
    // Between 1e-5 and 0.01 the factor 1/f^2 changes by up to a million, so the nodes are spaced
    // evenly in log f there. The fmin below keeps the range inside a band that ends before 0.01.
    if (weighted && f0 < 0.01) {
      simpson(add, f0, std::fmin(0.01, f1), 20000, true);
      if (f1 > 0.01) simpson(add, 0.01, f1, 20000, false);
    } else {
      simpson(add, f0, f1, 20000, false);
    }
  }
  std::vector<double> a = solve(G, b);
  std::vector<double> h(N + 1, 0.0);
  if (!anti) {
    if (odd_len) {
      // Two equal coefficients at distance i add up to 2 h cos(2 pi i f), so each gets half of
      // a[i]. The centre coefficient has no partner and takes a[0] whole.
      h[L] = a[0];
      for (int i = 1; i <= L; ++i) h[L - i] = h[L + i] = a[i] / 2;
    } else {
      // For N = 21, L is 10: i = 0 fills the middle pair h[10] and h[11], i = 10 the ends h[0] and
      // h[21].
      for (int i = 0; i <= L; ++i) h[L - i] = h[L + 1 + i] = a[i] / 2;
    }
  } else {
    // The design's coefficients carry the opposite sign of the sine-series coefficients.
    for (double& v : a) v = -v;
    if (odd_len) {
      // h[L] is left at 0, as antisymmetry demands. The index i - 1 is needed because m starts at
      // 1 here.
      for (int i = 1; i <= L; ++i) {
        h[L - i] = 0.5 * a[i - 1];
        h[L + i] = -0.5 * a[i - 1];
      }
    } else {
      for (int i = 0; i <= L; ++i) {
        h[L - i] = 0.5 * a[i];
        h[L + 1 + i] = -0.5 * a[i];
      }
    }
    // A differentiator has the opposite sign to the "h" design, so this undoes the flip above.
    if (diff)
      for (double& v : h) v = -v;
  }
  return h;
}

// An empty type takes the overload without a type argument, so the design table exercises both
// forms of the call.
M run(const Design& d) {
  M F = row(d.F), A = row(d.A), W = row(d.W);
  return d.type.empty() ? firls(d.N, F, A, W) : firls(d.N, F, A, W, d.type);
}

TEST(Firls, MatchesADirectLeastSquaresSolve) {
  const Design designs[] = {
      {20, {0, 0.3, 0.5, 1}, {1, 1, 0, 0}, {1, 1}, ""},        // gap between bands: matrix
      {20, {0, 0.4, 0.4, 1}, {1, 1, 0, 0}, {1, 10}, ""},       // unequal weights: matrix
      {20, {0, 0.4, 0.4, 1}, {1, 1, 0, 0}, {3, 3}, ""},        // closed form, weight 3
      {18, {0, 0.5, 0.5, 1}, {0.2, 1, 0.7, 0.1}, {1, 1}, ""},  // sloped bands, closed form
      {16, {0.1, 0.4, 0.4, 0.9}, {1, 1, 0, 0}, {1, 1}, ""},    // contiguous but not 0..1
      {21, {0, 0.4, 0.5, 1}, {1, 1, 0, 0}, {1, 1}, ""},        // type II
      {15, {0, 0.5, 0.5, 1}, {1, 0.5, 0.5, 0}, {2, 2}, ""},    // type II closed form
      {16, {0, 0.5, 0.6, 0.9}, {0, 1, 0.5, 0.2}, {1, 2}, ""},
      {20, {0.05, 0.95}, {1, 1}, {1}, "h"},               // type III
      {21, {0.05, 1}, {1, 1}, {1}, "h"},                  // type IV
      {20, {0, 0.5, 0.5, 1}, {1, 1, 1, 1}, {2, 2}, "h"},  // antisymmetric closed form
      {16, {0, 0.9}, {0, 0.9 * kPi}, {1}, "d"},           // differentiator from 0
      {17, {0.2, 0.8}, {1, 2}, {1}, "d"},                 // type IV, intercept != 0
      {14, {0, 0.5, 0.6, 1}, {0, 1, 0, 0}, {1, 3}, "d"},  // one weighted, one plain band
  };
  for (const Design& d : designs) {
    M h = run(d);
    std::vector<double> want = reference(d);
    ASSERT_EQ(h.rows(), 1);
    ASSERT_EQ(h.cols(), static_cast<int>(want.size())) << d.N;
    // The tolerance is relative to the largest reference coefficient, because coefficients near
    // zero have no meaningful relative error of their own.
    double scale = 0;
    for (double v : want) scale = std::fmax(scale, std::fabs(v));
    for (int k = 0; k < h.cols(); ++k)
      EXPECT_NEAR(h[k], want[k], 1e-9 * scale)
          << "N=" << d.N << " type '" << d.type << "' F0=" << d.F[0] << " W0=" << d.W[0]
          << " k=" << k;
  }
}

// One common weight multiplies the whole error by a constant, which leaves its minimum in place.
TEST(Firls, ConstantWeightDoesNotScaleTheClosedForm) {
  M F = row({0, 0.4, 0.4, 1}), A = row({1, 1, 0, 0});
  M h1 = firls(30, F, A);
  M h3 = firls(30, F, A, row({3, 3}));
  M h5 = firls(30, F, A, row({0.5, 0.5}), "");
  ASSERT_EQ(h1.cols(), 31);
  // Exact equality is demanded, so multiplying by a weight and dividing it out again could already
  // fail through rounding.
  for (int k = 0; k < 31; ++k) {
    EXPECT_EQ(h3[k], h1[k]);
    EXPECT_EQ(h5[k], h1[k]);
  }
}

TEST(Firls, ResamplerLowpassTakesTheClosedForm) {
  for (int r : {2, 3, 7}) {
    // One variable serves as both inner edges, so they are equal to the last bit however the sum,
    // about 1/r, is rounded.
    const double e = 0.5 / r + 0.5 / r;
    M F = row({0, e, e, 1}), A = row({1, 1, 0, 0});
    testing::internal::CaptureStderr();
    M h = firls(20 * r, F, A);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(h.rows(), 1);
    ASSERT_EQ(h.cols(), 20 * r + 1);
    const int c = 10 * r;
    // The ideal lowpass has 2f at its centre and 2f sin(pi x) / (pi x) at distance k, with x =
    // 2kf. For r = 2, e is 0.5 and f is 0.25, so k = 1 gives x = 0.5 and 0.5 / (pi / 2) = 0.3183.
    const double f = 0.5 * e;
    EXPECT_DOUBLE_EQ(h[c], 2 * f);
    for (int k = 1; k <= c; ++k) {
      double x = 2 * k * f;
      double want = 2 * f * (std::sin(x * kPi) / (x * kPi));
      EXPECT_DOUBLE_EQ(h[c + k], want) << r << " " << k;
      EXPECT_EQ(h[c - k], h[c + k]);
    }
  }
  M h = firls(40, row({0, 0.5, 0.5, 1}), row({1, 1, 0, 0}));
  EXPECT_EQ(h[20], 0.5);
  EXPECT_NEAR(h[19], 1 / kPi, 1e-16);
  // Two steps from the centre x is 1, which gives 0.5 * 1.22e-16 / pi, about 1.95e-17.
  EXPECT_NEAR(h[18], 1.95e-17, 1e-18);  // the double sine of pi is not 0
  EXPECT_NEAR(h[17], -1 / (3 * kPi), 1e-16);
}

TEST(Firls, OddOrderIsRaisedWithAWarning) {
  M F = row({0, 0.5, 0.5, 1});
  testing::internal::CaptureStderr();
  // A symmetric filter of even length has zero gain at the Nyquist frequency. The last amplitude
  // here is 0, so order 3 stands and yields 4 coefficients.
  M kept = firls(3, F, row({1, 1, 0, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kept.cols(), 4);
  testing::internal::CaptureStderr();
  // Gain 1 at Nyquist cannot be reached with order 3, so the design runs with order 4 and yields 5
  // coefficients.
  M raised = firls(3, F, row({1, 1, 1, 1}));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "Odd order symmetric FIR filters must have a gain of zero \nat the Nyquist frequency. The "
      "order is being increased by one.\r\nAlternatively, you can pass a trailing ''h'' "
      "argument,\r'as in firls(N,F,A,W,''h''), to design a type 4 linear phase filter.");
  EXPECT_EQ(raised.cols(), 5);
  testing::internal::CaptureStderr();
  // An antisymmetric filter of even length has no forced zero at Nyquist, so the order stays at 3
  // without a warning.
  M hilbert = firls(3, F, row({1, 1, 1, 1}), "h");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(hilbert.cols(), 4);
}

TEST(Firls, TypeWordsIgnoreCaseAndQuotes) {
  M F = row({0.1, 0.9}), A = row({1, 1});
  M h = firls(12, F, A, "h");
  M d = firls(12, F, A, "d");
  M sym = firls(12, F, A);
  for (const char* word : {"hilbert", "HILBERT", "H", "hIlBeRt", "'h'", "'Hilbert'"}) {
    M g = firls(12, F, A, word);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(g[k], h[k]) << word;
  }
  for (const char* word : {"differentiator", "D", "Differentiator"}) {
    // Passes a std::string where the loop above passes a const char*, so both kinds of text
    // argument are used.
    M g = firls(12, F, A, std::string(word));
    for (int k = 0; k < 13; ++k) EXPECT_EQ(g[k], d[k]) << word;
  }
  M e = firls(12, F, A, "");
  for (int k = 0; k < 13; ++k) EXPECT_EQ(e[k], sym[k]);
  // Of 13 coefficients index 6 is the centre, its own mirror image, so it must equal its negative.
  EXPECT_EQ(h[6], 0.0);  // antisymmetric, odd length
  EXPECT_EQ(h[0], -h[12]);
}

// Catches tensl::error alone; an exception of another type escapes to the test framework. The
// marker text stands for a call that returned normally.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const tensl::error& e) {
    return e.what();
  }
  return "(no error)";
}

// The text after the location line of a located message, or the message without its prefix.
std::string text_of(const std::string& msg, bool* located) {
  const std::string loc = "tensl error: in file ";
  *located = msg.compare(0, loc.size(), loc) == 0;
  if (*located) {
    // A located message has a first line naming the source file and its text after the newline.
    // The path is checked in the first line and the remainder is returned.
    std::size_t nl = msg.find('\n');
    EXPECT_NE(msg.substr(0, nl).find("tensl/tensl/sig_proc/tensl_firls "), std::string::npos)
        << msg;
    return msg.substr(nl + 1);
  }
  const std::string plain = "tensl error: ";
  EXPECT_EQ(msg.compare(0, plain.size(), plain), 0) << msg;
  return msg.substr(plain.size());
}

// Several calls break more than one rule, so the expected text shows which check comes first. {0,
// 1.2} with three amplitudes is both out of range and unequal in length, and the range is
// reported. Order 0 with "hil" reports the type word, order 0 with three weights reports the
// order.
TEST(Firls, ArgumentErrorsInCheckOrder) {
  const M F4 = row({0, 0.5, 0.5, 1}), A4 = row({1, 1, 0, 0});
  struct Case {
    std::function<void()> call;
    bool located;
    const char* text;
  };
  // The table keeps c_str() of this string, so it must live as long as cases.
  const std::string orient =
      "TenslVector:: adjustment of orientation failed for 2d argument object "
      "Vector<>::operator=(OBJS)\n";
  const Case cases[] = {
      {[] {
         firls(4, M(2, 2, 0.5), row({1, 1, 0, 0}));
       },
       false, orient.c_str()},
      {[] { firls(4, V(), V()); }, false, "min/max_elem called for empty vector \n"},
      {[] {
         firls(4, row({0, 1.2}), row({1, 1, 1}));
       },
       true, "firls:: Frequencies in F must be in range [0,1]."},
      {[] {
         firls(4, row({-0.1, 1}), row({1}));
       },
       true, "firls:: Frequencies in F must be in range [0,1]."},
      {[] {
         firls(4, row({0, 0.5, 1}), row({1, 1}));
       },
       true, "firls::F must have even length."},
      {[] {
         firls(4, row({0, 0.5}), row({1, 1, 0}));
       },
       true, "firls:: F and A must be equal lengths."},
      {[] {
         firls(4, row({0, 0.5}), M(2, 2, 1.0));
       },
       false, orient.c_str()},
      {[&] { firls(0, F4, A4, " [1 2]"); }, false,
       "Tensl::string assignments starting with [ needs to be quoted into matlab strings using '. "
       "If you "
       "need to assign vectors from strings that are in matlab compatible representation [...] "
       "then you "
       "need to define TENSL_MATLAB_COMPATIBLE_ASSIGNMENT"},
      {[&] { firls(0, F4, A4, "hil"); }, false,
       "Requires symmetry to be \"Hilbert\" or \"differentiator\"."},
      {[&] { firls(4, F4, A4, "x"); }, false,
       "Requires symmetry to be \"Hilbert\" or \"differentiator\"."},
      {[&] {
         firls(0, F4, A4, row({1, 2, 3}));
       },
       false, "Filter order must be a real, positive integer."},
      {[&] { firls(-3, F4, A4); }, false, "Filter order must be a real, positive integer."},
      {[&] {
         // Three weights for two bands and decreasing edges at once: the weight count wins. The
         // next case drops the weights and so gets as far as the edges.
         firls(4, row({0, 0.5, 0.4, 1}), A4, row({1, 2, 3}));
       },
       true, "FIRLS :: There should be one weight per band."},
      {[&] {
         firls(4, row({0, 0.5, 0.4, 1}), A4);
       },
       true, "FIRLS:: Frequencies in F must be nondecreasing."},
  };
  for (const Case& c : cases) {
    bool located = false;
    std::string msg = error_of(c.call);
    EXPECT_EQ(text_of(msg, &located), c.text) << msg;
    EXPECT_EQ(located, c.located) << msg;
  }
}

TEST(Firls, ArgumentsAreNotModifiedAndOtherContainersAreAccepted) {
  V F(2, 0.0, false), A(2, 1.0, false);
  F[1] = 0.8;
  M h = firls(10, F, A, "d");  // differentiator band from 0 is integrated from 1e-5
  EXPECT_EQ(F[0], 0.0);
  EXPECT_EQ(F[1], 0.8);
  EXPECT_EQ(h.cols(), 11);
  V Fc(4, 0.0), Ac(4, 0.0);
  Fc[1] = 0.5;
  Fc[2] = 0.5;
  Fc[3] = 1;
  Ac[0] = Ac[1] = 1;
  // range(0, 3) includes both ends, hence all four elements. A range and a column vector must give
  // the same coefficients, bit for bit, as the row matrices below.
  M hc = firls(10, Fc.range(0, 3), Ac);
  M hr = firls(10, row({0, 0.5, 0.5, 1}), row({1, 1, 0, 0}));
  for (int k = 0; k < 11; ++k) EXPECT_EQ(hc[k], hr[k]);
}

TEST(Firls, ZeroWidthBandIsRefused) {
  // A band with equal edges, in the closed form, on the matrix path and in the
  // antisymmetric designs: an error, never a filter of non-finite coefficients.
  struct Case {
    std::vector<double> F, A;
    const char* type;
  } cases[] = {
      {{0, 0.5, 0.5, 0.5, 0.5, 1}, {1, 1, 0, 0, 0, 0}, ""},
      {{0, 0.3, 0.5, 0.5, 0.6, 1}, {1, 1, 0, 0, 0, 0}, ""},
      {{0, 0, 0, 1}, {1, 1, 1, 1}, ""},
      {{0.2, 0.2, 0.2, 1}, {1, 1, 0, 0}, "h"},
      {{0.1, 0.4, 0.6, 0.6}, {1, 1, 0, 0}, "d"},
  };
  // The empty band lies in the middle ([0.5, 0.5]), at the start ([0, 0]) or at the end ([0.6,
  // 0.6]), so a check of one position would not be enough.
  for (const Case& c : cases) {
    bool located = false;
    const std::string msg = error_of([&] { firls(6, row(c.F), row(c.A), c.type); });
    EXPECT_EQ(text_of(msg, &located), "FIRLS:: Each band must have a nonzero width.") << msg;
    EXPECT_TRUE(located) << msg;
  }
  // A zero-width gap between two bands is an ordinary contiguous design.
  M h = firls(6, row({0, 0.5, 0.5, 1}), row({1, 1, 0, 0}));
  for (int k = 0; k < h.cols(); ++k) EXPECT_TRUE(std::isfinite(h[k])) << k;
}

}  // namespace
