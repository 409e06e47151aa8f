// Construction of a modeling space: the ordered parameter checks and their
// messages, and the sizes derived from valid parameters.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/ModelingSpace.h"

using zorvandescriptor::LLDException;
using zorvandescriptor::ModelingSpace;

namespace {

// A NaN makes every ordered comparison false, so the rows that use it are refused by a check
// written as "refuse unless within the limits" but would slip past one written as "refuse if below
// the limit".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A full set of constructor arguments that is accepted as it stands, so a test changes just the
// fields it is about. The defaults depend on each other: 11025 is exactly half of 22050, so an
// accepted set with a lower resamplingRate needs a lower maxFrequency too, and frameLength must
// not fall below hopLength.
struct Args {
  double sampleRate = 44100;
  double resamplingRate = 22050;
  double maxFrequency = 11025;
  double frameLength = 0.05;
  double hopLength = 512.0 / 44100;
  ModelingSpace::ChromaInit chroma;
  int maxBlockSize = 512;
  int fftPadding = 1;
  int numBands = 24;
  // Held column by column: with two rows, each consecutive pair is the lower and upper edge of one
  // band, here 250-500, 500-1000, 1000-2000 and 2000-4000.
  std::vector<double> reduced = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
  int reducedRows = 2;
  int numMFCC = 13;
  int numAutocorr = 12;
  int numHarmonics = 20;

