// buffer~ from sound files and from code; the SDIF-buffer records at their byte offsets.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/atomics/OSAtomic.h"
#include "zhost/testhost.h"

#include "temp_dir.h"
#include "wait_until.h"

using namespace zhost;

namespace {

void write_wav(const std::string &path, int sr, int chans, const std::vector<float> &interleaved) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = sr;
  info.channels = chans;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, interleaved.data(),
                  static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(chans)));
  sf_close(f);
}

template <typename T> T at_offset(const void *rec, size_t off) {
  T v;
  std::memcpy(&v, static_cast<const char *>(rec) + off, sizeof v);
  return v;
}

}  // namespace

TEST(Buffer, LoadedFromAWavFileAndBoundToItsName) {
  TempDir dir;
  std::vector<float> s;
  for (int i = 0; i < 100; ++i) {
    s.push_back(static_cast<float>(i) / 100.0f);
    s.push_back(-static_cast<float>(i) / 100.0f);
  }
  write_wav(dir.file("st.wav"), 48000, 2, s);

  Patch p;
  t_object *o = p.create("buffer~ snd " + dir.file("st.wav"));
  ASSERT_NE(o, nullptr);
  t_buffer *b = reinterpret_cast<t_buffer *>(o);
  EXPECT_EQ(gensym("snd")->s_thing, o);
  EXPECT_EQ(object_classname(gensym("snd")->s_thing), gensym("buffer~"));
  EXPECT_NE(b->b_valid, 0);
  EXPECT_EQ(b->b_frames, 100);
  EXPECT_EQ(b->b_nchans, 2);
  EXPECT_EQ(b->b_sr, 48000.0f);
  EXPECT_EQ(b->b_inuse, 0);
  EXPECT_EQ(b->b_samples[2 * 37], 0.37f);
  EXPECT_EQ(b->b_samples[2 * 37 + 1], -0.37f);

  // "read" replaces the contents; a bad file is an error and keeps them.
  write_wav(dir.file("mono.wav"), 22050, 1, {0.5f, 0.25f, 0.125f});
  p.send(o, 0, "read " + dir.file("mono.wav"));
  EXPECT_EQ(b->b_frames, 3);
  EXPECT_EQ(b->b_nchans, 1);
  EXPECT_EQ(b->b_sr, 22050.0f);
  EXPECT_EQ(b->b_samples[2], 0.125f);
  console::clear();
  p.send(o, 0, "read " + dir.file("missing.wav"));
  EXPECT_TRUE(console::contains(Severity::Error, "can't read"));
  EXPECT_EQ(b->b_frames, 3);
  p.send(o, 0, "read 5");
  EXPECT_TRUE(console::contains(Severity::Error, "needs a file name"));

  // The host-only dblclick method, found through getfn as an object would.
  method m = getfn(o, gensym("dblclick"));
  ASSERT_NE(m, nullptr);
  console::clear();
  reinterpret_cast<void (*)(t_object *)>(m)(o);
  EXPECT_TRUE(console::contains("snd: 3 frames, 1 channels"));
  EXPECT_EQ(zgetfn(o, gensym("nothing")), nullptr);

  EXPECT_EQ(p.load_buffer("other", dir.file("nope.wav")), nullptr);
  EXPECT_EQ(p.create("buffer~"), nullptr);  // needs a name
  p.destroy(o);
  EXPECT_EQ(gensym("snd")->s_thing, nullptr);
}

