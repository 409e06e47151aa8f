// The analyser object through the host: creation arguments, attributes, builds and their
// errors, "setvar", band limits, the reports and help texts.
#include "zd_fixture.h"
#include "descriptors/zdesc/zdesc.h"
#include "zorvandescriptor/src/zd_plan_query.h"

#include <algorithm>
#include <climits>

namespace {

using zhost::Message;

// Each test puts one or more boxes on the fixture's patch, drives them through attributes and
// messages as a patch would, and compares the console lines, outlet lists and the object's own
// fields with exact expected values. A setting and its effect are often two steps: setting an
// attribute such as the window leaves the running build alone, and "reconfigure" makes the next
// one, while a new "descriptors" list builds at once. The console collects lines until it is
// cleared, so tests clear it just before the step whose output they compare whole. Tests of an
// object without a model set the host's sample rate before they create the box.
class ObjectTest : public ZdTest {
 protected:
  // The atoms of a dump-outlet list.
  static std::string list_text(const Message &m) {
    // EXPECT rather than ASSERT: a failed ASSERT returns without a value, which does not compile
    // in a function that returns a string. On a wrong selector the test is marked failed and the
    // text is still returned, so the caller's comparison shows what arrived.
    EXPECT_EQ(m.selector, "list");
    return zhost::atoms_text(m.atoms);
  }
};

// The first two positional numbers are window and hop, cut to whole numbers, so "300.7 100" gives
// 300 and 100. A window of 0 or a missing one means 1024, and a hop of -5 is raised to 1. A hop
// that is not given follows the positional window.
TEST_F(ObjectTest, CreationArguments) {
  struct Case {
    const char *args;
    double window, hop;
  };
  // The two @WindowSize rows fix the order of steps: the hop takes its default before the
  // attributes are applied. "@WindowSize 2048" therefore leaves the hop at 1024, where the plain
  // argument "2048" gives 2048 for both.
  const Case cases[] = {
      {"", 1024, 1024},
      {"2048", 2048, 2048},
      {"2048 -5", 2048, 1},
      {"0", 1024, 1024},
      {"300.7 100", 300, 100},
      {"foo 256", 1024, 256},       // a symbol first does not stop the hop
      {"@HopSize 256", 1024, 256},  // an attribute's value is never read as a size
      {"@WindowSize 2048", 2048, 1024},
      {"512 @WindowSize 2048", 2048, 512},
      {"512 256 @descriptors TotalEnergy", 512, 256},
  };
  for (const Case &c : cases) {
    t_object *x = make(std::string("zorvandescriptor~ ") + c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(number(x, "WindowSize"), c.window) << c.args;
    EXPECT_EQ(number(x, "HopSize"), c.hop) << c.args;
    // The first build must already use the final window, including one set by an attribute in the
    // box, although no descriptor is selected in most rows.
    EXPECT_EQ(rec(x)->build->model_window, static_cast<int32_t>(c.window)) << c.args;
    patch.destroy(x);
  }
  // Odd creation arguments are corrected or skipped silently: even "foo" and "-5" post no error.
  EXPECT_TRUE(errors().empty());
}

TEST_F(ObjectTest, ClassAndOutlets) {
  t_object *x = make("zorvandescriptor~");
  EXPECT_EQ(patch.num_inlets(x), 1);
  EXPECT_EQ(patch.num_outlets(x), 3);
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 0), "(signal) input and (list) messages");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 0), "<list: descriptor values>");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 1),
            "<float: frame time in ms> <float: roundoff error in ms>");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 2), "<list: dump out>");
  // An outlet index past the last one, 2, yields an empty help text instead of that of a
  // neighbour.
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 3), "");
  EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT);  // nothing selected: idle, no message
  EXPECT_TRUE(errors().empty());
}

TEST_F(ObjectTest, AttributeDefaults) {
  t_object *x = make("zorvandescriptor~");
  struct Case {
    const char *name;
    double value;
  };
  // The thresholds are written 0.95f because the comparison is exact. A float attribute widened to
  // double reads about 0.949999988, which does not equal the double 0.95.
  const Case cases[] = {
      {"active", 1},
      {"WindowSize", 1024},
      {"HopSize", 1024},
      {"ResampleTo", 22050},
      {"FFTPadding", 1},
      {"NumBands", 24},
      {"NumReducedBands", 4},
      {"NumAutoCorrCoeffs", 12},
      {"NumHarmonics", 20},
      {"ChromaResolution", 1},
      {"ChromaTuning", 440},
      {"NumMFCCs", 13},
      {"MfccFftBandNormMax", 1},
      {"MfccRemoveEnergy", 1},
      {"F0MaxFreq", 3000},
      {"F0Min", 200},
      {"F0Max", 1000},
      {"F0AmpThreshold", 1},
      {"SpectralRolloffThreshold", 0.95f},
      {"HarmonicSpectralDeviationStopBand", 10},
      {"HarmonicSpectralRolloffThreshold", 0.95f},
      {"PerceptualSpectralDeviationStopBand", 10},
      {"PerceptualSpectralRolloffThreshold", 0.95f},
  };
  for (const Case &c : cases) EXPECT_EQ(number(x, c.name), c.value) << c.name;
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "window")), "blackman");
  EXPECT_TRUE(patch.get_attr(x, "descriptors").empty());
  // A band attribute reads as low and high limits in turn, so this is one band from 77 to 10000
  // Hz, present before the user has set any range.
  EXPECT_EQ(numbers(x, "ChromaRange"), (std::vector<double>{77, 10000}));
}

TEST_F(ObjectTest, StandardAttributesKeepTheirWidth) {
  t_object *x = make("zorvandescriptor~");
  t_zorvandescriptor *r = rec(x);
  // The neighbouring fields are recorded before the write: a setter that stored WindowSize at a
  // greater width than its field would show up as a changed HopSize or ResampleTo.
  const int32_t hop = r->HopSize, resample = r->ResampleTo;
  EXPECT_EQ(patch.set_attr(x, "WindowSize", "2048"), MAX_ERR_NONE);
  EXPECT_EQ(number(x, "WindowSize"), 2048);
  EXPECT_EQ(r->HopSize, hop);
  EXPECT_EQ(r->ResampleTo, resample);
  EXPECT_EQ(r->build->model_window, 1024);  // the running analysis keeps its window

  patch.set_attr(x, "FFTPadding", "2");
  EXPECT_EQ(number(x, "FFTPadding"), 2);
  patch.set_attr(x, "FFTPadding", "30");
  EXPECT_EQ(number(x, "FFTPadding"), 30);
  EXPECT_EQ(r->NumBands, 24);  // the neighbour of the 8-bit field
  patch.set_attr(x, "F0Min", "82.5");
  // 82.5 is exactly representable as a float, so the field can be compared without a tolerance.
  EXPECT_EQ(r->F0Min, 82.5f);
}

