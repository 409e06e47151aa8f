// The signal path, the output ring and the clock: frames out in order, the two-float time,
// a full ring, emptied rings, the older "dsp" chain, rate changes at DSP set-up.
#include "zd_fixture.h"

#include "descriptors/zdesc/Descriptors.h"
#include "descriptors/zdesc/zdesc_impl.h"
#include "zorvandescriptor/src/zd_limits.h"

namespace {

using zhost::Message;

class SignalTest : public ZdTest {
 protected:
  // Every message of the time and descriptor outlets, in the order they are sent.
  struct Log {
    std::mutex mu;
    std::vector<std::pair<int, Message>> msgs;  // (outlet, message)
    std::vector<std::pair<int, Message>> take() {
      std::lock_guard<std::mutex> g(mu);
      return msgs;
    }
  };
  void listen(t_object *x, Log &log) {
    for (int o = 0; o < 2; ++o)
      patch.capture(x, o).set_listener([&log, o](const Message &m) {
        std::lock_guard<std::mutex> g(log.mu);
        log.msgs.push_back({o, m});
      });
  }
  static double time_of(const Message &m) {
    EXPECT_EQ(m.selector, "list");
    EXPECT_EQ(m.atoms.size(), 2u);
    return m.atoms.size() == 2 ? atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]) : NAN;
  }
};

TEST_F(SignalTest, FramesLeaveInOrderTimeListFirst) {
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid TotalEnergy");
  Log log;
  listen(x, log);
  patch.feed(x, 0, sine(1000, 44100, 44100));
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.step(600);  // 38400 samples: 75 hops
  const auto msgs = log.take();
  ASSERT_GE(msgs.size(), 3u * 60);
  ASSERT_EQ(msgs.size() % 3, 0u);
  const double hop_ms = 512 * 1000.0 / 44100;
  double prev = 0;
  for (size_t i = 0; i < msgs.size(); i += 3) {
    ASSERT_EQ(msgs[i].first, 1);
    ASSERT_EQ(msgs[i + 1].first, 0);
    ASSERT_EQ(msgs[i + 2].first, 0);
    EXPECT_EQ(msgs[i + 1].second.selector, "SpectralCentroid");
    EXPECT_EQ(msgs[i + 2].second.selector, "TotalEnergy");
    ASSERT_EQ(msgs[i + 1].second.atoms.size(), 1u);
    ASSERT_EQ(msgs[i + 2].second.atoms.size(), 1u);
    const double t = time_of(msgs[i].second);
    if (i) {
      EXPECT_NEAR(t - prev, hop_ms, 1e-9) << i;  // no frame lost
    }
    prev = t;
    if (i >= 3 * 4) {
      EXPECT_NEAR(atom_getfloat(&msgs[i + 1].second.atoms[0]), 1000, 25) << t;
    }
  }
  // The first frame is centred on half the window.
  EXPECT_NEAR(time_of(msgs[0].second), 512 * 1000.0 / 44100, 0.05);
}

TEST_F(SignalTest, FrameTimeGoesOutAsTwoFloats) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  struct Case {
    double seconds;
    float a, b;
  };
  const Case cases[] = {
      {0.0001, 0.1f, -1.4901161e-9f},
      {1.0 / 3, 333.33334f, -1.0172526e-5f},
      {0, 0, 0},
  };
  for (const Case &c : cases) {
    zorvandescriptor_endcb(c.seconds, r);
    zorvandescriptor_output(r);
  }
  ASSERT_EQ(times.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Message m = times.at(i);
    EXPECT_EQ(m.selector, "list");
    ASSERT_EQ(m.atoms.size(), 2u);
    EXPECT_EQ(static_cast<float>(m.atoms[0].a_w.w_float), cases[i].a) << i;
    EXPECT_FLOAT_EQ(static_cast<float>(m.atoms[1].a_w.w_float), cases[i].b) << i;
    EXPECT_EQ(m.atoms[0].a_w.w_float,
              static_cast<double>(static_cast<float>(m.atoms[0].a_w.w_float)));
  }
}

TEST_F(SignalTest, FullRingKeepsTheWaitingFramesAndDropsTheNewest) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  zhost::Capture &vals = patch.capture(x, 0);
  for (int k = 0; k < 12; ++k) {
    const double v = k;
    zorvandescriptor_datacb(0, 0, 1, &v, r);
    zorvandescriptor_endcb(k / 1000.0, r);
  }
  for (int k = 0; k < 12; ++k) zorvandescriptor_output(r);
  ASSERT_EQ(times.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_NEAR(time_of(times.at(k)), static_cast<double>(k), 1e-9);
    EXPECT_EQ(vals.at(k).text(), "TotalEnergy " + std::to_string(k));
  }
  // Unknown keys and out-of-range counts are skipped or clipped, never stored past a slot.
  const double many[3] = {7, 8, 9};
  zorvandescriptor_datacb(5, 0, 1, many, r);
  zorvandescriptor_datacb(0, 3, 1, many, r);
  zorvandescriptor_datacb(0, 0, 3, many, r);
  zorvandescriptor_endcb(0, r);
  zorvandescriptor_output(r);
  EXPECT_EQ(vals.at(9).text(), "TotalEnergy 7");
  zorvandescriptor_datacb(0, 0, -4, many, r);
  zorvandescriptor_endcb(0, r);
  zorvandescriptor_output(r);
  EXPECT_EQ(vals.at(10).text(), "TotalEnergy");
}

