// The bits of every frame the object sends, for a table of drawn settings, host rates and
// vector sizes, through the signal path and through "analyzebuffer", against the record in
// recorded_object.inc. A change that keeps every accepted setting's output keeps every line.
// To write a new record: ZORVAN_ANALYSER_RECORD=<file> ctest -R RecordedObject, then replace the
// array in recorded_object.inc with the file's.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/RecordedLines.h"
#include "zd_fixture.h"

namespace {

#include "recorded_object.inc"

using zhost::Message;

// A small deterministic generator (the record must not depend on the library's).
struct Draw {
  uint64_t s;
  // Advances the state modulo 2^64 and returns its top 31 bits, because the low bits of such a
  // generator repeat with short periods.
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  // Takes one draw modulo the table length, so adding or removing an entry changes what the same
  // draw selects.
  template <class T, size_t N> const T &pick(const T (&v)[N]) { return v[next() % N]; }
};

// A sound with partials and a little deterministic noise.
std::vector<double> test_sound(double sr, size_t n) {
  std::vector<double> s(n);
  const double pi = std::acos(-1.0);
  // The seed restarts at each call, so the sound depends on nothing but sr and n.
  uint32_t r = 12345;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sr;
    r = r * 1664525u + 1013904223u;
    // The top 24 bits scale to [0, 1), which leaves noise between -0.01 and 0.01.
    const double noise = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 0.02;
    // Rounded to float precision, so the signal path's doubles hold the same values as the
    // buffer's floats.
    s[i] = static_cast<float>(0.3 * std::sin(2 * pi * 220 * t) + 0.15 * std::sin(2 * pi * 661 * t) +
                              0.05 * std::sin(2 * pi * 1870 * t) + noise);
  }
  return s;
}

// Hashes each selector's bytes and then its atoms, in sending order, so a renamed, reordered or
// missing message changes the result.
void add_messages(zorvan::testing::BitHash &h, const std::vector<Message> &ms) {
  for (const Message &m : ms) {
    h.add(m.selector.data(), m.selector.size());
    for (const t_atom &a : m.atoms) {
      // Narrowed to float first: a difference that rounds away in 32 bits leaves the record as it
      // is.
      const float f = static_cast<float>(atom_getfloat(&a));
      h.add(&f, sizeof f);
    }
  }
}

class RecordedObject : public ZdTest {};

