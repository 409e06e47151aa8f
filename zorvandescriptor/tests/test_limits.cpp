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
#include "zorvandescriptor/src/zd_limits.h"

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

// The attribute table: every attribute that takes a number declares its range, the host reports
// it as "min", "max" and "range", each end (for an open end the float just inside it) is taken
// by the setter, and the value past it is refused in one line naming the attribute, the value
// and the range, the attribute keeping its value.
TEST_F(LimitsTest, EveryNumericAttributeDeclaresItsRangeAndItsSetterKeepsIt) {
  t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
  size_t numeric = 0;
  for (size_t i = 0; i < zd_num_attributes; ++i) {
    const zd_attr_decl &a = zd_attributes[i];
    const std::string type = a.type;
    if (type == "symbol" || (a.kind == ZD_ATTR_ARRAY && !a.set)) continue;  // or read-only
    ++numeric;
    ASSERT_TRUE(a.range.has) << a.name;
    EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, a.name, "range")), zd_range_text(a.range))
        << a.name;
    EXPECT_EQ(atom_getfloat(&patch.attr_property(x, a.name, "min")[0]), a.range.lo) << a.name;
    EXPECT_EQ(atom_getfloat(&patch.attr_property(x, a.name, "max")[0]), a.range.hi) << a.name;
    const bool whole = type != "float32";
    const double lo_in =
        a.range.lo_open ? std::nextafter(static_cast<float>(a.range.lo), 1.0f) : a.range.lo;
    const double hi_in =
        a.range.hi_open ? std::nextafter(static_cast<float>(a.range.hi), 0.0f) : a.range.hi;
    const double lo_past = a.range.lo_open ? a.range.lo : a.range.lo - 1;
    const double hi_past = a.range.hi_open ? a.range.hi : whole ? a.range.hi + 1 : 3.5e38;
    auto text = [whole](double v) {
      char t[40];
      std::snprintf(t, sizeof t, whole ? "%.0f" : "%.9g", v);
      return std::string(t);
    };
    // A list attribute takes its values in pairs.
    const bool pairs = a.kind == ZD_ATTR_ARRAY;
    for (const double v : {lo_in, hi_in}) {
      const std::string value = pairs ? text(v) + " " + text(v) : text(v);
      zhost::console::clear();
      patch.set_attr(x, a.name, value);
      for (const std::string &e : errors()) {
        EXPECT_EQ(e.find("is refused: it takes"), std::string::npos) << a.name << " " << value;
      }
      if (!pairs && std::strcmp(a.name, "active") != 0) {
        EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, a.name), 9), text(v)) << a.name;
      }
    }
    patch.send(x, 0, "reconfigure");
    for (const double v : {lo_past, hi_past}) {
      const std::string before = zhost::atoms_text(patch.get_attr(x, a.name), 9);
      const std::string value = pairs ? text(v) + " " + text(v) : text(v);
      zhost::console::clear();
      EXPECT_EQ(patch.set_attr(x, a.name, value), MAX_ERR_GENERIC) << a.name << " " << value;
      EXPECT_EQ(errors(),
                std::vector<std::string>{std::string(a.name) + " " + text(v) +
                                         " is refused: it takes " + zd_range_text(a.range)})
          << a.name;
      EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, a.name), 9), before) << a.name;
    }
  }
  EXPECT_GE(numeric, 25u);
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
      // The same value named at every rate, whichever ceiling is checked first.
      {44100, "HopSize", "@descriptors TotalEnergy @WindowSize 512", 513},
      {192000, "HopSize", "@descriptors TotalEnergy @WindowSize 512", 513},
      {44100, "ResampleTo", "@descriptors Loudness @WindowSize 2000000 @HopSize 2000000", 44100},
      {192000, "ResampleTo", "@descriptors Loudness @WindowSize 4000000 @HopSize 4000000", 96001},
      {44100, "FFTPadding", "@descriptors SpectralCentroid", 20},
      {44100, "NumHarmonics", "@descriptors HarmonicMultiSpectrum", 500000},  // the ring
      {44100, "NumHarmonics", "@descriptors HarmonicMultiSpectrum MFCC @NumMFCCs 20", 419430},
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
  // An F0Min so low that the F0 histogram would take gigabytes: refused before anything is
  // sized; the F0Min named builds, the float below it does not.
  for (const double rate : {8000.0, 44100.0, 192000.0}) {
    zhost::set_sample_rate(rate);
    const std::string f0 = "@descriptors FundamentalFrequency @F0Min ";
    const std::string line = build(f0 + "0.001");
    ASSERT_EQ(line.rfind("F0Min 0.001 is refused: the F0 histogram, ", 0), 0u) << line;
    const size_t from = line.find("takes at least ");
    ASSERT_NE(from, std::string::npos) << line;
    const float low = std::strtof(line.c_str() + from + std::strlen("takes at least "), nullptr);
    EXPECT_EQ(build(f0 + float_text(low), &built), "") << rate;
    EXPECT_TRUE(built) << rate;
    EXPECT_NE(build(f0 + float_text(std::nextafter(low, 0.0f)), &built), "") << rate;
    EXPECT_FALSE(built) << rate;
  }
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

// A refusal names a setting the user gave before one left at its default, whichever can meet
// the bound: a padding given is named, not the analysis rate or window nobody set.
TEST_F(LimitsTest, ARefusalNamesTheSettingGiven) {
  struct Case {
    const char *settings, *starts;
  };
  const Case cases[] = {
      {"@descriptors SpectralCentroid @FFTPadding 16",
       "FFTPadding 16 is refused: the FFT, the window at the analysis rate (513 samples, odd) to "
       "the next power of 2 (1024) times 2^16, takes 67108864 points, more than 2^21 = 2097152; "
       "with the other settings given it takes at most 11"},
      {"@descriptors TotalEnergy @WindowSize 512", "WindowSize 512 is refused: the hop, 1024"},
      {"@descriptors TotalEnergy @WindowSize 512 @HopSize 513", "HopSize 513 is refused: "},
  };
  for (const Case &c : cases) {
    const std::string refusal = build(c.settings);
    EXPECT_EQ(refusal.rfind(c.starts, 0), 0u) << c.settings << ": " << refusal;
  }
}
