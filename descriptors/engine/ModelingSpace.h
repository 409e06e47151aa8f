#ifndef ZORVAN_DESCRIPTORS_ENGINE_MODELINGSPACE_H
#define ZORVAN_DESCRIPTORS_ENGINE_MODELINGSPACE_H

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>

#include <loki/LokiTypeInfo.h>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/ComputationGraph.h"
#include "descriptors/engine/FD_Window.h"
#include "descriptors/engine/LLDException.h"
#include "descriptors/engine/LLDMetaInfo.h"
#include "libspek/libspek.h"
#include "tensl/tensl.h"
#include "zorvancommon/Resampler.h"

namespace zorvandescriptor {

// Input sample ring of a space. One slot always stays free, so a ring of
// `capacity` slots holds at most capacity - 1 samples.
template <class T> class RingBuffer {
 public:
  explicit RingBuffer(size_t capacity)
      : data(new T[capacity]()), writeIndex(0), readIndex(0), capacity(capacity) {}
  virtual ~RingBuffer() { delete[] data; }
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  size_t available() const {
    return readIndex <= writeIndex ? writeIndex - readIndex : writeIndex + capacity - readIndex;
  }
  size_t freeSlots() const { return capacity - 1 - available(); }

  T* data;
  size_t writeIndex;
  size_t readIndex;
  size_t capacity;
};

// The descriptor engine: global analysis parameters, the registry of attached
// descriptors, the computation graph, the rate converter, the input ring, the
// current frame and the per-descriptor frame storage.
//
// Life of a space: construction, add_desc once per descriptor, init, feeding
// (push / consume / prepad / flush), finalize, destruction. Once initialised,
// feeding allocates nothing and takes no lock: it may run in the audio thread.
class ModelingSpace {
 public:
  typedef zorvancommon::Resampler<tensl::Container::VectorRange<double, tensl::tensl_tag> >
      ResamplerType;
  typedef std::map<Loki::TypeInfo, LLDMetaInfo*> Registry;

  // Parameters of the chroma computation.
  struct ChromaInit {
    enum Scale : int { Linear = 0, Power = 1, Logarithmic = 2 };

    ChromaInit();
    ~ChromaInit();

    bool fftNorm;
    Scale amplScale;
    double fftThreshold;
    double peakPicking;
    bool chromaNorm;
    double sfmThreshold;
    tensl::Container::TenslVector<double> sfmBands;
    double freqMin;
    double freqMax;
    double resolution;
    double reference;
  };

  // Handle a descriptor's schedule() passes to its frame function for each input.
  struct FrameReader {
    ModelingSpace* space;
    const std::type_info& inputType;
    const std::type_info& readerType;
  };

  // Handle a descriptor's schedule() passes to its frame function for its own output.
  struct FrameWriter {
    ModelingSpace* space;
    const std::type_info& writerType;
  };

  // The default reduced bands: 250-500, 500-1000, 1000-2000 and 2000-4000 Hz.
  static const tensl::Container::exTenslMatrix<const double> s_defaultReducedBands;

  ModelingSpace(double sampleRate, double resamplingRate, double maxFrequency, double frameLength,
                double hopLength, const ChromaInit& chroma, bool medianNormalize, int maxBlockSize,
                int fftPaddingFactor, int numBands,
                const tensl::Container::exTenslMatrix<const double>& reducedBands, int numMFCC,
                int numAutocorr, int numHarmonics);
  ~ModelingSpace();
  ModelingSpace(const ModelingSpace&) = delete;
  ModelingSpace& operator=(const ModelingSpace&) = delete;

  // The one rule for the frame at the analysis rate `rate` of lengths in seconds: the window is
  // its samples rounded to the nearest, made odd (one more when even); the hop its samples
  // rounded. Each takes a value the caller has bounded (below 2^28 samples).
  static int windowSamples(double rate, double frameLength);
  static int hopSamples(double rate, double hopLength);

  // --- registry and graph -------------------------------------------------
  void add_desc(AbstractDescriptor* descriptor, const std::type_info& type);
  [[noreturn]] void desc_not_found(Loki::TypeInfo type);
  void init(fft_list_s* plans, unsigned int inputSize, int prepadSamples, int postpadSamples);
  void addUnit(Loki::TypeInfo type);
  void finalize();
  unsigned int getMaxTrigger() const;

  // Record registered under `type`; desc_not_found when there is none.
  LLDMetaInfo* lookup(const std::type_info& type);
  LLDMetaInfo* lookup(Loki::TypeInfo type);

  // --- feeding -------------------------------------------------------------
  // Each returns the number of analysis frames completed during the call.
  int consume(const double* samples, unsigned int n);
  int push(const double* samples, unsigned int n);
  int prepad(unsigned int n);
  int flushResampler();
  int flush(unsigned int n);

  // --- frame storage -------------------------------------------------------
  tensl::Container::TenslMatrix<double>* new_frame(const std::type_info& type);
  void last_frames(LLDMetaInfo* record, int n, LLDMetaInfo::FrameList& frames);
  LLDMetaInfo* operator[](unsigned int position);

  // --- window and diagnostics ---------------------------------------------
  void setWindow(windowTypes type);
  void dump(std::ostream& out) const;

  Registry registry;
  bool finalized;
  double sampleRate;      // analysis rate once constructed
  double resamplingRate;  // requested analysis rate
  bool resampling;        // input and analysis rates differ (as doubles)
  double maxFrequency;
  int windowSize;  // samples at the analysis rate, always odd
  int hopSize;     // samples at the analysis rate, at least 1
  int fftSize;
  int numBands;
  tensl::Container::TenslMatrix<double> reducedBands;
  int numMFCC;
  int numAutocorr;
  int numHarmonics;
  ChromaInit chroma;
  bool medianNormalize;
  int maxBlockSize;
  ResamplerType resampler;
  std::unique_ptr<RingBuffer<double> > ring;
  tensl::Container::TenslVector<double> scratch;
  std::unique_ptr<double[]> frame;  // the current frame: windowSize raw samples
  tensl::Container::TenslVector<double> window;
  double windowNorm;
  ComputationGraph graph;
  std::string spaceName;
  fft_list_s* fftList;

 private:
  // Records found by lookup(const std::type_info&), by the address of the
  // type's type_info: the frame functions look their inputs and outputs up
  // every frame, and the registry's name comparisons cost more than the
  // frame function of a small descriptor. A record never leaves the
  // registry, so a cached entry stays valid for the space's life; a type
  // met under another type_info object is found through the registry.
  struct LookupCacheEntry {
    const std::type_info* type;
    LLDMetaInfo* record;
  };
  static const int kLookupCacheSize = 64;
  LookupCacheEntry lookupCache[kLookupCacheSize] = {};

  // Runs the frame loop over n samples of `source`, or over n zeros when
  // `source` is null.
  int frameLoop(const double* source, unsigned int n);
  // Converts and feeds one block of at most maxBlockSize input samples.
  int pushBlock(const double* samples, unsigned int n);
};

}  // namespace zorvandescriptor

#endif
