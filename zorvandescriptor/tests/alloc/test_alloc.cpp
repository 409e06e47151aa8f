// The audio thread's work allocates nothing: the perform routines with frames coming out, and
// the frame callbacks. Settings beyond the analysis' ceilings are refused, and the band queries
// answer, without a huge request. (A binary of its own: the allocation counter replaces the
// process heap.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/src/zorvandescriptor.h"
#include "zorvandescriptor/tests/zd_fixture.h"

namespace {

TEST(AudioThread, PerformAllocatesNothing) {
  zhost::set_sample_rate(44100);
  ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
  zorvandescriptor_init_tables();
  zhost::Patch patch;
  t_object *o = patch.create(
      "zorvandescriptor~ 1024 256 @descriptors SpectralCentroid MFCC Loudness TotalEnergy");
  ASSERT_NE(o, nullptr);
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(o);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);

  std::vector<double> in(256);
  std::vector<float> in32(256);
  double *ins[1] = {in.data()};
  t_int w[4] = {0, reinterpret_cast<t_int>(x), reinterpret_cast<t_int>(in32.data()), 256};
  long phase = 0;
  auto fill = [&] {
    for (size_t i = 0; i < in.size(); ++i, ++phase) {
      in[i] = 0.5 * std::sin(2 * std::acos(-1.0) * 440 * static_cast<double>(phase) / 44100);
      in32[i] = static_cast<float>(in[i]);
    }
  };
  // Warm up: the first frames fill the analysis window.
  for (int k = 0; k < 20; ++k) {
    fill();
    zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 256, 0, nullptr);
    zorvandescriptor_output(x);
  }
  const int32_t before = __atomic_load_n(&x->write_index, __ATOMIC_ACQUIRE);
  long allocations;
  {
    zorvan::testing::AllocationCount count;
    for (int k = 0; k < 5; ++k) {
      fill();
      zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 256, 0, nullptr);
      fill();
      zorvandescriptor_perform(w);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  // Frames were made meanwhile (the ring holds them: nothing sent them).
  EXPECT_NE(__atomic_load_n(&x->write_index, __ATOMIC_ACQUIRE), before);
}

// Settings that used to ask for gigabytes (or minutes) before an error, or before none: each is
// refused, or answered, with no single request above 64 MB. The object is made by this binary's
// copy of its code (with the class the plug-in registered), so that its creation, its builds and
// the reports and queries called here all take their memory from the capped heap.
class Ceilings : public ZdTest {
 protected:
  static constexpr unsigned long kCap = 64ul << 20;
  // The largest request a refusal may make.
  static constexpr unsigned long kRefusalCap = 1ul << 20;

  void SetUp() override {
    ZdTest::SetUp();
    t_object *probe = patch.create("zorvandescriptor~");
    ASSERT_NE(probe, nullptr);
    zorvandescriptor_class = probe->o_class;
    zhost::console::clear();
  }
  void TearDown() override {
    zorvan::testing::refuseAbove(0);
    zhost::set_sample_rate(44100);
    for (t_zorvandescriptor *x : made) object_free(x);
  }

  t_zorvandescriptor *make(const std::string &args) {
    std::vector<t_atom> av = zhost::parse_atoms(args);
    t_zorvandescriptor *x = static_cast<t_zorvandescriptor *>(
        zorvandescriptor_new(gensym("zorvandescriptor~"), static_cast<long>(av.size()), av.data()));
    if (x) made.push_back(x);
    return x;
  }
  static std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const zhost::ConsoleLine &l : zhost::console::lines())
      if (l.severity == zhost::Severity::Error) out.push_back(l.text);
    return out;
  }
  static bool posted(const std::string &text) {
    for (const zhost::ConsoleLine &l : zhost::console::lines())
      if (l.text == text) return true;
    return false;
  }
  std::vector<t_zorvandescriptor *> made;
};