  // Exceptions from the constructor pass straight through to the caller, which is what failureOf
  // relies on.
  std::unique_ptr<ModelingSpace> build() const {
    // The guard avoids a division by zero rows. The division is an integer one, so the list length
    // should be a multiple of reducedRows: 12 values in 3 rows give 4 columns, and a cleared list
    // gives a matrix of 2 rows and 0 columns.
    const int cols = reducedRows > 0 ? static_cast<int>(reduced.size()) / reducedRows : 0;
    tensl::Container::exTenslMatrix<const double> bands(reduced.data(), reducedRows, cols);
    return std::unique_ptr<ModelingSpace>(new ModelingSpace(
        sampleRate, resamplingRate, maxFrequency, frameLength, hopLength, chroma, false,
        maxBlockSize, fftPadding, numBands, bands, numMFCC, numAutocorr, numHarmonics));
  }
};

// The resize has to come first because the values are then written by index. An empty list would
// leave the vector with no elements.
void setSfm(Args& a, std::vector<double> values) {
  a.chroma.sfmBands.do_resize(static_cast<int>(values.size()), 0.0);
  for (size_t i = 0; i < values.size(); ++i) a.chroma.sfmBands[static_cast<int>(i)] = values[i];
}

// One faulty argument and the error it must cause. A fault may run on arguments that already carry
// the faults of other rows, so it assigns its fields outright and never adjusts the value it finds
// there.
struct Row {
  const char* what;
  std::function<void(Args&)> fault;
  bool toolkitError;  // tensl::error rather than LLDException
  std::string message;
};

// One row per check, in the order the constructor runs them.
std::vector<Row> checkTable() {
  // The text is compared whole, so the line break and the indentation of the second line are part
  // of what is expected.
  const std::string zeroRate =
      "tensl error: The resampler can't operate with sampling rates equal to zero.\n"
      "                     Check the user code for roundings.";
  // Moving a row breaks the combined half of MessagesInCheckOrder. Values appear in the messages
  // with about six significant digits, so 11025.001 reads as 11025 and 0.05 + 1e-9 as 0.05. A hop
  // of 1e-5 s is positive but covers 0.22 samples at 22050 Hz, which rounds to 0.
  return {
      {"input rate truncating to 0", [](Args& a) { a.sampleRate = 0.5; }, true, zeroRate},
      {"analysis rate truncating to 0", [](Args& a) { a.resamplingRate = 0.9; }, true, zeroRate},
      {"negative input rate", [](Args& a) { a.sampleRate = -44100; }, false,
       "invalid sampling rate specified (-44100)"},
      {"input rate NaN", [](Args& a) { a.sampleRate = kNaN; }, false,
       "invalid sampling rate specified (nan)"},
      {"negative analysis rate", [](Args& a) { a.resamplingRate = -22050; }, false,
       "invalid resampling rate specified (-22050)"},
      {"analysis rate NaN", [](Args& a) { a.resamplingRate = kNaN; }, false,
       "invalid resampling rate specified (nan)"},
      {"max frequency below 500", [](Args& a) { a.maxFrequency = 499.9; }, false,
       "invalid max frequency specified (499.9); cannot be more than 11025 Hz or less than "
       "500 Hz\n"},
      {"max frequency above half the rate", [](Args& a) { a.maxFrequency = 11025.001; }, false,
       "invalid max frequency specified (11025); cannot be more than 11025 Hz or less than "
       "500 Hz\n"},
      {"max frequency NaN", [](Args& a) { a.maxFrequency = kNaN; }, false,
       "invalid max frequency specified (nan); cannot be more than 11025 Hz or less than "
       "500 Hz\n"},
      {"negative frame length", [](Args& a) { a.frameLength = -0.1; }, false,
       "invalid frame length specified (-0.1)"},
      {"frame length NaN", [](Args& a) { a.frameLength = kNaN; }, false,
       "invalid frame length specified (nan)"},
      {"negative hop", [](Args& a) { a.hopLength = -0.01; }, false,
       "invalid hop size specified (-0.01)"},
      {"hop longer than the frame", [](Args& a) { a.hopLength = 0.05 + 1e-9; }, false,
       "invalid hop size specified (0.05)"},
      {"hop rounding to no sample", [](Args& a) { a.hopLength = 1e-5; }, false,
       "invalid hop size specified (1e-05)"},
      {"hop NaN", [](Args& a) { a.hopLength = kNaN; }, false, "invalid hop size specified (nan)"},
      {"negative FFT padding", [](Args& a) { a.fftPadding = -1; }, false,
       "invalid FFT padding factor specified (-1)"},
      {"negative band count", [](Args& a) { a.numBands = -1; }, false,
       "invalid number of bands specified (-1)"},
      {"reduced bands with 3 rows",
       [](Args& a) {
         // Twelve values fill three rows of four columns, and equal edges are acceptable, so the
         // row count is the one thing wrong.
         a.reducedRows = 3;
         a.reduced.assign(12, 100.0);
       },
       false, "invalid definition of reduced bands specified (3 rows)"},
      {"reduced band upside down",
       [](Args& a) {
         // The first column, 250-500, is valid. The message must name the second one, which shows
         // that the check goes through the columns and reports the pair that fails.
         a.reduced = {250, 500, 500, 250};
       },
       false, "invalid reduced band definition 500 250"},
      {"reduced band with a negative edge",
       [](Args& a) {
         // The pair is in ascending order, so it is the sign of the lower edge that gets it
         // refused.
         a.reduced = {-1, 10};
       },
       false, "invalid reduced band definition -1 10"},
      {"reduced band edge NaN",
       [](Args& a) {
         a.reduced = {100, kNaN};
       },
       false, "invalid reduced band definition 100 nan"},
      {"negative MFCC count", [](Args& a) { a.numMFCC = -1; }, false,
       "invalid number of MFCCs specified (-1)"},
      {"negative auto-correlation count", [](Args& a) { a.numAutocorr = -2; }, false,
       "invalid number of auto-correlation coefficients specified (-2)"},
      {"negative harmonic count", [](Args& a) { a.numHarmonics = -3; }, false,
       "invalid number of harmonics specified (-3)"},
      {"first sfm band negative",
       [](Args& a) {
         setSfm(a, {-1, 100});
       },
       false, "invalid band definitions for chroma sfm (-1)"},
      {"first sfm band NaN",
       [](Args& a) {
         setSfm(a, {kNaN, 100});
       },
       false, "invalid band definitions for chroma sfm (nan)"},
      {"decreasing sfm bands",
       [](Args& a) {
         // The message carries 50, the value that drops below its neighbour, and not the 100
         // before it.
         setSfm(a, {100, 50});
       },
       false, "invalid band definitions for chroma sfm (50)"},
      {"later sfm band NaN",
       [](Args& a) {
         // The values around the NaN ascend, so the check has to stop at the NaN itself and not
         // skip over it.
         setSfm(a, {100, kNaN, 200});
       },
       false, "invalid band definitions for chroma sfm (nan)"},
      {"negative min chroma frequency", [](Args& a) { a.chroma.freqMin = -1; }, false,
       "invalid min chroma frequency (-1)"},
      {"min chroma frequency equal to max",
       [](Args& a) { a.chroma.freqMin = a.chroma.freqMax = 1500; }, false,
       "invalid max chroma frequency (1500)"},
      {"max chroma frequency NaN", [](Args& a) { a.chroma.freqMax = kNaN; }, false,
       "invalid max chroma frequency (nan)"},
      {"zero chroma resolution", [](Args& a) { a.chroma.resolution = 0; }, false,
       "invalid chroma resolution (0)"},
      {"chroma resolution NaN", [](Args& a) { a.chroma.resolution = kNaN; }, false,
       "invalid chroma resolution (nan)"},
  };
}

// Builds a space from the arguments and returns the error text, with the kind of exception in
// toolkit. When nothing is thrown toolkit keeps the caller's value, so a caller should set it
// beforehand to the answer it does not expect, or rely on the text to tell.
std::string failureOf(const Args& a, bool* toolkit) {
  try {
    a.build();
  } catch (const LLDException& e) {
    *toolkit = false;
    // The text is copied into the returned string before the exception object goes away.
    return e.what();
  } catch (const tensl::error& e) {
    *toolkit = true;
    return e.what();
  }
  // This matches none of the expected messages, so arguments that were wrongly accepted show up as
  // a readable mismatch.
  return "<no exception>";
}

}  // namespace