// A value outside an attribute's range is refused by its setter in one line and the attribute
// keeps its value: a one-byte field never keeps the low 8 bits of 256, an int32 never saturates
// at 2^31 - 1, a float never becomes inf; the build in force stays.
TEST_F(ObjectTest, ValuesOutsideTheirRangeAreRefusedAndChangeNothing) {
  struct Case {
    const char *attr, *value, *error;
  };
  // Many values sit just past a limit or would look valid after a careless conversion. 4294968320
  // is 2^32 + 1024, so its low 32 bits are the usable window 1024; 256 cut to 8 bits is the valid
  // padding 0; 2147483648 is one more than an int32 holds; 3.5e38 exceeds the largest float. The
  // message must quote the value as given, not as converted.
  const Case cases[] = {
      {"WindowSize", "4294968320", "WindowSize 4294968320 is refused: it takes 1 .. 2147483647"},
      {"WindowSize", "0", "WindowSize 0 is refused: it takes 1 .. 2147483647"},
      {"HopSize", "-1", "HopSize -1 is refused: it takes 1 .. 2147483647"},
      {"ResampleTo", "2147483648", "ResampleTo 2147483648 is refused: it takes 1000 .. 2147483647"},
      {"ResampleTo", "999", "ResampleTo 999 is refused: it takes 1000 .. 2147483647"},
      {"NumAutoCorrCoeffs", "2147483648",
       "NumAutoCorrCoeffs 2147483648 is refused: it takes 1 .. 2147483647"},
      {"NumHarmonics", "524289", "NumHarmonics 524289 is refused: it takes 1 .. 524288"},
      {"NumMFCCs", "0", "NumMFCCs 0 is refused: it takes 1 .. 2147483647"},
      {"NumBands", "65537", "NumBands 65537 is refused: it takes 1 .. 65536"},
      {"NumReducedBands", "5", "NumReducedBands 5 is refused: it takes 1 .. 4"},
      {"NumReducedBands", "0", "NumReducedBands 0 is refused: it takes 1 .. 4"},
      {"FFTPadding", "256", "FFTPadding 256 is refused: it takes 0 .. 30"},
      {"FFTPadding", "31", "FFTPadding 31 is refused: it takes 0 .. 30"},
      {"MfccRemoveEnergy", "-1", "MfccRemoveEnergy -1 is refused: it takes 0 .. 1"},
      {"MfccFftBandNormMax", "256", "MfccFftBandNormMax 256 is refused: it takes 0 .. 1"},
      {"active", "-1", "active -1 is refused: it takes 0 .. 1"},
      {"F0Min", "3.5e38", "F0Min 3.5e+38 is refused: it takes more than 0 .. 3.40282347e+38"},
      {"F0Min", "-1", "F0Min -1 is refused: it takes more than 0 .. 3.40282347e+38"},
      {"ChromaTuning", "-1", "ChromaTuning -1 is refused: it takes more than 0 .. 3.40282347e+38"},
      {"ChromaResolution", "0",
       "ChromaResolution 0 is refused: it takes more than 0 .. 3.40282347e+38"},
      {"SpectralRolloffThreshold", "5",
       "SpectralRolloffThreshold 5 is refused: it takes more than 0 and less than 1"},
      {"HarmonicSpectralRolloffThreshold", "1",
       "HarmonicSpectralRolloffThreshold 1 is refused: it takes more than 0 and less than 1"},
      {"F0AmpThreshold", "-0.5", "F0AmpThreshold -0.5 is refused: it takes 0 .. 3.40282347e+38"},
      {"PerceptualSpectralDeviationStopBand", "0",
       "PerceptualSpectralDeviationStopBand 0 is refused: it takes 1 .. 2147483647"},
      {"HopSize", "foo", "HopSize foo is refused: it takes a number, 1 .. 2147483647"},
  };
  for (const Case &c : cases) {
    // The box selects a descriptor so that it starts out built; with nothing selected the state
    // would be not built anyway, and the check below could not show that a refusal leaves the
    // build in force.
    t_object *x = make("zorvandescriptor~ @descriptors TotalEnergy");
    // The old value is read from the object instead of being listed in the table, so the rows hold
    // whatever the defaults are.
    const std::string before = zhost::atoms_text(patch.get_attr(x, c.attr));
    zhost::console::clear();
    EXPECT_EQ(patch.set_attr(x, c.attr, c.value), MAX_ERR_GENERIC) << c.attr << " " << c.value;
    EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.attr << " " << c.value;
    EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, c.attr)), before) << c.attr;
    EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT) << c.attr;
    patch.destroy(x);
  }
  // No value leaves the field; a fraction of a whole-number attribute is cut toward zero.
  t_object *x = make("zorvandescriptor~");
  // An empty value counts as success for a number attribute, unlike for "window", where it is an
  // error.
  EXPECT_EQ(patch.set_attr(x, "HopSize", ""), MAX_ERR_NONE);
  EXPECT_EQ(number(x, "HopSize"), 1024);
  EXPECT_EQ(patch.set_attr(x, "HopSize", "512.9"), MAX_ERR_NONE);
  EXPECT_EQ(number(x, "HopSize"), 512);
}

TEST_F(ObjectTest, ActiveAndInt) {
  t_object *x = make("zorvandescriptor~");
  // The fraction is cut, not rounded, before the value is used, so 0.7 lies in the range 0 .. 1
  // and switches the object off.
  patch.set_attr(x, "active", "0.7");
  EXPECT_EQ(number(x, "active"), 0);
  // An empty value keeps the present state. It is tried while the object is off, since a fallback
  // to the default would turn it on again.
  patch.set_attr(x, "active", "");
  EXPECT_EQ(number(x, "active"), 0);
  patch.set_attr(x, "active", "1");
  EXPECT_EQ(number(x, "active"), 1);
  patch.set_attr(x, "active", "3");  // refused: stays on
  EXPECT_EQ(number(x, "active"), 1);
  // The refused 3 has posted a line; it is cleared so that the last check covers just the messages
  // that follow.
  zhost::console::clear();
  // An int message is more lenient than the attribute: 5 is accepted without an error and reads as
  // 1, where the setter refuses 3.
  patch.send(x, 0, "5");
  EXPECT_EQ(number(x, "active"), 1);
  patch.send(x, 0, "0");
  EXPECT_EQ(number(x, "active"), 0);
  patch.send(x, 0, "reset 1 2 foo");  // any arguments
  EXPECT_TRUE(errors().empty());
}

