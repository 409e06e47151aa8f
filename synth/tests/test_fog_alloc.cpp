// fog~'s signal routine allocates nothing and takes no lock: the pulse train, handed-over starts,
// resets and marker events of PSOLA mode (each looks the SDIF-buffer up through the host), all on
// the fixed pool. The routine of this binary (linked from fog_obj)
// runs on an object made by the plug-in, so that the binary's counted heap sees every call.
#include <gtest/gtest.h>

#include <vector>

#include "synth/src/fog.h"
#include "lock_counter.h"
#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"

namespace {

TEST(FogAllocation, SignalRoutineAllocatesNothingAndTakesNoLock) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  t_buffer *b = p.make_buffer("snd", 0, 1, 44100);
  std::vector<float> s(44100);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i % 100) / 100;
  zhost::buffer_set(b, 44100, 1, 44100, s.data());
  t_sdif_buffer *sb = p.make_sdif_buffer("ps");
  for (int k = 0; k < 100; ++k)
    zhost::sdif_add_frame(
        sb, 0.01 * k, {zhost::SdifMatrix{"1PSO", 1, 7, false, {441.0 * k, 100, 1, 0, 0, 0, 0}}});
  t_object *o = p.create("fog~ snd 2");
  ASSERT_NE(o, nullptr);
  t_fog *x = reinterpret_cast<t_fog *>(o);
  p.dsp_start(44100, 64);  // binds the buffer and sets the rate
  ps_SDIF_buffer_lookup = gensym("##SDIF-buffer-lookup");
  p.send(o, 0, "setPs ps");
  p.send(o, 0, "250");
  p.send(o, 1, "200");
  p.send(o, 5, "30");

  std::vector<double> in(64, 0.0), l(64), r(64);
  double *ins[] = {in.data()};
  double *outs[] = {l.data(), r.data()};
  bool sounded = false;
  zorvan::testing::AllocationCount count;
  for (int v = 0; v < 400; ++v) {
    if (v == 100) p.send(o, 0, "onoff 1");
    if (v % 50 == 10) {
      p.send(o, 0, "trigger 3 100 0.5");
      p.send(o, 0, "bang");
    }
    if (v == 300) p.send(o, 0, "reset");
    count.reset();
    long locks = 0;
    {
      zhost_tests::LockCount counted;
      fog_perform(x, nullptr, ins, 1, outs, 2, 64, 0, nullptr);
      locks = counted.count();
    }
    EXPECT_EQ(count.count(), 0) << "vector " << v;
    EXPECT_EQ(locks, 0) << "vector " << v;
    for (double y : l) sounded = sounded || y != 0;
  }
  EXPECT_TRUE(sounded);
  EXPECT_EQ(x->live.onoff.value, 1);  // the marker events ran without a failure
}

// Console lines of the signal routine (a full pool, refused marker events) are posted by a clock
// after the vector, in order; the routine itself allocates nothing for them.
TEST(FogAllocation, LinesOfTheSignalRoutineArePostedByAClock) {
  zhost::set_sample_rate(44100);
  zhost::console::clear();
  zhost::Patch p;
  t_buffer *b = p.make_buffer("snd", 0, 1, 44100);
  std::vector<float> s(44100, 1.0f);
  zhost::buffer_set(b, 44100, 1, 44100, s.data());
  t_sdif_buffer *sb = p.make_sdif_buffer("ps");
  for (int k = 0; k < 10; ++k)
    zhost::sdif_add_frame(sb, 0.01 * k,
                          {zhost::SdifMatrix{"1PSO", 1, 3, false, {441.0 * k, 100, 1}}});
  t_object *o = p.create("fog~ snd");
  ASSERT_NE(o, nullptr);
  t_fog *x = reinterpret_cast<t_fog *>(o);
  p.dsp_start(44100, 64);
  ps_SDIF_buffer_lookup = gensym("##SDIF-buffer-lookup");
  p.send(o, 0, "setPs ps");
  p.send(o, 0, "25");
  p.send(o, 7, "1000");
  p.send(o, 1, "44100");    // one pulse per sample: the pool is full within two vectors
  p.send(o, 0, "onoff 2");  // (grains keep their own envelope) the first marker event finds a
                            // matrix of 3 columns
  zhost::console::clear();

  std::vector<double> in(64, 25.0), l(64);
  double *ins[] = {in.data()};
  double *outs[] = {l.data()};
  zorvan::testing::AllocationCount count;
  for (int v = 0; v < 2; ++v) {
    count.reset();
    fog_perform(x, nullptr, ins, 1, outs, 1, 64, 0, nullptr);
    EXPECT_EQ(count.count(), 0) << "vector " << v;
  }
  EXPECT_TRUE(zhost::console::lines().empty());
  p.advance(1);
  std::vector<std::string> texts;
  for (const zhost::ConsoleLine &c : zhost::console::lines()) texts.push_back(c.text);
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          "fog~: 1PSO matrix with 1 rows and 3 columns in frame at time 0.020000 of SDIF-buffer ps "
          "(needs 1 row and 7 columns)",
          "fog~:too many overlaps"}));
}

}  // namespace
