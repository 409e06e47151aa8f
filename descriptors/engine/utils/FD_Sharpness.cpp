#include "descriptors/engine/utils/FD_Sharpness.h"

#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

namespace {
// The loudness as a divisor: 1 in place of 0.
double loudnessNorm(const ModelingSpace::FrameReader& loudness) {
    const double N = newest_frame(loudness).data()[0];
    return N != 0.0 ? N : 1.0;
}

// The specific-loudness column of the model frame, and its length.
const double* specificLoudness(const FrameMatrix& m, int column, int& bands) {
    if (column < 0 || column >= m.cols() || m.rows() <= 0) {
        bands = 0;
        return nullptr;
    }
    bands = m.rows();
    return m.data() + static_cast<long>(column) * m.rows();
}
}  // namespace

void FD_Sharpness::operator()(const ModelingSpace::FrameReader& loudness,
                              const ModelingSpace::FrameReader& model,
                              const ModelingSpace::FrameWriter& writer) const {
    FrameMatrix& out = new_frame(writer);
    const double norm = loudnessNorm(loudness);
    int B = 0;
    const double* s = specificLoudness(newest_frame(model), specificLoudnessColumn, B);
    double S = 0.0;
    for (int k = 0; k < B; ++k) {
        const double z = k + 1;
        // Bands up to 14 weigh 1; from band 15 on the weight grows exponentially.
        const double g = k + 1 <= 14 ? 1.0 : std::exp(0.171 * z) * 0.066;
        S = S + (z * g) * s[k];
    }
    out.data()[0] = 0.11 * S / norm;
}

void FD_TimbralSpread::operator()(const ModelingSpace::FrameReader& loudness,
                                  const ModelingSpace::FrameReader& model,
                                  const ModelingSpace::FrameWriter& writer) const {
    FrameMatrix& out = new_frame(writer);
    const double norm = loudnessNorm(loudness);
    int B = 0;
    const double* s = specificLoudness(newest_frame(model), specificLoudnessColumn, B);
    if (B == 0) TenslError("min/max_elem called for empty vector \n");
    double M = s[0];
    for (int k = 1; k < B; ++k)
        if (s[k] > M) M = s[k];
    const double r = (norm - M) / norm;
    out.data()[0] = r * r;
}

}  // namespace utils
}  // namespace zorvandescriptor
