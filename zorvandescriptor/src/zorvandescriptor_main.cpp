// Entry point of the zorvandescriptor~ plug-in: registers the class, its messages and its 29
// attributes.
#include <cstddef>
#include <string>

#include "descriptors/zdesc/zdesc.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

std::string zorvandescriptor_banner();

namespace {

long off(size_t o) { return static_cast<long>(o); }

// A scalar attribute with the host's standard accessors at the field's own width.
void scalar(t_class *c, const char *name, const char *type, size_t offset, const char *label,
            const char *def) {
  class_addattr(c, attr_offset_new(name, gensym(type), 0, nullptr, nullptr, off(offset)));
  class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
  class_attr_addattr_parse(c, name, "default", gensym(type), 0, def);
}

// An int32 attribute whose setter saturates (zorvandescriptor_int32_set).
void int32(t_class *c, const char *name, size_t offset, const char *label, const char *def) {
  class_addattr(c, attr_offset_new(name, gensym("int32"), 0, nullptr,
                                   (method)zorvandescriptor_int32_set, off(offset)));
  class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
  class_attr_addattr_parse(c, name, "default", gensym("int32"), 0, def);
}

void custom(t_class *c, const char *name, const char *type, method get, method set, size_t offset,
            const char *label, const char *def) {
  class_addattr(c, attr_offset_new(name, gensym(type), 0, get, set, off(offset)));
  class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
  class_attr_addattr_parse(c, name, "default", gensym(type), 0, def);
}

void array(t_class *c, const char *name, const char *type, long size, method get, method set,
           size_t offset, const char *label) {
  class_addattr(
      c, attr_offset_array_new(name, gensym(type), size, 0, get, set, off(offset), off(offset)));
  class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
}

void onoff(t_class *c, const char *name) {
  class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "onoff");
}

}  // namespace

#define FIELD(f) offsetof(t_zorvandescriptor, f)

extern "C" int main(void);