// Every ceiling is checked before anything is sized: the refusal is one line, naming the
// attribute, the bound with its numbers and, where the attribute alone can meet it, the value it
// takes with the other settings given; no request of more than a megabyte is made meanwhile.
TEST_F(Ceilings, RefusedBuilds) {
  struct Case {
    double rate;
    std::string args, error;
  };
  // 540 bands that each span the spectrum of the largest FFT (a window of 2^20 samples at
  // 22050 Hz, padded to 2^21 points): 4.5 GB of perceptual weights.
  std::string wide = "@WindowSize 2000000 @descriptors Loudness @SpectralBands";
  for (int k = 0; k < 540; ++k) wide += " 0 11025";
  const std::string fft = "FFT, the window at the analysis rate (";
  const Case cases[] = {
      {44100, "1024 1000000000 @descriptors TotalEnergy",
       "HopSize 1000000000 is refused: the hop, 1000000000 samples, is longer than the window, "
       "1024 samples; with the other settings given it takes at most 1024"},
      {44100, "@HopSize 1e9 @descriptors TotalEnergy",
       "HopSize 1000000000 is refused: the hop, 1000000000 samples, is longer than the window, "
       "1024 samples; with the other settings given it takes at most 1024"},
      {44100, "@ChromaResolution 1e-6 @descriptors Chroma",
       "ChromaResolution 1e-06 is refused: the chroma filter bank, (2048 / 2 + 1) bins x "
       "round(12 / 1e-06) = 12000000 steps, takes 12300000000 values, more than 2^24 = 16777216; "
       "with the other settings given it takes at least 0.0007331155"},
      // A window the lowest analysis rate brings near the FFT ceiling, and a hop as long: 1.6 GB
      // for the converter's buffers. No one attribute alone makes it fit.
      {44100,
       "@descriptors SpectralCentroid @WindowSize 100000000 @HopSize 100000000 @ResampleTo 1000",
       "WindowSize 100000000 is refused: the window at the analysis rate, round(100000000 x 1000 "
       "/ 44100) = 2267574 samples, must stay below 2^21 = 2097152"},
      {44100, wide,
       "WindowSize 2000000 is refused: the perceptual weights of the 540 SpectralBands over the "
       "bins of a 2097152-point FFT at 22050 Hz, 566231040 values, exceed 2^24 = 16777216; with "
       "the other settings given it takes at most 32766"},
      {44100, "@descriptors SpectralCentroid @WindowSize 100000000",
       "WindowSize 100000000 is refused: the window at the analysis rate, round(100000000 x 22050 "
       "/ 44100) = 50000000 samples, must stay below 2^21 = 2097152; with the other settings "
       "given it takes at most 2097150"},
      {44100,
       "@descriptors SpectralCentroid @WindowSize 2000000 @HopSize 2000000 @ResampleTo 44100",
       "ResampleTo 44100 is refused: the " + fft +
           "2000001 samples, odd) to the next power of 2 (2097152) times 2^1, takes 4194304 "
           "points, more than 2^21 = 2097152; with the other settings given it takes at most "
           "23121"},
      // A window between 2^20 and 2^21 samples at the analysis rate: its FFT, padded, exceeds
      // the ceiling, and nothing of the converter or the input ring is made.
      {209711,
       "@descriptors SpectralCentroid @ResampleTo 100000 @WindowSize 4194304 @HopSize 4194304",
       "ResampleTo 100000 is refused: the " + fft +
           "2000041 samples, odd) to the next power of 2 (2097152) times 2^1, takes 4194304 "
           "points, more than 2^21 = 2097152; with the other settings given it takes at most "
           "52427"},
      {192000,
       "@descriptors SpectralCentroid @ResampleTo 96001 @WindowSize 4000000 @HopSize 4000000",
       "ResampleTo 96001 is refused: the " + fft +
           "2000021 samples, odd) to the next power of 2 (2097152) times 2^1, takes 4194304 "
           "points, more than 2^21 = 2097152; with the other settings given it takes at most "
           "50331"},
      // The MFCC transform of bands by coefficients.
      {44100, "@descriptors MFCC @NumBands 65536 @NumMFCCs 65535",
       "NumMFCCs 65535 is refused: the MFCC transform, 65536 mel bands x 65535 MFCCs = "
       "4294901760 values, exceeds 2^24 = 16777216; with the other settings given it takes at "
       "most 256"},
      {44100, "@descriptors MFCC @NumBands 65536 @NumMFCCs 4095",
       "NumMFCCs 4095 is refused: the MFCC transform, 65536 mel bands x 4095 MFCCs = 268369920 "
       "values, exceeds 2^24 = 16777216; with the other settings given it takes at most 256"},
      // Frames too large for the ring's fewest frames.
      {44100, "4 4 @descriptors Chroma @ChromaResolution 0.00001",
       "ChromaResolution 1e-05 is refused: the output ring's 10 frames of 1200000 values and 1 "
       "descriptor (16 bytes a value, 4 a descriptor and 8 a frame, and 8 bytes a descriptor "
       "once) take 192000128 bytes, more than 2^26 = 67108864; with the other settings given it "
       "takes at least 2.8610291e-05"},
  };
  for (const Case &c : cases) {
    zhost::set_sample_rate(c.rate);
    zhost::console::clear();
    zorvan::testing::AllocationCount count;
    zorvan::testing::refuseAbove(kRefusalCap);
    t_zorvandescriptor *x = make(c.args);
    zorvan::testing::refuseAbove(0);
    ASSERT_NE(x, nullptr) << c.args;
    EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.args;
    EXPECT_EQ(x->state, ZD_STATE_NOT_BUILT) << c.args;
    EXPECT_LE(count.largest(), kRefusalCap) << c.args;
  }
}

