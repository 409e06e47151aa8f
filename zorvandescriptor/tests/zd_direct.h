// The facade run directly with the analyser's default settings: the independent side of the
// comparisons with what the object sends.
#ifndef ZORVANDESCRIPTOR_TESTS_ZD_DIRECT_H
#define ZORVANDESCRIPTOR_TESTS_ZD_DIRECT_H

#include <map>
#include <vector>

#include "descriptors/zdesc/zdesc.h"

// Frames of the descriptors (in `variations`, or variation 0) over n samples fed in blocks of
// `hop`, then the end of the stream, each frame's values in the order of `descriptors`; times in
// ms.
inline std::vector<std::vector<double>> direct_frames(const double *s, long n, int window, int hop,
                                                      double sr,
                                                      const std::vector<int> &descriptors,
                                                      std::vector<double> *times,
                                                      const char *window_name = "blackman",
                                                      const std::vector<int> &variations = {}) {
  zdesc::zdesc d(sr, window / sr, hop / sr);
  d.set_ResampleTo(sr < 22050 ? static_cast<int>(sr) : 22050);
  d.set_FFTPadding(1);
  d.set_NumBands(24);
  d.set_NumReducedBands(4);
  d.set_NumAutoCorrCoeffs(12);
  d.set_NumHarmonics(20);
  d.set_ChromaResolution(1);
  d.set_ChromaTuning(440);
  d.set_NumMFCCs(13);
  d.set_MfccFftBandNormMax(true);
  d.set_MfccRemoveEnergy(true);
  d.set_F0MaxFreq(3000);
  d.set_F0Min(200);
  d.set_F0Max(1000);
  d.set_F0AmpThreshold(1);
  d.set_SpectralRolloffThreshold(0.95f);
  d.set_HarmonicSpectralDeviationStopBand(10);
  d.set_HarmonicSpectralRolloffThreshold(0.95f);
  d.set_PerceptualSpectralDeviationStopBand(10);
  d.set_PerceptualSpectralRolloffThreshold(0.95f);
  d.set_ChromaRange(77, 10000);
  d.set_window(window_name);
  for (size_t k = 0; k < descriptors.size(); ++k)
    d.set_descriptor(descriptors[k], k < variations.size() ? variations[k] : 0);
  if (!d.build_descriptors()) return {};
  // The facade reports in its own slot order; a frame lists the values in request order.
  struct Out {
    std::vector<std::vector<double>> frames;
    std::map<int, std::vector<double>> cur;
    std::vector<double> *times;
    const std::vector<int> *order;
  } out{{}, {}, times, &descriptors};
  auto data = [](int index, int, int count, const double *v, void *u) {
    static_cast<Out *>(u)->cur[index].assign(v, v + count);
  };
  auto end = [](double t, void *u) {
    auto *o = static_cast<Out *>(u);
    std::vector<double> f;
    for (int i : *o->order) f.insert(f.end(), o->cur[i].begin(), o->cur[i].end());
    o->frames.push_back(f);
    o->cur.clear();
    if (o->times) o->times->push_back(t * 1000);
  };
  for (long k = 0; k + hop <= n; k += hop) d.compute(hop, s + k, data, nullptr, end, &out);
  d.compute(0, static_cast<const double *>(nullptr), data, nullptr, end, &out);
  return out.frames;
}

#endif
