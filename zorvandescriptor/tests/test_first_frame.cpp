// "analyzebuffer" sends a frame only where one exists: for drawn rates, windows, hops, analysis
// rates and passage lengths (shorter than one window included), every frame's time is that of a
// frame whose window lies within the passage's whole hops, and a selection of a spectral
// variation alone sends the very frames (count and times) that the multi-spectrum's centroid
// sends: the variation's first frame, 0, stands for the first analysed window, not for a window
// that never filled.
#include "zd_fixture.h"

#include <algorithm>
#include <cstdint>

namespace {

using zhost::Message;

class FirstFrameTest : public ZdTest {
 protected:
  static std::vector<double> times_of(const zhost::Capture &c) {
    std::vector<double> t;
    for (const Message &m : c.messages())
      if (m.atoms.size() == 2) t.push_back(atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]));
    return t;
  }
};

struct Draw {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  long in(long lo, long hi) { return lo + static_cast<long>(next() % (hi - lo + 1)); }
};

TEST_F(FirstFrameTest, EveryFrameSentHasItsWindowInThePassage) {
  struct Pair {
    const char *variation, *reference;
  };
  const Pair pairs[] = {{"SpectralVariation", "SpectralCentroid"},
                        {"PerceptualSpectralVariation", "PerceptualSpectralCentroid"},
                        {"HarmonicSpectralVariation", "HarmonicSpectralCentroid"}};
  const double rates[] = {8000, 16000, 22050, 44100, 48000, 96000};
  const long resample[] = {0, 8000, 11025, 16000, 22050, 44100};
  Draw d{41};
  long empty = 0, some = 0;
  for (int c = 0; c < 120; ++c) {
    const Pair &p = pairs[c % 3];
    const double sr = rates[d.next() % 6];
    const long to = resample[d.next() % 6];
    const long window = d.in(32, 4096);
    const long hop = std::max(1L, window / d.in(1, 8));
    // From nothing to a few windows; a third of the passages shorter than one window.
    const long length = c % 3 == 0 ? d.in(0, window) : d.in(0, 4 * window + 3 * hop);
    std::string settings = std::to_string(window) + " " + std::to_string(hop);
    if (to) settings += " @ResampleTo " + std::to_string(to);
    // The analysis rate: ResampleTo (22050 by default) at most the input's rate.
    const double ar = std::min(sr, static_cast<double>(to ? to : 22050));
    long w = std::lround(static_cast<double>(window) * ar / sr);
    if (w % 2 == 0) ++w;
    const long h = std::max(1L, std::lround(static_cast<double>(hop) * ar / sr));
    // The whole hops of the passage, at the analysis rate.
    const long analysed = length / hop * hop;
    const long converted =
        static_cast<long>(std::ceil(static_cast<double>(analysed) * ar / sr - 1e-9));
    const long expected = converted >= w ? (converted - w) / h + 1 : 0;
    const std::string what = std::string(p.variation) + " " + settings + " at " +
                             std::to_string(static_cast<long>(sr)) + " Hz, " +
                             std::to_string(length) + " samples";

    zhost::set_sample_rate(sr);
    std::vector<float> s(static_cast<size_t>(length));
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<float>(0.4 * std::sin(0.05 * static_cast<double>(i)) +
                                0.2 * std::sin(0.31 * static_cast<double>(i)));
    t_buffer *b = patch.make_buffer("ff" + std::to_string(c), 0, 1, sr);
    zhost::buffer_set(b, length, 1, sr, s.data());
    std::vector<double> got[2];
    std::vector<double> first_values;
    for (int k = 0; k < 2; ++k) {
      zhost::console::clear();
      t_object *x = make("zorvandescriptor~ " + settings + " @descriptors " +
                         (k == 0 ? p.variation : p.reference));
      zhost::Capture &times = patch.capture(x, 1);
      zhost::Capture &vals = patch.capture(x, 0);
      patch.send(x, 0, "analyzebuffer ff" + std::to_string(c));
      ASSERT_TRUE(errors().empty()) << what << ": " << errors()[0];
      got[k] = times_of(times);
      EXPECT_EQ(vals.size(), got[k].size()) << what;
      if (k == 0 && !vals.messages().empty()) first_values = values(vals.messages()[0]);
      patch.destroy(x);
    }
    EXPECT_EQ(got[0].size(), got[1].size()) << what;
    EXPECT_EQ(static_cast<long>(got[0].size()), expected) << what;
    for (size_t i = 0; i < got[0].size(); ++i) {
      EXPECT_EQ(got[0][i], i < got[1].size() ? got[1][i] : NAN) << what << ", frame " << i;
      // Frame i: its window starts i hops in and ends within the converted passage.
      const double at = (static_cast<double>(i * h) + 0.5 * static_cast<double>(w)) / ar * 1000;
      EXPECT_NEAR(got[0][i], at, 1e-6 * std::max(1.0, at)) << what << ", frame " << i;
      EXPECT_LE(static_cast<long>(i) * h + w, converted) << what << ", frame " << i;
    }
    if (!got[0].empty()) {
      EXPECT_EQ(first_values, std::vector<double>(1, 0.0)) << what;
    }
    (got[0].empty() ? empty : some) += 1;
  }
  // The draw holds passages with frames and passages without.
  EXPECT_GT(empty, 10);
  EXPECT_GT(some, 10);
}

}  // namespace