TEST_F(ObjectTest, WindowAttribute) {
  t_object *x = make("zorvandescriptor~");
  EXPECT_EQ(patch.set_attr(x, "window", "hamming"), MAX_ERR_NONE);
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "window")), "hamming");
  // Names must match in full: "hann" is not completed to "hanning". The error lists the valid
  // names, and the window set before stays in force, as the later read shows.
  EXPECT_EQ(patch.set_attr(x, "window", "hann"), MAX_ERR_GENERIC);
  EXPECT_TRUE(
      has_error("unknown window name 'hann' (the windows: blackman, hamming, hanning, hanning2)"));
  EXPECT_EQ(patch.set_attr(x, "window", "3"), MAX_ERR_GENERIC);
  EXPECT_TRUE(has_error("need symbol for window name"));
  // Here an empty value is an error, and it does not bring back the default either: "hamming" is
  // still set afterwards.
  EXPECT_EQ(patch.set_attr(x, "window", ""), MAX_ERR_GENERIC);
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "window")), "hamming");
  EXPECT_EQ(patch.attr_property(x, "window", "style").size(), 1u);
  // The names offered to the host's menu are the same four, in the same order, as those in the
  // error text, so a new window has to appear in both.
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "window", "enumvals")),
            "blackman hamming hanning hanning2");
}

TEST_F(ObjectTest, DescriptorsAttribute) {
  // A descriptor named twice is refused: it would fill one outlet slot and leave the other.
  t_object *twice =
      make("zorvandescriptor~ @descriptors SpectralCentroid TotalEnergy SpectralCentroid");
  EXPECT_EQ(rec(twice)->state, ZD_STATE_NOT_BUILT);
  EXPECT_EQ(errors(), std::vector<std::string>{"descriptors SpectralCentroid is refused: each "
                                               "descriptor is named once"});
  t_object *x = make("zorvandescriptor~ @descriptors SpectralCentroid TotalEnergy Loudness");
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(rec(x)->num_descriptors, 3);

  // A new list rebuilds at once; the setter answers 1 by design, also on success.
  EXPECT_EQ(patch.set_attr(x, "descriptors", "Loudness"), 1);
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "descriptors")), "Loudness");
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);

  // One atom that is not a name is enough to drop the whole list; the valid SpectralCentroid
  // before it is not taken on its own.
  EXPECT_EQ(patch.set_attr(x, "descriptors", "SpectralCentroid 3"), 1);
  EXPECT_TRUE(has_error("need descriptor name to attach"));
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);  // no build followed, the list stays
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "descriptors")), "Loudness");

  // A list with an unknown name is refused whole: the list in force and its build stay.
  zhost::console::clear();
  patch.set_attr(x, "descriptors", "Loudness Lowdness");
  ASSERT_EQ(errors().size(), 2u);
  // Looking for the text at position 0 only and expecting 0 tests for a prefix. The message goes
  // on with the other descriptor names, which this test does not repeat.
  EXPECT_EQ(errors()[0].rfind("descriptor 'Lowdness' not known (the descriptors: TotalEnergy "
                              "SignalZeroCrossingRate Chroma ",
                              0),
            0u);
  // The count is that of the whole refused list, 2, not of the unknown names in it, of which there
  // is one.
  EXPECT_EQ(errors()[1], "couldn't set 2 descriptors");
  EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(x, "descriptors")), "Loudness");

  zhost::console::clear();
  // An empty list is a valid choice, not an error: it clears the selection and leaves the object
  // idle and not built.
  patch.set_attr(x, "descriptors", "");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT);
  EXPECT_TRUE(patch.get_attr(x, "descriptors").empty());
}

