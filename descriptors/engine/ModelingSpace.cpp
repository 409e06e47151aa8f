/*
 * Cuts a stream of samples into overlapping frames and runs the attached descriptors on each one,
 * inputs before the descriptors that read them. Samples given to push pass through the rate
 * converter into scratch when the rates differ, then frameLoop moves them through the input ring
 * into the current frame and schedules the graph. Results live in one ring of frames per
 * descriptor: new_frame hands out the slot to write and last_frames lists the newest ones. The
 * constructor checks all parameters, init orders the descriptors and allocates their storage, and
 * finalize must come after init and can run only once.
 */
#include "descriptors/engine/ModelingSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace zorvandescriptor {

namespace {

// Numbers in messages are written as a default-formatted stream writes them.
template <class T> std::string text(T value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

std::string describe(AbstractDescriptor* d) {
  return std::string(d->name()) + " (" + d->family() + ")";
}

// Rates at or beyond this magnitude cannot be truncated to a 32-bit integer.
const double kRateLimit = 2147483648.0;

// Largest window the space accepts, so that the ring (4 windows + 1) and the
// FFT length stay inside 32-bit arithmetic.
const double kWindowLimit = 268435456.0;  // 2^28

// A rate that truncates to 0 Hz. Not true of a NaN, whose truncation is not
// defined: NaN is refused by the sign checks instead.
bool truncatesToZero(double rate) { return std::fabs(rate) < 1.0; }

// Validates what must hold before the rates are truncated for the converter;
// returns the input rate unchanged. The zero-rate error is the converter's
// own and comes before every other check (a rate that is not a number or
// cannot be truncated to an int does not hide it); then come the sign
// checks, then the limits of 32-bit rates.
double checkRates(double sampleRate, double resamplingRate, int maxBlockSize) {
  // With input 0.5 and analysis 22050 the function returns here, even if the other rate is NaN,
  // and truncatedRate then turns the pair into 0 and 22050.
  if (truncatesToZero(sampleRate) || truncatesToZero(resamplingRate))
    return sampleRate;  // the converter raises its own error
  if (std::isnan(sampleRate) || sampleRate < 0)
    throw LLDException("invalid sampling rate specified (" + text(sampleRate) + ")");
  if (std::isnan(resamplingRate) || resamplingRate < 0)
    throw LLDException("invalid resampling rate specified (" + text(resamplingRate) + ")");
  if (sampleRate >= kRateLimit)
    throw LLDException("invalid sampling rate specified (" + text(sampleRate) + ")");
  if (resamplingRate >= kRateLimit)
    throw LLDException("invalid resampling rate specified (" + text(resamplingRate) + ")");
  // An active converter converts blocks of at most maxBlockSize samples;
  // without room for one sample no block could ever be fed.
  if (static_cast<int>(sampleRate) != static_cast<int>(resamplingRate) && maxBlockSize < 1)
    throw LLDException("invalid block size specified (" + text(maxBlockSize) + ")");
  return sampleRate;
}

// The whole-hertz rate handed to the converter. Only a rate that checkRates
// let through, or any rate beside one that truncates to 0 (the converter then
// refuses the pair), gets here; the latter may be NaN or beyond an int and
// is then passed as -1 instead of being converted.
int truncatedRate(double rate) {
  // The negated comparison also catches NaN, for which a cast to int would be undefined.
  if (!(std::fabs(rate) < kRateLimit)) return -1;
  return static_cast<int>(rate);
}

}  // namespace

// 2 rows by 4 columns, column by column.
static const double kDefaultReducedBands[8] = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
// Row 0 holds the lower edges and row 1 the upper edges, the layout the constructor expects of any
// reduced bands.
const tensl::Container::exTenslMatrix<const double> ModelingSpace::s_defaultReducedBands(
    kDefaultReducedBands, 2, 4);

// These defaults pass the constructor's chroma checks as they stand; the empty sfmBands gives its
// band loop nothing to test.
ModelingSpace::ChromaInit::ChromaInit()
    : fftNorm(true),
      amplScale(Power),
      fftThreshold(0.001),
      peakPicking(0),
      chromaNorm(true),
      sfmThreshold(0),
      sfmBands(),
      freqMin(77),
      freqMax(1500),
      resolution(1),
      reference(440) {}

ModelingSpace::ChromaInit::~ChromaInit() {}

// Members are initialised in the order they are declared, so checkRates, called for sampleRate,
// runs before the converter is built. The body then checks one parameter after another and throws
// LLDException at the first bad one.
ModelingSpace::ModelingSpace(double inputRate, double analysisRate, double maxFreq,
                             double frameLength, double hopLength, const ChromaInit& chromaInit,
                             bool median, int blockSize, int fftPaddingFactor, int bands,
                             const tensl::Container::exTenslMatrix<const double>& reduced, int mfcc,
                             int autocorr, int harmonics)
    : registry(),
      finalized(false),
      sampleRate(checkRates(inputRate, analysisRate, blockSize)),
      resamplingRate(0),
      resampling(true),
      maxFrequency(maxFreq),
      windowSize(0),
      hopSize(0),
      fftSize(0),
      numBands(0),
      reducedBands(),
      numMFCC(0),
      numAutocorr(0),
      numHarmonics(0),
      chroma(chromaInit),
      medianNormalize(median),
      maxBlockSize(blockSize),
      resampler(truncatedRate(inputRate), truncatedRate(analysisRate), std::max(0, blockSize)),
      ring(),
      scratch(),
      frame(),
      window(),
      windowNorm(0),
      graph(),
      spaceName(),
      fftList(nullptr) {
  // Rates: the sign checks ran before the converter was set up.
  resamplingRate = analysisRate;
  // Compared as doubles, while the converter sees whole hertz: 44100.2 and 44100.9 set this flag
  // yet give the converter two equal rates. That is why push tests both conditions.
  resampling = !(inputRate == analysisRate);
  // From here on sampleRate means the analysis rate, and every length below is computed from it.
  sampleRate = resamplingRate;

  const double halfRate = sampleRate / 2;
  // Written as negated comparisons so that NaN is refused too. An analysis rate of 22050 allows
  // 500 to 11025 Hz, and one below 1000 Hz leaves no valid value.
  if (!(maxFrequency >= 500) || !(maxFrequency <= halfRate))
    throw LLDException("invalid max frequency specified (" + text(maxFrequency) +
                       "); cannot be more than " + text(halfRate) + " Hz or less than 500 Hz\n");

  // The length in samples is bounded as a double first, because windowSamples casts it to int.
  const double samples = frameLength * sampleRate;
  if (!(frameLength >= 0) || !(samples < kWindowLimit))
    throw LLDException("invalid frame length specified (" + text(frameLength) + ")");
  windowSize = ModelingSpace::windowSamples(sampleRate, frameLength);

  // A hop no longer than the frame keeps hopSize within windowSize. frameLoop relies on this: it
  // advances the read index by one hop when only a window of samples is sure to be there.
  if (!(hopLength >= 0) || hopLength > frameLength)
    throw LLDException("invalid hop size specified (" + text(hopLength) + ")");
  hopSize = ModelingSpace::hopSamples(sampleRate, hopLength);
  // A hop of no sample would never advance the frame loop.
  if (hopSize < 1) throw LLDException("invalid hop size specified (" + text(hopLength) + ")");

  if (fftPaddingFactor < 0 || fftPaddingFactor > 30)
    throw LLDException("invalid FFT padding factor specified (" + text(fftPaddingFactor) + ")");
  {
    // Smallest power of two that holds the window, doubled once per padding step: a window of 101
    // gives 128, and a factor of 1 makes it 256. The limit of 30 on the factor keeps the shift
    // inside 64 bits.
    std::int64_t n = 1;
    while (n < windowSize) n <<= 1;
    n <<= fftPaddingFactor;
    if (n > INT32_MAX)
      throw LLDException("invalid FFT padding factor specified (" + text(fftPaddingFactor) + ")");
    fftSize = static_cast<int>(n);
  }

  // With one slot always free, this holds four full windows. It must hold at least one, or
  // frameLoop would wait forever for a complete window.
  ring.reset(new RingBuffer<double>(4 * static_cast<size_t>(windowSize) + 1));
  frame.reset(new double[windowSize]());

  windowNorm = utils::FD_Window(blackman, windowSize, window);

  // Zero is a valid count here and for the MFCCs, auto-correlation coefficients and harmonics
  // below; only negative values are refused.
  if (bands < 0) throw LLDException("invalid number of bands specified (" + text(bands) + ")");
  numBands = bands;

  if (reduced.rows() != 2)
    throw LLDException("invalid definition of reduced bands specified (" + text(reduced.rows()) +
                       " rows)");
  // Columns of the source may lie further apart than their two rows, so column c starts at c * ld.
  const int ld = reduced.ld();
  for (int c = 0; c < reduced.cols(); ++c) {
    const double lower = reduced.data()[c * ld];
    const double upper = reduced.data()[c * ld + 1];
    // Equal edges pass, NaN does not. All columns are checked before the first one is copied.
    if (!(lower <= upper) || !(lower >= 0) || !(upper >= 0))
      throw LLDException("invalid reduced band definition " + text(lower) + " " + text(upper));
  }
  // The copy is packed: with an ld of 4, column 1 is read from elements 4 and 5 and written to 2
  // and 3.
  reducedBands.resize_for_assign(2, reduced.cols());
  for (int c = 0; c < reduced.cols(); ++c) {
    reducedBands.data()[2 * c] = reduced.data()[c * ld];
    reducedBands.data()[2 * c + 1] = reduced.data()[c * ld + 1];
  }

  if (mfcc < 0) throw LLDException("invalid number of MFCCs specified (" + text(mfcc) + ")");
  numMFCC = mfcc;
  if (autocorr < 0)
    throw LLDException("invalid number of auto-correlation coefficients specified (" +
                       text(autocorr) + ")");
  numAutocorr = autocorr;
  if (harmonics < 0)
    throw LLDException("invalid number of harmonics specified (" + text(harmonics) + ")");
  numHarmonics = harmonics;

  {
    const double* b = chroma.sfmBands.data();
    for (int i = 0; i < chroma.sfmBands.size(); ++i) {
      // Edges must be non-negative and must not decrease; 250, 500, 500 passes, while 250, 500,
      // 400 is refused at 400.
      const bool bad = !(b[i] >= 0) || (i > 0 && b[i] < b[i - 1]);
      if (bad) throw LLDException("invalid band definitions for chroma sfm (" + text(b[i]) + ")");
    }
  }
  if (!(chroma.freqMin >= 0))
    throw LLDException("invalid min chroma frequency (" + text(chroma.freqMin) + ")");
  if (!(chroma.freqMin < chroma.freqMax))
    throw LLDException("invalid max chroma frequency (" + text(chroma.freqMax) + ")");
  if (!(chroma.resolution > 0))
    throw LLDException("invalid chroma resolution (" + text(chroma.resolution) + ")");

  finalized = false;
  // One converted block, and never less than the converter's tail.
  int scratchSize = resampler.isEnabled()
                        ? std::max(resampler.maxOutputSize(static_cast<unsigned>(maxBlockSize)),
                                   resampler.tailLength())
                        : std::max(0, maxBlockSize);
  // pushBlock and flushResampler let the converter write here, so the room is reserved before any
  // feeding starts.
  scratch.do_resize(scratchSize, 0.0);
}

int ModelingSpace::windowSamples(double rate, double frameLength) {
  // At 22050 Hz, 0.04 s is 882 samples and becomes 883, while 0.02 s is 441 and stays. A length of
  // zero gives 1, so the window is never empty.
  int w = static_cast<int>(std::round(frameLength * rate));
  if (w % 2 == 0) w += 1;
  return w;
}

int ModelingSpace::hopSamples(double rate, double hopLength) {
  // A hop shorter than half a sample rounds to 0, which the constructor refuses.
  return static_cast<int>(std::round(rate * hopLength));
}

ModelingSpace::~ModelingSpace() {
  // The registry holds plain pointers to records made in add_desc, so they must be deleted by
  // hand.
  for (Registry::iterator it = registry.begin(); it != registry.end(); ++it) delete it->second;
}

// --- registry and graph -------------------------------------------------------

void ModelingSpace::add_desc(AbstractDescriptor* descriptor, const std::type_info& type) {
  // init sizes storage and orders the graph for the descriptors known at that moment, so later
  // additions are refused.
  if (!graph.empty()) throw LLDException("invalid attachment after graph computation");
  Loki::TypeInfo key(type);
  Registry::iterator it = registry.find(key);
  if (it != registry.end())
    throw LLDException("descriptor " + describe(it->second->descriptor) + " already attached");
  // The unique_ptr keeps the record from leaking if the insertion throws; release hands it to the
  // registry only afterwards.
  std::unique_ptr<LLDMetaInfo> record(new LLDMetaInfo(descriptor));
  registry.insert(Registry::value_type(key, record.get()));
  record.release();
}

void ModelingSpace::desc_not_found(Loki::TypeInfo type) {
  throw LLDException(std::string("descriptor ") + type.name() + " not present");
}

LLDMetaInfo* ModelingSpace::lookup(Loki::TypeInfo type) {
  Registry::iterator it = registry.find(type);
  // A missing type ends in an exception, so callers can use the result without a null check.
  if (it == registry.end()) desc_not_found(type);
  return it->second;
}

LLDMetaInfo* ModelingSpace::lookup(const std::type_info& type) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&type);
  // The shifts drop low address bits that alignment leaves much alike: address 4096 gives (512 ^
  // 8) % 64, slot 8. Two types that share a slot merely replace each other.
  LookupCacheEntry& entry = lookupCache[((address >> 3) ^ (address >> 9)) % kLookupCacheSize];
  if (entry.type == &type) return entry.record;
  // This throws for an unknown type before the entry is touched, so a failed lookup is never
  // cached.
  LLDMetaInfo* record = lookup(Loki::TypeInfo(type));
  entry.type = &type;
  entry.record = record;
  return record;
}