TEST_F(SignalTest, ABuildEmptiesTheRing) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy SpectralCentroid");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  zhost::Capture &vals = patch.capture(x, 0);
  for (int k = 0; k < 3; ++k) zorvandescriptor_endcb(k, r);
  patch.send(x, 0, "reconfigure");
  zorvandescriptor_output(r);
  EXPECT_EQ(times.size(), 0u);

  // A failed build empties it too.
  for (int k = 0; k < 3; ++k) zorvandescriptor_endcb(k, r);
  patch.set_attr(x, "WindowSize", "100000000");
  patch.send(x, 0, "reconfigure");
  EXPECT_EQ(r->state, ZD_STATE_NOT_BUILT);
  zorvandescriptor_output(r);
  EXPECT_EQ(times.size(), 0u);
  EXPECT_EQ(vals.size(), 0u);
  patch.set_attr(x, "descriptors", "");
  zorvandescriptor_endcb(1, r);  // the ring of the last successful build is still sized
  zorvandescriptor_output(r);
  EXPECT_EQ(times.size(), 1u);
  EXPECT_EQ(vals.size(), 0u);  // the list is empty: no message
}

// A list that is refused changes nothing: the object it is sent to goes on sending what an
// untouched twin sends, frame for frame, under the same names, and "get" and "print" report the
// list and the window in force. Refused: a value that is no name, a name the catalogue lacks,
// and a descriptor that the settings cannot analyse: settings of both objects (TotalEnergy reads
// none of them), or one stored in the object since its build.
TEST_F(SignalTest, ARefusedDescriptorListKeepsTheListAndItsBuild) {
  struct Case {
    const char *settings, *stored, *list;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"", "", "Chroma 3", {"need descriptor name to attach"}},
      {"", "", "Loudness Foo", {zd_unknown_descriptor("Foo"), "couldn't set 2 descriptors"}},
      {"",
       "",
       "Loudness TotalEnergy Loudness",
       {"descriptors Loudness is refused: each descriptor is named once",
        "couldn't set 3 descriptors"}},
      {"@NumMFCCs 24",
       "",
       "MFCC",
       {"NumMFCCs 24 is refused: the MFCCs, 24, must lie in 1 .. 23 (the 24 mel bands less the "
        "energy); with the other settings given it takes at most 23",
        "couldn't set 1 descriptors"}},
      {"",
       "100000000",
       "Loudness",
       {"WindowSize 100000000 is refused: the window at the analysis rate, round(100000000 x "
        "22050 / 44100) = 50000000 samples, must stay below 2^21 = 2097152; with the other "
        "settings given it takes at most 2097150",
        "couldn't set 1 descriptors"}},
  };
  std::vector<double> s = sine(1000, 44100, 44100);
  for (size_t i = 0; i < s.size(); ++i) s[i] *= static_cast<double>(i) / s.size();
  for (const Case &c : cases) {
    zhost::Patch p;
    const std::string box =
        std::string("zorvandescriptor~ 1024 512 @descriptors TotalEnergy ") + c.settings;
    t_object *x = p.create(box);
    t_object *twin = p.create(box);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(twin, nullptr);
    if (*c.stored) p.set_attr(x, "WindowSize", c.stored);
    zhost::Capture &got = p.capture(x, 0);
    zhost::Capture &got_times = p.capture(x, 1);
    zhost::Capture &want = p.capture(twin, 0);
    zhost::Capture &want_times = p.capture(twin, 1);
    p.feed(x, 0, s);
    p.feed(twin, 0, s);
    ASSERT_TRUE(p.dsp_start(44100, 64));
    p.step(200);
    zhost::console::clear();
    EXPECT_EQ(p.set_attr(x, "descriptors", c.list), 1) << c.list;
    EXPECT_EQ(errors(), c.errors) << c.list;
    EXPECT_EQ(zhost::atoms_text(p.get_attr(x, "descriptors")), "TotalEnergy") << c.list;
    zhost::console::clear();
    p.send(x, 0, "print");
    const std::vector<std::string> posts = lines(zhost::Severity::Post);
    ASSERT_GT(posts.size(), 7u);
    EXPECT_EQ(posts[1], "  winsize: 1024") << c.list;
    EXPECT_EQ(posts[2], "  hopsize: 512") << c.list;
    EXPECT_EQ(posts[5], "descriptors (1):") << c.list;
    EXPECT_EQ(posts[6],
              "  descriptor  0: TotalEnergy (variation TotalEnergy, dimension 1, varsize no)")
        << c.list;
    p.step(400);
    ASSERT_GT(want.size(), 60u) << c.list;
    ASSERT_EQ(got.size(), want.size()) << c.list;
    ASSERT_EQ(got_times.size(), want_times.size()) << c.list;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got.at(i).selector, "TotalEnergy") << c.list << " " << i;
      EXPECT_EQ(got.at(i).text(9), want.at(i).text(9)) << c.list << " " << i;
      EXPECT_EQ(got_times.at(i).text(9), want_times.at(i).text(9)) << c.list << " " << i;
    }
    p.dsp_stop();
  }
  // A frame that waits in the ring when a list is refused still goes out.
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  zhost::Capture &vals = patch.capture(x, 0);
  const double v = 0.5;
  zorvandescriptor_datacb(0, 0, 1, &v, rec(x));
  zorvandescriptor_endcb(0.25, rec(x));
  patch.set_attr(x, "descriptors", "TotalEnergy Nonesuch");
  patch.set_attr(x, "NumMFCCs", "24");
  patch.set_attr(x, "descriptors", "MFCC");
  zorvandescriptor_output(rec(x));
  ASSERT_EQ(vals.size(), 1u);
  EXPECT_EQ(vals.at(0).text(), "TotalEnergy 0.5");
}

