// Every frame the analysis completes leaves the outlets: the signal path at any vector size and
// hop (several frames per tick where a vector completes several), in real time with the
// scheduler as the ring's other thread, and the count of the frames a full ring had to drop,
// posted once by the clock.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "zd_fixture.h"

namespace {

using zhost::Message;

class FramesTest : public ZdTest {
 protected:
  static double time_of(const Message &m) {
    return m.atoms.size() == 2 ? atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]) : NAN;
  }
  static std::vector<double> times_of(const zhost::Capture &c) {
    std::vector<double> t;
    for (const Message &m : c.messages()) t.push_back(time_of(m));
    return t;
  }
  // The console lines that report frames lost by a full ring.
  static std::vector<std::string> lost_lines() {
    std::vector<std::string> out;
    for (const std::string &e : errors())
      if (e.find("lost: the output ring was full") != std::string::npos) out.push_back(e);
    return out;
  }

  // Frame times of "zorvandescriptor~ 512 64" at 44100 Hz (hop 32 samples at 22050 Hz, from the
  // first window's centre): each on that grid, in order, and no more frames missing between them
  // than the console reported lost.
  static void expect_grid_or_lost(const std::vector<double> &t) {
    const double first = 0.5 * 257 / 22.05, period = 32 / 22.05;
    long lost = 0;
    for (const std::string &line : lost_lines())
      lost += std::strtol(line.c_str() + std::strlen("ZorvanDescriptor library: "), nullptr, 10);
    long missing = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      const double slot = (t[k] - first) / period;
      ASSERT_NEAR(slot, std::round(slot), 1e-6) << k;
      if (k) {
        ASSERT_GT(t[k], t[k - 1]) << k;
        missing += std::lround((t[k] - t[k - 1]) / period) - 1;
      }
    }
    EXPECT_LE(missing, lost);
  }
};

// At 44100 and 48000 Hz, analysed at 22050 Hz: vector sizes from 1 to 8192 against hops from 64
// to 4096 samples. Every frame that the fed samples complete arrives, in order, one frame period
// after the one before, and none is reported lost.
TEST_F(FramesTest, EveryFrameOfEveryVectorArrivesInOrder) {
  const long vector_sizes[] = {1, 64, 512, 4096, 8192};
  const int hops[] = {64, 128, 1000, 4096};
  const double ar = 22050;
  for (const double sr : {44100.0, 48000.0})
    for (const long vs : vector_sizes)
      for (const int hop : hops) {
        const long fed = 2 * static_cast<long>(sr);
        const std::vector<double> sound = sine(440, sr, static_cast<size_t>(fed), 0.3);
        zhost::set_sample_rate(sr);
        const int window = std::max(1024, 2 * hop);
        zhost::console::clear();
        t_object *x = make("zorvandescriptor~ " + std::to_string(window) + " " +
                           std::to_string(hop) + " @descriptors SpectralCentroid Loudness");
        zhost::Capture &times = patch.capture(x, 1);
        zhost::Capture &vals = patch.capture(x, 0);
        patch.feed(x, 0, sound);
        ASSERT_TRUE(patch.dsp_start(sr, vs));
        patch.step(static_cast<int>(fed / vs));
        const std::string what = std::to_string(static_cast<long>(sr)) + " Hz, vector " +
                                 std::to_string(vs) + ", hop " + std::to_string(hop);
        // The window, odd, and the hop at the analysis rate; the samples the converter has given
        // the frame loop lie between the input at the analysis rate less the converter's filter
        // delay and the input at the analysis rate.
        long w = std::lround(window * ar / sr);
        if (w % 2 == 0) ++w;
        const long h = std::lround(hop * ar / sr);
        const double analysed = static_cast<double>(fed / vs * vs) * ar / sr;
        const long most = static_cast<long>((analysed - w) / h) + 1;
        const long least = static_cast<long>((analysed - 32 - w) / h) + 1;
        const std::vector<double> t = times_of(times);
        EXPECT_GE(static_cast<long>(t.size()), least) << what;
        EXPECT_LE(static_cast<long>(t.size()), most) << what;
        EXPECT_EQ(vals.size(), 2 * t.size()) << what;
        const double first = 0.5 * w / ar * 1000, period = h / ar * 1000;
        for (size_t k = 0; k < t.size(); ++k)
          if (std::fabs(t[k] - (first + static_cast<double>(k) * period)) > 1e-6) {
            ADD_FAILURE() << what << ": frame " << k << " at " << t[k] << " ms, "
                          << first + static_cast<double>(k) * period << " ms expected";
            break;
          }
        EXPECT_TRUE(lost_lines().empty()) << what;
        patch.dsp_stop();
        patch.destroy(x);
      }
}

