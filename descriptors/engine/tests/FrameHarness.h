// A small harness that runs one frame function on hand-made frames: a plain
// space (no rate conversion), fake input descriptors whose newest frames the
// test writes, and a fake output descriptor whose frame the function fills.
//
//     FrameHarness h(22050, 1025);        // analysis rate, window length
//     int in = h.addInput(512, 2);        // dimensions, variations
//     h.setOutput(1, 1);
//     h.init();
//     h.feed(in, values);                 // one new input frame (feedFrame: a matrix)
//     h.poisonOutput();                   // every output slot NaN
//     FD_Something(h.reader(in), h.writer());
//     EXPECT_TRUE(h.outputWhollyWritten());
//
// Readers are handed in the order the inputs were added.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_TESTS_FRAMEHARNESS_H
#define ZORVAN_DESCRIPTORS_ENGINE_TESTS_FRAMEHARNESS_H

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "descriptors/engine/tests/FakeDescriptor.h"
#include "libspek/libspek.h"

namespace zorvandescriptor {
namespace testing {

class FrameHarness {
 public:
  typedef tensl::Container::TenslMatrix<double> Frame;
  static constexpr int MaxInputs = 6;

  // A space at `rate` Hz with an analysis window of `window` samples (made
  // odd by the space) and a hop of one sample; the maximum frequency is
  // `maxFrequency`, or half the rate when 0.
  explicit FrameHarness(double rate = 1000, int window = 1, double maxFrequency = 0)
      : space_(new ModelingSpace(rate, rate, maxFrequency > 0 ? maxFrequency : rate / 2,
                                 window / rate, 1 / rate, ModelingSpace::ChromaInit(), false, 64, 0,
                                 24, ModelingSpace::s_defaultReducedBands, 13, 12, 20)),
        plans_(spk_create_fft_list(0, 0)) {}

  ~FrameHarness() {
    inputs_.clear();
    output_.reset();
    space_.reset();
    spk_free_fft_list(plans_);
  }
  FrameHarness(const FrameHarness&) = delete;
  FrameHarness& operator=(const FrameHarness&) = delete;

  // Adds an input of `dimensions` rows by `variations` columns whose newest
  // `keep` frames stay readable. Returns its index.
  int addInput(int dimensions, int variations = 1, int keep = 1) {
    const int index = static_cast<int>(inputs_.size());
    if (index >= MaxInputs) throw std::logic_error("frame harness: too many inputs");
    FakeOptions o;
    o.dimensions = dimensions;
    o.variations = variations;
    o.maxRead = keep;
    inputs_.emplace_back(new FakeDescriptor(space_.get(), inputKey(index), "Input", o));
    return index;
  }

  // The output descriptor: its frame shape, how many of the newest frames
  // of each input it reads, and the frames counted as written before its
  // first one.
  void setOutput(int dimensions, int variations = 1, int reads = 1, int preload = 0) {
    FakeOptions o;
    for (size_t k = 0; k < inputs_.size(); ++k) o.inputs.push_back(Loki::TypeInfo(inputKey(k)));
    o.dimensions = dimensions;
    o.variations = variations;
    o.maxRead = reads;
    o.preload = preload;
    output_.reset(new FakeDescriptor(space_.get(), outputKey(), "Output", o));
  }

  // Initialises the space with the harness's plan list (frame slots are made here).
  void init() {
    if (!output_) setOutput(1);
    space_->init(plans_, 0, 0, 0);
  }

  // Writes one new frame of input `index`: `values` column by column; the
  // frame takes the shape rows by (values / rows) when rows is given.
  void feed(int index, const std::vector<double>& values, int rows = -1) {
    Frame& f = *space_->new_frame(inputKey(index));
    if (rows >= 0)
      f.resize_for_assign(rows, rows == 0 ? f.cols() : static_cast<int>(values.size()) / rows);
    if (static_cast<int>(values.size()) != f.size())
      throw std::logic_error("frame harness: values do not fill the input frame");
    for (int k = 0; k < f.size(); ++k) f[k] = values[k];
  }
  // The same from a matrix (its shape becomes the frame's).
  void feedFrame(int index, const Frame& values) {
    Frame& f = *space_->new_frame(inputKey(index));
    f.resize_for_assign(values.rows(), values.cols());
    for (int k = 0; k < f.size(); ++k) f[k] = values[k];
  }

  // The raw samples of the current analysis frame (the space's frame buffer).
  void setSignal(const std::vector<double>& samples) {
    if (static_cast<int>(samples.size()) != space_->windowSize)
      throw std::logic_error("frame harness: signal length differs from the window");
    for (int k = 0; k < space_->windowSize; ++k) space_->frame[k] = samples[k];
  }

  ModelingSpace::FrameReader reader(int index) const {
    return ModelingSpace::FrameReader{space_.get(), inputKey(index), outputKey()};
  }
  ModelingSpace::FrameWriter writer() const {
    return ModelingSpace::FrameWriter{space_.get(), outputKey()};
  }

  // Fills every value of every output slot (and, for frames that change
  // shape, the whole storage behind them) with NaN.
  void poisonOutput() {
    LLDMetaInfo* record = space_->lookup(outputKey());
    for (int s = 0; s < record->slotCount(); ++s) {
      Frame& f = *record->slots.data()[s];
      const double nan = std::numeric_limits<double>::quiet_NaN();
      double* p = f.data();
      for (int k = 0; k < f.capacity() && p; ++k) p[k] = nan;
    }
  }

  // The output's newest frame.
  Frame& output() {
    LLDMetaInfo* record = space_->lookup(outputKey());
    return *record->slots.data()[record->writePos > 0 ? record->writePos - 1 : 0];
  }
  int outputFramesWritten() { return space_->lookup(outputKey())->framesWritten; }

  // True when no value of the newest output frame is NaN.
  bool outputWhollyWritten() {
    const Frame& f = output();
    for (int k = 0; k < f.size(); ++k)
      if (std::isnan(f[k])) return false;
    return true;
  }

  ModelingSpace& space() { return *space_; }
  fft_list_s* plans() const { return plans_; }
  FakeDescriptor& outputDescriptor() { return *output_; }
  FakeDescriptor& inputDescriptor(int index) { return *inputs_[index]; }

  static const std::type_info& inputKey(size_t index) {
    static const std::type_info* keys[MaxInputs] = {&fakeKey<9000>(), &fakeKey<9001>(),
                                                    &fakeKey<9002>(), &fakeKey<9003>(),
                                                    &fakeKey<9004>(), &fakeKey<9005>()};
    return *keys[index];
  }
  static const std::type_info& outputKey() { return fakeKey<9100>(); }

 private:
  std::unique_ptr<ModelingSpace> space_;
  fft_list_s* plans_;
  std::vector<std::unique_ptr<FakeDescriptor> > inputs_;
  std::unique_ptr<FakeDescriptor> output_;
};

}  // namespace testing
}  // namespace zorvandescriptor

#endif
