// "analyzebuffer": regions, channels, rates, every error path, and receivers that rebuild the
// object while it sends.
#include "zd_fixture.h"

#include "zd_direct.h"

namespace {

using zhost::Message;

class BufferTest : public ZdTest {
 protected:
  // A buffer~ from per-channel signals (all of one length).
  t_buffer *buffer(const std::string &name, const std::vector<std::vector<double>> &chans,
                   double sr) {
    const size_t n = chans[0].size(), c = chans.size();
    std::vector<float> inter(n * c);
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < c; ++k) inter[i * c + k] = static_cast<float>(chans[k][i]);
    t_buffer *b = patch.make_buffer(name, 0, 1, sr);
    zhost::buffer_set(b, static_cast<long>(n), static_cast<long>(c), sr, inter.data());
    return b;
  }
  static std::vector<double> centroids(const zhost::Capture &c) {
    std::vector<double> v;
    for (const Message &m : c.messages())
      if (m.selector == "SpectralCentroid" && m.atoms.size() == 1)
        v.push_back(atom_getfloat(&m.atoms[0]));
    return v;
  }
  // Equal up to the last place of a float (the transforms may round it differently from one
  // plan to the next).
  static bool close(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i] - b[i]) > 4e-7 * std::fabs(b[i])) return false;
    return true;
  }
  static double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

TEST_F(BufferTest, RegionFramesMatchTheFacade) {
  const std::vector<double> s = sine(1000, 44100, 44100);
  std::vector<double> sf(s.size());
  for (size_t i = 0; i < s.size(); ++i) sf[i] = static_cast<float>(s[i]);
  buffer("snd", {s}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid TotalEnergy");
  zhost::Capture &times = patch.capture(x, 1);
  zhost::Capture &vals = patch.capture(x, 0);
  patch.send(x, 0, "analyzebuffer snd 100 200");
  // 100 ms in: frame 4410; 200 ms: 8820 frames, 17 whole hops.
  std::vector<double> want_t;
  const auto want = direct_frames(sf.data() + 4410, 8820, 1024, 512, 44100, {4, 0}, &want_t);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(times.size(), want.size());
  ASSERT_EQ(vals.size(), 2 * want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    ASSERT_EQ(want[k].size(), 2u);
    EXPECT_NEAR(atom_getfloat(&times.at(k).atoms[0]) + atom_getfloat(&times.at(k).atoms[1]),
                want_t[k], 1e-9);
    EXPECT_FLOAT_EQ(static_cast<float>(atom_getfloat(&vals.at(2 * k).atoms[0])),
                    static_cast<float>(want[k][0]))
        << k;
    EXPECT_FLOAT_EQ(static_cast<float>(atom_getfloat(&vals.at(2 * k + 1).atoms[0])),
                    static_cast<float>(want[k][1]))
        << k;
  }
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(number(x, "active"), 1);
}

// The window and the variation chosen take effect at the next build, as the facade computes them.
TEST_F(BufferTest, WindowAndVariationReachTheBuild) {
  std::vector<double> s = sine(1300, 44100, 22050);
  for (double &v : s) v = static_cast<float>(v);
  s[5000] = 0.9;  // a click: the windows then give clearly different centroids
  buffer("snd", {s}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid");
  zhost::Capture &vals = patch.capture(x, 0);
  auto run = [&] {
    vals.clear();
    patch.send(x, 0, "analyzebuffer snd");
    std::vector<float> v;
    for (const Message &m : vals.messages())
      v.push_back(static_cast<float>(atom_getfloat(&m.atoms[0])));
    return v;
  };
  auto want = [&](const char *window, int variation) {
    std::vector<float> v;
    for (const auto &f : direct_frames(s.data(), static_cast<long>(s.size()), 1024, 512, 44100, {4},
                                       nullptr, window, {variation}))
      v.push_back(static_cast<float>(f[0]));
    return v;
  };
  // The transforms may round a float's last place differently from one plan to the next.
  auto same = [](const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i] - b[i]) > 4e-7f * std::fabs(b[i])) return false;
    return true;
  };
  const std::vector<float> blackman = run();
  EXPECT_TRUE(same(blackman, want("blackman", 0)));
  patch.set_attr(x, "window", "hamming");
  EXPECT_TRUE(
      same(run(), blackman));  // buffer analysis at the object's rate does not rebuild first
  patch.send(x, 0, "reconfigure");
  const std::vector<float> hamming = run();
  EXPECT_TRUE(same(hamming, want("hamming", 0)));
  EXPECT_FALSE(same(hamming, blackman));
  patch.send(x, 0, "setvar SpectralCentroid power-ampl/log-freq");
  patch.send(x, 0, "reconfigure");
  const std::vector<float> chosen = run();
  EXPECT_TRUE(same(chosen, want("hamming", 4)));
  EXPECT_FALSE(same(chosen, hamming));
}

