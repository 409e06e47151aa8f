/*
 * Checks the exact text that the toolkit's errors carry and what its warnings print to stderr. The
 * error tests pass a small throwing function to one helper, which catches the exception, checks
 * its id and hands back its text for comparison. The resize test takes its message apart instead,
 * because the path and line number in it depend on the build.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslVector;

// Takes a plain function pointer, so the lambdas passed in cannot capture; locals they use must be
// static, as longtext is. Exceptions of other types pass through to the test framework.
std::string caught(void (*f)()) {
  try {
    f();
  } catch (const tensl::error& e) {
    EXPECT_STREQ(e.getErrId(), "");
    return e.what();
  }
  ADD_FAILURE() << "no tensl::error";
  return "";
}

TEST(TenslError, PlainForm) {
  EXPECT_EQ(caught([] { TenslError(""); }), "tensl error: ");
  EXPECT_EQ(caught([] { TenslError("abc\n"); }), "tensl error: abc\n");
  EXPECT_EQ(caught([] { TenslError(std::string("x y")); }), "tensl error: x y");
  // An error made directly from a text carries the same prefix and an empty id.
  EXPECT_EQ(caught([] { throw tensl::error("realfft_vec:: Error in realfft"); }),
            "tensl error: realfft_vec:: Error in realfft");
  // Derived from std::exception: callers catch it that way.
  try {
    TenslError("q");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "tensl error: q");
  }
}

TEST(TenslError, ErroutForm) {
  EXPECT_EQ(caught([] {
              TenslVector<double> v;
              v.errout("abc", "\n");
            }),
            "tensl error: TenslVector:: abc\n");
  EXPECT_EQ(caught([] {
              double d[2];
              tensl::Container::VectorRange<double> r(d, 2);
              r.errout("a", "b");
            }),
            "tensl error: VectorRange:: ab");
  // Long texts are kept whole.
  static std::string longtext(500, 'z');
  EXPECT_EQ(caught([] {
              TenslVector<double> v;
              v.errout(longtext.c_str(), "!");
            }),
            "tensl error: TenslVector:: " + longtext + "!");
}

TEST(TenslError, LocatedFormOfVectorResize) {
  std::string msg = caught([] {
    TenslVector<double> v;
    v.resize(2, 3);
  });
  const std::string head = "tensl error: in file ";
  ASSERT_EQ(msg.compare(0, head.size(), head), 0) << msg;
  std::size_t nl = msg.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(msg.substr(nl + 1), "2d resize of vector requested.");
  std::string loc = msg.substr(head.size(), nl - head.size());
  // Splits at the last blank because the path may itself contain blanks: "/a b/x 12" gives "/a
  // b/x" and "12".
  std::size_t blank = loc.rfind(' ');
  ASSERT_NE(blank, std::string::npos);
  std::string path = loc.substr(0, blank);
  std::string line = loc.substr(blank + 1);
  const std::string tail = "tensl/tensl/tensl_dense_vector";
  // Must stop the test on failure: with a shorter path the unsigned subtraction below would wrap
  // and substr would throw.
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line[0], '0');
  for (char c : line) EXPECT_TRUE(c >= '0' && c <= '9') << line;
}

TEST(TenslError, IntToText) {
  EXPECT_EQ(tensl::detail::int_to_text(0), "0");
  // Has a zero inside and one at the end, so a digit dropped in either place shows.
  EXPECT_EQ(tensl::detail::int_to_text(1020), "1020");
  EXPECT_EQ(tensl::detail::int_to_text(-37), "-37");
}

TEST(TenslWarning, UsesTextAsFormatAndPrintsNothingWhenEmpty) {
  testing::internal::CaptureStderr();
  tensl::warning("");
  // The cast picks the pointer overload, since a bare nullptr could also match std::string.
  tensl::warning(static_cast<const char*>(nullptr));
  tensl::warning(std::string());
  tensl::warning("%d", 3);
  tensl::warning(std::string("<%s>"), "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3<x>");
}

}  // namespace
