// A patch with fog~ on a buffer of ones and an SDIF-buffer, for the PSOLA tests.
#ifndef SYNTH_TESTS_FOG_RIG_H
#define SYNTH_TESTS_FOG_RIG_H

#include <string>
#include <vector>

#include "synth/src/fog.h"
#include "synth_fixture.h"

inline t_fog *rec(t_object *x) { return reinterpret_cast<t_fog *>(x); }

// A buffer~ "snd" of 44100 ones in the patch.
inline void ones_buffer(zhost::Patch &p) {
  t_buffer *b = p.make_buffer("snd", 0, 1, 44100);
  std::vector<float> ones(44100, 1.0f);
  zhost::buffer_set(b, 44100, 1, 44100, ones.data());
}

// fog~ from box text on a buffer~ "snd" of ones, in a patch of its own.
inline t_object *fog_on_ones(zhost::Patch &p, const std::string &box) {
  ones_buffer(p);
  t_object *f = p.create(box);
  EXPECT_NE(f, nullptr) << box;
  return f;
}

// fog~ on a buffer of ones and an SDIF-buffer "ps", in a patch of their own.
struct Rig {
  zhost::Patch p;
  t_object *f = nullptr;
  t_sdif_buffer *sb = nullptr;
  Rig() {
    ones_buffer(p);
    f = p.create("fog~ snd");
    sb = p.make_sdif_buffer("ps");
  }
  // Ten frames, every 10 ms from 0, each with one matrix whose row 0 holds the marker of the
  // frame's time, F0 100 Hz, the voicing and the F0 deviation.
  void frames(float voicing = 1, const char *type = "1PSO", long rows = 1, long cols = 7,
              bool f64 = false, float deviation = 0) {
    for (int k = 0; k < 10; ++k) {
      zhost::SdifMatrix m;
      m.type = type;
      m.rows = rows;
      m.columns = cols;
      m.float64 = f64;
      m.values.assign(static_cast<size_t>(rows * cols), 0.0);
      if (rows * cols >= 3) {
        m.values[0] = 0.01 * k * 44100;
        m.values[1] = 100;
        m.values[2] = voicing;
      }
      if (rows * cols >= 7) m.values[6] = deviation;
      zhost::sdif_add_frame(sb, 0.01 * k, {m});
    }
  }
  // Active grains, most recent first.
  std::vector<const t_grain *> active() const {
    std::vector<const t_grain *> v;
    for (const t_grain *g = rec(f)->grains[0].next; g; g = g->next) v.push_back(g);
    return v;
  }
  // PSOLA mode on with the read position at `ms` (by default 25 ms, between the frames at 20
  // and 30 ms), then `vectors` vectors.
  void start(int vectors = 1, const char *ms = "25") {
    p.send(f, 0, ms);
    p.dsp_start(44100, 64);
    p.send(f, 0, "onoff 1");
    p.step(vectors);
  }
};

#endif