// Places a descriptor depth first: its dependencies are added to the graph by recursion, then the
// descriptor itself, so graph order is a valid order of computation.
void ModelingSpace::addUnit(Loki::TypeInfo type) {
  Registry::iterator it = registry.find(type);
  if (it == registry.end()) desc_not_found(type);
  LLDMetaInfo* record = it->second;
  AbstractDescriptor* d = record->descriptor;
  // Meeting a descriptor that is still being visited means it depends on itself, directly or
  // through others, as when A needs B and B needs A.
  if (record->visitState == LLDMetaInfo::Visiting)
    throw LLDException(std::string("cyclic dependency for descriptor ") + d->name());
  // An input shared by several consumers is reached more than once but placed once.
  if (record->visitState == LLDMetaInfo::Placed) return;
  record->visitState = LLDMetaInfo::Visiting;
  for (size_t i = 0; i < d->dependencies.size(); ++i) {
    const Loki::TypeInfo& dep = d->dependencies[i];
    if (registry.find(dep) == registry.end())
      throw LLDException(std::string("missing dependency ") + dep.name() + " for descriptor " +
                         describe(d));
    addUnit(dep);
  }
  graph.push_back(d);
  record->visitState = LLDMetaInfo::Placed;
}

// Works in passes: check dependencies, widen life frames and place the units, then set up the
// graph, then the offsets, then the storage. Storage comes last because a later consumer can still
// raise the life frames of an input seen earlier.
void ModelingSpace::init(fft_list_s* plans, unsigned int inputSize, int prepadSamples,
                         int postpadSamples) {
  if (!graph.empty()) throw LLDException("the modeling space cannot be initialized twice");

  // Dependency check, life frames of the inputs, placement.
  for (Registry::iterator it = registry.begin(); it != registry.end(); ++it) {
    AbstractDescriptor* consumer = it->second->descriptor;
    for (size_t i = 0; i < consumer->dependencies.size(); ++i) {
      const Loki::TypeInfo& dep = consumer->dependencies[i];
      Registry::iterator found = registry.find(dep);
      if (found == registry.end())
        throw LLDException(std::string("missing dependency ") + dep.name() + " for descriptor " +
                           describe(consumer));
      AbstractDescriptor* input = found->second->descriptor;
      // A temporary input must keep as many frames as its most demanding consumer reads: with
      // consumers reading 1 and 2 frames it keeps at least 2.
      if (input->storage == Temporary && consumer->maxReadFrames() > input->lifeFrames)
        input->lifeFrames = consumer->maxReadFrames();
    }
    addUnit(it->first);
  }

  fftList = plans;
  graph.init(plans);

  for (Registry::iterator it = registry.begin(); it != registry.end(); ++it) {
    AbstractDescriptor* d = it->second->descriptor;
    // The parent offset is the largest offset among the inputs, or -1 for a descriptor without
    // inputs.
    int offset = -1;
    for (size_t i = 0; i < d->dependencies.size(); ++i) {
      int o = lookup(d->dependencies[i])->descriptor->offset();
      if (i == 0 || o > offset) offset = o;
    }
    d->parentOffset = offset;
  }

  // Frame storage. The input frame count is needed only by descriptors that
  // keep every frame, and computed once.
  bool haveFrameCount = false;
  int inputFrames = 0;
  for (Registry::iterator it = registry.begin(); it != registry.end(); ++it) {
    LLDMetaInfo* record = it->second;
    AbstractDescriptor* d = record->descriptor;
    int slots = d->lifeFrames;
    // A value of -1 asks for every frame to be kept, so the slot count has to come from the input
    // length.
    if (slots == -1) {
      if (!haveFrameCount) {
        if (inputSize == 0)
          throw LLDException("descriptor " + describe(d) +
                             " has undefined lifeFrames but no input size was provided");
        // Computed in double so that large sizes and negative intermediate sums cannot wrap
        // around.
        double n = inputSize;
        if (resampler.isEnabled())
          n = std::ceil(static_cast<double>(inputSize) * resampler.upFactor() /
                        resampler.downFactor());
        // Trailing zeros count only when the rates differ, since flush feeds nothing otherwise.
        const double extra = resampling ? postpadSamples : 0;
        const double sum = static_cast<double>(prepadSamples) - windowSize + n + extra;
        // One frame for the first full window and one more per whole hop after it: 1000 samples,
        // window 101, hop 50 and no padding give floor(899 / 50) + 1 = 18.
        const double f = std::floor(sum / hopSize) + 1;
        inputFrames = f < 0 ? 0 : (f > INT32_MAX ? INT32_MAX : static_cast<int>(f));
        haveFrameCount = true;
      }
      slots = d->outputFrames(inputFrames);
    }
    // A ring needs a slot for every frame counted as already written, and at least one.
    if (slots < 1 || slots < d->preloadedFrames)
      throw LLDException("invalid number of life frames (" + text(slots) + ") for descriptor " +
                         describe(d));

    // Negative sizes become empty frames here; new_frame reports them as errors when the
    // descriptor first writes.
    const int rows = std::max(0, d->dimensions);
    const int cols = std::max(0, d->variations);
    if (d->storage == Saved) record->triggers.do_resize(slots, d->trigger());
    record->slots.do_resize(slots, nullptr);
    for (int s = 0; s < slots; ++s) {
      record->slots.data()[s] = new LLDMetaInfo::Frame(rows, cols, 0.0);
    }
    // writePos is the 1-based slot of the newest frame, 0 when there is none. One preloaded frame
    // counts as written and reads as zeros, so the first real frame goes into slot 2 if there is
    // one.
    record->writePos = d->preloadedFrames;
    record->framesWritten = d->preloadedFrames;
  }

  int needed = prepadSamples;
  if (resampling)
    needed = std::max(std::max(prepadSamples, resampler.tailLength()), postpadSamples);
  if (needed > scratch.size()) scratch.do_resize(needed, 0.0);
}