TEST(Buffer, FilledFromCodeWaitsForReaders) {
  Patch p;
  t_buffer *b = p.make_buffer("code", 4, 1, 44100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->b_frames, 4);
  EXPECT_EQ(b->b_samples[3], 0.0f);
  EXPECT_EQ(OSAtomicIncrement32(&b->b_inuse), 1);  // a reader at work
  std::atomic<bool> done{false};
  std::thread w([&] {
    float v[2] = {1, 2};
    buffer_set(b, 2, 1, 8000, v);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(OSAtomicDecrement32(&b->b_inuse), 0);
  w.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(b->b_frames, 2);
  EXPECT_EQ(b->b_samples[1], 2.0f);
  EXPECT_EQ(b->b_sr, 8000.0f);
  EXPECT_NE(b->b_valid, 0);
}

// An audio thread plays from a name while the main thread makes buffer~ objects of that name,
// fills them, deletes the one bound before or the one bound now. The player hears, vector by
// vector, one buffer whole (every sample the value that buffer was filled with), or silence;
// never a freed one, never an earlier buffer once a later one was bound.
TEST(Buffer, ANameReboundWhileAnAudioThreadPlaysFromIt) {
  Patch p;
  t_object *player = p.create("zt_play~ zt_rebound");
  ASSERT_NE(player, nullptr);
  Probe &heard = p.probe(player, 0);
  ASSERT_TRUE(p.dsp_start(44100, 64));
  p.start_realtime();
  t_symbol *name = gensym("zt_rebound");
  t_buffer *bound = nullptr;
  const int kBuffers = 200;
  for (int g = 1; g <= kBuffers; ++g) {
    // Every other round the bound buffer goes first, leaving the name unbound for a while.
    if (bound && g % 2 == 0) {
      p.destroy(&bound->b_obj);
      bound = nullptr;
    }
    t_buffer *b = p.make_buffer("zt_rebound", 32, 1, 44100);  // bound, empty: silence
    ASSERT_NE(b, nullptr);
    std::vector<float> v(32, static_cast<float>(g));
    buffer_set(b, 32, 1, 44100, v.data());
    if (bound) p.destroy(&bound->b_obj);  // no longer bound: the name stays with b
    bound = b;
    EXPECT_EQ(__atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE), &b->b_obj);
    const size_t have = heard.samples().size();
    ASSERT_TRUE(zhost_tests::wait_until([&] { return heard.samples().size() > have; }));
  }
  const size_t have = heard.samples().size();
  ASSERT_TRUE(zhost_tests::wait_until([&] { return heard.samples().size() > have + 64; }));
  p.stop_realtime();

  const std::vector<double> s = heard.samples();
  ASSERT_EQ(s.size() % 64, 0u);
  double latest = 0;
  for (size_t v = 0; v < s.size(); v += 64) {
    SCOPED_TRACE(v / 64);
    const double x = s[v];
    for (size_t i = 1; i < 64; ++i) ASSERT_EQ(s[v + i], x) << "a vector of two buffers";
    ASSERT_TRUE(x == 0 || (x >= latest && x == std::floor(x) && x <= kBuffers)) << x;
    if (x > 0) latest = x;
  }
  EXPECT_EQ(s.back(), kBuffers);  // the last buffer, once it is bound and filled
  p.destroy(&bound->b_obj);
  EXPECT_EQ(__atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE), nullptr);
}

