// Real-time mode: the audio thread feeds the analyser, the scheduler sends its frames, and the
// main thread rebuilds it, changes attributes and queries it meanwhile. No frame may be lost
// (inside one build), torn or out of order. Run under ThreadSanitizer in CI.
#include "zd_fixture.h"

#include <chrono>
#include <thread>

namespace {

using zhost::Message;

class StressTest : public ZdTest {};

TEST_F(StressTest, RebuildsWhileFramesFlow) {
  // One frame per four vectors (11.6 ms): the scheduler may fall 100 ms behind before the
  // ring of 10 frames is full, even on a loaded machine under a sanitizer.
  t_object *x = make("zorvandescriptor~ 512 512 @descriptors SpectralCentroid MFCC TotalEnergy");
  ASSERT_NE(x, nullptr);
  struct Log {
    std::mutex mu;
    std::vector<std::pair<int, Message>> msgs;
  } log;
  for (int o = 0; o < 3; ++o)
    patch.capture(x, o).set_listener([&log, o](const Message &m) {
      std::lock_guard<std::mutex> g(log.mu);
      log.msgs.push_back({o, m});
    });
  patch.feed(x, 0, sine(1000, 44100, 44100 * 20));
  ASSERT_TRUE(patch.dsp_start(44100, 128));
  patch.start_realtime();
  const char *windows[] = {"hamming", "blackman", "hanning", "hanning2"};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    patch.set_attr(x, "window", windows[i % 4]);
    patch.set_attr(x, "NumBands", i % 2 ? "24" : "30");
    patch.set_attr(x, "F0Min", "150");
    patch.send(x, 0, i % 3 ? "reconfigure" : "setvar SpectralCentroid 1");
    patch.send(x, 0, "getSpectralBands");
    patch.get_attr(x, "ChromaBands");
    patch.set_attr(x, "ChromaRange", "80 5000");
    if (i % 5 == 0) patch.send(x, 0, "print");
    if (i % 7 == 0) patch.send(x, 0, "listdescriptors");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let frames flow undisturbed for a while at the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  patch.stop_realtime();

  std::vector<std::pair<int, Message>> msgs;
  {
    std::lock_guard<std::mutex> g(log.mu);
    msgs = log.msgs;
  }
  // Frames: a time list on outlet 1, then the three descriptors on outlet 0, in order.
  const double hop_ms = 512 * 1000.0 / 44100;
  const double first_ms = 256 * 1000.0 / 44100;  // half the window
  size_t frames = 0, restarts = 0;
  double prev = -1;
  for (size_t i = 0; i < msgs.size();) {
    if (msgs[i].first == 2) {  // dump outlet
      ++i;
      continue;
    }
    ASSERT_EQ(msgs[i].first, 1) << i;
    ASSERT_LE(i + 3, msgs.size());
    const Message &t = msgs[i].second;
    ASSERT_EQ(t.atoms.size(), 2u);
    const double ms = atom_getfloat(&t.atoms[0]) + atom_getfloat(&t.atoms[1]);
    if (prev >= 0 && std::fabs(ms - prev - hop_ms) < 1e-6) {
      // the next frame of the same build
    } else {
      // A build restarted frame time: the new stream's first frame comes first.
      ASSERT_NEAR(ms, first_ms, 0.05) << "frame " << frames << " after " << prev;
      ++restarts;
    }
    prev = ms;
    const char *names[3] = {"SpectralCentroid", "MFCC", "TotalEnergy"};
    const size_t dims[3] = {1, 13, 1};
    for (int k = 0; k < 3; ++k) {
      const auto &d = msgs[i + 1 + static_cast<size_t>(k)];
      ASSERT_EQ(d.first, 0);
      ASSERT_EQ(d.second.selector, names[k]);
      ASSERT_EQ(d.second.atoms.size(), dims[k]);
      for (const t_atom &a : d.second.atoms) ASSERT_TRUE(std::isfinite(atom_getfloat(&a)));
    }
    i += 4;
    ++frames;
  }
  EXPECT_GT(frames, 60u);
  EXPECT_GE(restarts, 1u);
  EXPECT_TRUE(errors().empty()) << errors()[0];
}

TEST_F(StressTest, DeleteWhileRunning) {
  for (int round = 0; round < 5; ++round) {
    zhost::Patch p;
    t_object *x = p.create("zorvandescriptor~ 256 64 @descriptors TotalEnergy SpectralCentroid");
    ASSERT_NE(x, nullptr);
    p.capture(x, 0);
    p.feed(x, 0, sine(440, 44100, 44100));
    ASSERT_TRUE(p.dsp_start(44100, 64));
    p.start_realtime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.send(x, 0, "reconfigure");
    p.destroy(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.stop_realtime();
  }
  EXPECT_TRUE(errors().empty());
}

}  // namespace