// Each setting here passes the range check of its own attribute and is refused only by the build,
// which sees the settings together. The error names the attribute to change and, where one exists,
// the nearest value that would work with the others unchanged.
TEST_F(ObjectTest, BuildErrorsAndNoModel) {
  struct Case {
    const char *box, *error;
  };
  // The suggested limits allow for rounding. For Chroma, 2^24 / 1025 bins leaves at most 16368
  // steps, and round(12 / r) stays at 16368 down to r = 12 / 16368.5 = 0.0007331155. For F0Min,
  // 1056000000 / 2000000 gives 528 cells a band, so at most 63550 bands fit and the limit is 6000
  // / 63550.5 = 0.09441311. ChromaRange gets no suggestion because its two limits contradict each
  // other.
  const Case cases[] = {
      {"@descriptors MFCC @NumMFCCs 24",
       "NumMFCCs 24 is refused: the MFCCs, 24, must lie in 1 .. 23 (the 24 mel bands less the "
       "energy); with the other settings given it takes at most 23"},
      {"@descriptors Chroma @ChromaResolution 0.0001",
       "ChromaResolution 0.0001 is refused: the chroma filter bank, (2048 / 2 + 1) bins x "
       "round(12 / 0.0001) = 120000 steps, takes 123000000 values, more than 2^24 = 16777216; "
       "with the other settings given it takes at least 0.0007331155"},
      {"@descriptors Chroma @ChromaRange 5000 100",
       "ChromaRange 5000 100 is refused: the low limit, 5000 Hz, must lie below the high limit, "
       "100 Hz (kept below half the analysis rate of 22050 Hz)"},
      {"@descriptors FundamentalFrequency @ResampleTo 3493",
       "F0MaxFreq 3000 is refused: the F0 analysis's highest frequency, 3000 Hz, must stay at "
       "most half the analysis rate of 3493 Hz; with the other settings given it takes at most "
       "1746.5"},
      {"@descriptors HarmonicEnergy @F0Min 0.003",
       "F0Min 0.003 is refused: the F0 histogram, round(2 x 3000 / 0.003) = 2000000 bands of "
       "the 2048-point FFT's peaks, takes 1056000000 cells, more than 2^25 = 33554432; with the "
       "other settings given it takes at least 0.09441311"},
      {"@descriptors HarmonicSpectralDeviation @NumHarmonics 5",
       "HarmonicSpectralDeviationStopBand 10 is refused: the harmonic deviation's stop band, 10, "
       "must stay at most the 5 harmonics; with the other settings given it takes at most 5"},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    t_object *x = make(std::string("zorvandescriptor~ ") + c.box);
    EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT) << c.box;
    // The whole error list is compared, so a build that reported the same conflict twice, or a
    // second one after it, would fail here.
    EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.box;
    patch.destroy(x);
  }
  {
    zhost::console::clear();
    t_object *x = make("zorvandescriptor~ @descriptors MFCC @NumMFCCs 24");
    EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT);
    // The object stays usable: a valid setting and "reconfigure" build it.
    zhost::console::clear();
    patch.set_attr(x, "NumMFCCs", "23");
    // The new value alone does not start a build; after a refused build the object waits for this
    // message. 23 is the largest count the refusal allowed, so the limit itself is accepted too.
    patch.send(x, 0, "reconfigure");
    EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT);
    EXPECT_TRUE(errors().empty());
  }
  zhost::console::clear();
  // The rate must be set before the box is made, because the box builds during creation. With a
  // rate of 0 no model comes into being, which goes further than a refused setting.
  zhost::set_sample_rate(0);
  t_object *y = make("zorvandescriptor~ @descriptors TotalEnergy");
  EXPECT_EQ(rec(y)->build->model, nullptr);
  EXPECT_EQ(rec(y)->state, ZD_STATE_NOT_BUILT);
  EXPECT_EQ(number(y, "ResampleTo"), 22050);  // a build never rewrites it
  // The order and the repetition are part of the expectation: the rate is reported twice before
  // the closing line. A change to how often creation tries to build changes this list.
  const std::vector<std::string> want = {
      "ZorvanDescriptor library: invalid sampling rate",
      "ZorvanDescriptor library: invalid sampling rate",
      "ZorvanDescriptor library not initialized!  Check global parameters and sampling rate!"};
  EXPECT_EQ(errors(), want);

  // Without a model: no values from the band getters, the name alone from the queries.
  EXPECT_TRUE(patch.get_attr(y, "SpectralBands").empty());
  // Without a model the queries still answer, with a list holding only the name. A patch that
  // routes on the name gets its reply and finds no values behind it.
  zhost::Capture &dump = patch.capture(y, 2);
  patch.send(y, 0, "getChromaRange");
  patch.send(y, 0, "getSpectralBands");
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(list_text(dump.at(0)), "ChromaRange");
  EXPECT_EQ(list_text(dump.at(1)), "SpectralBands");
  zhost::console::clear();
  patch.send(y, 0, "setvar SpectralCentroid 1");
  EXPECT_EQ(errors(), std::vector<std::string>{"not initialised"});
  zhost::console::clear();
  patch.send(y, 0, "analyzebuffer nothing");
  // has_error looks for one line among those posted, so this check does not claim that the missing
  // buffer is the only complaint.
  EXPECT_TRUE(has_error("nothing is not a buffer~"));
}

// A window far beyond the facade's largest FFT, as creation argument or attribute: the
// refusal is the one error, naming the bound (and, where the window alone breaks it, the
// largest window the other settings take), the input buffer is not grown to the window before
// it, and a usable window builds and analyses again.
TEST_F(ObjectTest, HugeWindowIsRefusedByTheBuildBeforeItIsAllocated) {
  // The limit applies to the window after resampling, here half its length. The suggestion of
  // 4194302 follows from the rounding: 4194302 / 2 = 2097151 is below 2^21, while 4194303 / 2 =
  // 2097151.5 rounds up to 2097152 and is not.
  const std::string bound =
      "WindowSize 100000000 is refused: the window at the analysis rate, round(100000000 x 22050 "
      "/ 44100) = 50000000 samples, must stay below 2^21 = 2097152";
  struct Case {
    const char *box;
    std::string error;
  };
  const Case cases[] = {
      // The hop, as long as the window, is too long for any window the ceiling takes.
      {"100000000 @descriptors TotalEnergy", bound},
      {"@descriptors TotalEnergy @WindowSize 100000000",
       bound + "; with the other settings given it takes at most 4194302"},
  };
  for (const Case &c : cases) {
    const char *box = c.box;
    zhost::console::clear();
    t_object *x = make(std::string("zorvandescriptor~ ") + box);
    EXPECT_EQ(rec(x)->state, ZD_STATE_NOT_BUILT) << box;
    // The refusal comes from an existing model that was asked for an impossible window, so unlike
    // at a sample rate of 0 the pointer is set although the state is not built.
    EXPECT_NE(rec(x)->build->model, nullptr) << box;
    // The test is for an upper bound, not a size: 2097152 is far below the 100000000 samples asked
    // for, so any growth to the requested window shows.
    EXPECT_LE(rec(x)->inbuf_size, 1 << 21) << box;
    EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << box;

    zhost::console::clear();
    patch.set_attr(x, "WindowSize", "1024");
    // Both values have to be set. In the first case the hop came from the window argument and is
    // 100000000 as well, so a new window alone would not give a usable setting.
    patch.set_attr(x, "HopSize", "512");
    patch.send(x, 0, "reconfigure");
    EXPECT_EQ(rec(x)->state, ZD_STATE_BUILT) << box;
    EXPECT_TRUE(errors().empty()) << box;
    zhost::Capture &vals = patch.capture(x, 0);
    patch.feed(x, 0, sine(1000, 44100, 8192));
    ASSERT_TRUE(patch.dsp_start(44100, 64));
    patch.step(100);
    patch.dsp_stop();
    // The exact number of frames does not matter here; several of them show that the analysis
    // really runs again after the refusal.
    EXPECT_GT(vals.size(), 5u) << box;
    patch.destroy(x);
  }
}

