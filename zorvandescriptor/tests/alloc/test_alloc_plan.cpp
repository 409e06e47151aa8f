// Random settings over wide ranges (absurd values among them, every numeric attribute, 1 to 48
// descriptors, input rates from 8 kHz to 192 kHz) through the object, under the allocation
// counter: each is refused before any block of 16 MB is asked for, or it builds and analyses a
// buffer~ with no block larger than its plan foresees. (A binary of its own: the allocation
// counter replaces the process heap.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "descriptors/zdesc/zdesc.h"
#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/src/zd_limits.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

namespace {

const unsigned long kRefusalCap = 16ul << 20;
// Far above any block a build that passes its ceilings makes: a request beyond it fails rather
// than being served, so that a missed ceiling fails the test instead of the machine.
const unsigned long kHardCap = 256ul << 20;

// One value of a numeric attribute: mostly in its range, often at or past an end, sometimes
// absurd (negative, huge, far beyond the type).
std::string value_for(const zd_attr_decl &a, std::mt19937 &g) {
  const bool whole = std::string(a.type) != "float32";
  std::uniform_real_distribution<double> u(0, 1);
  const double pick = u(g);
  double v;
  if (pick < 0.15) {
    const double ends[] = {a.range.lo, a.range.hi, a.range.lo - 1, a.range.hi + 1, 0,
                           -1,         1e12,       -1e12,          3.5e38};
    v = ends[std::uniform_int_distribution<int>(0, 8)(g)];
  } else if (pick < 0.35) {
    // Tiny: a resolution or a lowest frequency that sizes a table by its inverse.
    v = std::pow(10.0, -6 + 5 * u(g));
  } else if (pick < 0.65) {
    // Log-uniform between 1e-3 and 1e7, the scale of every size and frequency.
    v = std::pow(10.0, -3 + 10 * u(g));
  } else {
    // Near the default: most settings a user types.
    const double def = a.def ? std::atof(a.def) : 1;
    v = def * std::pow(2.0, std::uniform_real_distribution<double>(-4, 4)(g));
  }
  char t[48];
  std::snprintf(t, sizeof t, whole ? "%.0f" : "%.7g", whole ? std::trunc(v) : v);
  return t;
}

struct Drawn {
  double rate = 44100;
  std::string box;
};

Drawn draw(std::mt19937 &g) {
  static const double kRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                  48000, 88200, 96000, 176400, 192000};
  Drawn d;
  d.rate = std::uniform_real_distribution<double>(0, 1)(g) < 0.8
               ? kRates[std::uniform_int_distribution<int>(0, 10)(g)]
               : std::uniform_int_distribution<int>(8000, 192000)(g);
  std::vector<int> ids(48);
  for (int i = 0; i < 48; ++i) ids[static_cast<size_t>(i)] = i;
  std::shuffle(ids.begin(), ids.end(), g);
  const int n = std::uniform_int_distribution<int>(1, 48)(g);
  d.box = "zorvandescriptor~ @descriptors";
  for (int k = 0; k < n; ++k)
    d.box += std::string(" ") + zdesc::zdesc::get_descriptor_name(ids[static_cast<size_t>(k)]);
  std::uniform_real_distribution<double> u(0, 1);
  for (size_t i = 0; i < zd_num_attributes; ++i) {
    const zd_attr_decl &a = zd_attributes[i];
    const bool read_only = a.kind == ZD_ATTR_ARRAY && !a.set;
    if (!a.range.has || read_only || std::string(a.name) == "active") continue;
    if (u(g) > 0.12) continue;
    d.box += std::string(" @") + a.name + " " + value_for(a, g);
    if (a.kind == ZD_ATTR_ARRAY) {
      // Pairs of band limits: a few, low below high most of the time.
      const int pairs = a.size == 2 ? 1 : std::uniform_int_distribution<int>(1, 12)(g);
      for (int k = 0; k < 2 * pairs - 1; ++k) d.box += " " + value_for(a, g);
    }
  }
  if (u(g) < 0.2) d.box += " @window hanning";
  return d;
}

