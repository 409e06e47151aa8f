// The catalogue table and its static queries.
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "descriptors/zdesc/zdesc.h"

namespace {

using Z = zdesc::zdesc;

// Compares the static queries on the descriptor catalogue with a hand-written table of 48 rows,
// one for each index. A single loop takes every row through the name, variation, default and
// variable-size queries, then uses the row's variation count to choose which list of variation
// names to expect. An object is built just for the dimension query, which is not static. The
// remaining tests cover the name lists that differ from the shared ones, out-of-range arguments,
// and the uniqueness of the names.
struct Row {
  int index;
  const char* name;
  int variations;
  int dimensions;  // fixed dimension, or -1 for one computed from the settings
};

// The whole table: index, name, number of variations, fixed dimension.
const Row kTable[] = {
    {0, "TotalEnergy", 1, 1},
    {1, "SignalZeroCrossingRate", 1, 1},
    {2, "Chroma", 1, -1},
    {3, "FundamentalFrequency", 1, 1},
    {4, "SpectralCentroid", 6, 1},
    {5, "SpectralCrest", 1, -1},
    {6, "SpectralDecrease", 1, 1},
    {7, "SpectralFlatness", 1, -1},
    {8, "SpectralKurtosis", 6, 1},
    {9, "SpectralRolloff", 1, 1},
    {10, "SpectralSkewness", 6, 1},
    {11, "SpectralSlope", 6, 1},
    {12, "SpectralSpread", 6, 1},
    {13, "SpectralVariation", 3, 1},
    {14, "Loudness", 1, 1},
    {15, "PerceptualOddToEvenRatio", 3, 1},
    {16, "PerceptualSpectralCentroid", 6, 1},
    {17, "PerceptualSpectralDecrease", 1, 1},
    {18, "PerceptualSpectralDeviation", 3, 1},
    {19, "PerceptualSpectralKurtosis", 6, 1},
    {20, "PerceptualSpectralRolloff", 1, 1},
    {21, "PerceptualSpectralSkewness", 6, 1},
    {22, "PerceptualSpectralSlope", 6, 1},
    {23, "PerceptualSpectralSpread", 6, 1},
    {24, "PerceptualSpectralVariation", 3, 1},
    {25, "PerceptualTristimulus", 3, 3},
    {26, "RelativeSpecificLoudness", 1, -1},
    {27, "Sharpness", 1, 1},
    {28, "Spread", 1, 1},
    {29, "MFCC", 1, -1},
    {30, "PerceptualModel", 3, -1},
    {31, "HarmonicEnergy", 1, 1},
    {32, "HarmonicOddToEvenRatio", 3, 1},
    {33, "HarmonicSpectralCentroid", 6, 1},
    {34, "HarmonicSpectralDecrease", 1, 1},
    {35, "HarmonicSpectralDeviation", 3, 1},
    {36, "HarmonicSpectralKurtosis", 6, 1},
    {37, "HarmonicSpectralRolloff", 1, 1},
    {38, "HarmonicSpectralSkewness", 6, 1},
    {39, "HarmonicSpectralSlope", 6, 1},
    {40, "HarmonicSpectralSpread", 6, 1},
    {41, "HarmonicSpectralVariation", 3, 1},
    {42, "HarmonicTristimulus", 3, 3},
    {43, "HarmonicMultiSpectrum", 5, -1},
    {44, "Inharmonicity", 1, 1},
    {45, "NoiseEnergy", 1, 1},
    {46, "Noisiness", 1, 1},
    {47, "HarmonicModel", 3, -1},
};

// The amplitude scale changes fastest, so a variation is amplitude + 3 x frequency scale: log-ampl
// (2) over log-freq (1) is 2 + 3 = 5.
const char* const kAmpOverFreq[] = {"lin-ampl/lin-freq",   "power-ampl/lin-freq",
                                    "log-ampl/lin-freq",   "lin-ampl/log-freq",
                                    "power-ampl/log-freq", "log-ampl/log-freq"};
const char* const kAmp[] = {"lin-ampl", "power-ampl", "log-ampl"};

TEST(Catalogue, TableNamesVariationsAndDefaults) {
  ASSERT_EQ(Z::get_num_descriptors(), 48);
  // A row left out of the table would otherwise go unnoticed, since the loop below visits just the
  // rows that are present.
  ASSERT_EQ(sizeof(kTable) / sizeof(kTable[0]), 48u);
  zdesc::zdesc facade(44100, 0.0232, 0.0116);
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(Z::get_descriptor_name(row.index), nullptr);
    EXPECT_STREQ(Z::get_descriptor_name(row.index), row.name);
    EXPECT_EQ(Z::get_num_variations(row.index), row.variations);
    EXPECT_EQ(Z::get_default_variation(row.index), 0);
    // The variation count is also the first invalid variation index, and it must give null rather
    // than run on into another list.
    EXPECT_EQ(Z::get_variation_name(row.index, row.variations), nullptr);
    if (row.variations == 1) {
      // The one variation is the descriptor's name, the very same string.
      EXPECT_EQ(Z::get_variation_name(row.index, 0), Z::get_descriptor_name(row.index));
    } else if (row.variations == 6) {
      for (int v = 0; v < 6; ++v)
        EXPECT_STREQ(Z::get_variation_name(row.index, v), kAmpOverFreq[v]);
      // Shared lists are one list.
      EXPECT_EQ(Z::get_variation_name(row.index, 0), Z::get_variation_name(4, 0));
    } else if (row.variations == 3 && row.index != 30 && row.index != 47) {
      // Descriptors 30 and 47 also have three variations but use their own names, so they are kept
      // out here and checked in ModelVariationLists. The EXPECT_EQ below compares pointers, so an
      // equal copy of the list would fail.
      for (int v = 0; v < 3; ++v) EXPECT_STREQ(Z::get_variation_name(row.index, v), kAmp[v]);
      EXPECT_EQ(Z::get_variation_name(row.index, 2), Z::get_variation_name(13, 2));
    }
    // Rows with -1 are skipped because their dimension depends on the settings of the object, not
    // on the catalogue.
    if (row.dimensions > 0) {
      EXPECT_EQ(facade.get_dimensions(row.index), row.dimensions);
    }
    EXPECT_EQ(Z::is_descriptor_varsize(row.index), row.index == 43 || row.index == 47);
  }
}