// A ResampleTo above the input rate is kept as given: the build analyses at the input rate,
// and a build at a higher rate (a buffer's) at the value given.
TEST_F(ObjectTest, ResampleToAboveTheInputRateIsKept) {
  t_object *x = make("zorvandescriptor~ @ResampleTo 50000 @descriptors SpectralCentroid");
  EXPECT_EQ(number(x, "ResampleTo"), 50000);
  // The rate comes from the plan of the model, not from the attribute: min(50000, 44100) = 44100
  // is what the analysis uses, while the attribute goes on reading 50000.
  EXPECT_EQ(rec(x)->build->model->desc->plan().analysisRate, 44100);
  patch.send(x, 0, "reconfigure");
  EXPECT_EQ(number(x, "ResampleTo"), 50000);
  zd_plan_query q;
  // The query carries its input and its answer: the caller fills in the rate, and the "plan"
  // method writes accepted and analysis_rate back through the pointer. At 96000 the 50000 asked
  // for lies below the input rate and is used unchanged. The null arguments fill the places the
  // call requires.
  q.rate = 96000;
  object_method_imp(x, gensym("plan"), &q, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
  EXPECT_EQ(q.accepted, 1);
  EXPECT_EQ(q.analysis_rate, 50000);
  EXPECT_EQ(number(x, "ResampleTo"), 50000);
}

TEST_F(ObjectTest, SetVariation) {
  t_object *x = make("zorvandescriptor~ @descriptors SpectralCentroid");
  struct Case {
    const char *args;
    const char *error;  // "" for success
    int index, variation;
  };
  // The rows run in order on one object and each builds on those before. Row two sets
  // SpectralCentroid to 2, which the later failing rows expect to find unchanged. The index column
  // is the descriptor's number, and -1 stands for no choice stored, as for HarmonicModel, whose
  // only attempt is refused. An index is cut to a whole number, so 2.9 selects 2, and a name
  // counts in listing order, so power-ampl/log-freq is 4.
  const Case cases[] = {
      {"SpectralCentroid power-ampl/log-freq", "", 4, 4},
      {"SpectralCentroid 2.9", "", 4, 2},
      {"TotalEnergy TotalEnergy", "", 0, 0},
      {"TotalEnergy 0", "", 0, 0},
      {"SpectralCentroid 6",
       "wrong arguments for message setvar: variation index 6 out of bounds (max 5)", 4, 2},
      {"SpectralCentroid -1",
       "wrong arguments for message setvar: variation index -1 out of bounds (max 5)", 4, 2},
      {"TotalEnergy 1",
       "wrong arguments for message setvar: variation index 1 out of bounds (max 0)", 0, 0},
      {"HarmonicModel lin-ampl",
       "wrong arguments for message setvar: variation lin-ampl for descriptor HarmonicModel "
       "invalid",
       47, -1},
      {"SpectralCentroid", "wrong arguments for message setvar: need descriptor name, int", 4, 2},
      {"3 SpectralCentroid", "wrong arguments for message setvar: need descriptor name, int", 4, 2},
      {"SpectralCentroid 1 2", "wrong arguments for message setvar: need descriptor name, int", 4,
       2},
      {"Centroid 1", "wrong arguments for message setvar: descriptor 'Centroid' not known", 4, 2},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    patch.send(x, 0, std::string("setvar ") + c.args);
    if (*c.error) {
      EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.args;
    } else {
      EXPECT_TRUE(errors().empty()) << c.args;
    }
    // find is used because operator[] on a map would insert a missing entry with the value 0,
    // which would look like a choice of variation 0 and change the object under test.
    auto it = rec(x)->varmap->find(c.index);
    EXPECT_EQ(it == rec(x)->varmap->end() ? -1 : it->second, c.variation) << c.args;
  }
  // A second argument that is neither a symbol nor a number.
  zhost::console::clear();
  // The message text is parsed into numbers and symbols, so an atom of another type has to be
  // built by hand to reach this error.
  patch.send(x, 0, "setvar", {zhost::atom_sym("SpectralCentroid"), t_atom{A_NOTHING, {0}}});
  EXPECT_EQ(
      errors(),
      std::vector<std::string>{
          "wrong arguments for message setvar: need variation name or index as second argument"});
  // The running analysis keeps variation 0 until the next build, which requests the choice.
  EXPECT_EQ(rec(x)->build->outmap.count(4), 1u);
  patch.send(x, 0, "reconfigure");
  EXPECT_EQ(rec(x)->build->outmap.count(4), 0u);
  // An output is keyed by variation x 48 + descriptor number, 48 being the number of descriptors.
  // SpectralCentroid is number 4, so variation 0 has key 4 and variation 2 has key 100; after the
  // build the second has replaced the first.
  EXPECT_EQ(rec(x)->build->outmap.count(2 * 48 + 4), 1u);
}

TEST_F(ObjectTest, SpectralAndReducedBands) {
  t_object *x = make("zorvandescriptor~");
  zhost::Capture &dump = patch.capture(x, 2);
  patch.send(x, 0, "getReducedBands");
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(list_text(dump.at(0)), "ReducedBands 250 500 500 1000 1000 2000 2000 4000");
  // Two limits a band make 48 values. They are there although no descriptor is selected, because
  // the model exists as soon as the sample rate is valid.
  EXPECT_EQ(numbers(x, "SpectralBands").size(), 48u);  // the 24 default mel bands

  // User limits are reported by the query at once, without a "reconfigure".
  patch.set_attr(x, "SpectralBands", "100 200 200 400 400 800");
  dump.clear();
  patch.send(x, 0, "getSpectralBands");
  EXPECT_EQ(list_text(dump.at(0)), "SpectralBands 100 200 200 400 400 800");
  // Atom 0 is the name and the values start at 1. They must be floats even when whole, so that a
  // patch gets the same type for 100 as for 100.5.
  EXPECT_EQ(dump.at(0).atoms[1].a_type, A_FLOAT);

  patch.set_attr(x, "SpectralBands", "100 200 300");
  EXPECT_TRUE(has_error("SpectralBands needs even number of values, truncating"));
  // An odd count is repaired, not refused: the unpaired last value, 300, is dropped and the
  // complete pair is taken.
  EXPECT_EQ(numbers(x, "SpectralBands"), (std::vector<double>{100, 200}));

  // A value that is no number, or outside the range, refuses the list; the bands stay.
  const std::vector<double> reduced = numbers(x, "ReducedBands");
  patch.set_attr(x, "ReducedBands", "100 200 foo");
  EXPECT_TRUE(has_error("ReducedBands is refused: each value is a number, 0 .. 3.40282347e+38"));
  patch.set_attr(x, "ReducedBands", "100 -1");
  EXPECT_TRUE(has_error("ReducedBands -1 is refused: it takes 0 .. 3.40282347e+38"));
  EXPECT_EQ(numbers(x, "ReducedBands"), reduced);

  // No values: the user bands go, and the facade has none until the next build.
  patch.set_attr(x, "SpectralBands", "");
  dump.clear();
  patch.send(x, 0, "getSpectralBands");
  EXPECT_EQ(list_text(dump.at(0)), "SpectralBands");
  patch.send(x, 0, "reconfigure");
  EXPECT_EQ(numbers(x, "SpectralBands").size(), 48u);

  // A refused NumBands leaves the user limits; a taken one drops them.
  patch.set_attr(x, "SpectralBands", "100 200 200 400");
  // A symbol is no number, so neither the count nor the two user bands may change. The next step,
  // with a valid count, shows the opposite.
  patch.set_attr(x, "NumBands", "foo");
  EXPECT_EQ(rec(x)->NumBands, 24);
  EXPECT_EQ(rec(x)->SpectralBands->count, 2);
  patch.set_attr(x, "NumBands", "40");
  EXPECT_EQ(rec(x)->SpectralBands->count, 0);
  patch.send(x, 0, "reconfigure");
  // With the user limits dropped, the build derives 40 bands of its own, hence 80 values.
  EXPECT_EQ(numbers(x, "SpectralBands").size(), 80u);

  patch.set_attr(x, "NumReducedBands", "2");
  patch.send(x, 0, "reconfigure");
  dump.clear();
  patch.send(x, 0, "getReducedBands");
  // A smaller count keeps the lowest bands: these are the first two of the four default ones.
  EXPECT_EQ(list_text(dump.at(0)), "ReducedBands 250 500 500 1000");
}

// Reading the bands ("get", "print") reports those in force without making them the user's: a
// later build at another rate derives its own, so that on a vowel analysed at 8000 Hz the top
// bands (which would lie above 4000 Hz at the old rate) are not empty. Bands the user set stay
// set: read and written back, they analyse as before.
TEST_F(ObjectTest, ReadingTheBandsLeavesThemAsTheyAre) {
  ASSERT_NE(patch.load_buffer("vowel", ZD_VOWEL_WAV), nullptr);
  t_object *x = make("zorvandescriptor~ 1024 512 @descriptors RelativeSpecificLoudness");
  zhost::Capture &vals = patch.capture(x, 0);
  // Runs the whole buffer through the object and returns one vector per frame. Clearing the
  // capture first keeps frames of an earlier run out of the result. It reads the capture directly
  // after the message, so it relies on "analyzebuffer" having sent its values by the time it
  // returns.
  auto analyse = [&] {
    vals.clear();
    patch.send(x, 0, "analyzebuffer vowel");
    std::vector<std::vector<double>> frames;
    for (const Message &m : vals.messages()) frames.push_back(values(m));
    return frames;
  };
  std::vector<double> bands = numbers(x, "SpectralBands");
  ASSERT_EQ(bands.size(), 48u);
  // The top limit is half the analysis rate, 22050 / 2 = 11025, within rounding.
  EXPECT_NEAR(bands.back(), 11025, 0.01);
  // The two reads are here for their side effects: if either stored the derived bands as user
  // bands, the build at 8000 Hz would keep the limits up to 11025 Hz and the checks below would
  // fail.
  patch.send(x, 0, "print");
  patch.get_attr(x, "ReducedBands");
  patch.set_attr(x, "ResampleTo", "8000");
  patch.send(x, 0, "reconfigure");
  bands = numbers(x, "SpectralBands");
  ASSERT_EQ(bands.size(), 48u);
  EXPECT_NEAR(bands.back(), 4000, 0.01);
  const auto frames = analyse();
  ASSERT_GT(frames.size(), 10u);
  // The seven top bands of 24 are checked by their maximum over the frames, since a band may well
  // be 0 in a single quiet frame; one that is 0 throughout lies above the analysed range.
  for (size_t band = 17; band < 24; ++band) {
    double top = 0;
    for (const auto &f : frames) {
      ASSERT_EQ(f.size(), 24u);
      top = std::max(top, f[band]);
    }
    EXPECT_GT(top, 0) << "band " << band;
  }
  EXPECT_EQ(rec(x)->SpectralBands->count, 0);
  EXPECT_EQ(rec(x)->ReducedBands->count, 0);

  patch.set_attr(x, "SpectralBands", "100 300 300 900 900 2700");
  patch.send(x, 0, "reconfigure");
  const auto before = analyse();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before[0].size(), 3u);
  const std::vector<t_atom> saved = patch.get_attr(x, "SpectralBands");
  // Setting the count drops the user limits even though 24 is the value it already has. Without
  // this step the write below would only replace the bands with themselves, and a loss in saving
  // them would be harder to see.
  patch.set_attr(x, "NumBands", "24");
  patch.set_attr(x, "SpectralBands", saved);
  patch.send(x, 0, "reconfigure");
  // The comparison is exact, so the limits must survive the way through the atoms without any
  // change in value.
  EXPECT_EQ(analyse(), before);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ObjectTest, ChromaRangeAndBands) {
  t_object *x = make("zorvandescriptor~ @ChromaRange 77 15000");
  // The high limit is kept one below half the analysis rate: 22050 / 2 - 1 = 11024, so 15000 is
  // lowered while 77 stays.
  EXPECT_EQ(numbers(x, "ChromaRange"), (std::vector<double>{77, 11024}));
  patch.set_attr(x, "ResampleTo", "22051");
  patch.set_attr(x, "ChromaRange", "100 20000");
  // Half of 22051 is 11025.5, yet the limit is the same whole number as at 22050, not 11024.5.
  EXPECT_EQ(numbers(x, "ChromaRange"), (std::vector<double>{100, 11024}));
  zhost::Capture &dump = patch.capture(x, 2);
  patch.send(x, 0, "getChromaRange");
  EXPECT_EQ(list_text(dump.at(0)), "ChromaRange 100 11024");

  patch.set_attr(x, "ChromaRange", "100 5000 7");
  EXPECT_TRUE(has_error("ChromaRange needs even number of values, truncating"));
  EXPECT_EQ(numbers(x, "ChromaRange"), (std::vector<double>{100, 5000}));
  zhost::console::clear();
  // The range takes a single band. Four values form two complete pairs, so they are refused with
  // one error instead of being cut like the odd list above, and the old range stays.
  EXPECT_NE(patch.set_attr(x, "ChromaRange", "100 200 300 400"), MAX_ERR_NONE);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(numbers(x, "ChromaRange"), (std::vector<double>{100, 5000}));
  EXPECT_EQ(rec(x)->ChromaRange->count, 1);

  // Read-only chroma bands: what the facade derives from range, resolution and tuning.
  EXPECT_NE(patch.set_attr(x, "ChromaBands", "1 2"), MAX_ERR_NONE);
  const std::vector<double> bands = numbers(x, "ChromaBands");
  ASSERT_FALSE(bands.empty());
  EXPECT_EQ(bands.size() % 2, 0u);
  // The values are pairs, so the index moves in twos and compares a low limit with its own high
  // limit; neighbouring bands are not compared.
  for (size_t i = 0; i + 1 < bands.size(); i += 2) EXPECT_LT(bands[i], bands[i + 1]);
  dump.clear();
  patch.send(x, 0, "getChromaBands");
  // The second argument skips the leading name, so that only numbers are compared with the
  // attribute.
  EXPECT_EQ(values(dump.at(0), 1), bands);
}

