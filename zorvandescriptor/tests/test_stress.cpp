// Real-time mode: the audio thread feeds the analyser, the scheduler sends its frames, and the
// main thread rebuilds it, changes attributes and queries it meanwhile. No frame may be lost
// (inside one build), torn or out of order. Run under ThreadSanitizer in CI.
#include "zd_fixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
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

// Refused descriptor lists while the audio thread analyses and the scheduler sends: the build
// in force goes on undisturbed, so one stream of frames arrives, each one hop after the last.
TEST_F(StressTest, RefusedListsWhileFramesFlow) {
  t_object *x = make("zorvandescriptor~ 512 512 @descriptors SpectralCentroid TotalEnergy");
  ASSERT_NE(x, nullptr);
  patch.set_attr(x, "NumMFCCs", "24");  // stored: a list with MFCC is refused by its build
  std::mutex mu;
  std::vector<double> times;
  patch.capture(x, 1).set_listener([&](const Message &m) {
    std::lock_guard<std::mutex> g(mu);
    times.push_back(atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]));
  });
  patch.feed(x, 0, sine(1000, 44100, 44100 * 20));
  ASSERT_TRUE(patch.dsp_start(44100, 128));
  patch.start_realtime();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    patch.set_attr(x, "descriptors", i % 2 ? "TotalEnergy Nonesuch" : "TotalEnergy MFCC");
    patch.get_attr(x, "descriptors");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  patch.stop_realtime();

  std::vector<double> got;
  {
    std::lock_guard<std::mutex> g(mu);
    got = times;
  }
  ASSERT_GT(got.size(), 40u);
  const double hop_ms = 512 * 1000.0 / 44100;
  EXPECT_NEAR(got[0], 256 * 1000.0 / 44100, 0.05);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_NEAR(got[i] - got[i - 1], hop_ms, 1e-6) << i;
  for (const std::string &e : errors())
    EXPECT_TRUE(e.rfind("descriptor 'Nonesuch' not known", 0) == 0 ||
                e == "couldn't set 2 descriptors" || e.rfind("NumMFCCs 24 is refused: ", 0) == 0)
        << e;
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "descriptors")), "SpectralCentroid TotalEnergy");
}

// "analyzebuffer" in the main thread while another thread keeps replacing the buffer~'s samples
// (two sounds at two rates): every analysis reads one sound whole, or finds the buffer~ invalid

// "analyzebuffer" sent again and again from the main thread while the chain runs in real time
// (the audio thread analysing the live signal, the scheduler sending its frames): every analysis
// of the buffer~ (at a rate of its own, so a build of its own) sends, from the main thread,
// exactly the frames the same analysis sends with the chain stopped, and the live frames go on
// arriving in between.
TEST_F(StressTest, AnalyzeBufferRepeatedlyWhileTheChainRuns) {
  std::vector<float> sound;
  for (double v : sine(660, 48000, 9600)) sound.push_back(static_cast<float>(v));
  t_buffer *b = patch.make_buffer("live", 0, 1, 48000);
  zhost::buffer_set(b, static_cast<long>(sound.size()), 1, 48000, sound.data());
  t_object *x = make("zorvandescriptor~ 512 128 @descriptors SpectralCentroid TotalEnergy");
  const std::thread::id main_thread = std::this_thread::get_id();
  std::mutex mu;
  std::vector<std::string> mine;
  long live = 0;
  zhost::Capture &out = patch.capture(x, 0);
  out.set_keep(false);
  out.set_listener([&](const Message &m) {
    std::lock_guard<std::mutex> g(mu);
    if (std::this_thread::get_id() == main_thread)
      mine.push_back(m.text(9));
    else
      ++live;
  });
  auto analyse = [&] {
    {
      std::lock_guard<std::mutex> g(mu);
      mine.clear();
    }
    patch.send(x, 0, "analyzebuffer live");
    std::lock_guard<std::mutex> g(mu);
    return mine;
  };
  const std::vector<std::string> want = analyse();
  ASSERT_GT(want.size(), 40u);
  patch.feed(x, 0, sine(440, 44100, 44100 * 4, 0.3));
  ASSERT_TRUE(patch.dsp_start(44100, 256));
  patch.start_realtime();
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(analyse(), want) << "analysis " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  patch.stop_realtime();
  patch.dsp_stop();
  out.set_listener(nullptr);
  std::lock_guard<std::mutex> g(mu);
  EXPECT_GT(live, 0);
  EXPECT_EQ(b->b_inuse, 0);
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
}

// and says so; it never reads a buffer~ that is being replaced.
TEST_F(StressTest, BufferReplacedDuringAnalyses) {
  struct Sound {
    std::vector<float> samples;
    double sr;
  };
  Sound sounds[2];
  for (int k = 0; k < 2; ++k) {
    sounds[k].sr = k ? 22050 : 44100;
    for (double v : sine(k ? 3000 : 1000, sounds[k].sr, k ? 4410 : 8820))
      sounds[k].samples.push_back(static_cast<float>(v));
  }
  t_buffer *b = patch.make_buffer("stress", 0, 1, 44100);
  ASSERT_NE(b, nullptr);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid TotalEnergy");
  ASSERT_NE(x, nullptr);
  zhost::Capture &out = patch.capture(x, 0);
  auto analyse = [&] {
    out.clear();
    patch.send(x, 0, "analyzebuffer stress");
    std::vector<std::string> frames;
    for (const Message &m : out.messages()) frames.push_back(m.text(9));
    return frames;
  };
  // What each sound gives on its own.
  std::vector<std::string> want[2];
  for (int k = 0; k < 2; ++k) {
    zhost::buffer_set(b, static_cast<long>(sounds[k].samples.size()), 1, sounds[k].sr,
                      sounds[k].samples.data());
    want[k] = analyse();
    ASSERT_FALSE(want[k].empty());
  }
  ASSERT_NE(want[0], want[1]);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      const Sound &s = sounds[i % 2];
      zhost::buffer_set(b, static_cast<long>(s.samples.size()), 1, s.sr, s.samples.data());
      std::this_thread::yield();
    }
  });
  int whole[2] = {0, 0}, invalid = 0;
  for (int i = 0; i < 200; ++i) {
    zhost::console::clear();
    const std::vector<std::string> got = analyse();
    if (got == want[0]) {
      ++whole[0];
    } else if (got == want[1]) {
      ++whole[1];
    } else {
      EXPECT_TRUE(got.empty()) << "analysis " << i << " read a mix of two sounds";
      EXPECT_TRUE(has_error("buffer~ stress is not valid")) << i;
      ++invalid;
    }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(whole[0] + whole[1] + invalid, 200);
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(b->b_inuse, 0);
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