int main(void) {
  zdesc::zdesc::init_library();
  zorvandescriptor_init_tables();

  t_class *c =
      class_new("zorvandescriptor~", (method)zorvandescriptor_new, (method)zorvandescriptor_free,
                sizeof(t_zorvandescriptor), nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_dsp, "dsp", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_dsp64, "dsp64", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_assist, "assist", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_reconfigure, "reconfigure", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_reset, "reset", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_toggle, "int", A_LONG, 0);
  class_addmethod(c, (method)zorvandescriptor_print, "print", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_list, "listdescriptors", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_dump, "dumpdescriptors", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_set_variation, "setvar", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_analyse_buffer, "analyzebuffer", A_GIMME, 0);

  array(c, "descriptors", "symbol", 999, (method)zorvandescriptor_descriptors_get,
        (method)zorvandescriptor_descriptors_set, FIELD(descriptors), "Descriptors to compute");
  custom(c, "active", "char", (method)zorvandescriptor_active_get,
         (method)zorvandescriptor_active_set, FIELD(active), "Analysis on/off", "1");
  onoff(c, "active");

  // The window names, in the order the "enum" style lists them.
  std::string enumvals;
  for (t_symbol *w : window_symbol) enumvals += std::string(w->s_name) + " ";
  custom(c, "window", "symbol", (method)zorvandescriptor_window_get,
         (method)zorvandescriptor_window_set, FIELD(window), "Analysis window", "blackman");
  class_attr_addattr_parse(c, "window", "style", gensym("symbol"), 0, "enum");
  class_attr_addattr_parse(c, "window", "enumvals", gensym("atom"), 0, enumvals.c_str());

  int32(c, "WindowSize", FIELD(WindowSize), "Analysis window size [samples]", "1024");
  int32(c, "HopSize", FIELD(HopSize), "Analysis window hop size [samples]", "1024");
  int32(c, "ResampleTo", FIELD(ResampleTo), "Downsampled sampling rate [Hz]", "22050");
  // The lowest rate whose half reaches the analysis's highest frequency of 500 Hz.
  class_attr_addattr_parse(c, "ResampleTo", "min", gensym("int32"), 0, "1000");
  scalar(c, "FFTPadding", "char", FIELD(FFTPadding), "Pad FFT", "1");
  onoff(c, "FFTPadding");
  custom(c, "NumBands", "int32", nullptr, (method)zorvandescriptor_NumBands_set, FIELD(NumBands),
         "Number of Mel-scale spectral bands", "24");
  array(c, "SpectralBands", "float32", ZD_SPECTRAL_BANDS_SIZE,
        (method)zorvandescriptor_mel_bands_get, (method)zorvandescriptor_mel_bands_set,
        FIELD(SpectralBands), "Spectral band limits [Hz]");
  class_addmethod(c, (method)zorvandescriptor_mel_bands_dump, "getSpectralBands", A_NOTHING, 0);
  custom(c, "NumReducedBands", "int32", nullptr, (method)zorvandescriptor_NumReducedBands_set,
         FIELD(NumReducedBands), "Number of reduced spectrum bands", "4");
  // The default reduced bands: 1 .. 4 of them.
  class_attr_addattr_parse(c, "NumReducedBands", "min", gensym("int32"), 0, "1");
  class_attr_addattr_parse(c, "NumReducedBands", "max", gensym("int32"), 0, "4");
  array(c, "ReducedBands", "float32", ZD_REDUCED_BANDS_SIZE,
        (method)zorvandescriptor_reduced_bands_get, (method)zorvandescriptor_reduced_bands_set,
        FIELD(ReducedBands), "Reduced spectrum band limits [Hz]");
  class_addmethod(c, (method)zorvandescriptor_reduced_bands_dump, "getReducedBands", A_NOTHING, 0);
  int32(c, "NumAutoCorrCoeffs", FIELD(NumAutoCorrCoeffs), "Number of auto correlation coefficients",
        "12");
  int32(c, "NumHarmonics", FIELD(NumHarmonics), "Number of harmonics", "20");
  scalar(c, "ChromaResolution", "float32", FIELD(ChromaResolution),
         "Resolution of Chroma [half-tones]", "1");
  scalar(c, "ChromaTuning", "float32", FIELD(ChromaTuning), "Tuning of Chroma [Hz]", "440");
  array(c, "ChromaBands", "float32", ZD_CHROMA_BANDS_SIZE,
        (method)zorvandescriptor_chroma_bands_get, nullptr, FIELD(ChromaBands),
        "Spectral band limits for Chroma calculation [Hz] (read-only)");
  class_addmethod(c, (method)zorvandescriptor_chroma_bands_dump, "getChromaBands", A_NOTHING, 0);
  array(c, "ChromaRange", "float32", 2, (method)zorvandescriptor_chromarange_bands_get,
        (method)zorvandescriptor_chromarange_bands_set, FIELD(ChromaRange),
        "Frequency range for Chroma calculation [Hz]");
  class_addmethod(c, (method)zorvandescriptor_chromarange_bands_dump, "getChromaRange", A_NOTHING,
                  0);
  int32(c, "NumMFCCs", FIELD(NumMFCCs), "Number of mel-frequency cepstral coefficients", "13");
  scalar(c, "MfccFftBandNormMax", "char", FIELD(MfccFftBandNormMax), "Normalize the mel bands",
         "1");
  onoff(c, "MfccFftBandNormMax");
  scalar(c, "MfccRemoveEnergy", "char", FIELD(MfccRemoveEnergy), "Remove first coefficient", "1");
  onoff(c, "MfccRemoveEnergy");
  scalar(c, "F0MaxFreq", "float32", FIELD(F0MaxFreq), "Maximum harmonic frequency [Hz]", "3000");
  scalar(c, "F0Min", "float32", FIELD(F0Min), "Minimum candidate frequency [Hz]", "200");
  scalar(c, "F0Max", "float32", FIELD(F0Max), "Maximum candidate frequency [Hz]", "1000");
  scalar(c, "F0AmpThreshold", "float32", FIELD(F0AmpThreshold), "Amplitude threshold [dB]", "1");
  scalar(c, "SpectralRolloffThreshold", "float32", FIELD(SpectralRolloffThreshold),
         "Threshold for spectral rolloff as ratio of spectrum", "0.95");
  int32(c, "HarmonicSpectralDeviationStopBand", FIELD(HarmonicSpectralDeviationStopBand),
        "Harmonic spectral deviation stop band [percent of spectrum]", "10");
  scalar(c, "HarmonicSpectralRolloffThreshold", "float32", FIELD(HarmonicSpectralRolloffThreshold),
         "Threshold for harmonic spectral rolloff as ratio of spectrum", "0.95");
  int32(c, "PerceptualSpectralDeviationStopBand", FIELD(PerceptualSpectralDeviationStopBand),
        "Perceptual spectral deviation stop band [percent of spectrum]", "10");
  scalar(c, "PerceptualSpectralRolloffThreshold", "float32",
         FIELD(PerceptualSpectralRolloffThreshold),
         "Threshold for perceptual spectral rolloff as ratio of spectrum", "0.95");

  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zorvandescriptor_class = c;
  post("%s", zorvandescriptor_banner().c_str());
  return 0;
}
