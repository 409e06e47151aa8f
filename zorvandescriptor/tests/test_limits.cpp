// The declared ranges and the ceilings of a build, through the host: what each attribute's range
// says is taken, the refusal names the value the attribute takes with the other settings given
// (and that value is taken, the next one refused), and every place that builds checks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/zdesc/zdesc.h"
#include "zd_fixture.h"

namespace {

using zhost::Message;

class LimitsTest : public ZdTest {
 protected:
  static std::string all48() {
    std::string s;
    for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
      s += std::string(" ") + zdesc::zdesc::get_descriptor_name(i);
    return s;
  }
  // The errors creating the analyser with `args` posts ("" for none), and whether it built.
  std::string build(const std::string &args, bool *built = nullptr) {
    zhost::console::clear();
    t_object *x = make("zorvandescriptor~ " + args);
    std::string e;
    for (const std::string &l : errors()) e += l + "\n";
    if (built) *built = x && rec(x)->state == ZD_STATE_BUILT;
    if (x) patch.destroy(x);
    return e;
  }
  static std::string float_text(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
  }
  // The number after "takes at most " / "takes at least " in a refusal, and which it was.
  static bool named_value(const std::string &line, long &v, bool &most) {
    for (const char *w : {"takes at most ", "takes at least "}) {
      const size_t at = line.find(w);
      if (at == std::string::npos) continue;
      most = std::string(w) == "takes at most ";
      v = std::strtol(line.c_str() + at + std::strlen(w), nullptr, 10);
      return true;
    }
    return false;
  }
};

// Each declared end, read through the host as the attribute's "min" or "max", is taken with every
// other setting at its default and every descriptor selected but HarmonicMultiSpectrum (its
// frames of NumHarmonics values meet the output ring's ceiling, 10 frames in 2^26 bytes, below
// the harmonics' own 2^19); the value just past it is refused.
TEST_F(LimitsTest, EveryDeclaredEndIsTakenAndThePastValueRefused) {
  // An F0 search below 450 Hz, which every analysis rate from 1000 Hz holds.
  std::string base = "@F0MaxFreq 450 @F0Max 400 @descriptors" + all48();
  base.erase(base.find(" HarmonicMultiSpectrum"), std::strlen(" HarmonicMultiSpectrum"));
  t_object *x = make("zorvandescriptor~");
  struct End {
    std::string attr, which;
    long value;
  };
  std::vector<End> ends;
  for (const std::string &name : patch.attr_names(x))
    for (const char *which : {"min", "max"}) {
      const std::vector<t_atom> v = patch.attr_property(x, name, which);
      if (!v.empty()) ends.push_back({name, which, static_cast<long>(atom_getlong(&v[0]))});
    }
  const std::vector<std::string> want = {"ResampleTo min 1000", "NumReducedBands min 1",
                                         "NumReducedBands max 4", "NumHarmonics max 524288",
                                         "NumMFCCs min 1"};
  std::vector<std::string> got;
  for (const End &e : ends) got.push_back(e.attr + " " + e.which + " " + std::to_string(e.value));
  EXPECT_EQ(got, want);
  for (const End &e : ends) {
    bool built = false;
    const std::string at = "@" + e.attr + " " + std::to_string(e.value) + " ";
    EXPECT_EQ(build(at + base, &built), "") << at;
    EXPECT_TRUE(built) << at;
    const long past = e.which == "min" ? e.value - 1 : e.value + 1;
    const std::string beyond = "@" + e.attr + " " + std::to_string(past) + " ";
    EXPECT_NE(build(beyond + base, &built), "") << beyond;
    EXPECT_FALSE(built) << beyond;
  }
}

// A refusal names the value the attribute takes with the other settings given: that value
// builds, the next one past it is refused again, and the words are the same every time.
TEST_F(LimitsTest, TheValueARefusalNamesIsTakenAndTheNextIsNot) {
  struct Case {
    double rate;
    const char *attr, *rest;
    long value;
  };
  const Case cases[] = {
      {44100, "WindowSize", "@descriptors SpectralCentroid", 100000000},
      {44100, "WindowSize", "@descriptors SpectralCentroid @FFTPadding 6", 100000},
      {44100, "WindowSize", "@descriptors TotalEnergy @HopSize 512", 100000000},
      {44100, "HopSize", "@descriptors TotalEnergy @WindowSize 2048", 4096},
      {44100, "HopSize", "@descriptors TotalEnergy @ResampleTo 1000", 1},
      {44100, "ResampleTo", "@descriptors TotalEnergy", 999},
      {44100, "ResampleTo", "@descriptors Loudness @WindowSize 2000000 @HopSize 2000000", 44100},
      {192000, "ResampleTo", "@descriptors Loudness @WindowSize 4000000 @HopSize 4000000", 96001},
      {44100, "FFTPadding", "@descriptors SpectralCentroid", 20},
      {44100, "NumHarmonics", "@descriptors HarmonicTristimulus", 1000000},
      {44100, "NumHarmonics", "@descriptors HarmonicSpectralCentroid", 0},
      {44100, "NumHarmonics", "@descriptors HarmonicMultiSpectrum", 500000},  // the ring
      {44100, "NumHarmonics", "@descriptors HarmonicMultiSpectrum MFCC @NumMFCCs 20", 419430},
      {44100, "NumBands", "@descriptors Loudness", 70000},
      {44100, "NumMFCCs", "@descriptors MFCC @NumBands 65536", 65535},
      {44100, "NumMFCCs", "@descriptors MFCC @NumBands 40 @MfccRemoveEnergy 0", 41},
  };
  for (const Case &c : cases) {
    zhost::set_sample_rate(c.rate);
    const std::string what = std::to_string(static_cast<long>(c.rate)) + " Hz, " + c.rest;
    const auto with = [&](long v) {
      return std::string(c.rest) + " @" + c.attr + " " + std::to_string(v);
    };
    const std::string refusal = build(with(c.value));
    ASSERT_EQ(
        refusal.rfind(std::string(c.attr) + " " + std::to_string(c.value) + " is refused: ", 0), 0u)
        << what << ": " << refusal;
    EXPECT_EQ(build(with(c.value)), refusal) << what;
    long v = 0;
    bool most = false;
    ASSERT_TRUE(named_value(refusal, v, most)) << what << ": " << refusal;
    bool built = false;
    EXPECT_EQ(build(with(v), &built), "") << what << " " << v;
    EXPECT_TRUE(built) << what << " " << v;
    const long past = most ? v + 1 : v - 1;
    EXPECT_NE(build(with(past), &built), "") << what << " " << past;
    EXPECT_FALSE(built) << what << " " << past;
  }
  // A resolution too fine for the chroma bank: the float named builds, the next float below
  // it does not.
  zhost::set_sample_rate(48000);
  const std::string chroma = "16384 @descriptors Chroma @ChromaResolution ";
  const std::string refusal = build(chroma + "0.001");
  const size_t at = refusal.find("takes at least ");
  ASSERT_NE(at, std::string::npos) << refusal;
  const float least = std::strtof(refusal.c_str() + at + std::strlen("takes at least "), nullptr);
  bool built = false;
  EXPECT_EQ(build(chroma + float_text(least), &built), "");
  EXPECT_TRUE(built);
  EXPECT_NE(build(chroma + float_text(std::nextafter(least, 0.0f)), &built), "");
  EXPECT_FALSE(built);
}

// Every place that builds checks the settings at the rate it builds for: a rate the DSP set-up
// brings, and the rate of the buffer~ "analyzebuffer" reads, refuse the build with the one line,
// and the object goes on ("reconfigure" at a rate that fits, its own build after the buffer~).
TEST_F(LimitsTest, DspSetUpAndBufferRatesAreChecked) {
  // 2200000 samples are 1100000 at 22050 Hz from 44100 Hz, 2200000 from 22050 Hz.
  t_object *x =
      make("zorvandescriptor~ 2200000 2200000 @FFTPadding 0 @descriptors SpectralCentroid");
  ASSERT_EQ(rec(x)->state, ZD_STATE_BUILT);
  // No window alone fits (the hop is as long), a lower analysis rate does.
  const std::string line =
      "ResampleTo 22050 is refused: the window at the analysis rate, round(2200000 x 22050 / "
      "22050) = 2200000 samples, must stay below 2^21 = 2097152; with the other settings given "
      "it takes at most 21019";
  zhost::console::clear();
  ASSERT_TRUE(patch.dsp_start(22050, 64));
  EXPECT_EQ(errors(), std::vector<std::string>{line});
  EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT);
  patch.dsp_stop();
  zhost::console::clear();
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.send(x, 0, "reconfigure");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  patch.dsp_stop();

  std::vector<float> s(3000, 0.1f);
  t_buffer *b = patch.make_buffer("slow", 0, 1, 22050);
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, 22050, s.data());
  zhost::Capture &vals = patch.capture(x, 0);
  zhost::console::clear();
  patch.send(x, 0, "analyzebuffer slow");
  EXPECT_EQ(errors(), std::vector<std::string>{line});
  EXPECT_EQ(vals.size(), 0u);
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(b->b_inuse, 0);
}

}  // namespace
