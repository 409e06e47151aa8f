/*
 * Condenses frames into single energy figures, each written as the first value of a new output
 * frame. Three functions take the root of a scaled sum of squares; the distance and the noisiness
 * instead combine a total and a harmonic energy read from earlier frames. No state is kept between
 * calls.
 */
#include "descriptors/engine/utils/FD_Energy.h"

#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {

double sumOfSquares(const FrameMatrix& f) {
  const double* x = f.data();
  // Only the first rows() values are summed, so later columns such as frequencies or phases never
  // enter the energy.
  const int n = f.cols() > 0 ? f.rows() : 0;
  double e = 0;
  for (int i = 0; i < n; ++i) e += x[i] * x[i];
  return e;
}

// The single value of an energy frame.
double firstValue(const FrameMatrix& f) { return f.size() > 0 ? f.data()[0] : 0.0; }

}  // namespace

double FD_TotalEnergyInit(const double* window, int n) {
  double e = 0;
  for (int i = 0; i < n; ++i) e += window[i] * window[i];
  return e;
}

void FD_TotalEnergy(double windowEnergy, const ModelingSpace::FrameReader& windowed,
                    const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const double e = sumOfSquares(newest_frame(windowed));
  // Dividing by the window's own energy cancels its gain: a constant c under any nonzero window
  // comes out as |c|.
  out.data()[0] = windowEnergy == 0 ? 0.0 : std::sqrt(e / windowEnergy);
}

void FD_SpectralEnergy(const ModelingSpace::FrameReader& harmonicModel,
                       const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  // A sinusoid of amplitude a has mean square a^2 / 2, hence the 0.5; amplitudes 3 and 4 give
  // sqrt(12.5), about 3.54.
  out.data()[0] = std::sqrt(0.5 * sumOfSquares(newest_frame(harmonicModel)));
}

void FD_Distance(const ModelingSpace::FrameReader& totalEnergy,
                 const ModelingSpace::FrameReader& harmonicEnergy,
                 const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const double T = firstValue(newest_frame(totalEnergy));
  const double H = firstValue(newest_frame(harmonicEnergy));
  // The absolute value keeps the root real when H exceeds T: 3 and 5 give 4.
  out.data()[0] = std::sqrt(std::fabs(T * T - H * H));
}

void FD_Noisiness(const ModelingSpace::FrameReader& totalEnergy,
                  const ModelingSpace::FrameReader& harmonicEnergy,
                  const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const double T = firstValue(newest_frame(totalEnergy));
  const double H = firstValue(newest_frame(harmonicEnergy));
  const double d = T == 0 ? 1.0 : T * T;
  const double r = H * H / d;
  // T = 2 and H = 1 give 0.75.
  out.data()[0] = r > 1 ? 0.0 : 1 - r;
}

void FD_EnergyEnvelope(int n, const ModelingSpace::FrameReader& input,
                       const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  out.data()[0] = n <= 0 ? 0.0 : std::sqrt(sumOfSquares(newest_frame(input)) / n);
}

}  // namespace utils
}  // namespace zorvandescriptor