void ModelingSpace::finalize() {
  if (graph.empty()) throw LLDException("computation graph empty or not computed yet");
  if (finalized) throw LLDException("space already finalized");
  // Graph order means a descriptor's inputs are finalized before it is.
  for (ComputationGraph::iterator it = graph.begin(); it != graph.end(); ++it) (*it)->finalize();
  // The plans came from the caller of init; the pointer is dropped here, not freed.
  fftList = nullptr;
  finalized = true;
}

unsigned int ModelingSpace::getMaxTrigger() const {
  // The result is the largest slot count among the records, 0 when nothing is attached.
  unsigned int m = 0;
  for (Registry::const_iterator it = registry.begin(); it != registry.end(); ++it) {
    unsigned int c = static_cast<unsigned int>(it->second->slotCount());
    if (c > m) m = c;
  }
  return m;
}

// --- feeding ------------------------------------------------------------------

int ModelingSpace::frameLoop(const double* source, unsigned int n) {
  // Samples left over stay in the ring for the next call, so the way input is split into blocks
  // does not change the frames. With window 101 and hop 50, 200 samples complete two frames and
  // leave 100 waiting.
  RingBuffer<double>& r = *ring;
  const size_t W = static_cast<size_t>(windowSize);
  int frames = 0;
  unsigned int taken = 0;
  for (;;) {
    while (r.available() < W) {
      if (taken == n) return frames;
      size_t k = std::min(r.freeSlots(), static_cast<size_t>(n - taken));
      // A run that crosses the end of the ring is split in two: with capacity 405 and write index
      // 400, ten samples go five to the end and five to the start.
      size_t first = std::min(k, r.capacity - r.writeIndex);
      if (source) {
        std::memcpy(r.data + r.writeIndex, source + taken, first * sizeof(double));
        std::memcpy(r.data, source + taken + first, (k - first) * sizeof(double));
      } else {
        std::fill(r.data + r.writeIndex, r.data + r.writeIndex + first, 0.0);
        std::fill(r.data, r.data + (k - first), 0.0);
      }
      r.writeIndex = (r.writeIndex + k) % r.capacity;
      taken += static_cast<unsigned int>(k);
    }
    size_t first = std::min(W, r.capacity - r.readIndex);
    std::memcpy(frame.get(), r.data + r.readIndex, first * sizeof(double));
    std::memcpy(frame.get() + first, r.data, (W - first) * sizeof(double));
    // Only one hop is released, so the remaining windowSize - hopSize samples are read again as
    // the start of the next frame.
    r.readIndex = (r.readIndex + static_cast<size_t>(hopSize)) % r.capacity;
    for (ComputationGraph::iterator it = graph.begin(); it != graph.end(); ++it) (*it)->schedule();
    ++frames;
  }
}