// A failure of the analysis in a signal routine is posted by the object's clock, with the
// library's text, and not from the audio thread: nothing is posted before the clock runs.
TEST_F(SignalTest, AFailureInTheSignalRoutineIsPostedByTheClock) {
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors Spread");
  t_zorvandescriptor *r = rec(x);
  ASSERT_EQ(r->state, ZD_STATE_BUILT);
  // Spread made to read a specific loudness column that its model does not have: its frame
  // function throws at every frame.
  bool found = false;
  for (zorvandescriptor::AbstractDescriptor *d :
       zdesc::internal::ImplAccess::of(*r->build->model->desc).descriptorObjects)
    if (std::string(d->name()) == "Spread") {
      static_cast<zorvandescriptor::catalogue::Spread *>(d)->fn.specificLoudnessColumn = 99;
      found = true;
    }
  ASSERT_TRUE(found);
  const std::string want =
      "ZorvanDescriptor library: tensl error: min/max_elem called for empty vector \n";
  std::vector<double> in(1024, 0.25);
  std::vector<float> in32(1024, 0.25f);
  ASSERT_TRUE(zdesc_grow_inbuf(r, 1024));  // as DSP set-up grows it for its vector
  double *ins[1] = {in.data()};
  t_int w[4] = {0, reinterpret_cast<t_int>(r), reinterpret_cast<t_int>(in32.data()), 1024};
  for (int route = 0; route < 2; ++route) {
    zhost::console::clear();
    for (int k = 0; k < 3; ++k) {
      if (route == 0)
        zorvandescriptor_perform64(r, nullptr, ins, 1, nullptr, 0, 1024, 0, nullptr);
      else
        zorvandescriptor_perform(w);
    }
    EXPECT_TRUE(zhost::console::lines().empty()) << route;
    patch.advance(1);
    EXPECT_EQ(errors(), std::vector<std::string>{want}) << route;
  }
}

// A failure waits for the clock and is posted once: the ticks that follow, which send the
// frames of the analysis going on, post nothing more.
TEST_F(SignalTest, AFailureInTheSignalRoutineIsPostedOnce) {
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors Spread");
  t_zorvandescriptor *r = rec(x);
  zhost::Capture &times = patch.capture(x, 1);
  int *column = nullptr;
  for (zorvandescriptor::AbstractDescriptor *d :
       zdesc::internal::ImplAccess::of(*r->build->model->desc).descriptorObjects)
    if (std::string(d->name()) == "Spread")
      column = &static_cast<zorvandescriptor::catalogue::Spread *>(d)->fn.specificLoudnessColumn;
  ASSERT_NE(column, nullptr);
  patch.feed(x, 0, sine(1000, 44100, 44100));
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.step(100);
  const size_t before = times.size();
  ASSERT_GT(before, 5u);
  // One frame fails (a column its model does not have), then the analysis goes on.
  const int kept = *column;
  *column = 99;
  patch.step(8);
  *column = kept;
  patch.step(300);
  EXPECT_EQ(errors(),
            std::vector<std::string>{"ZorvanDescriptor library: tensl error: min/max_elem "
                                     "called for empty vector \n"});
  EXPECT_GT(times.size(), before + 30);
  patch.advance(50);
  EXPECT_EQ(errors().size(), 1u);
}

