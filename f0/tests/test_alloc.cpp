// Analysing a frame allocates nothing once the estimator is set up. Every allocation of
// this binary is counted (testsupport/AllocationCounter.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"
#include "testsupport/AllocationCounter.h"

namespace {

using Counting = zorvan::testing::AllocationCount;

double decaying(int h) { return 1.0 / h; }

}  // namespace

int* volatile g_sink = nullptr;

TEST(F0Allocation, CountingSeesAnAllocation) {
  // The hooks see the library's C allocations and C++ allocations alike.
  ZorvanF0::F0 e;
  e.initConfig();
  e.completeInitialisations();
  {
    Counting c;
    e.adjustArrays();
    EXPECT_GE(c.count(), 4);
  }
  {
    Counting c;
    g_sink = new int[4];
    EXPECT_EQ(c.count(), 1);
  }
  delete[] g_sink;
}

TEST(F0Allocation, NoAllocationPerFrame) {
  struct Case {
    const char* what;
    bool histo;
    bool salience;
    bool scorep;
  } cases[] = {{"histogram", true, false, false},
               {"histogram, second score", true, false, true},
               {"candidate evaluation", false, false, false},
               {"candidate evaluation over saliences", false, true, false}};
  for (const Case& k : cases) {
    ZorvanF0::F0 e;
    e.initConfig();
    e.setUseHistoFlag(k.histo);
    e.setUsePeakSalience(k.salience);
    e.config()->flag.scorep = k.scorep;
    e.setDelta_f0Param(0.4f);
    e.setSRateParam(22050);
    e.setAmpThreshParam(50);
    e.setSubDivParam(2);
    e.setScoreParams(0.26, 0.14, 40, 3, 0.5);
    e.setFreqParams(5000, 50, 1000, -1);
    e.setFFTSizeParam(4096, 2049);
    e.completeInitialisations();
    e.adjustArrays();
    const auto frame =
        f0test::hann_spectrum(22050, 4096, f0test::harmonics(220, 5000, decaying), 1e-3);
    std::vector<struct_fft> s = frame;
    struct_resultats ri[3][5], rp[3][5];
    long seen;
    {
      Counting c;
      e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
      s = frame;  // copy into existing storage: no allocation
      e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
      seen = c.count();
    }
    EXPECT_EQ(seen, 0) << k.what;
    EXPECT_NEAR(f0test::reported_f0(ri), 220.0f, 2.2f) << k.what;
  }
}

TEST(F0Allocation, FailedGrowthOfThePeakBufferKeepsTheOldOne) {
  // More than 999 peaks go to the growable buffer; when it cannot grow, the frame
  // fails with bad_alloc and the buffer it had stays valid and owned.
  ZorvanF0::F0 e;
  e.initConfig();
  e.setUseHistoFlag(false);
  e.setSRateParam(44100);
  e.setFreqParams(20000, 50, 1000, -1);
  e.setFFTSizeParam(16384, 8193);
  e.completeInitialisations();
  e.adjustArrays();
  ZorvanF0::F0Config& c = *e.config();
  std::vector<struct_pics> pics(1, struct_pics{0, 0, 1, 0});
  for (int i = 0; i < 1200; ++i) pics.push_back(struct_pics{50.0f + 5.0f * i, 20, 10, 0});
  struct_resultats res[3][5];
  c.init_resultats(res);
  c.estimate_f0(1100, pics.data(), res);
  ASSERT_EQ(c.nb_loc_pics_alloues, 1100);
  ZorvanF0::F0Config::LocPics* old = c.loc_pics;
  zorvan::testing::refuseRealloc(true);
  EXPECT_THROW(c.estimate_f0(1200, pics.data(), res), std::bad_alloc);
  zorvan::testing::refuseRealloc(false);
  EXPECT_EQ(c.loc_pics, old);
  EXPECT_EQ(c.nb_loc_pics_alloues, 1100);
  c.estimate_f0(1100, pics.data(), res);  // the kept buffer still serves
  EXPECT_TRUE(std::isfinite(res[0][0].score));
}
