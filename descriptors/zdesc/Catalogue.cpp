// The catalogue of the 48 descriptors and its static queries.
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {
namespace internal {

namespace {

// Variation lists shared by several descriptors.
const char* const amp_over_freq[] = {"lin-ampl/lin-freq",   "power-ampl/lin-freq",
                                     "log-ampl/lin-freq",   "lin-ampl/log-freq",
                                     "power-ampl/log-freq", "log-ampl/log-freq"};
// A name's position in its list is the variation number callers pass, so reordering a list
// silently renumbers its variations. Here 0 is "lin-ampl", 1 "power-ampl" and 2 "log-ampl" for
// each descriptor that shares the list.
const char* const amp[] = {"lin-ampl", "power-ampl", "log-ampl"};
// The perceptual model's own consumers rely on this order: the loudness classes mark map entry 2
// for the specific loudness and the MFCC marks entry 0, so the names have to stay aligned with
// those indices.
const char* const perc_model_vars[] = {"bands", "filters-center-frequencies", "specific-loudness"};
// Five names for the five map entries of HarmonicMultiSpectrumBase. The spelling is "lin-amp" here
// but "lin-ampl" in the lists above, so a lookup by text has to use the string of the right
// descriptor.
const char* const harm_spectrum_vars[] = {"lin-amp", "lin-freq", "pow-amp", "log-amp", "log-freq"};
const char* const harm_model_vars[] = {"amp", "freq", "phase"};

// A single-variation descriptor's one variation bears the descriptor's name:
// the entry's name and its list's only element are the same string.
#define ZDESC_SINGLE(list, text)   \
  const char list##_name[] = text; \
  const char* const list[] = {list##_name};

// Expands to total_energy_name, an array holding the text, and total_energy, a one-element list
// pointing at it. ZDESC_ONE later pastes the same _name suffix, so both macros must agree on it.
ZDESC_SINGLE(total_energy, "TotalEnergy")
ZDESC_SINGLE(zero_crossing, "SignalZeroCrossingRate")
ZDESC_SINGLE(chroma, "Chroma")
ZDESC_SINGLE(f0, "FundamentalFrequency")
ZDESC_SINGLE(crest, "SpectralCrest")
ZDESC_SINGLE(spec_decrease, "SpectralDecrease")
ZDESC_SINGLE(flatness, "SpectralFlatness")
ZDESC_SINGLE(spec_rolloff, "SpectralRolloff")
ZDESC_SINGLE(loudness, "Loudness")
ZDESC_SINGLE(perc_decrease, "PerceptualSpectralDecrease")
ZDESC_SINGLE(perc_rolloff, "PerceptualSpectralRolloff")
ZDESC_SINGLE(rel_loudness, "RelativeSpecificLoudness")
ZDESC_SINGLE(sharpness, "Sharpness")
ZDESC_SINGLE(spread, "Spread")
ZDESC_SINGLE(mfcc, "MFCC")
ZDESC_SINGLE(harm_energy, "HarmonicEnergy")
ZDESC_SINGLE(harm_decrease, "HarmonicSpectralDecrease")
ZDESC_SINGLE(harm_rolloff, "HarmonicSpectralRolloff")
ZDESC_SINGLE(inharm, "Inharmonicity")
ZDESC_SINGLE(noise_energy, "NoiseEnergy")
ZDESC_SINGLE(noisiness, "Noisiness")

#undef ZDESC_SINGLE

}  // namespace

// Takes the bare list identifier because it also builds the name from it. The count is a literal
// 1, which holds only for lists made by ZDESC_SINGLE.
#define ZDESC_ONE(list, dims) \
  { list##_name, list, dims, 1 }
// The division counts elements only while `list` is a real array: amp_over_freq gives 6 and amp
// gives 3. A pointer passed here would compile and give a wrong count.
#define ZDESC_MANY(text, list, dims) \
  { text, list, dims, sizeof(list) / sizeof(list[0]) }

// The position in this table is the public descriptor index, so entries can't be moved or inserted
// without renumbering everything after them. Too many entries fail to compile, but too few would
// leave zeroed ones with a null name. A dimension of -1 marks a size that isn't fixed by the
// catalogue; the tristimulus entries have 3 and the remaining ones 1.
const DescriptorEntry s_desc_names[kNumDescriptors] = {
    ZDESC_ONE(total_energy, 1),                                   // 0
    ZDESC_ONE(zero_crossing, 1),                                  // 1
    ZDESC_ONE(chroma, -1),                                        // 2
    ZDESC_ONE(f0, 1),                                             // 3
    ZDESC_MANY("SpectralCentroid", amp_over_freq, 1),             // 4
    ZDESC_ONE(crest, -1),                                         // 5
    ZDESC_ONE(spec_decrease, 1),                                  // 6
    ZDESC_ONE(flatness, -1),                                      // 7
    ZDESC_MANY("SpectralKurtosis", amp_over_freq, 1),             // 8
    ZDESC_ONE(spec_rolloff, 1),                                   // 9
    ZDESC_MANY("SpectralSkewness", amp_over_freq, 1),             // 10
    ZDESC_MANY("SpectralSlope", amp_over_freq, 1),                // 11
    ZDESC_MANY("SpectralSpread", amp_over_freq, 1),               // 12
    ZDESC_MANY("SpectralVariation", amp, 1),                      // 13
    ZDESC_ONE(loudness, 1),                                       // 14
    ZDESC_MANY("PerceptualOddToEvenRatio", amp, 1),               // 15
    ZDESC_MANY("PerceptualSpectralCentroid", amp_over_freq, 1),   // 16
    ZDESC_ONE(perc_decrease, 1),                                  // 17
    ZDESC_MANY("PerceptualSpectralDeviation", amp, 1),            // 18
    ZDESC_MANY("PerceptualSpectralKurtosis", amp_over_freq, 1),   // 19
    ZDESC_ONE(perc_rolloff, 1),                                   // 20
    ZDESC_MANY("PerceptualSpectralSkewness", amp_over_freq, 1),   // 21
    ZDESC_MANY("PerceptualSpectralSlope", amp_over_freq, 1),      // 22
    ZDESC_MANY("PerceptualSpectralSpread", amp_over_freq, 1),     // 23
    ZDESC_MANY("PerceptualSpectralVariation", amp, 1),            // 24
    ZDESC_MANY("PerceptualTristimulus", amp, 3),                  // 25
    ZDESC_ONE(rel_loudness, -1),                                  // 26
    ZDESC_ONE(sharpness, 1),                                      // 27
    ZDESC_ONE(spread, 1),                                         // 28
    ZDESC_ONE(mfcc, -1),                                          // 29
    ZDESC_MANY("PerceptualModel", perc_model_vars, -1),           // 30
    ZDESC_ONE(harm_energy, 1),                                    // 31
    ZDESC_MANY("HarmonicOddToEvenRatio", amp, 1),                 // 32
    ZDESC_MANY("HarmonicSpectralCentroid", amp_over_freq, 1),     // 33
    ZDESC_ONE(harm_decrease, 1),                                  // 34
    ZDESC_MANY("HarmonicSpectralDeviation", amp, 1),              // 35
    ZDESC_MANY("HarmonicSpectralKurtosis", amp_over_freq, 1),     // 36
    ZDESC_ONE(harm_rolloff, 1),                                   // 37
    ZDESC_MANY("HarmonicSpectralSkewness", amp_over_freq, 1),     // 38
    ZDESC_MANY("HarmonicSpectralSlope", amp_over_freq, 1),        // 39
    ZDESC_MANY("HarmonicSpectralSpread", amp_over_freq, 1),       // 40
    ZDESC_MANY("HarmonicSpectralVariation", amp, 1),              // 41
    ZDESC_MANY("HarmonicTristimulus", amp, 3),                    // 42
    ZDESC_MANY("HarmonicMultiSpectrum", harm_spectrum_vars, -1),  // 43
    ZDESC_ONE(inharm, 1),                                         // 44
    ZDESC_ONE(noise_energy, 1),                                   // 45
    ZDESC_ONE(noisiness, 1),                                      // 46
    ZDESC_MANY("HarmonicModel", harm_model_vars, -1),             // 47
};

#undef ZDESC_ONE
#undef ZDESC_MANY

}  // namespace internal

using internal::is_descriptor_index;

int zdesc::get_num_descriptors() { return internal::kNumDescriptors; }

// The returned string has static storage: callers must not free it, and it stays valid for the
// whole run. A rejected index gives null rather than an empty string.
const char* zdesc::get_descriptor_name(int index) {
  return is_descriptor_index(index) ? internal::s_desc_names[index].name : nullptr;
}

// Failure is -1, not 0, so a loop counting up to the result simply does nothing for a rejected
// index.
int zdesc::get_num_variations(int index) {
  return is_descriptor_index(index) ? internal::s_desc_names[index].numVariations : -1;
}

// The default is the first name of the list, for instance "lin-ampl/lin-freq" for index 4. A list
// whose default should change has to be reordered, or this method needs a table field.
int zdesc::get_default_variation(int index) { return is_descriptor_index(index) ? 0 : -1; }

// The index is checked before the table is read, and the upper limit on the variation comes from
// the entry itself. Index 13 has three variations, so variation 2 gives "log-ampl" and variation 3
// gives null.
const char* zdesc::get_variation_name(int index, int variation) {
  if (!is_descriptor_index(index) || variation < 0) return nullptr;
  const internal::DescriptorEntry& e = internal::s_desc_names[index];
  if (variation >= e.numVariations) return nullptr;
  return e.variationNames[variation];
}

// This is narrower than a dimension of -1 in the table: Chroma and MFCC have -1 there but return
// false here. No range check is needed, since an index outside the table matches neither constant.
bool zdesc::is_descriptor_varsize(int index) {
  return index == internal::index::HarmonicMultiSpectrum || index == internal::index::HarmonicModel;
}

}  // namespace zdesc