int ModelingSpace::consume(const double* samples, unsigned int n) {
  // The samples skip the converter and must already be at the analysis rate.
  if (n == 0) return 0;
  return frameLoop(samples, n);
}

int ModelingSpace::pushBlock(const double* samples, unsigned int n) {
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  int count = resampler.outputSize(n);
  Range in(const_cast<double*>(samples), static_cast<int>(n));
  Range out(scratch.data(), count);
  int written = resampler.convert(in, out);
  // A short block may yield no converted sample yet, which is not an error.
  if (written <= 0) return 0;
  return frameLoop(scratch.data(), static_cast<unsigned int>(written));
}

int ModelingSpace::push(const double* samples, unsigned int n) {
  // Equal integer rates leave the converter disabled: blocks pass straight through.
  if (!resampling || !resampler.isEnabled()) return consume(samples, n);
  if (n == 0) return 0;
  // Blocks longer than the converter was built for are converted in pieces.
  const unsigned int block = static_cast<unsigned int>(maxBlockSize);
  // With a block limit of 128, 1000 samples become seven pieces of 128 and one of 104. checkRates
  // made sure the limit is at least 1 for differing whole-hertz rates, or this loop would never
  // advance.
  int frames = 0;
  unsigned int done = 0;
  while (done < n) {
    unsigned int m = std::min(block, n - done);
    frames += pushBlock(samples + done, m);
    done += m;
  }
  return frames;
}

