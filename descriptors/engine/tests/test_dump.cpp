// The diagnostic dump of a small space, before and after init. The expected
// text is written out from the dump's layout rules: labels padded with dots
// to 27 columns, values right-aligned in 8, the table columns 29/8/6/6/8/25.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::makePlainSpace;

namespace {

const char* const kParameters =
    "GLOBAL PARAMETERS (modeling space: )\n"
    "Max. frequency.............:      500\n"
    "Window size................:      101\n"
    "Hop size...................:       50\n"
    "FFT size...................:      128\n"
    "Harmonics..................:       20\n"
    "MFCCs......................:       13\n"
    "Autocorr. coefficients.....:       12\n"
    "Perceptual bands...........:       24\n"
    "Chroma fft norm............:        1\n"
    "Chroma ampl scale..........:        1\n"
    "Chroma fft threshold.......:    0.001\n"
    "Chroma peakpicking.........:        0\n"
    "Chroma chroma norm.........:        1\n"
    "Chroma sfm threshold.......:        0\n"
    "Chroma sfm bands...........:        1x0\n"
    "[]\n"
    "\n"
    "Chroma freq min............:       77\n"
    "Chroma freq max............:     1500\n"
    "Chroma resolution..........:        1\n"
    "Median normalize ..........:        0\n"
    "\n"
    "FEATURE                        FRAMES   VAR   DIM   CYCLE                   FAMILY\n";

const char* const kFooter =
    "\n"
    "saved feature(s)...........:        1\n";

const char* const kLongName = "AVeryLongDescriptorNameHere++";  // 29 characters

// Alpha: Temporary, 6 variations of 1 value, read 3 frames at a time by Beta.
// Beta: Saved, 4 values, variations still undefined, cycle 2.
// The long one: the defaults.
struct DumpFixture {
  DumpFixture() {
    space.reset(makePlainSpace(101, 50));
    FakeOptions a;
    a.variations = 6;
    alpha.reset(new FakeDescriptor(space.get(), fakeKey<1>(), "Alpha", a));
    FakeOptions b;
    b.inputs = {Loki::TypeInfo(fakeKey<1>())};
    b.storage = Saved;
    b.dimensions = 4;
    b.variations = -1;
    b.cycle = 2;
    b.maxRead = 3;
    beta.reset(new FakeDescriptor(space.get(), fakeKey<2>(), "Beta", b));
    longName.reset(new FakeDescriptor(space.get(), fakeKey<3>(), kLongName));
  }

  // Rows in registry order, i.e. in the order std::type_info::before gives.
  std::string rows(const std::map<const std::type_info*, std::string>& byKey) const {
    std::vector<const std::type_info*> keys;
    for (const auto& kv : byKey) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end(),
              [](const std::type_info* x, const std::type_info* y) { return x->before(*y); });
    std::string out;
    for (const std::type_info* k : keys) out += byKey.at(k);
    return out;
  }

  std::string dump() const {
    std::ostringstream s;
    space->dump(s);
    return s.str();
  }

  std::unique_ptr<ModelingSpace> space;
  std::unique_ptr<FakeDescriptor> alpha, beta, longName;
};

}  // namespace

TEST(Dump, BeforeInit) {
  DumpFixture f;
  const std::string expected =
      std::string(kParameters) +
      f.rows({{&fakeKey<1>(), "Alpha......................: [NO DATA COMPUTED]\n"},
              {&fakeKey<2>(), "Beta.......................: [NO DATA COMPUTED]\n"},
              {&fakeKey<3>(), "AVeryLongDescriptorNameHere++: [NO DATA COMPUTED]\n"}}) +
      kFooter;
  EXPECT_EQ(f.dump(), expected);
  std::ostringstream graph;
  f.space->graph.dump(graph);
  EXPECT_EQ(graph.str(), "");
}

TEST(Dump, AfterInit) {
  DumpFixture f;
  // 1000 samples, window 101, hop 50: 18 frames; Beta keeps 0 + 1 - 2 + 18 of them.
  f.space->init(nullptr, 1000, 0, 0);
  const std::string expected =
      std::string(kParameters) +
      f.rows(
          {{&fakeKey<1>(),
            "Alpha......................:        3     6     1       1*        ShortTermFeature\n"},
           {&fakeKey<2>(),
            "Beta.......................:       17     0     4       2         ShortTermFeature\n"},
           {&fakeKey<3>(),
            "AVeryLongDescriptorNameHere++:        1     1     1       1*        "
            "ShortTermFeature\n"}}) +
      kFooter;
  std::ostringstream s;
  f.space->dump(s);
  EXPECT_EQ(s.str(), expected);
  // Right adjustment and blank fill are left behind.
  EXPECT_EQ(s.flags() & std::ios::adjustfield, std::ios::right);
  EXPECT_EQ(s.fill(), ' ');

  // The graph: the order the space computed, one line per entry.
  std::string lines;
  unsigned i = 0;
  for (AbstractDescriptor* d : f.space->graph) {
    const std::string name = d->name();
    std::string line = std::to_string(i++);
    line.resize(6, ' ');
    if (name == "Alpha") line += ": Alpha, cycle: 1, life: 3\n";
    if (name == "Beta") line += ": Beta, cycle: 2, life: -1\n";
    if (name == kLongName) line += std::string(": ") + kLongName + ", cycle: 1, life: 1\n";
    lines += line;
  }
  std::ostringstream g;
  f.space->graph.dump(g);
  EXPECT_EQ(g.str(), lines);
  EXPECT_EQ(g.flags() & std::ios::adjustfield, std::ios::left);
}

TEST(Dump, EmptySpaceAndSfmBands) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
  std::ostringstream out;
  s->dump(out);
  const std::string text = out.str();
  const std::string header =
      "FEATURE                        FRAMES   VAR   DIM   CYCLE                   FAMILY\n";
  // Header, then at once the empty line and the count.
  EXPECT_NE(text.find(header + "\nsaved feature(s)...........:        0\n"), std::string::npos);

  // A column of bands is written one element per line.
  ModelingSpace::ChromaInit c;
  c.sfmBands.resize(2, 1);
  c.sfmBands[0] = 100;
  c.sfmBands[1] = 250.5;
  std::unique_ptr<ModelingSpace> t(new ModelingSpace(1000, 1000, 500, 0.101, 0.05, c, true, 64, 0,
                                                     24, ModelingSpace::s_defaultReducedBands, 13,
                                                     12, 20));
  std::ostringstream o2;
  t->dump(o2);
  EXPECT_NE(o2.str().find("Chroma sfm bands...........:        2x1\n[100;\n250.5]\n\n"
                          "Chroma freq min"),
            std::string::npos);
  EXPECT_NE(o2.str().find("Median normalize ..........:        1\n"), std::string::npos);
}