std::string hex(uint64_t v) {
  // Sixteen zero-padded digits and the terminator take 17 bytes.
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// Each of the 160 rounds draws a box, a host rate and a path, runs the object on the test sound
// and reduces its output to one text line; the lines are compared together after the loop.
TEST_F(RecordedObject, EveryDrawnSettingSendsTheRecordedBits) {
  const char *const descr[] = {"SpectralCentroid",
                               "TotalEnergy",
                               "Loudness",
                               "MFCC",
                               "Chroma",
                               "FundamentalFrequency",
                               "HarmonicSpectralCentroid",
                               "HarmonicMultiSpectrum",
                               "PerceptualModel",
                               "SpectralRolloff",
                               "SpectralFlatness",
                               "Noisiness",
                               "HarmonicModel",
                               "PerceptualTristimulus",
                               "SignalZeroCrossingRate",
                               "SpectralVariation",
                               "Sharpness"};
  const int windows[] = {64, 255, 512, 1024, 2048, 4096};
  const int hop_div[] = {1, 2, 4, 8, 3, 32};
  const int resample[] = {0, 8000, 11025, 22050, 32000, 44100, 100000};
  const double rates[] = {22050, 44100, 48000, 96000};
  const long vectors[] = {1, 64, 300, 1024, 4096};
  const char *const extras[] = {"",
                                "@NumBands 40",
                                "@NumMFCCs 20 @NumBands 30",
                                "@NumHarmonics 8",
                                "@FFTPadding 0",
                                "@window hanning",
                                "@NumReducedBands 2",
                                "@ChromaResolution 0.5",
                                "@F0MaxFreq 1500 @F0Min 100",
                                "@NumAutoCorrCoeffs 20",
                                "@SpectralBands 100 400 400 1600 1600 4000"};
  // One generator serves all rounds, so the order and number of draws are part of the record: an
  // extra draw shifts every later setting.
  Draw d{20261228};
  std::vector<std::string> got;
  for (int c = 0; c < 160; ++c) {
    const int window = d.pick(windows);
    // Integer division: 255 / 2 gives a hop of 127, and the smallest hop from these tables is 64 /
    // 32 = 2.
    const int hop = std::max(1, window / d.pick(hop_div));
    const int to = d.pick(resample);
    const double sr = d.pick(rates);
    const long vs = d.pick(vectors);
    std::string box =
        "zorvandescriptor~ " + std::to_string(window) + " " + std::to_string(hop) + " @descriptors";
    const int k = 1 + static_cast<int>(d.next() % 3);
    std::vector<std::string> chosen;
    for (int i = 0; i < k; ++i) {
      const std::string n = d.pick(descr);
      // A repeated name is dropped, since the object refuses a list that names a descriptor twice;
      // three draws may thus leave one name.
      if (std::find(chosen.begin(), chosen.end(), n) == chosen.end()) chosen.push_back(n);
    }
    for (const std::string &n : chosen) box += " " + n;
    // 0 stands for leaving the attribute out.
    if (to) box += " @ResampleTo " + std::to_string(to);
    const std::string extra = d.pick(extras);
    if (!extra.empty()) box += " " + extra;
    const bool buffered = d.next() % 3 == 0;

    // Set before the box is made, so that the object is created at the drawn rate.
    zhost::set_sample_rate(sr);
    zhost::console::clear();
    t_object *x = make(box);
    ASSERT_NE(x, nullptr);
    zhost::Capture &times = patch.capture(x, 1);
    zhost::Capture &vals = patch.capture(x, 0);
    const size_t n = static_cast<size_t>(0.3 * sr);
    const std::vector<double> sound = test_sound(sr, n);
    if (buffered) {
      std::vector<float> f(sound.begin(), sound.end());
      t_buffer *b = patch.make_buffer("rec" + std::to_string(c), 0, 1, sr);
      zhost::buffer_set(b, static_cast<long>(n), 1, sr, f.data());
      patch.send(x, 0, "analyzebuffer rec" + std::to_string(c) + " 10 250");
    } else {
      patch.feed(x, 0, sound);
      ASSERT_TRUE(patch.dsp_start(sr, vs));
      // Whole vectors only: 13230 samples at 4096 a vector make 3 steps, and the last 942 samples
      // are not played.
      patch.step(static_cast<int>(static_cast<long>(n) / vs));
      patch.dsp_stop();
      // Lets the object's clock run once more, so that frames still waiting are sent before the
      // captures are read.
      patch.advance(1);
    }
    zorvan::testing::BitHash h;
    // Times are hashed first and values after them, so the interleaving of the two outlets is not
    // recorded.
    add_messages(h, times.messages());
    add_messages(h, vals.messages());
    std::string line = box + " | " + std::to_string(static_cast<long>(sr)) + " Hz, " +
                       (buffered ? std::string("buffer") : "vector " + std::to_string(vs)) + " | ";
    // With an error posted, the line holds neither frame count nor hash, just the fact of the
    // refusal.
    if (!errors().empty())
      line += "refused";
    else
      line += std::to_string(times.size()) + " frames " + hex(h.h);
    got.push_back(line);
    patch.destroy(x);
  }
  // Reached when no round failed an ASSERT, which would have left the test early with a partial
  // list.
  zorvan::testing::compareWithRecord("ZORVAN_ANALYSER_RECORD", "kRecordedObject", got,
                                     kRecordedObject,
                                     sizeof kRecordedObject / sizeof kRecordedObject[0]);
}

}  // namespace
