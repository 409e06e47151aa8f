// The settings that belong to one descriptor: each one, set away from its default, moves the
// values of its own descriptor and of no other, with all 48 descriptors analysed at once.
#include "zd_fixture.h"

#include <map>

#include "descriptors/zdesc/zdesc.h"

namespace {

class SettingsTest : public ZdTest {
 protected:
  // Every value each descriptor sent, frame after frame, by descriptor name.
  typedef std::map<std::string, std::vector<std::vector<double>>> Columns;

  // A 220 Hz tone of 20 harmonics with a vibrato, a swell and a little noise: every harmonic,
  // perceptual and spectral descriptor has something to report.
  static std::vector<float> tone(size_t n, double sr) {
    std::vector<float> s(n);
    const double pi = std::acos(-1.0);
    uint32_t noise = 12345;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / sr;
      phase += 2 * pi * 220 * (1 + 0.01 * std::sin(2 * pi * 5 * t)) / sr;
      double v = 0;
      for (int k = 1; k <= 20; ++k) v += std::sin(k * phase) / (k + (k % 2 ? 0 : 2));
      noise = noise * 1664525u + 1013904223u;
      v = v * 0.1 * (0.3 + t) + 0.002 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
      s[i] = static_cast<float>(v);
    }
    return s;
  }

  Columns analyse(const std::string &settings) {
    std::string box = "zorvandescriptor~ 2048 512 @F0Min 50 @F0AmpThreshold 50 @descriptors";
    for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
      box += std::string(" ") + zdesc::zdesc::get_descriptor_name(i);
    t_object *x = make(box + " " + settings);
    zhost::Capture &vals = patch.capture(x, 0);
    patch.send(x, 0, "analyzebuffer tone");
    Columns out;
    for (const zhost::Message &m : vals.messages()) out[m.selector].push_back(values(m));
    patch.destroy(x);
    return out;
  }
};

TEST_F(SettingsTest, EachSettingOfOneDescriptorMovesOnlyItsValues) {
  t_buffer *b = patch.make_buffer("tone", 0, 1, 44100);
  ASSERT_NE(b, nullptr);
  const std::vector<float> s = tone(44100, 44100);
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, 44100, s.data());
  const Columns defaults = analyse("");
  ASSERT_EQ(defaults.size(), 48u);
  for (const auto &d : defaults) ASSERT_GT(d.second.size(), 60u) << d.first;
  EXPECT_TRUE(errors().empty());

  struct Case {
    const char *setting;
    std::vector<std::string> moves;  // the descriptors whose values change
    const char *base;                // settings of both runs
  };
  const Case cases[] = {
      {"@SpectralRolloffThreshold 0.7", {"SpectralRolloff"}, ""},
      {"@HarmonicSpectralDeviationStopBand 4", {"HarmonicSpectralDeviation"}, ""},
      {"@HarmonicSpectralRolloffThreshold 0.7", {"HarmonicSpectralRolloff"}, ""},
      {"@PerceptualSpectralDeviationStopBand 4", {"PerceptualSpectralDeviation"}, ""},
      {"@PerceptualSpectralRolloffThreshold 0.7", {"PerceptualSpectralRolloff"}, ""},
      {"@NumMFCCs 8", {"MFCC"}, ""},
      {"@MfccRemoveEnergy 0", {"MFCC"}, ""},
      // Scaling the bands moves the first coefficient alone, which is kept only here.
      {"@MfccFftBandNormMax 0", {"MFCC"}, "@MfccRemoveEnergy 0"},
      {"@ChromaResolution 0.5", {"Chroma"}, ""},
      {"@ChromaTuning 430", {"Chroma"}, ""},
      {"@ChromaRange 150 3000", {"Chroma"}, ""},
      {"@NumReducedBands 3", {"SpectralCrest", "SpectralFlatness"}, ""},
      {"@ReducedBands 300 700 700 2000", {"SpectralCrest", "SpectralFlatness"}, ""},
      {"@NumAutoCorrCoeffs 20", {}, ""},  // read by no descriptor
  };
  std::map<std::string, Columns> bases = {{"", defaults}};
  for (const Case &c : cases) {
    if (!bases.count(c.base)) bases[c.base] = analyse(c.base);
    const Columns &before = bases[c.base];
    zhost::console::clear();
    const Columns got = analyse(std::string(c.base) + " " + c.setting);
    EXPECT_TRUE(errors().empty()) << c.setting;
    ASSERT_EQ(got.size(), before.size()) << c.setting;
    for (const auto &d : before) {
      const bool owner = std::find(c.moves.begin(), c.moves.end(), d.first) != c.moves.end();
      const auto it = got.find(d.first);
      ASSERT_NE(it, got.end()) << c.setting << ": " << d.first;
      if (owner) {
        EXPECT_TRUE(it->second != d.second) << c.setting << " leaves " << d.first << " as it was";
      } else {
        EXPECT_TRUE(it->second == d.second) << c.setting << " moves " << d.first;
      }
    }
  }
}

}  // namespace