TEST_F(BufferTest, ChannelsAndTheirSum) {
  // 12-bit samples: their sums are exact in a float, so the mono sum buffer holds the same sum.
  std::vector<double> left = sine(500, 44100, 22050, 0.3), right = sine(2000, 44100, 22050, 0.3);
  std::vector<double> sum(left.size());
  for (size_t i = 0; i < sum.size(); ++i) {
    left[i] = std::round(left[i] * 4096) / 4096;
    right[i] = std::round(right[i] * 4096) / 4096;
    sum[i] = left[i] + right[i];
  }
  buffer("st", {left, right}, 44100);
  buffer("l", {left}, 44100);
  buffer("sum", {sum}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid");
  zhost::Capture &vals = patch.capture(x, 0);
  auto run = [&](const std::string &msg) {
    vals.clear();
    patch.send(x, 0, msg);
    return centroids(vals);
  };
  EXPECT_NEAR(median(run("analyzebuffer st 0 0 1")), 500, 20);
  EXPECT_NEAR(median(run("analyzebuffer st 0 0 2")), 2000, 40);
  EXPECT_NEAR(median(run("analyzebuffer st 0 0 7")), 2000, 40);  // the last channel
  EXPECT_TRUE(close(run("analyzebuffer st 0 0 1"), run("analyzebuffer l")));
  const std::vector<double> both = run("analyzebuffer st");
  EXPECT_TRUE(close(both, run("analyzebuffer sum")));        // a sum, not a mean
  EXPECT_TRUE(close(both, run("analyzebuffer st 0 0 -3")));  // a negative channel is the sum
  EXPECT_TRUE(close(both, run("analyzebuffer st 0 0 0.7")));
  EXPECT_GT(median(both), 600);
  EXPECT_LT(median(both), 1900);
  // A symbol second: offset, duration and channel keep their defaults.
  EXPECT_TRUE(close(both, run("analyzebuffer st foo 100 2")));
  EXPECT_TRUE(errors().empty());
}

TEST_F(BufferTest, RegionEdges) {
  buffer("snd", {sine(1000, 44100, 44100)}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors TotalEnergy");
  zhost::Capture &times = patch.capture(x, 1);
  auto frames = [&](const std::string &args) {
    times.clear();
    patch.send(x, 0, "analyzebuffer snd " + args);
    return times.size();
  };
  const size_t all = frames("");
  EXPECT_GT(all, 70u);
  EXPECT_EQ(frames("0 -5"), all);                  // duration 0 or less: to the end
  EXPECT_EQ(frames("0 5000"), all);                // longer than the rest: to the end
  EXPECT_EQ(frames("-300"), all);                  // a negative offset starts at 0
  EXPECT_EQ(frames("1e30 1e30"), frames("2000"));  // far out: clamped, no overflow
  EXPECT_LE(frames("2000"), 1u);                   // past the end: only the end of the stream
  EXPECT_LE(frames("0 10"), 1u);                   // shorter than one hop
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(zhost::console::count(zhost::Severity::Error), 0u);
}

// The region's first frame is offset x rate / 1000 in single precision: 5970 ms at 44100 Hz is
// frame 263277, although the float product 263276992 divided in double would give 263276.
TEST_F(BufferTest, RegionStartInSinglePrecision) {
  const long start = 263277, n = start + 2048;
  std::vector<double> s(static_cast<size_t>(n));
  uint32_t seed = 12345;
  for (double &v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>((static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5);
  }
  buffer("snd", {s}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid");
  zhost::Capture &vals = patch.capture(x, 0);
  patch.send(x, 0, "analyzebuffer snd 5970");
  const std::vector<double> got = centroids(vals);
  auto want_at = [&](long from) {
    std::vector<double> v;
    for (const auto &f : direct_frames(s.data() + from, n - from, 1024, 512, 44100, {4}, nullptr))
      v.push_back(f[0]);
    return v;
  };
  EXPECT_TRUE(close(got, want_at(start)));
  EXPECT_FALSE(close(got, want_at(start - 1)));
}

TEST_F(BufferTest, ErrorsRestoreTheCounterAndActive) {
  t_buffer *b = buffer("snd", {sine(1000, 44100, 4410)}, 44100);
  t_object *x = make("zorvandescriptor~");  // nothing selected
  patch.send(x, 0, "analyzebuffer");
  patch.send(x, 0, "analyzebuffer 3 snd");
  patch.send(x, 0, "analyzebuffer nowhere");
  patch.send(x, 0, "analyzebuffer snd");
  b->b_valid = 0;
  patch.send(x, 0, "analyzebuffer snd");
  b->b_valid = 1;
  const std::vector<std::string> want = {
      "invalid arguments to message analyzebuffer", "invalid arguments to message analyzebuffer",
      "nowhere is not a buffer~", "no descriptors set to analyse buffer~ snd",
      "buffer~ snd is not valid"};
  ASSERT_EQ(errors().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(has_error(want[i])) << want[i];
  EXPECT_EQ(b->b_inuse, 0);
  EXPECT_EQ(number(x, "active"), 1);
  patch.send(x, 0, "0");
  patch.set_attr(x, "descriptors", "MFCC");
  patch.set_attr(x, "NumMFCCs", "0");
  patch.send(x, 0, "analyzebuffer snd");  // not built: the build failed
  EXPECT_EQ(b->b_inuse, 0);
  EXPECT_EQ(number(x, "active"), 0);
}

TEST_F(BufferTest, OtherRateIsRestoredAndSoIsResampleTo) {
  buffer("low", {sine(1000, 16000, 16000)}, 16000);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid @ResampleTo 30000");
  zhost::Capture &vals = patch.capture(x, 0);
  EXPECT_EQ(number(x, "ResampleTo"), 30000);
  patch.send(x, 0, "analyzebuffer low");
  EXPECT_NEAR(median(centroids(vals)), 1000, 30);
  EXPECT_EQ(rec(x)->samplerate, 44100.0f);
  EXPECT_EQ(number(x, "ResampleTo"), 30000);  // not left at the buffer's 16000
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  // A failing build at the buffer's rate: its message, no hop, the object's own build after.
  buffer("vlow", {sine(1000, 8000, 8000)}, 8000);
  zhost::console::clear();
  patch.set_attr(x, "F0MaxFreq", "6000");
  patch.set_attr(x, "descriptors", "FundamentalFrequency");
  ASSERT_EQ(rec(x)->state, ZD_STATE_BUILT);
  vals.clear();
  patch.send(x, 0, "analyzebuffer vlow");  // 6000 Hz is above half of 8000
  EXPECT_EQ(vals.size(), 0u);
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_FALSE(errors().empty());
  EXPECT_EQ(rec(x)->samplerate, 44100.0f);
}

TEST_F(BufferTest, AReceiverThatRebuildsTheObject) {
  t_buffer *b = buffer("snd", {sine(1000, 44100, 44100)}, 44100);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid");
  zhost::Capture &vals = patch.capture(x, 0);
  int seen = 0;
  vals.set_listener([&](const Message &) {
    if (++seen == 3) {
      patch.set_attr(x, "WindowSize", "8192");  // a larger input buffer at the next build
      patch.send(x, 0, "reconfigure");
    }
    if (seen == 10) patch.set_attr(x, "descriptors", "");  // nothing selected: the loop stops
  });
  patch.send(x, 0, "analyzebuffer snd");
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(b->b_inuse, 0);
  EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT);
  EXPECT_TRUE(errors().empty());
  vals.set_listener(nullptr);
}

// The converter's tail completes more frames in one call than a ring of large frames holds
// (here 11, in a ring of 10 frames of 400000 values, all that 2^26 bytes hold): "analyzebuffer"
// sends them as they are completed and loses none. 24000 samples at 48 kHz are 1000 at 2000 Hz, a
// window of 43 and a hop of 1 there: (1000 - 43) / 1 + 1 = 958 frames.
TEST_F(BufferTest, TheConverterTailLosesNoFrame) {
  buffer("snd", {sine(220, 48000, 24000)}, 48000);
  t_object *x = make(
      "zorvandescriptor~ 1024 24 @descriptors HarmonicMultiSpectrum @ResampleTo 2000 "
      "@F0MaxFreq 1000 @NumHarmonics 400000");
  ASSERT_EQ(rec(x)->state, ZD_STATE_BUILT);
  zhost::Capture &times = patch.capture(x, 1);
  patch.capture(x, 0).set_keep(false);
  patch.send(x, 0, "analyzebuffer snd");
  EXPECT_EQ(times.size(), 958u);
  EXPECT_TRUE(errors().empty());
  const std::vector<Message> t = times.messages();
  for (size_t k = 1; k < t.size(); ++k)
    ASSERT_NEAR(atom_getfloat(&t[k].atoms[0]) + atom_getfloat(&t[k].atoms[1]) -
                    atom_getfloat(&t[k - 1].atoms[0]) - atom_getfloat(&t[k - 1].atoms[1]),
                0.5, 1e-6)
        << k;
}

// A receiver that rebuilds the object while the tail is sent ends the analysis there: no frame
// of the old build follows, and the object is the receiver's build.
TEST_F(BufferTest, AReceiverThatRebuildsInTheTail) {
  buffer("snd", {sine(220, 48000, 24000)}, 48000);
  t_object *x = make(
      "zorvandescriptor~ 1024 24 @descriptors HarmonicMultiSpectrum @ResampleTo 2000 "
      "@F0MaxFreq 1000 @NumHarmonics 400000");
  zhost::Capture &times = patch.capture(x, 1);
  patch.capture(x, 0).set_keep(false);
  size_t seen = 0;
  times.set_listener([&](const Message &) {
    if (++seen == 952) patch.set_attr(x, "descriptors", "TotalEnergy");
  });
  patch.send(x, 0, "analyzebuffer snd");
  times.set_listener(nullptr);
  EXPECT_EQ(seen, 952u);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "descriptors")), "TotalEnergy");
}

}  // namespace