TEST(Catalogue, ModelVariationLists) {
  const char* const perceptual[] = {"bands", "filters-center-frequencies", "specific-loudness"};
  // These names end in "amp", not "ampl" as in the shared lists, and amplitudes and frequencies
  // are mixed. The position is the variation number, so reordering the list changes what a request
  // means.
  const char* const harmonicSpectrum[] = {"lin-amp", "lin-freq", "pow-amp", "log-amp", "log-freq"};
  const char* const harmonicModel[] = {"amp", "freq", "phase"};
  for (int v = 0; v < 3; ++v) EXPECT_STREQ(Z::get_variation_name(30, v), perceptual[v]);
  for (int v = 0; v < 5; ++v) EXPECT_STREQ(Z::get_variation_name(43, v), harmonicSpectrum[v]);
  for (int v = 0; v < 3; ++v) EXPECT_STREQ(Z::get_variation_name(47, v), harmonicModel[v]);
}

TEST(Catalogue, InvalidIndicesAndVariations) {
  // 48 is the first index past the table, and the two int extremes catch index arithmetic that
  // would overflow. Numeric queries answer -1 and name queries null.
  for (int bad : {-1, -5, 48, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Z::get_descriptor_name(bad), nullptr);
    EXPECT_EQ(Z::get_num_variations(bad), -1);
    EXPECT_EQ(Z::get_default_variation(bad), -1);
    EXPECT_EQ(Z::get_variation_name(bad, 0), nullptr);
    EXPECT_FALSE(Z::is_descriptor_varsize(bad));
  }
  EXPECT_EQ(Z::get_variation_name(0, -1), nullptr);
  EXPECT_EQ(Z::get_variation_name(0, 1), nullptr);
  EXPECT_STREQ(Z::get_variation_name(4, 5), "log-ampl/log-freq");
  EXPECT_EQ(Z::get_variation_name(4, 6), nullptr);
}

TEST(Catalogue, NamesAreDistinctAndMapBackToTheirIndex) {
  std::map<std::string, int> byName;
  // A repeated name would overwrite the earlier index and leave fewer than 48 entries, which the
  // size check catches.
  for (int i = 0; i < Z::get_num_descriptors(); ++i) byName[Z::get_descriptor_name(i)] = i;
  ASSERT_EQ(byName.size(), 48u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(byName.at(Z::get_descriptor_name(i)), i);
}

}  // namespace
