// Energies of a frame: total energy of the windowed signal, harmonic energy of
// the harmonic model, the noise energy left between them and the noisiness.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ENERGY_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ENERGY_H

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace utils {

// Sum of the squared window values: the total energy's normalisation.
double FD_TotalEnergyInit(const double* window, int n);

// sqrt(sum x^2 / windowEnergy) over the windowed frame; 0 when the window
// energy is 0.
void FD_TotalEnergy(double windowEnergy, const ModelingSpace::FrameReader& windowed,
                    const ModelingSpace::FrameWriter& writer);

// sqrt(0.5 * sum a^2) over the first column of the harmonic model (the
// amplitudes of its partials); 0 for a model without rows.
void FD_SpectralEnergy(const ModelingSpace::FrameReader& harmonicModel,
                       const ModelingSpace::FrameWriter& writer);

// sqrt(|T^2 - H^2|), T the total and H the harmonic energy.
void FD_Distance(const ModelingSpace::FrameReader& totalEnergy,
                 const ModelingSpace::FrameReader& harmonicEnergy,
                 const ModelingSpace::FrameWriter& writer);

// 1 - H^2 / T^2 (T^2 taken as 1 when T is 0), and 0 when that share is above 1.
void FD_Noisiness(const ModelingSpace::FrameReader& totalEnergy,
                  const ModelingSpace::FrameReader& harmonicEnergy,
                  const ModelingSpace::FrameWriter& writer);

// RMS of the input's first column with divisor n: sqrt(sum x^2 / n); 0 for a
// divisor of 0 or below.
void FD_EnergyEnvelope(int n, const ModelingSpace::FrameReader& input,
                       const ModelingSpace::FrameWriter& writer);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