// A vector size that grows at DSP set-up grows the ring: frames waiting keep their order, their
// times and every value of every slot (placed here by the frame callbacks as the analysis
// would: 1 value of TotalEnergy, 13 of MFCC, the second frame's MFCC cut to 5).
TEST_F(FramesTest, ALargerVectorAtDspSetUpGrowsTheRingAndKeepsTheWaitingFrames) {
  t_object *x = make("zorvandescriptor~ 256 64 @descriptors TotalEnergy MFCC");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  zhost::Capture &vals = patch.capture(x, 0);
  const int32_t small = r->ring_size;
  std::vector<std::vector<double>> energy, mfcc;
  for (int k = 0; k < 3; ++k) {
    energy.push_back({100.0 + k});
    mfcc.emplace_back();
    for (int i = 0; i < (k == 1 ? 5 : 13); ++i) mfcc.back().push_back(k * 1000 + i + 0.5);
    zorvandescriptor_datacb(0, 0, 1, energy.back().data(), r);
    zorvandescriptor_datacb(29, 0, static_cast<int>(mfcc.back().size()), mfcc.back().data(), r);
    zorvandescriptor_endcb(k / 1000.0, r);
  }
  patch.feed(x, 0, sine(440, 44100, 8192 * 4));
  ASSERT_TRUE(patch.dsp_start(44100, 8192));
  EXPECT_GT(r->ring_size, small);
  // 8192 samples at 22050 Hz over a hop of 32: 128 frames a vector.
  EXPECT_GE(r->ring_size, 129);
  patch.step(1);
  const std::vector<double> t = times_of(times);
  ASSERT_GT(t.size(), 100u);
  ASSERT_EQ(vals.size(), 2 * t.size());
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(t[k], static_cast<double>(k), 1e-9);
    EXPECT_EQ(vals.at(2 * k).selector, "TotalEnergy");
    EXPECT_EQ(values(vals.at(2 * k)), energy[k]) << k;
    EXPECT_EQ(vals.at(2 * k + 1).selector, "MFCC");
    EXPECT_EQ(values(vals.at(2 * k + 1)), mfcc[k]) << k;
  }
  for (size_t k = 4; k < t.size(); ++k) EXPECT_NEAR(t[k] - t[k - 1], 32 / 22.05, 1e-6) << k;
  EXPECT_TRUE(lost_lines().empty());
}

// Frames completed while the ring is full are dropped, the waiting ones kept; the clock posts the
// number dropped once, and nothing more at later ticks.
TEST_F(FramesTest, AFullRingCountsWhatItDropsAndTheClockPostsItOnce) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  const int32_t size = r->ring_size;
  ASSERT_GE(size, ZD_RING_FRAMES);
  for (int k = 0; k < size + 4; ++k) {
    const double v = k;
    zorvandescriptor_datacb(0, 0, 1, &v, r);
    zorvandescriptor_endcb(k / 1000.0, r);
  }
  EXPECT_TRUE(lost_lines().empty());  // never from the thread that analyses
  clock_delay(r->clock, 0);
  patch.advance(1);
  const std::vector<double> t = times_of(times);
  ASSERT_EQ(t.size(), static_cast<size_t>(size - 1));
  for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], static_cast<double>(k), 1e-9);
  ASSERT_EQ(lost_lines().size(), 1u);
  EXPECT_EQ(lost_lines()[0], "ZorvanDescriptor library: 5 frames lost: the output ring was full");
  clock_delay(r->clock, 0);
  patch.advance(1);
  EXPECT_EQ(lost_lines().size(), 1u);
}

// In real time (an audio thread and a scheduler thread), a hop much shorter than the vector:
// every frame arrives in order on the frame grid, and any frame missing is one the console
// reports lost.
TEST_F(FramesTest, RealTimeFramesArriveInOrderOrAreReportedLost) {
  t_object *x = make("zorvandescriptor~ 512 64 @descriptors SpectralCentroid");
  std::mutex mu;
  std::vector<double> t;
  patch.capture(x, 1).set_listener([&](const Message &m) {
    std::lock_guard<std::mutex> g(mu);
    t.push_back(time_of(m));
  });
  patch.capture(x, 1).set_keep(false);
  patch.feed(x, 0, sine(440, 44100, 44100 * 2, 0.3));
  ASSERT_TRUE(patch.dsp_start(44100, 2048));
  patch.start_realtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  patch.stop_realtime();
  patch.dsp_stop();
  std::lock_guard<std::mutex> g(mu);
  ASSERT_GT(t.size(), 20u);
  expect_grid_or_lost(t);
}

// A vector that completes 16 frames (1024 samples, hop 64: 32 samples at 22050 Hz) sent in
// real time to a receiver slower than the audio (the ring fills where the audio thread keeps up):
// what arrives is still every frame in order on the frame grid, each with both its messages, with
// the missing ones reported lost.
TEST_F(FramesTest, ASlowReceiverGetsWholeFramesInOrderOrThemReportedLost) {
  t_object *x = make("zorvandescriptor~ 512 64 @descriptors TotalEnergy SpectralCentroid");
  std::mutex mu;
  std::vector<double> t;
  std::vector<std::string> names;
  patch.capture(x, 1).set_keep(false);
  patch.capture(x, 1).set_listener([&](const Message &m) {
    std::lock_guard<std::mutex> g(mu);
    t.push_back(time_of(m));
  });
  patch.capture(x, 0).set_keep(false);
  patch.capture(x, 0).set_listener([&](const Message &m) {
    {
      std::lock_guard<std::mutex> g(mu);
      names.push_back(m.selector);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  patch.feed(x, 0, sine(440, 44100, 44100 * 2, 0.3));
  ASSERT_TRUE(patch.dsp_start(44100, 1024));
  patch.start_realtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  patch.stop_realtime();
  patch.dsp_stop();
  patch.capture(x, 0).set_listener(nullptr);
  patch.capture(x, 1).set_listener(nullptr);
  std::lock_guard<std::mutex> g(mu);
  ASSERT_GT(t.size(), 20u);
  ASSERT_EQ(names.size(), 2 * t.size());
  for (size_t k = 0; k < t.size(); ++k) {
    ASSERT_EQ(names[2 * k], "TotalEnergy") << k;
    ASSERT_EQ(names[2 * k + 1], "SpectralCentroid") << k;
  }
  expect_grid_or_lost(t);
}

}  // namespace
