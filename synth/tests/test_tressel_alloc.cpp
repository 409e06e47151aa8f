// tressel~'s signal routine allocates nothing: periods of every formant, handed-over starts and
// resets, on the fixed pool (the routine of this binary, on an object made by the plug-in).
#include <gtest/gtest.h>

#include <vector>

#include "synth/src/tressel.h"
#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"

namespace {

TEST(TresselAllocation, SignalRoutineAllocatesNothing) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  t_object *o = p.create("tressel~ 5 2");
  ASSERT_NE(o, nullptr);
  t_tressel *x = reinterpret_cast<t_tressel *>(o);
  p.dsp_start(44100, 64);
  for (int k = 1; k <= 5; ++k)
    p.send(o, 0,
           "formant " + std::to_string(k) + " 0.2 " + std::to_string(700 * k) + " 80 3 20 10");
  p.send(o, 0, "vectors 0.3 0 0");

  std::vector<double> in(64, 150.0), l(64), r(64);
  double *ins[] = {in.data()};
  double *outs[] = {l.data(), r.data()};
  bool sounded = false;
  zorvan::testing::AllocationCount count;
  for (int v = 0; v < 300; ++v) {
    if (v % 40 == 5) {
      p.send(o, 0, "trigger 2 1 0.5 1500");
      p.send(o, 0, "220");
      p.send(o, 0, "bang");
    }
    if (v == 200) p.send(o, 0, "reset");
    if (v == 250) x->f0_signal = 1;  // the fundamental from the signal inlet
    count.reset();
    tressel_perform(x, nullptr, ins, 1, outs, 2, 64, 0, nullptr);
    EXPECT_EQ(count.count(), 0) << "vector " << v;
    for (double y : r) sounded = sounded || y != 0;
  }
  EXPECT_TRUE(sounded);
}

// "tressel~:too many overlaps" is posted by a clock after the vector; the routine itself
// allocates nothing for it.
TEST(TresselAllocation, OverlapLineIsPostedByAClock) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  t_object *o = p.create("tressel~ 3");
  ASSERT_NE(o, nullptr);
  t_tressel *x = reinterpret_cast<t_tressel *>(o);
  p.dsp_start(44100, 64);
  for (int k = 1; k <= 3; ++k) p.send(o, 0, "formant " + std::to_string(k) + " 0.1 500 50 5 100 5");
  p.send(o, 0, "44100");  // a period every sample, three FOFs each
  zhost::console::clear();
  std::vector<double> in(64, 0.0), l(64);
  double *ins[] = {in.data()};
  double *outs[] = {l.data()};
  zorvan::testing::AllocationCount count;
  count.reset();
  tressel_perform(x, nullptr, ins, 1, outs, 1, 64, 0, nullptr);
  EXPECT_EQ(count.count(), 0);
  EXPECT_TRUE(zhost::console::lines().empty());
  p.advance(1);
  ASSERT_EQ(zhost::console::lines().size(), 1u);
  EXPECT_EQ(zhost::console::lines()[0].text, "tressel~:too many overlaps");
}

}  // namespace
