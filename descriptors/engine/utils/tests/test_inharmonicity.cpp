// Inharmonicity over hand-made harmonic multi-spectrum frames.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Inharmonicity.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Frequencies and powers as the multi-spectrum's "lin-freq" and "pow-amp"
// columns (here columns 1 and 0: the map decides, not the kind's index).
double inharmonicity(const std::vector<double>& f, const std::vector<double>& p, double F) {
  int map[5] = {-1, -1, -1, -1, -1};
  utils::FD_Inharmonicity::request_variations(map);
  EXPECT_EQ(map[1], 0);
  EXPECT_EQ(map[2], 0);
  map[1] = 1;
  map[2] = 0;
  utils::FD_Inharmonicity fn;
  fn.init(map);
  FrameHarness h;
  const int rows = static_cast<int>(f.size());
  const int ms = h.addInput(rows > 0 ? rows : 1, 2);
  const int f0 = h.addInput(1);
  h.setOutput(1);
  h.init();
  std::vector<double> v = p;
  v.insert(v.end(), f.begin(), f.end());
  h.feed(ms, v, rows);
  h.feed(f0, {F});
  h.poisonOutput();
  fn(h.reader(ms), h.reader(f0), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}
}  // namespace

TEST(Inharmonicity, PowerWeightedDeviationFromTheHarmonics) {
  struct Case {
    std::vector<double> f, p;
    double F, expected;
  };
  const Case cases[] = {
      {{}, {}, 100, 0.0},
      {{100, 210}, {0, 0}, 100, 0.0},
      {{100, 210}, {0, 0}, 0, 0.0},
      {{100, 200, 300}, {1, 2, 3}, 100, 0.0},
      {{100, 210}, {1, 1}, 100, 0.1},
      // A missing harmonic weighs nothing; the rows after it keep their numbers.
      {{100, 0, 330}, {1, 0, 1}, 100, (2.0 / 100) * (30.0 / 2)},
      {{98, 204, 297}, {4, 1, 0.25}, 100, (2.0 / 100) * ((8 + 4 + 0.75) / 5.25)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(inharmonicity(c.f, c.p, c.F), c.expected, 1e-15) << c.f.size();
}

TEST(Inharmonicity, NoFundamentalGivesZeroNotInfinity) {
  EXPECT_EQ(inharmonicity({100, 210}, {1, 1}, 0), 0.0);
  EXPECT_EQ(inharmonicity({100, 210}, {1, 1}, -50), 0.0);
}
