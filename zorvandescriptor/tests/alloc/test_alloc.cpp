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

  void SetUp() override {
    ZdTest::SetUp();
    t_object *probe = patch.create("zorvandescriptor~");
    ASSERT_NE(probe, nullptr);
    zorvandescriptor_class = probe->o_class;
    zhost::console::clear();
  }
  void TearDown() override {
    zorvan::testing::refuseAbove(0);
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

TEST_F(Ceilings, RefusedBuilds) {
  const std::string graph = "ZorvanDescriptor library: error building computation graph: ";
  struct Case {
    std::string args, error;
  };
  // 540 bands that each span the spectrum of the largest FFT (a window of 2^20 samples at
  // 22050 Hz, padded to 2^21 points): 4.5 GB of perceptual weights.
  std::string wide = "@WindowSize 2000000 @descriptors Loudness @SpectralBands";
  for (int k = 0; k < 540; ++k) wide += " 0 11025";
  const Case cases[] = {
      {"1024 1000000000 @descriptors TotalEnergy", "invalid hop size specified (22675.7)"},
      {"@HopSize 1e9 @descriptors TotalEnergy", "invalid hop size specified (22675.7)"},
      {"@NumBands 100000000 @descriptors Loudness", "invalid number of mel bands"},
      {"@ChromaResolution 1e-6 @descriptors Chroma", "invalid chroma resolution"},
      // A window the analysis rate brings below the FFT ceiling, and a hop as long: 1.6 GB for
      // the converter's buffers.
      {"@descriptors SpectralCentroid @WindowSize 100000000 @HopSize 100000000 @ResampleTo 100",
       "invalid hop size (100000000 samples at the input rate, more than 4194304)"},
      {wide, "invalid mel bands"},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    zorvan::testing::AllocationCount count;
    zorvan::testing::refuseAbove(kCap);
    t_zorvandescriptor *x = make(c.args);
    zorvan::testing::refuseAbove(0);
    ASSERT_NE(x, nullptr) << c.args;
    EXPECT_EQ(errors(), std::vector<std::string>{graph + c.error}) << c.args;
    EXPECT_EQ(x->state, ZD_STATE_NOT_BUILT) << c.args;
    EXPECT_LE(count.largest(), kCap) << c.args;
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
      {"@NumBands 100000000 @descriptors TotalEnergy", "SpectralBands",
       "  SpectralBands: 0 bands (Spectral band limits):", zorvandescriptor_mel_bands_get,
       zorvandescriptor_mel_bands_dump},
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
                          "ZorvanDescriptor library: error building computation graph: tensl "
                          "error: The resampler cannot convert 8410658 Hz to 22050 Hz: its filter "
                          "would need 84106581 taps, more than 4194304."});
  EXPECT_EQ(vals.size(), 0u);
  EXPECT_EQ(x->state, ZD_STATE_BUILT);
  EXPECT_EQ(x->samplerate, 44100.0f);
  EXPECT_LE(count.largest(), kCap);
}

}  // namespace
