/*
 * Prints a modeling space as text: its settings one per line, then a table with one row per
 * registered descriptor, then the number of saved ones. Rows combine the descriptor's own fields
 * with its frame record, whose first slot supplies any size the descriptor left open. Nothing in
 * the space is changed.
 */
#include <iomanip>

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {

namespace {

// "label......................:    value"
template <class T> void parameterLine(std::ostream& out, const char* label, const T& value) {
  // The width applies to the next item only, while fill and alignment persist in the stream, so
  // each line sets them afresh for both label and value.
  out << std::left << std::setfill('.') << std::setw(27) << label << ": " << std::right
      << std::setfill(' ') << std::setw(8) << value << "\n";
}

}  // namespace

void ModelingSpace::dump(std::ostream& out) const {
  out << "GLOBAL PARAMETERS (modeling space: " << spaceName << ")"
      << "\n";
  parameterLine(out, "Max. frequency", maxFrequency);
  parameterLine(out, "Window size", windowSize);
  parameterLine(out, "Hop size", hopSize);
  parameterLine(out, "FFT size", fftSize);
  parameterLine(out, "Harmonics", numHarmonics);
  parameterLine(out, "MFCCs", numMFCC);
  parameterLine(out, "Autocorr. coefficients", numAutocorr);
  parameterLine(out, "Perceptual bands", numBands);
  parameterLine(out, "Chroma fft norm", chroma.fftNorm);
  parameterLine(out, "Chroma ampl scale", static_cast<int>(chroma.amplScale));
  parameterLine(out, "Chroma fft threshold", chroma.fftThreshold);
  parameterLine(out, "Chroma peakpicking", chroma.peakPicking);
  parameterLine(out, "Chroma chroma norm", chroma.chromaNorm);
  parameterLine(out, "Chroma sfm threshold", chroma.sfmThreshold);
  // The vector writes its own line breaks; the field width reaches its first item only.
  out << std::left << std::setfill('.') << std::setw(27) << "Chroma sfm bands"
      << ": " << std::right << std::setfill(' ') << std::setw(8) << chroma.sfmBands << "\n";
  parameterLine(out, "Chroma freq min", chroma.freqMin);
  parameterLine(out, "Chroma freq max", chroma.freqMax);
  parameterLine(out, "Chroma resolution", chroma.resolution);
  parameterLine(out, "Median normalize ", medianNormalize);
  out << "\n";

  // The 29 columns match the rows below: a name padded to 27 plus the two characters of the
  // separator.
  out << std::left << std::setfill(' ') << std::setw(29) << "FEATURE" << std::right << std::setw(8)
      << "FRAMES" << std::setw(6) << "VAR" << std::setw(6) << "DIM" << std::setw(8) << "CYCLE"
      << std::setw(25) << "FAMILY"
      << "\n";

  int saved = 0;
  for (Registry::const_iterator it = registry.begin(); it != registry.end(); ++it) {
    const LLDMetaInfo* record = it->second;
    AbstractDescriptor* d = record->descriptor;
    // Counted before the slot check, so a saved descriptor without any data is still included in
    // the total.
    if (d->storage == Saved) ++saved;
    out << std::left << std::setfill('.') << std::setw(27) << d->name() << ": ";
    // The FRAMES column shows the slots in the ring, not framesWritten, so for temporary storage
    // it is the ring's size and not the length of the run.
    const int slots = record->slotCount();
    // Must come before the first slot is read, since an empty list has no frame to take sizes
    // from.
    if (slots <= 0) {
      out << "[NO DATA COMPUTED]"
          << "\n";
      continue;
    }
    const LLDMetaInfo::Frame* first = record->slots.data()[0];
    // A count of -1 was never fixed by the descriptor, so the allocated frame decides: columns are
    // variations and rows are dimensions.
    const int vars = d->variations == -1 ? first->cols() : d->variations;
    const int dims = d->dimensions == -1 ? first->rows() : d->dimensions;
    out << std::right << std::setfill(' ') << std::setw(8) << slots << std::setw(6) << vars
        << std::setw(6) << dims << std::setw(8) << d->cycleFrames;
    // The asterisk marks temporary storage and takes one of the family column's 25 characters,
    // hence the width of 24 after it.
    if (d->storage != Saved)
      out << "*" << std::setw(24) << d->family();
    else
      out << std::setw(25) << d->family();
    out << "\n";
  }
  out << "\n";
  parameterLine(out, "saved feature(s)", saved);
}

}  // namespace zorvandescriptor