// A band getter reports at most the values its attribute is declared with (1080 for
// "SpectralBands", 1000 for "ChromaBands"): the first of the bands in force, which the query
// messages and "print" give in full.
TEST_F(ObjectTest, BandGettersReportAtMostTheirDeclaredSize) {
  // The settings are chosen to exceed both sizes: 1000 mel bands make 2000 values against 1080,
  // and the fine chroma resolution gives more than 1000. With the defaults the cut would not
  // happen.
  t_object *x = make("zorvandescriptor~ @NumBands 1000 @ChromaResolution 0.1");
  zhost::Capture &dump = patch.capture(x, 2);
  patch.send(x, 0, "getSpectralBands");
  patch.send(x, 0, "getChromaBands");
  ASSERT_EQ(dump.size(), 2u);
  const std::vector<double> mel = values(dump.at(0), 1), chroma = values(dump.at(1), 1);
  ASSERT_EQ(mel.size(), 2000u);
  ASSERT_GT(chroma.size(), 1000u);
  // 1080 values are 540 whole bands and 1000 values are 500, so the cut falls between bands and
  // leaves no low limit without its high one.
  EXPECT_EQ(numbers(x, "SpectralBands"), std::vector<double>(mel.begin(), mel.begin() + 1080));
  EXPECT_EQ(numbers(x, "ChromaBands"), std::vector<double>(chroma.begin(), chroma.begin() + 1000));
  zhost::console::clear();
  patch.send(x, 0, "print");
  const std::vector<std::string> got = lines(zhost::Severity::Post);
  EXPECT_NE(
      std::find(got.begin(), got.end(), "  SpectralBands: 1000 bands (Spectral band limits):"),
      got.end());
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "  ChromaBands: " + std::to_string(chroma.size() / 2) +
                          " bands (Spectral band limits for Chroma calculation):"),
            got.end());
}

