// Exact records of results for the tests that guard them: a hash of bits, and the comparison of
// a test's lines (one per frame, say) with the record compiled into it, or, on request, the
// writing of a new record.
#ifndef ZORVAN_TESTSUPPORT_RECORDEDLINES_H
#define ZORVAN_TESTSUPPORT_RECORDEDLINES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorvan {
namespace testing {

// FNV-1a over bytes: every bit of what is added counts.
struct BitHash {
  uint64_t h = 1469598103934665603ull;
  void add(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
};

// With the environment variable `env` naming a file: appends `got` to it as the C array `name`
// (the lines of a record, to replace that array in the test's record) and skips the test.
// Otherwise `got` must equal the `count` lines of `want`; the first five that differ are named.
inline void compareWithRecord(const char* env, const char* name,
                              const std::vector<std::string>& got, const char* const* want,
                              size_t count) {
  if (const char* out = std::getenv(env)) {
    FILE* f = std::fopen(out, "a");
    ASSERT_NE(f, nullptr) << out;
    std::fprintf(f, "const char* const %s[] = {\n", name);
    for (const std::string& l : got) std::fprintf(f, "    \"%s\",\n", l.c_str());
    std::fprintf(f, "};\n");
    std::fclose(f);
    GTEST_SKIP() << "recorded to " << out;
  }
  EXPECT_EQ(got.size(), count) << "lines in the record";
  int differing = 0;
  for (size_t i = 0; i < std::min(got.size(), count); ++i) {
    if (got[i] == want[i]) continue;
    if (++differing <= 5) ADD_FAILURE() << "line " << i << ": " << got[i] << " != " << want[i];
  }
  EXPECT_EQ(differing, 0) << "lines that differ from the record";
}

}  // namespace testing
}  // namespace zorvan

#endif