TEST(SdifBuffer, RecordsReadBackAtTheirOffsets) {
  Patch p;
  t_sdif_buffer *sb = p.make_sdif_buffer("pulses");
  ASSERT_NE(sb, nullptr);
  SdifMatrix m{"1PSO", 1, 7, false, {441, 200, 1, 0, 0, 0, 0.05}};
  SdifMatrix other{"XNFO", 1, 1, true, {3}};
  ASSERT_NE(sdif_add_frame(sb, 0.5, {other, m}), nullptr);
  ASSERT_NE(sdif_add_frame(sb, 0.0, {m}), nullptr);
  ASSERT_NE(sdif_add_frame(sb, 1.0, {m}), nullptr);
  EXPECT_EQ(sdif_add_frame(sb, 2.0, {SdifMatrix{"1PS", 1, 1, false, {1}}}), nullptr);

  // Through the published lookup function, reading raw bytes as another party would.
  t_object *fnobj = gensym("##SDIF-buffer-lookup")->s_thing;
  ASSERT_NE(fnobj, nullptr);
  auto lookup = reinterpret_cast<t_sdif_buffer_lookup_fn>(reinterpret_cast<void *>(fnobj));
  void *rec = lookup(gensym("pulses"));
  ASSERT_EQ(rec, static_cast<void *>(sb));
  EXPECT_EQ(lookup(gensym("nobody")), nullptr);
  auto frame_lookup = at_offset<t_sdif_frame_lookup_fn>(rec, 48);
  void *f = frame_lookup(static_cast<t_sdif_buffer *>(rec), 1, 0.2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(at_offset<double>(f, 16), 0.5);
  void *prev = at_offset<void *>(f, 48);
  void *next = at_offset<void *>(f, 56);
  ASSERT_NE(prev, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(at_offset<double>(prev, 16), 0.0);
  EXPECT_EQ(at_offset<double>(next, 16), 1.0);
  EXPECT_EQ(at_offset<void *>(prev, 48), nullptr);
  EXPECT_EQ(at_offset<void *>(next, 56), nullptr);
  void *mx = at_offset<void *>(f, 40);
  ASSERT_NE(mx, nullptr);
  EXPECT_EQ(std::memcmp(mx, "XNFO", 4), 0);
  EXPECT_EQ(at_offset<int64_t>(mx, 8), 8);
  EXPECT_EQ(at_offset<double *>(mx, 32)[0], 3.0);
  void *mx2 = at_offset<void *>(mx, 40);
  ASSERT_NE(mx2, nullptr);
  EXPECT_EQ(std::memcmp(mx2, "1PSO", 4), 0);
  EXPECT_EQ(at_offset<int64_t>(mx2, 8), 4);
  const float *vals = at_offset<float *>(mx2, 32);
  EXPECT_EQ(vals[0], 441.0f);
  EXPECT_EQ(vals[1], 200.0f);
  EXPECT_EQ(vals[6], 0.05f);
  EXPECT_EQ(at_offset<void *>(mx2, 40), nullptr);

  struct Case {
    int mode;
    double t;
    double expect;  // -1: none
  } cases[] = {{1, 0.2, 0.5},  {1, 1.0, 1.0}, {1, 1.5, -1},  {1, -9999999999999.9, 0.0},
               {-1, 0.7, 0.5}, {-1, -1, -1},  {0, 0.5, 0.5}, {0, 0.4, -1}};
  for (const Case &c : cases) {
    t_sdif_frame *r = sb->sb_lookup(sb, c.mode, c.t);
    if (c.expect < 0) {
      EXPECT_EQ(r, nullptr) << c.mode << " " << c.t;
    } else {
      ASSERT_NE(r, nullptr) << c.mode << " " << c.t;
      EXPECT_EQ(r->f_time, c.expect) << c.mode << " " << c.t;
    }
  }
  EXPECT_EQ(sb->sb_nframes, 3);
  p.send(&sb->sb_obj, 0, "clear");
  EXPECT_EQ(sb->sb_first, nullptr);
  EXPECT_EQ(sb->sb_lookup(sb, 1, 0), nullptr);
}

TEST(SdifBuffer, TextFileAndItsErrors) {
  TempDir dir;
  {
    std::ofstream f(dir.file("ok.txt"));
    f << "# pulse markers\n"
         "frame 0.25\n"
         "matrix 1PSO 1 7\n"
         "100 220 1 0 0 0 0.1\n"
         "frame 0.0 2\n"
         "matrix 1PSO 2 2 float64\n"
         "1 2\n3 4   # comment\n";
  }
  Patch p;
  t_object *o = p.create("SDIF-buffer marks " + dir.file("ok.txt"));
  ASSERT_NE(o, nullptr);
  t_sdif_buffer *sb = reinterpret_cast<t_sdif_buffer *>(o);
  ASSERT_EQ(sb->sb_nframes, 2);
  EXPECT_EQ(sb->sb_first->f_time, 0.0);
  EXPECT_EQ(sb->sb_first->f_stream, 2);
  EXPECT_EQ(static_cast<double *>(sb->sb_first->f_matrices->m_data)[3], 4.0);
  EXPECT_EQ(sb->sb_last->f_matrices->m_columns, 7);

  struct Bad {
    const char *text, *why;
  } bad[] = {
      {"matrix 1PSO 1 1\n1\n", ":1: matrix before any frame"},
      {"frame 0\nmatrix 1PSO 1 2\n1\n", "missing matrix values"},
      {"frame 0\nmatrix 1PSO 1 1\n1 2\n", ":3: too many values"},
      {"frame 0\nmatrix 1PS 1 1\n", ":2: matrix type must have four characters"},
      {"frame 0\nmatrix 1PSO -1 1\n", ":2: bad matrix size"},
      {"frame 0\nmatrix 1PSO 1 1 int8\n", ":2: unknown data type"},
      {"frame 0\nmatrix 1PSO 1 1\nx\n", ":3: not a number: x"},
      {"frame\n", ":1: frame needs a time"},
      {"blob 1\n", ":1: unknown item blob"},
  };
  for (const Bad &b : bad) {
    {
      std::ofstream f(dir.file("bad.txt"));
      f << b.text;
    }
    std::string err;
    EXPECT_FALSE(sdif_read_text(sb, dir.file("bad.txt"), &err)) << b.text;
    EXPECT_NE(err.find(b.why), std::string::npos) << err;
    EXPECT_EQ(sb->sb_nframes, 2);  // unchanged on error
  }
  console::clear();
  p.send(o, 0, "read " + dir.file("none.txt"));
  EXPECT_TRUE(console::contains(Severity::Error, "can't open"));
}

// "read" of a long text file: frames in time order whatever their order in the file, those of
// one time in file order, every frame numbered by its place. Loading takes time in proportion
// to the frames (a load that renumbered every frame at each insert took minutes for this
// file); a frame added later renumbers only the frames after it.
TEST(SdifBuffer, ALongTextFileLoadsInTimeOrder) {
  TempDir dir;
  const long kFrames = 200000;
  {
    std::ofstream f(dir.file("long.txt"));
    // Times 0, 1, ... with every tenth frame written as a pair at one earlier time: the frame's
    // stream id says where in the file it stood.
    for (long i = 0; i < kFrames; ++i) {
      const long t = i % 10 == 9 ? i - 5 : i;
      f << "frame " << t << " " << i << "\nmatrix 1PSO 1 1\n" << i << "\n";
    }
  }
  Patch p;
  t_object *o = p.create("SDIF-buffer long");
  ASSERT_NE(o, nullptr);
  t_sdif_buffer *sb = reinterpret_cast<t_sdif_buffer *>(o);
  console::clear();
  const auto t0 = std::chrono::steady_clock::now();
  p.send(o, 0, "read " + dir.file("long.txt"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(console::lines().empty());
  EXPECT_LT(took, 20.0) << "a load that grows faster than the frames";
  ASSERT_EQ(sb->sb_nframes, kFrames);
  const t_sdif_frame *prev = nullptr;
  long n = 0;
  for (const t_sdif_frame *f = sb->sb_first; f; prev = f, f = f->f_next, ++n) {
    ASSERT_EQ(f->f_index, n);
    ASSERT_EQ(f->f_prev, prev);
    ASSERT_EQ(f->f_owner, static_cast<void *>(sb));
    if (prev) {
      ASSERT_LE(prev->f_time, f->f_time) << n;
      if (prev->f_time == f->f_time) {
        ASSERT_LT(prev->f_stream, f->f_stream) << n;
      }
    }
  }
  EXPECT_EQ(n, kFrames);
  EXPECT_EQ(sb->sb_last, prev);
  EXPECT_EQ(sb->sb_first->f_time, 0.0);
  EXPECT_EQ(sb->sb_last->f_time, static_cast<double>(kFrames - 2));

  // Added between the first two frames: it takes index 1, and every later frame moves up one.
  t_sdif_frame *added = sdif_add_frame(sb, 0.5, {SdifMatrix{"1PSO", 1, 1, false, {0}}});
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->f_index, 1);
  EXPECT_EQ(added->f_prev, sb->sb_first);
  EXPECT_EQ(added->f_next->f_index, 2);
  EXPECT_EQ(added->f_next->f_time, 1.0);
  EXPECT_EQ(sb->sb_last->f_index, kFrames);
  EXPECT_EQ(sb->sb_nframes, kFrames + 1);
}

// Objects look buffers up by name and test the class of what is bound there. A name may hold
// no object at all (the lookup function) or one that was freed: neither is read as an object.
TEST(Buffer, NamesBoundToNoLiveObjectHaveNoClass) {
  Patch p;
  ASSERT_NE(p.make_sdif_buffer("frames"), nullptr);
  t_object *fn = gensym("##SDIF-buffer-lookup")->s_thing;
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(object_classname(fn), gensym(""));
  auto lookup = reinterpret_cast<t_sdif_buffer_lookup_fn>(reinterpret_cast<void *>(fn));
  EXPECT_EQ(lookup(gensym("##SDIF-buffer-lookup")), nullptr);
  int32_t not_an_object[8] = {0};
  gensym("zt_plain")->s_thing = reinterpret_cast<t_object *>(not_an_object);
  EXPECT_EQ(object_classname(gensym("zt_plain")->s_thing), gensym(""));
  EXPECT_EQ(lookup(gensym("zt_plain")), nullptr);
  gensym("zt_plain")->s_thing = nullptr;

  t_buffer *b = p.make_buffer("gone", 4, 1, 44100);
  ASSERT_NE(b, nullptr);
  t_object *o = &b->b_obj;
  EXPECT_EQ(object_classname(o), gensym("buffer~"));
  p.destroy(o);
  EXPECT_EQ(object_classname(o), gensym(""));      // stale pointer: not read
  EXPECT_EQ(object_free(o), MAX_ERR_INVALID_PTR);  // nor freed twice
  t_clock *c = clock_new(nullptr, nullptr);
  EXPECT_EQ(object_classname(c), gensym("clock"));
  clock_free(c);
  clock_free(c);  // a second free is ignored
}