TEST_F(ObjectTest, DumpAndListDescriptors) {
  t_object *x = make("zorvandescriptor~");
  zhost::Capture &dump = patch.capture(x, 2);
  patch.send(x, 0, "dumpdescriptors");
  ASSERT_EQ(dump.size(), 48u);
  EXPECT_EQ(list_text(dump.at(0)), "descriptor TotalEnergy 1 0 0");
  // The names of the variations follow the three numbers; TotalEnergy above has a single variation
  // and lists none.
  EXPECT_EQ(list_text(dump.at(13)),
            "descriptor SpectralVariation 1 0 0 lin-ampl power-ampl log-ampl");
  for (size_t i = 0; i < 48; ++i) {
    const Message m = dump.at(i);
    EXPECT_EQ(m.selector, "list");
    // Atom 3 marks a descriptor whose number of values can vary. Two have it: 43,
    // HarmonicMultiSpectrum, and 47, HarmonicModel.
    EXPECT_EQ(atom_getlong(&m.atoms[3]), i == 43 || i == 47 ? 1 : 0) << i;
  }

  patch.send(x, 0, "listdescriptors");
  const std::vector<std::string> posts = lines(zhost::Severity::Post);
  ASSERT_GE(posts.size(), 49u);
  // The console is not cleared first, so the listing is found from the end: one heading and 48
  // descriptors make the last 49 lines. Descriptor n is then at first + 1 + n, which puts
  // SpectralCentroid, number 4, at first + 5.
  const size_t first = posts.size() - 49;
  EXPECT_EQ(posts[first], "Available descriptors with size and variations, if any:");
  EXPECT_EQ(posts[first + 1], "  TotalEnergy dimension 1");
  EXPECT_EQ(posts[first + 5],
            "  SpectralCentroid dimension 1 (lin-ampl/lin-freq (default), power-ampl/lin-freq, "
            "log-ampl/lin-freq, "
            "lin-ampl/log-freq, power-ampl/log-freq, log-ampl/log-freq)");
  EXPECT_EQ(posts[first + 44].rfind("  HarmonicMultiSpectrum variable dimension, max ", 0), 0u);
}

TEST_F(ObjectTest, ListingWithoutAModelGoesOn) {
  // A negative rate is as invalid as 0. What is fixed for a descriptor can still be listed, and a
  // size that depends on the settings is given as -1 instead of a guess.
  zhost::set_sample_rate(-1);
  t_object *x = make("zorvandescriptor~");
  zhost::Capture &dump = patch.capture(x, 2);
  patch.send(x, 0, "dumpdescriptors");
  ASSERT_EQ(dump.size(), 48u);
  EXPECT_EQ(list_text(dump.at(0)), "descriptor TotalEnergy 1 0 0");
  EXPECT_EQ(atom_getlong(&dump.at(29).atoms[2]), -1);  // MFCC: depends on the settings
}