// Settings that no selected descriptor reads: the object builds, and "print", the query
// messages and the attribute getters report no bands for them.
TEST_F(Ceilings, BandQueriesOfUnreadSettings) {
  struct Case {
    const char *args, *name, *line;
    t_max_err (*getter)(t_zorvandescriptor *, t_object *, long *, t_atom **);
    void (*dump)(t_zorvandescriptor *);
  };
  const Case cases[] = {
      {"@ChromaResolution 1e-6 @descriptors TotalEnergy", "ChromaBands",
       "  ChromaBands: 0 bands (Spectral band limits for Chroma calculation):",
       zorvandescriptor_chroma_bands_get, zorvandescriptor_chroma_bands_dump},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    zorvan::testing::AllocationCount count;
    zorvan::testing::refuseAbove(kCap);
    t_zorvandescriptor *x = make(c.args);
    ASSERT_NE(x, nullptr) << c.args;
    EXPECT_EQ(x->state, ZD_STATE_BUILT) << c.args;
    zhost::Capture &dump = patch.capture(reinterpret_cast<t_object *>(x), 2);
    zorvandescriptor_print(x);
    c.dump(x);
    long ac = -1;
    t_atom *av = nullptr;
    EXPECT_EQ(c.getter(x, nullptr, &ac, &av), MAX_ERR_NONE) << c.args;
    zorvan::testing::refuseAbove(0);
    EXPECT_EQ(ac, 0) << c.args;
    sysmem_freeptr(av);
    EXPECT_TRUE(posted(c.line)) << c.args;
    ASSERT_EQ(dump.size(), 1u) << c.args;
    EXPECT_EQ(dump.at(0).text(), c.name) << c.args;
    EXPECT_TRUE(errors().empty()) << c.args;
    EXPECT_LE(count.largest(), kCap) << c.args;
  }
}

// A buffer~ at a rate the converter cannot take to the analysis rate: the build at its rate is
// refused with both rates named, nothing is sent, and the object goes back to its own build.
TEST_F(Ceilings, BufferAtARateBeyondTheConverter) {
  t_buffer *b = patch.make_buffer("odd", 0, 1, 44100);
  ASSERT_NE(b, nullptr);
  std::vector<float> s(1200);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(0.01 * i));
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, 8410658, s.data());
  t_zorvandescriptor *x = make("@descriptors TotalEnergy");
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  zhost::Capture &vals = patch.capture(reinterpret_cast<t_object *>(x), 0);
  zhost::console::clear();
  t_atom name;
  atom_setsym(&name, gensym("odd"));
  zorvan::testing::AllocationCount count;
  zorvan::testing::refuseAbove(kCap);
  zorvandescriptor_analyse_buffer(x, gensym("analyzebuffer"), 1, &name);
  zorvan::testing::refuseAbove(0);
  EXPECT_EQ(errors(), std::vector<std::string>{
                          "ResampleTo 22050 is refused: the rate converter from 8410658 Hz to "
                          "22050 Hz (reduced ratio 11025/4205329) needs a filter of 20 x 4205329 "
                          "+ 1 = 84106581 taps, more than 2^22 = 4194304"});
  EXPECT_EQ(vals.size(), 0u);
  EXPECT_EQ(x->state, ZD_STATE_BUILT);
  EXPECT_EQ(x->samplerate, 44100.0f);
  EXPECT_LE(count.largest(), kCap);
}

}  // namespace
