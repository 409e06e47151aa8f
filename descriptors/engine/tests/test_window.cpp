// Analysis windows, checked against their cosine-sum closed forms.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/FD_Window.h"
#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::utils::FD_Window;

namespace {

// w[k] = a0 + a1 cos(2 pi k / (M - 1)) + a2 cos(4 pi k / (M - 1)).
double cosineSum(double a0, double a1, double a2, int k, int M) {
  // M must be at least 2, or the division is by zero. The product is already a double when it is
  // divided, so no fraction is lost.
  const double x = 2 * M_PI * k / (M - 1);
  return a0 + a1 * std::cos(x) + a2 * std::cos(2 * x);
}

// Independent reference values for windows of two or more points; the one-point window has no
// closed form here and ShortWindows checks it with literals.
double expected(windowTypes type, int k, int N) {
  switch (type) {
    case blackman: return cosineSum(0.42, -0.5, 0.08, k, N);
    case hamming: return cosineSum(0.54, -0.46, 0, k, N);
    case hanning: return cosineSum(0.5, -0.5, 0, k + 1, N + 2);  // inner points of N + 2
    // This is the ordinary N point Hann window squared: for N = 5 and k = 1 the Hann value is 0.5
    // and the result 0.25.
    case hanning2: return cosineSum(0.375, -0.5, 0.125, k, N);
  }
  return 0;
}

// LongWindowsFollowTheClosedForms pairs these with its sums by index, so the two orders must
// match.
const windowTypes kAll[] = {blackman, hamming, hanning, hanning2};

}  // namespace

TEST(FD_Window, FivePointTable) {
  struct Case {
    windowTypes type;
    double w[5];
    // Two divided by the sum of the samples: for blackman 0.34 + 1 + 0.34 = 1.68.
    double norm;
  };
  const Case cases[] = {
      {blackman, {0, 0.34, 1, 0.34, 0}, 2 / 1.68},
      {hamming, {0.08, 0.54, 1, 0.54, 0.08}, 2 / 2.24},
      {hanning, {0.25, 0.75, 1, 0.75, 0.25}, 2 / 3.0},
      {hanning2, {0, 0.25, 1, 0.25, 0}, 2 / 1.5},
  };
  for (const Case& c : cases) {
    tensl::Container::TenslVector<double> w;
    const double norm = FD_Window(c.type, 5, w);
    ASSERT_EQ(w.size(), 5);
    EXPECT_TRUE(w.is_column());
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(w[k], c.w[k], 1e-15) << c.type << " " << k;
    EXPECT_NEAR(norm, c.norm, 1e-14);
  }
}

TEST(FD_Window, LongWindowsFollowTheClosedForms) {
  // Over k = 0 .. N - 1 each cosine term sums to 1 (a full period plus the end
  // point), so a sum is a0 N + a1 + a2: 0.42 * 1103 - 0.42 = 462.84 and so on;
  // "hanning" is the N + 2 point Hann window, 0.5 (N + 1).
  const double sums[] = {462.84, 595.16, 552, 413.25};
  for (int i = 0; i < 4; ++i) {
    const windowTypes type = kAll[i];
    tensl::Container::TenslVector<double> w;
    const double norm = FD_Window(type, 1103, w);
    ASSERT_EQ(w.size(), 1103);
    double sum = 0;
    for (int k = 0; k < 1103; ++k) {
      ASSERT_NEAR(w[k], expected(type, k, 1103), 1e-14) << type << " " << k;
      // Compared exactly, not within a tolerance, so both halves must agree to the last bit;
      // evaluating each half with its own cosines could miss that through rounding.
      EXPECT_EQ(w[k], w[1102 - k]);  // symmetric
      sum += w[k];
    }
    EXPECT_NEAR(sum, sums[i], 1e-9);
    EXPECT_NEAR(norm, 2 / sums[i], 1e-14);
  }
}

TEST(FD_Window, ShortWindows) {
  for (windowTypes type : kAll) {
    tensl::Container::TenslVector<double> w;
    EXPECT_EQ(FD_Window(type, 1, w), 2.0) << type;
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0], 1.0);
  }
  tensl::Container::TenslVector<double> w;
  // The samples 0.5, 1 and 0.5 add up to 2, so the norm is 2 / 2.
  EXPECT_DOUBLE_EQ(FD_Window(hanning, 3, w), 1.0);
  EXPECT_DOUBLE_EQ(w[0], 0.5);
  EXPECT_DOUBLE_EQ(w[1], 1.0);
  EXPECT_DOUBLE_EQ(w[2], 0.5);
}

TEST(FD_Window, TargetIsResizedAndOverwritten) {
  // One target starts too long and the other too short, both filled with 7.0, so a wrong size or a
  // leftover value would show.
  tensl::Container::TenslVector<double> w(9, 7.0, false);
  FD_Window(hamming, 5, w);
  ASSERT_EQ(w.size(), 5);
  EXPECT_TRUE(w.is_column());
  EXPECT_NEAR(w[0], 0.08, 1e-15);
  EXPECT_NEAR(w[4], 0.08, 1e-15);
  tensl::Container::TenslVector<double> shorter(2, 7.0);
  FD_Window(blackman, 7, shorter);
  ASSERT_EQ(shorter.size(), 7);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(shorter[k], expected(blackman, k, 7), 1e-15);
}

TEST(FD_Window, SpaceWindow) {
  std::unique_ptr<ModelingSpace> s(zorvandescriptor::testing::makePlainSpace(101, 50));
  tensl::Container::TenslVector<double> ref;
  // This call also fills ref, so it has to come before the samples are compared. A new space is
  // expected to start with the blackman window.
  EXPECT_EQ(s->windowNorm, FD_Window(blackman, 101, ref));
  ASSERT_EQ(s->window.size(), 101);
  for (int k = 0; k < 101; ++k) EXPECT_EQ(s->window[k], ref[k]);
  s->setWindow(hanning);
  EXPECT_EQ(s->windowNorm, FD_Window(hanning, 101, ref));
  for (int k = 0; k < 101; ++k) EXPECT_EQ(s->window[k], ref[k]);
  // Setting the same window again must not change the norm, for instance by scaling it a second
  // time.
  const double before = s->windowNorm;
  s->setWindow(hanning);
  EXPECT_EQ(s->windowNorm, before);
}