int ModelingSpace::prepad(unsigned int n) {
  if (n == 0) return 0;
  // The zeros enter behind the converter, so n counts samples at the analysis rate.
  return frameLoop(nullptr, n);
}

int ModelingSpace::flushResampler() {
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  const int D = resampler.tailLength();
  if (D <= 0) return 0;
  // scratch was sized for at least this tail, so draining needs no new memory.
  Range out(scratch.data(), D);
  int written = resampler.drain(out);
  if (written <= 0) return 0;
  return frameLoop(scratch.data(), static_cast<unsigned int>(written));
}

int ModelingSpace::flush(unsigned int n) {
  if (!resampling) return 0;
  // The converter's tail goes in before the zeros, keeping the last real samples next to those
  // already fed.
  int frames = flushResampler();
  if (n > 0) frames += frameLoop(nullptr, n);
  return frames;
}

// --- frame storage ------------------------------------------------------------

tensl::Container::TenslMatrix<double>* ModelingSpace::new_frame(const std::type_info& type) {
  LLDMetaInfo* record = lookup(type);
  AbstractDescriptor* d = record->descriptor;
  if (d->dimensions < 0)
    throw LLDException("invalid number of dimensions specified (" + text(d->dimensions) + ") for " +
                       d->name());
  if (d->variations < 0)
    throw LLDException("invalid number of variations specified (" + text(d->variations) + ") for " +
                       d->name());
  const int S = record->slotCount();
  if (S < 1) throw LLDException(std::string("no frame storage for descriptor ") + describe(d));
  record->framesWritten += 1;
  // Positions run from 1 to S and then start over, so with three slots the order is 1, 2, 3, 1.
  // framesWritten keeps counting and does not wrap.
  if (record->writePos < S)
    record->writePos += 1;
  else
    record->writePos = 1;
  if (d->storage == Saved) record->triggers.data()[record->writePos - 1] = d->trigger();
  // The slot is not cleared, so it still holds an older frame's values until the caller overwrites
  // them.
  return record->slots.data()[record->writePos - 1];
}

