#include "vocel/src/vocel_gain.h"

#include <cmath>

void vocel_gain_table_init(double *table) {
  // 10^(dB/20) for 0, 1, 2.5, 5, 9, 14.5, 21.5, 30, 41, 51, 55 and 55 dB, each the double
  // nearest to the exact value.
  static const double gains[VOCEL_GAIN_TABLE_SIZE] = {
      1.0,
      1.1220184543019633,
      1.333521432163324,
      1.7782794100389228,
      2.8183829312644537,
      5.3088444423098835,
      11.885022274370185,
      31.622776601683793,
      112.20184543019634,
      354.81338923357544,
      562.341325190349,
      562.341325190349,
  };
  for (int k = 0; k < VOCEL_GAIN_TABLE_SIZE; ++k) table[k] = gains[k];
}

double vocel_table_gain(const double *table, double f) {
  // The segment index is limited before it becomes an integer, so that frequencies far above
  // the table stay on its last value instead of falling back to the first segment.
  const double q = f / 500.0;
  int k = 0;
  if (q >= 10.0)
    k = 10;
  else if (q >= 1.0)
    k = static_cast<int>(q);
  return (f - k * 500.0) * (table[k + 1] - table[k]) / 500.0 + table[k];
}

double vocel_formant_gain(const double *freq, const double *bw, t_atom_long n, double f) {
  double G = 1.0;
  for (t_atom_long j = 0; j < n; ++j) {
    const double B = bw[j] > 1e-8 ? bw[j] : 1e-8;
    const double b = B * B * 0.25;
    const double F = freq[j];
    const double sum = F + f;
    const double diff = F - f;
    G = G * (F * F + b) / std::fabs(std::sqrt(b + sum * sum) * std::sqrt(b + diff * diff));
  }
  return G;
}
