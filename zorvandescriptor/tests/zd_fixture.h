// Shared helpers of the analyser tests: a patch at 44100 Hz, the console, atoms as numbers.
#ifndef ZORVANDESCRIPTOR_TESTS_ZD_FIXTURE_H
#define ZORVANDESCRIPTOR_TESTS_ZD_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zhost/testhost.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

class ZdTest : public ::testing::Test {
 protected:
  zhost::Patch patch;

  void SetUp() override {
    zhost::set_sample_rate(44100);
    zhost::set_block_size(64);
    ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
    // The plug-in's tables live in the loaded module; the functions this binary calls
    // directly read this binary's copy.
    zorvandescriptor_init_tables();
    zhost::console::clear();
  }
  void TearDown() override { zhost::set_sample_rate(44100); }

  t_object *make(const std::string &box) {
    t_object *x = patch.create(box);
    EXPECT_NE(x, nullptr) << box;
    return x;
  }
  static t_zorvandescriptor *rec(t_object *x) { return reinterpret_cast<t_zorvandescriptor *>(x); }

  // Texts of the console lines of one severity, in order.
  static std::vector<std::string> lines(zhost::Severity sev) {
    std::vector<std::string> out;
    for (const zhost::ConsoleLine &l : zhost::console::lines())
      if (l.severity == sev) out.push_back(l.text);
    return out;
  }
  static std::vector<std::string> errors() { return lines(zhost::Severity::Error); }
  static bool has_error(const std::string &text) {
    for (const std::string &e : errors())
      if (e == text || e == text + "\n") return true;
    return false;
  }

  std::vector<double> numbers(t_object *x, const std::string &attr) {
    std::vector<double> v;
    for (const t_atom &a : patch.get_attr(x, attr)) v.push_back(atom_getfloat(&a));
    return v;
  }
  double number(t_object *x, const std::string &attr) {
    std::vector<double> v = numbers(x, attr);
    EXPECT_EQ(v.size(), 1u) << attr;
    return v.empty() ? NAN : v[0];
  }
  static std::vector<double> values(const zhost::Message &m, size_t from = 0) {
    std::vector<double> v;
    for (size_t i = from; i < m.atoms.size(); ++i) v.push_back(atom_getfloat(&m.atoms[i]));
    return v;
  }

  // A sine of the given frequency and amplitude.
  static std::vector<double> sine(double f, double sr, size_t n, double amp = 0.5) {
    std::vector<double> s(n);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < n; ++i) s[i] = amp * std::sin(2 * pi * f * static_cast<double>(i) / sr);
    return s;
  }
};

#endif