// The largest block a build of plan `p` may ask for: the space's input ring of four windows, the
// transform's points (complex, with its plan), the chroma bank, the F0 histogram, the MFCC
// transform, the rate converter's filter and a hop's buffers, and the object's output ring.
double foreseen(const zdesc::zdesc::Plan &p, const t_zorvandescriptor *x) {
  using Z = zdesc::zdesc;
  const double d = sizeof(double);
  double most = (4.0 * std::max(p.window, 0) + 1) * d;
  if (p.needs & Z::kNeedsFFT)
    most = std::max(most, 4.0 * static_cast<double>(std::max(p.fftPoints, 0LL)) * d);
  if (p.needs & Z::kNeedsChroma) most = std::max(most, static_cast<double>(p.chromaBankValues) * d);
  if (p.needs & Z::kNeedsF0)
    most = std::max(most, static_cast<double>(p.f0HistogramCells) * sizeof(int32_t));
  if (p.needs & Z::kNeedsMFCC)
    most = std::max(most, static_cast<double>(p.melBands) * x->NumMFCCs * d);
  const double ratio = p.analysisRate / p.inputRate;
  most = std::max(most, 4.0 * p.pushBlock * std::max(1.0, ratio) * d + (1 << 20));
  // The converter's filter: 20 taps a phase of the larger factor.
  most = std::max(most, 20.0 * std::max(p.inputRate, p.analysisRate) * d);
  // The output ring is one block, of the bytes it counts itself.
  most = std::max(most, static_cast<double>(x->ring->bytes()));
  return most;
}

TEST(PlanUnderTheCounter, RandomSettingsAreRefusedSmallOrBuiltWithinTheirPlan) {
  ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
  zorvandescriptor_init_tables();
  std::mt19937 g(4141);
  int refused = 0, built = 0;
  for (int i = 0; i < 300; ++i) {
    const Drawn d = draw(g);
    zhost::set_sample_rate(d.rate);
    zhost::Patch patch;
    std::vector<float> sound(static_cast<size_t>(d.rate / 20));
    for (size_t k = 0; k < sound.size(); ++k)
      sound[k] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(k)));
    t_buffer *b = patch.make_buffer("plan-sound", 0, 1, d.rate);
    zhost::buffer_set(b, static_cast<long>(sound.size()), 1, d.rate, sound.data());
    zhost::console::clear();
    zorvan::testing::refuseAbove(kHardCap);
    unsigned long largest = 0;
    t_object *o = nullptr;
    {
      zorvan::testing::AllocationCount count;
      o = patch.create(d.box);
      largest = count.largest();
    }
    ASSERT_NE(o, nullptr) << d.box;
    t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(o);
    const std::string what = std::to_string(static_cast<long>(d.rate)) + " Hz: " + d.box;
    if (x->state != ZD_STATE_BUILT) {
      ++refused;
      EXPECT_LT(largest, kRefusalCap) << what;
      bool said = false;
      for (const zhost::ConsoleLine &l : zhost::console::lines())
        if (l.severity == zhost::Severity::Error &&
            l.text.find(" is refused: ") != std::string::npos)
          said = true;
      EXPECT_TRUE(said) << what;
      zorvan::testing::refuseAbove(0);
      continue;
    }
    ++built;
    const double plan = foreseen(x->build->model->desc->plan(), x);
    {
      zorvan::testing::AllocationCount count;
      patch.send(o, 0, "analyzebuffer", {zhost::atom_sym("plan-sound")});
      largest = std::max(largest, count.largest());
    }
    zorvan::testing::refuseAbove(0);
    EXPECT_LE(static_cast<double>(largest), plan) << what;
    // What the plan lets through stays inside the ceilings it states: no table of more than
    // 2^27 bytes (the chroma bank, the F0 histogram, the output ring's fewest frames).
    EXPECT_LE(plan, static_cast<double>(1 << 27)) << what;
    // Values a setter refused leave their attributes as they were; nothing else fails.
    for (const zhost::ConsoleLine &l : zhost::console::lines()) {
      if (l.severity == zhost::Severity::Error) {
        EXPECT_NE(l.text.find(" is refused: it takes "), std::string::npos)
            << what << ": " << l.text;
      }
    }
  }
  // The draw reaches both sides.
  EXPECT_GT(refused, 50);
  EXPECT_GT(built, 50);
}

}  // namespace