void ModelingSpace::last_frames(LLDMetaInfo* record, int n, LLDMetaInfo::FrameList& frames) {
  const int S = record->slotCount();
  // Fewer than n frames are listed when fewer were written or the ring is smaller.
  int k = std::min(std::min(n, record->framesWritten), S);
  if (k < 0) k = 0;
  // A list that already has the right size is left alone, which keeps repeated calls free of
  // allocation.
  if (frames.size() != k) frames.do_resize(k, nullptr);
  const int w = record->writePos;
  LLDMetaInfo::Frame** slots = record->slots.data();
  int j = 0;
  // Frames are listed oldest first, as pointers into the ring. Without wrapping, position 3 and
  // two frames give slots 2 and 3; with four slots, position 2 and three frames, the order is 4,
  // 1, 2.
  if (w >= k) {
    for (int s = w - k + 1; s <= w; ++s) frames.data()[j++] = slots[s - 1];
  } else {
    for (int s = S - (k - w) + 1; s <= S; ++s) frames.data()[j++] = slots[s - 1];
    for (int s = 1; s <= w; ++s) frames.data()[j++] = slots[s - 1];
  }
}

LLDMetaInfo* ModelingSpace::operator[](unsigned int position) {
  if (!finalized) throw LLDException("cannot use operator [] if the space is not finalized");
  if (position >= registry.size())
    throw LLDException("specified position " + text(position) + " is not valid");
  Registry::iterator it = registry.begin();
  // Positions follow the registry's key order, not the order of attachment, and each access walks
  // the map from its start.
  std::advance(it, position);
  return it->second;
}

// --- window -------------------------------------------------------------------

void ModelingSpace::setWindow(windowTypes type) {
  // The window and its norm are replaced together because they belong to each other; the length
  // stays as constructed.
  windowNorm = utils::FD_Window(type, windowSize, window);
}

}  // namespace zorvandescriptor