// Each row alone is refused with its message; and with the faults of every
// later row present too, it is still the one reported, which shows that the
// checks run in the table's order.
TEST(ModelingSpaceChecks, MessagesInCheckOrder) {
  const std::vector<Row> rows = checkTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    Args alone;
    rows[i].fault(alone);
    bool toolkit = false;
    EXPECT_EQ(failureOf(alone, &toolkit), rows[i].message);
    EXPECT_EQ(toolkit, rows[i].toolkitError);

    Args all;
    // Faults are applied from the last row back to row i, so where several rows set the same field
    // row i has the final word: the NaN input rate is written first and then replaced by -44100.
    // The comparison is made before the decrement, so for i = 0 the body still ends properly at j
    // = 0.
    for (size_t j = rows.size(); j-- > i;) rows[j].fault(all);
    EXPECT_EQ(failureOf(all, &toolkit), rows[i].message);
    EXPECT_EQ(toolkit, rows[i].toolkitError);
  }
}

// These are the accepted neighbours of refused values in checkTable: 500 passes where 499.9 does
// not, and 11025 where 11025.001 does not. Together they fix which comparisons include the limit
// itself.
TEST(ModelingSpaceChecks, BoundaryValuesAccepted) {
  struct Case {
    const char* what;
    std::function<void(Args&)> change;
  };
  const std::vector<Case> cases = {
      {"max frequency 500", [](Args& a) { a.maxFrequency = 500; }},
      {"max frequency half the rate", [](Args& a) { a.maxFrequency = 11025; }},
      {"hop equal to the frame", [](Args& a) { a.hopLength = a.frameLength; }},
      {"hop of one sample",
       [](Args& a) {
         // Frame and hop come from the same expression, so they are exactly equal and the hop does
         // not count as longer than the frame. Both round to one sample at 22050 Hz.
         a.frameLength = 1.0 / 22050;
         a.hopLength = 1.0 / 22050;
       }},
      {"empty reduced-band matrix", [](Args& a) { a.reduced.clear(); }},
      {"equal reduced-band edges",
       [](Args& a) {
         // A band of zero width is accepted; a pair is refused for its order just when the upper
         // edge is below the lower.
         a.reduced = {300, 300};
       }},
      {"equal sfm neighbours",
       [](Args& a) {
         setSfm(a, {100, 100, 200});
       }},
      {"zero counts", [](Args& a) { a.numBands = a.numMFCC = a.numAutocorr = a.numHarmonics = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args a;
    c.change(a);
    EXPECT_NO_THROW(a.build());
  }
}

// In these cases the FFT size is the smallest power of two that holds the window, doubled once per
// padding step: 1103 needs 2048, so padding 1 gives 4096 and padding 2 gives 8192. A window of 3
// needs 4.
TEST(ModelingSpaceConstruction, DerivedSizes) {
  struct Case {
    double frameLength, hopLength;
    int padding;
    int window, hop, fft;
  };
  // At 22050 Hz: 0.05 s is 1103 samples, 2048/44100 s rounds to 1024 and is
  // made odd, 512/44100 s is 256 samples.
  const Case cases[] = {
      {0.05, 512.0 / 44100, 1, 1103, 256, 4096},
      {0.05, 512.0 / 44100, 2, 1103, 256, 8192},
      {0.05, 512.0 / 44100, 0, 1103, 256, 2048},
      {2048.0 / 44100, 512.0 / 44100, 0, 1025, 256, 2048},
      {3.0 / 22050, 1.0 / 22050, 0, 3, 1, 4},
  };
  for (const Case& c : cases) {
    Args a;
    a.frameLength = c.frameLength;
    a.hopLength = c.hopLength;
    a.fftPadding = c.padding;
    std::unique_ptr<ModelingSpace> s = a.build();
    EXPECT_EQ(s->windowSize, c.window);
    // The hop keeps its even value of 256; the adjustment to an odd length applies to the window
    // alone.
    EXPECT_EQ(s->hopSize, c.hop);
    EXPECT_EQ(s->fftSize, c.fft);
    // The ring holds four windows and one more sample, 4 * 1103 + 1 = 4413 for the first case.
    EXPECT_EQ(s->ring->capacity, 4u * c.window + 1);
    EXPECT_EQ(s->window.size(), c.window);
    // The arguments ask for 44100 Hz input, yet the space reports the analysis rate here, so code
    // that reads sampleRate from a space gets the rate after conversion.
    EXPECT_EQ(s->sampleRate, 22050);
    EXPECT_EQ(s->resamplingRate, 22050);
  }
}

// A zero frame length would give a one-sample window, but its hop (not
// longer than the frame) then covers no sample and is refused.
TEST(ModelingSpaceConstruction, ZeroFrameLengthRefusedThroughItsHop) {
  Args a;
  a.frameLength = 0;
  // The default hop of about 0.0116 s would be refused as well, but for being longer than the
  // frame and with its own value in the message.
  a.hopLength = 0;
  try {
    a.build();
    FAIL() << "a zero hop must be refused";
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "invalid hop size specified (0)");
  }
}

TEST(ModelingSpaceConstruction, OneSampleWindow) {
  // 0.7 samples rounds to 1, which is odd already; the hop equals the frame.
  Args a;
  // Equal rates leave conversion out of this test. At 10000 Hz the upper limit for maxFrequency is
  // 5000, so the default of 11025 would be refused.
  a.sampleRate = a.resamplingRate = 10000;
  a.maxFrequency = 5000;
  a.frameLength = 0.7e-4;  // 0.7 samples -> 1
  a.hopLength = 0.7e-4;
  a.fftPadding = 3;
  std::unique_ptr<ModelingSpace> s = a.build();
  EXPECT_EQ(s->windowSize, 1);
  EXPECT_EQ(s->hopSize, 1);
  // One sample needs an FFT of length 1, which three padding steps double to 8.
  EXPECT_EQ(s->fftSize, 8);
  EXPECT_EQ(s->ring->capacity, 5u);
  ASSERT_EQ(s->window.size(), 1);
  EXPECT_EQ(s->window[0], 1.0);
  // The norm is 2 divided by the sum of the window, here 2 / 1.
  EXPECT_EQ(s->windowNorm, 2.0);
}

// The expected factors are the output rate over the input rate in lowest terms: 22050 / 48000
// divided through by 150 is 147 / 320, and 16000 / 44100 divided by 100 is 160 / 441.
TEST(ModelingSpaceConstruction, RateConversionSetUp) {
  struct Case {
    double in, out;
    bool resampling, active;
    unsigned p, q;
  };
  const Case cases[] = {
      {44100, 22050, true, true, 1, 2},
      {48000, 22050, true, true, 147, 320},
      {32000, 22050, true, true, 441, 640},
      {44100, 16000, true, true, 160, 441},
      {22050, 22050, false, false, 0, 0},
      // Different as doubles, equal once truncated: flagged, but nothing to convert.
      {22050.5, 22050, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Args a;
    a.sampleRate = c.in;
    a.resamplingRate = c.out;
    // This stays below half of the lowest output rate in the table, 16000 / 2 = 8000, so the
    // frequency check cannot interfere.
    a.maxFrequency = 4000;
    std::unique_ptr<ModelingSpace> s = a.build();
    EXPECT_EQ(s->resampling, c.resampling);
    EXPECT_EQ(s->resampler.isEnabled(), c.active);
    EXPECT_EQ(s->sampleRate, c.out);
    if (c.active) {
      EXPECT_EQ(s->resampler.upFactor(), c.p);
      EXPECT_EQ(s->resampler.downFactor(), c.q);
      // The block buffer holds one converted block and the converter's tail.
      const int block = static_cast<int>(std::ceil(512.0 * c.p / c.q));
      // From 48000 to 22050 Hz a block of 512 becomes 512 * 147 / 320 = 235.2, rounded up to 236
      // samples. The buffer takes the larger of the block and the tail, not their sum.
      EXPECT_EQ(s->scratch.size(), std::max(block, s->resampler.tailLength()));
    } else {
      EXPECT_EQ(s->scratch.size(), 512);
    }
  }
}

TEST(ModelingSpaceConstruction, ParametersAndDefaultsStored) {
  Args a;
  // With bands present, the pointer comparison below looks at real storage; two empty vectors
  // might agree without sharing anything.
  setSfm(a, {100, 200});
  std::unique_ptr<ModelingSpace> s = a.build();
  EXPECT_FALSE(s->finalized);
  EXPECT_TRUE(s->registry.empty());
  EXPECT_TRUE(s->graph.empty());
  EXPECT_TRUE(s->spaceName.empty());
  EXPECT_EQ(s->fftList, nullptr);
  EXPECT_EQ(s->numBands, 24);
  EXPECT_EQ(s->numMFCC, 13);
  EXPECT_EQ(s->numAutocorr, 12);
  EXPECT_EQ(s->numHarmonics, 20);
  // The space's chroma block shares the caller's band storage.
  EXPECT_EQ(s->chroma.sfmBands.data(), a.chroma.sfmBands.data());
  ASSERT_EQ(s->reducedBands.rows(), 2);
  ASSERT_EQ(s->reducedBands.cols(), 4);
  const double expected[8] = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
  // The data runs down the columns, so flat index k is row k % 2 and column k / 2: k = 5 is the
  // upper edge of the third band, 2000. The same loop shows that the defaults in Args equal the
  // static default table.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(s->reducedBands.data()[k], expected[k]);
    EXPECT_EQ(ModelingSpace::s_defaultReducedBands(k % 2, k / 2), expected[k]);
  }
  EXPECT_EQ(ModelingSpace::s_defaultReducedBands.rows(), 2);
  EXPECT_EQ(ModelingSpace::s_defaultReducedBands.cols(), 4);
}

TEST(ModelingSpaceConstruction, ChromaInitDefaults) {
  ModelingSpace::ChromaInit c;
  EXPECT_TRUE(c.fftNorm);
  EXPECT_EQ(c.amplScale, 1);
  EXPECT_EQ(c.fftThreshold, 0.001);
  EXPECT_EQ(c.peakPicking, 0);
  EXPECT_TRUE(c.chromaNorm);
  EXPECT_EQ(c.sfmThreshold, 0);
  EXPECT_EQ(c.sfmBands.size(), 0);
  EXPECT_EQ(c.freqMin, 77);
  EXPECT_EQ(c.freqMax, 1500);
  EXPECT_EQ(c.resolution, 1);
  EXPECT_EQ(c.reference, 440);
  // Copies share the band storage.
  c.sfmBands.do_resize(2, 5.0);
  ModelingSpace::ChromaInit copy(c);
  EXPECT_EQ(copy.sfmBands.data(), c.sfmBands.data());
  // The count of two shows that copying added an owner and did not duplicate the elements, so a
  // write through either object is seen by both.
  EXPECT_EQ(c.sfmBands.use_count(), 2);
}

// Values that pass the sign checks but cannot be turned into sizes are
// refused with the message of the parameter concerned.
TEST(ModelingSpaceChecks, UnrepresentableValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each row here is tried alone, so their order proves nothing about the order of the checks. A
  // frame of 20000 s is 441,000,000 samples, above 2^28 = 268,435,456. Padding 20 turns 2048 into
  // 2^31, one more than a 32-bit int holds. The zero block is refused because the default rates
  // need conversion.
  const std::vector<Row> rows = {
      {"endless input rate", [inf](Args& a) { a.sampleRate = inf; }, false,
       "invalid sampling rate specified (inf)"},
      {"input rate beyond 32 bits", [](Args& a) { a.sampleRate = 3e9; }, false,
       "invalid sampling rate specified (3e+09)"},
      {"endless analysis rate", [inf](Args& a) { a.resamplingRate = inf; }, false,
       "invalid resampling rate specified (inf)"},
      {"endless frame", [inf](Args& a) { a.frameLength = inf; }, false,
       "invalid frame length specified (inf)"},
      {"frame beyond 2^28 samples", [](Args& a) { a.frameLength = 20000; }, false,
       "invalid frame length specified (20000)"},
      {"FFT length beyond 32 bits", [](Args& a) { a.fftPadding = 20; }, false,
       "invalid FFT padding factor specified (20)"},
      {"no room for a block to convert", [](Args& a) { a.maxBlockSize = 0; }, false,
       "invalid block size specified (0)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Args a;
    r.fault(a);
    // Starting from true means the flag passes only if an LLDException was really caught and
    // cleared it.
    bool toolkit = true;
    EXPECT_EQ(failureOf(a, &toolkit), r.message);
    EXPECT_FALSE(toolkit);
  }
  // Without conversion the block size only sizes the block buffer.
  Args plain;
  // Equal rates switch conversion off, so the zero block size refused in the last row above is
  // accepted here and gives an empty buffer.
  plain.sampleRate = plain.resamplingRate = 22050;
  plain.maxBlockSize = 0;
  EXPECT_EQ(plain.build()->scratch.size(), 0);
}

// The zero-rate error comes before every other check of the rates, even when
// the other rate is not a number or beyond an int; and the sign checks of
// both rates come before the refusal of rates that an int cannot hold.
TEST(ModelingSpaceChecks, RateChecksInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string zeroRate =
      "tensl error: The resampler can't operate with sampling rates equal to zero.\n"
      "                     Check the user code for roundings.";
  struct Case {
    double in, out;
    bool toolkitError;
    std::string message;
  };
  // An infinite input rate passes the sign check, so the NaN analysis rate is reported before it.
  // When both rates are too large for an int, as with 3e9 and 4e9, the input rate is named first.
  const Case cases[] = {
      {0.5, kNaN, true, zeroRate},
      {kNaN, 0.9, true, zeroRate},
      {3e9, 0.5, true, zeroRate},
      {0.5, -inf, true, zeroRate},
      {3e9, -22050, false, "invalid resampling rate specified (-22050)"},
      {inf, kNaN, false, "invalid resampling rate specified (nan)"},
      {3e9, 4e9, false, "invalid sampling rate specified (3e+09)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in << " -> " << c.out);
    Args a;
    a.sampleRate = c.in;
    a.resamplingRate = c.out;
    // Set to the opposite of the expected kind, so the comparison below fails unless a handler in
    // failureOf assigned it.
    bool toolkit = !c.toolkitError;
    EXPECT_EQ(failureOf(a, &toolkit), c.message);
    EXPECT_EQ(toolkit, c.toolkitError);
  }
}