// Everything "print" posts, with a selection, a variation choice and user bands.
TEST_F(ObjectTest, PrintTranscript) {
  t_object *x = make(
      "zorvandescriptor~ 2048 512 @descriptors SpectralCentroid TotalEnergy @ReducedBands 100 200 "
      "@FFTPadding 3");
  patch.send(x, 0, "setvar SpectralCentroid log-ampl/lin-freq");
  zhost::console::clear();
  patch.send(x, 0, "print");
  // The empty strings keep the places of lines whose content the facade derives, so that the index
  // of each line after them stays right. They are skipped in the comparison and checked separately
  // by index: 16 and 17 for the mel bands, 25 and 26 for the chroma bands. The variation chosen by
  // "setvar" shows at once, before any new build.
  const std::vector<std::string> want = {
      "zorvandescriptor~ version 0.9.5 double precision - zorvan audio descriptors",
      "  winsize: 2048",
      "  hopsize: 512",
      "  n_tick:  64",
      "  sr:      44100",
      "descriptors (2):",
      "  descriptor  0: SpectralCentroid (variation log-ampl/lin-freq, dimension 1, varsize no)",
      "  descriptor  1: TotalEnergy (variation TotalEnergy, dimension 1, varsize no)",
      "parameters:",
      "  active: 1 (default: 1)",
      "  window: blackman (default: blackman)",
      "  WindowSize: 2048 (Analysis window size [samples], default: 1024)",
      "  HopSize: 512 (Analysis window hop size [samples], default: 1024)",
      "  ResampleTo: 22050 (Downsampled sampling rate [Hz], default: 22050)",
      "  FFTPadding: 1 (Pad FFT, default: 1)",
      "  NumBands: 24 (Number of Mel-scale spectral bands, default: 24)",
      "",  // mel band count and values: checked below
      "",
      "  NumReducedBands: 4 (Number of reduced spectrum bands, default: 4)",
      "  ReducedBands: 1 bands (Reduced spectrum bands limits):",
      "    100.000000 200.000000 ",
      "  NumAutoCorrCoeffs: 12 (Number of auto correlation coefficients, default: 12)",
      "  NumHarmonics: 20 (Number of harmonics, default: 20)",
      "  ChromaResolution: 1 (Resolution of Chroma in half-tones, default: 1)",
      "  ChromaTuning: 440 (Tuning of Chroma in Hz, default: 440)",
      "",  // chroma bands: checked below
      "",
      "  ChromaRange: 1 bands (Frequency range for Chroma calculation):",
      "    77.000000 10000.000000 ",
      "  NumMFCCs: 13 (Number of mel-frequency cepstral coefficients, default: 13)",
      "  MfccFftBandNormMax: 1 (Normalize the mel bands, default: 1)",
      "  MfccRemoveEnergy: 1 (Remove first coefficient, default: 1)",
      "  F0MaxFreq: 3000 (Maximum harmonic frequency, default: 3000.)",
      "  F0Min: 200 (Minimum candidate frequency, default: 200.)",
      "  F0Max: 1000 (Maximum candidate frequency, default: 1000.)",
      "  F0AmpThreshold: 1 (Amplitude threshold, default: 1.)",
      "  SpectralRolloffThreshold: 0.95 (Threshold for spectral rolloff as ratio of spectrum, "
      "default: 0.95)",
      "  HarmonicSpectralDeviationStopBand: 10 (Threshold for spectral rolloff in percent of "
      "spectrum, default: 10)",
      "  HarmonicSpectralRolloffThreshold: 0.95 (Threshold for harmonic spectral rolloff as ratio "
      "of spectrum, "
      "default: 0.95)",
      "  PerceptualSpectralDeviationStopBand: 10 (Threshold for perceptual spectral rolloff in "
      "percent of "
      "spectrum, default: 10)",
      "  PerceptualSpectralRolloffThreshold: 0.95 (Threshold for perceptual spectral rolloff as "
      "ratio of "
      "spectrum, default: 0.95)",
  };
  std::vector<std::string> got = lines(zhost::Severity::Post);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    if (!want[i].empty()) {
      EXPECT_EQ(got[i], want[i]) << i;
    }
  EXPECT_EQ(got[16], "  SpectralBands: 24 bands (Spectral band limits):");
  EXPECT_EQ(got[17].rfind("    ", 0), 0u);
  // Each limit is printed with one decimal point, so counting the points counts the values: 24
  // bands x 2 = 48.
  EXPECT_EQ(std::count(got[17].begin(), got[17].end(), '.'), 48);
  const size_t chroma = numbers(x, "ChromaBands").size() / 2;
  EXPECT_EQ(got[25], "  ChromaBands: " + std::to_string(chroma) +
                         " bands (Spectral band limits for Chroma calculation):");
  EXPECT_TRUE(errors().empty());
  // Printing leaves the mel bands derived by the facade.
  EXPECT_EQ(rec(x)->SpectralBands->count, 0);
}

TEST_F(ObjectTest, PrintCutsLongBandListsAt4095Characters) {
  std::string bands;
  // 540 bands fill the 1080 values the attribute takes. Each prints as 12 characters, such as
  // "1000.000000 ", which makes 12960 in all, well past the limit.
  for (int i = 0; i < 540; ++i)
    bands += std::to_string(1000 + i) + " " + std::to_string(1001 + i) + " ";
  t_object *x = make("zorvandescriptor~ @SpectralBands " + bands);
  zhost::console::clear();
  patch.send(x, 0, "print");
  const std::vector<std::string> got = lines(zhost::Severity::Post);
  ASSERT_GT(got.size(), 15u);
  EXPECT_EQ(got[14], "  SpectralBands: 540 bands (Spectral band limits):");
  // The indent of 4 is not part of the 4095 characters. As 4095 / 12 is not whole, the cut falls
  // inside a value and not between two.
  EXPECT_EQ(got[15].size(), 4 + 4095u);
}

TEST_F(ObjectTest, PrintWithoutAModel) {
  zhost::set_sample_rate(0);
  t_object *x = make("zorvandescriptor~");
  zhost::console::clear();
  patch.send(x, 0, "print");
  const std::vector<std::string> got = lines(zhost::Severity::Post);
  // Two lines fewer than the 41 of the full transcript, because no descriptors are listed. The
  // later indices move up by the same two: the mel bands are at 14 instead of 16.
  ASSERT_EQ(got.size(), 39u);
  EXPECT_EQ(got[4], "  sr:      0");
  EXPECT_EQ(got[5], "descriptors (0):");
  EXPECT_EQ(got[6], "parameters:");
  EXPECT_EQ(got[14], "  SpectralBands: 0 bands (Spectral band limits):");
  EXPECT_EQ(got[15], "    ");
  // The default range is missing as well when there is no model. A list without bands still posts
  // its line of values, holding just the indent, so the number of lines does not depend on the
  // bands.
  EXPECT_EQ(got[25], "  ChromaRange: 0 bands (Frequency range for Chroma calculation):");
  EXPECT_EQ(got[26], "    ");
}

}  // namespace
