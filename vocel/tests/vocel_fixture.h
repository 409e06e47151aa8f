// Shared helpers of the rule-object tests: a patch, the console, and lists as numbers.
#ifndef VOCEL_TESTS_VOCEL_FIXTURE_H
#define VOCEL_TESTS_VOCEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zhost/testhost.h"

class RuleTest : public ::testing::Test {
 protected:
  zhost::Patch patch;
  void SetUp() override { zhost::console::clear(); }

  t_object *make(const std::string &box) {
    t_object *x = patch.create(box);
    EXPECT_NE(x, nullptr) << box;
    return x;
  }

  // The numbers of a list message; every element must be a float atom.
  static std::vector<double> values(const zhost::Message &m) {
    EXPECT_EQ(m.selector, "list");
    std::vector<double> v;
    for (const t_atom &a : m.atoms) {
      EXPECT_EQ(a.a_type, A_FLOAT);
      v.push_back(a.a_w.w_float);
    }
    return v;
  }

  // A message of n numbers first, first + step, ...
  static std::string ramp(int n, double first, double step) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(first + step * i);
    return s;
  }

  static size_t lines_with(zhost::Severity sev, const std::string &text) {
    size_t n = 0;
    for (const zhost::ConsoleLine &l : zhost::console::lines())
      if (l.severity == sev && l.text == text) ++n;
    return n;
  }
};

// Relative closeness for values given to about ten significant digits.
#define EXPECT_REL(actual, expected, rel) \
  EXPECT_NEAR((actual), (expected), std::fabs(expected) * (rel) + 1e-300)

inline void expect_list(const std::vector<double> &got, const std::vector<double> &want,
                        double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_REL(got[i], want[i], rel) << "element " << i;
}

#endif