// A descriptor named twice would fill one outlet slot and leave the other empty: the list is
// refused and nothing is analysed.
TEST_F(SignalTest, ADescriptorNamedTwiceIsRefused) {
  t_object *x =
      make("zorvandescriptor~ 1024 512 @descriptors SpectralCentroid TotalEnergy SpectralCentroid");
  EXPECT_EQ(errors(), std::vector<std::string>{"descriptors SpectralCentroid is refused: each "
                                               "descriptor is named once"});
  zhost::Capture &vals = patch.capture(x, 0);
  patch.feed(x, 0, sine(1000, 44100, 20000));
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.step(200);
  EXPECT_EQ(vals.size(), 0u);
}

TEST_F(SignalTest, IntZeroStopsTheAnalysisWithoutARebuild) {
  t_object *x = make("zorvandescriptor~ 512 512 @descriptors TotalEnergy");
  zhost::Capture &times = patch.capture(x, 1);
  patch.feed(x, 0, sine(1000, 44100, 44100));
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.step(100);
  const size_t before = times.size();
  ASSERT_GT(before, 5u);
  patch.send(x, 0, "0");
  patch.step(100);
  EXPECT_EQ(times.size(), before);
  patch.send(x, 0, "1");
  patch.step(100);
  EXPECT_GT(times.size(), before + 5);
  // The stream went on where it was: no restart of frame time.
  EXPECT_GT(time_of(times.at(before)), time_of(times.at(before - 1)));

  patch.set_disabled(x, true);
  const size_t n = times.size();
  patch.step(100);
  EXPECT_EQ(times.size(), n);
}

TEST_F(SignalTest, OlderDspChainGivesTheSameFrames) {
  // Samples a float holds exactly, so both chains see the same input.
  std::vector<double> s = sine(700, 44100, 30000);
  for (double &v : s) v = static_cast<float>(v);
  std::vector<std::vector<Message>> got(2);
  for (int older = 0; older < 2; ++older) {
    zhost::Patch p;
    t_object *x = p.create("zorvandescriptor~ 1024 256 @descriptors SpectralCentroid MFCC");
    ASSERT_NE(x, nullptr);
    zhost::Capture &vals = p.capture(x, 0);
    p.feed(x, 0, s);
    p.use_older_dsp(older != 0);
    ASSERT_TRUE(p.dsp_start(44100, 64));
    p.step(400);
    got[static_cast<size_t>(older)] = vals.messages();
  }
  ASSERT_GT(got[0].size(), 100u);
  ASSERT_EQ(got[0].size(), got[1].size());
  for (size_t i = 0; i < got[0].size(); ++i) EXPECT_EQ(got[0][i].text(9), got[1][i].text(9)) << i;
}

TEST_F(SignalTest, RateChangeAtDspSetUp) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  t_object *idle = make("zorvandescriptor~");
  ASSERT_TRUE(patch.dsp_start(48000, 128));
  EXPECT_EQ(rec(x)->samplerate, 48000.0f);
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_GE(rec(x)->inbuf_size, 128);
  EXPECT_EQ(rec(idle)->samplerate, 48000.0f);  // stored for the next build
  EXPECT_EQ(rec(idle)->state, ZD_STATE_NOT_BUILT);
  patch.dsp_stop();
  // A larger vector grows the input buffer of the older chain.
  patch.use_older_dsp(true);
  ASSERT_TRUE(patch.dsp_start(48000, 4096));
  EXPECT_GE(rec(x)->inbuf_size, 4096);
}

TEST_F(SignalTest, HopShorterThanTheVectorSendsEveryFrameInOrder) {
  t_object *x = make("zorvandescriptor~ 256 16 @descriptors TotalEnergy @ResampleTo 44100");
  zhost::Capture &times = patch.capture(x, 1);
  patch.feed(x, 0, sine(1000, 44100, 44100));
  ASSERT_TRUE(patch.dsp_start(44100, 256));
  patch.step(40);
  // 40 vectors of 256 samples: (10240 - 257) / 16 + 1 frames, all sent at the ticks after their
  // vectors, a hop apart.
  ASSERT_EQ(times.size(), 624u);
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(time_of(times.at(i)) - time_of(times.at(i - 1)), 16 / 44.1, 1e-6) << i;
}

TEST_F(SignalTest, DeletedObjectSendsNothingMore) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  zhost::Capture &times = patch.capture(x, 1);
  zorvandescriptor_endcb(0.001, rec(x));
  clock_delay(rec(x)->clock, 0);
  patch.destroy(x);
  patch.advance(10);
  EXPECT_EQ(times.size(), 0u);
}

}  // namespace
