// zorvandescriptor~: "print", "listdescriptors", "dumpdescriptors", "assist" and "setvar".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "descriptors/zdesc/zdesc.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

namespace {

// The cast relies on the Max object header being the first member of the struct.
t_object *obj(t_zorvandescriptor *x) { return reinterpret_cast<t_object *>(x); }

// Without a model, only the descriptors whose dimension is fixed by the catalogue can be told:
// the others (chroma, crest, flatness, relative specific loudness, MFCC, perceptual model and
// the two harmonic models) depend on the settings, and are reported as -1.
bool dimension_depends_on_settings(int index) {
  // The numbers are catalogue positions and must follow the library's order. An index that depends
  // on the settings but is missing here would be answered from the probe below, with the probe's
  // size instead of -1.
  switch (index) {
    case 2:
    case 5:
    case 7:
    case 26:
    case 29:
    case 30:
    case 43:
    case 47: return true;
    default: return false;
  }
}

// A facade object at valid settings, used only to read fixed catalogue dimensions.
int catalogue_dimension(int index) {
  // One probe is built on first use, shared by all objects under its own mutex and kept for the
  // life of the process. Window and hop are given in seconds: 1024 / 44100 is about 0.0232. If the
  // constructor throws, probe stays null, the next call tries again, and the exception reaches the
  // caller, which has to catch it.
  static std::mutex mu;
  static zdesc::zdesc *probe = nullptr;
  std::lock_guard<std::mutex> g(mu);
  if (!probe) probe = new zdesc::zdesc(44100.0, 1024.0 / 44100.0, 1024.0 / 44100.0);
  return probe->get_dimensions(index);
}

// Caller holds x->lock.
int dimension(t_zorvandescriptor *x, int index) {
  // The object's own model gives the true size. Without one, index 2 yields -1, while index 0 is
  // looked up in the probe.
  if (x->build->model && x->build->model->desc) return x->build->model->desc->get_dimensions(index);
  if (dimension_depends_on_settings(index)) return -1;
  return catalogue_dimension(index);
}

// Whole numbers are exact in a float up to 16777216; 16777217 would become 16777216. The callers
// print with %g, which keeps six significant digits, so 44100 shows in full but 1048576 as
// 1.04858e+06.
double g32(int32_t v) { return static_cast<double>(static_cast<float>(v)); }

// A band list of "print": its heading with the number of bands, then the limits as "%f " each,
// cut to 4095 characters.
void post_bands(const char *name, int bands, const char *what, const std::vector<float> &v) {
  std::string text;
  // The largest float takes 39 digits before the point, so with sign, decimals and space the text
  // still fits.
  char item[64];
  for (float f : v) {
    std::snprintf(item, sizeof item, "%f ", static_cast<double>(f));
    text += item;
    if (text.size() >= 4095) break;
  }
  // The last number may be cut in the middle. With items of ten characters such as "20.000000 ",
  // the 410th brings the text to 4100, and five characters are dropped. The heading still gives
  // the full number of bands, as it is passed in separately.
  if (text.size() > 4095) text.resize(4095);
  object_post(nullptr, "  %s: %d bands (%s):", name, bands, what);
  object_post(nullptr, "    %s", text.c_str());
}

// An attribute's list, as its getter makes it.
std::vector<t_atom> read_attr(t_zorvandescriptor *x,
                              t_max_err (*getter)(t_zorvandescriptor *, t_object *, long *,
                                                  t_atom **)) {
  // Count and pointer start at zero and null, which by Max convention asks the getter to allocate
  // the atoms. They then belong to this function, which copies them before freeing them. The
  // getter's result code is not looked at: a null pointer or a count of zero gives an empty list.
  long ac = 0;
  t_atom *av = nullptr;
  getter(x, nullptr, &ac, &av);
  std::vector<t_atom> out;
  if (av && ac > 0) out.assign(av, av + ac);
  sysmem_freeptr(av);
  return out;
}

std::vector<float> floats(const std::vector<t_atom> &atoms) {
  std::vector<float> v;
  for (const t_atom &a : atoms) v.push_back(static_cast<float>(atom_getfloat(&a)));
  return v;
}

}  // namespace

std::string zorvandescriptor_banner() {
  char line[160];
  std::snprintf(line, sizeof line, "zorvandescriptor~ version %s double precision",
                zorvandescriptor_version);
  return std::string(line) + " - zorvan audio descriptors";
}

extern "C" {

// Posts the sizes, then the chosen descriptors, then each parameter beside its default. Shared
// build state is read in short locked sections, and in_critical records whether the critical
// region is held, so that the handler at the end leaves it exactly when needed.
void zorvandescriptor_print(t_zorvandescriptor *x) {
  bool in_critical = false;
  try {
    int32_t window, hop, count;
    float rate;
    {
      // Builds (in any thread) write these under the lock.
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      // Copied to locals so that the lock is free again before anything is posted and before
      // critical_enter; this method thus does not wait for the critical region while holding
      // x->lock.
      window = x->build->model_window;
      hop = x->build->model_hop;
      rate = x->samplerate;
      count = x->num_descriptors;
    }
    object_post(nullptr, "%s", zorvandescriptor_banner().c_str());
    object_post(nullptr, "  winsize: %d", window);
    object_post(nullptr, "  hopsize: %d", hop);
    object_post(nullptr, "  n_tick:  %d", sys_getblksize());
    object_post(nullptr, "  sr:      %g", static_cast<double>(rate));
    object_post(nullptr, "descriptors (%d):", count);
    critical_enter(x->critical);
    in_critical = true;
    {
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      // The shortest of the three bounds ends the loop, so a list that is behind the others is not
      // read past its end. Position i stands for the same descriptor in the symbols and in the
      // ids.
      for (size_t i = 0; static_cast<int32_t>(i) < x->num_descriptors &&
                         i < x->descriptors->size() && i < x->build->descriptor_ids.size();
           ++i) {
        const int index = (x->build->descriptor_ids)[i];
        auto chosen = x->varmap->find(index);
        // A descriptor without an entry in varmap uses the library's default variation. Looking it
        // up with find matters, as operator[] would insert variation 0 merely by printing.
        const int variation = chosen != x->varmap->end()
                                  ? chosen->second
                                  : zdesc::zdesc::get_default_variation(index);
        const char *vname = zdesc::zdesc::get_variation_name(index, variation);
        object_post(nullptr, "  descriptor %2d: %s (variation %s, dimension %d, varsize %s)",
                    static_cast<int>(i), (*x->descriptors)[i]->s_name, vname ? vname : "",
                    dimension(x, index), zdesc::zdesc::is_descriptor_varsize(index) ? "yes" : "no");
      }
    }
    critical_exit(x->critical);
    in_critical = false;

    object_post(nullptr, "parameters:");
    // Relaxed order is enough, because just the flag's own value is printed and no other read
    // depends on it.
    object_post(nullptr, "  active: %d (default: 1)",
                __atomic_load_n(&x->active, __ATOMIC_RELAXED) ? 1 : 0);
    object_post(nullptr, "  window: %s (default: %s)", x->window ? x->window->s_name : "",
                window_symbol[0]->s_name);
    object_post(nullptr, "  WindowSize: %g (Analysis window size [samples], default: 1024)",
                g32(x->WindowSize));
    object_post(nullptr, "  HopSize: %g (Analysis window hop size [samples], default: 1024)",
                g32(x->HopSize));
    object_post(nullptr, "  ResampleTo: %g (Downsampled sampling rate [Hz], default: 22050)",
                g32(x->ResampleTo));
    object_post(nullptr, "  FFTPadding: %g (Pad FFT, default: 1)", x->FFTPadding ? 1.0 : 0.0);
    object_post(nullptr, "  NumBands: %g (Number of Mel-scale spectral bands, default: 24)",
                g32(x->NumBands));
    // The bands in force, read without changing them.
    std::vector<float> v = zd_bands_in_force(x, ZD_MEL_BANDS);
    // Limits come in pairs, low and high, so 48 values make 24 bands.
    post_bands("SpectralBands", static_cast<int>(v.size() / 2), "Spectral band limits", v);
    object_post(nullptr, "  NumReducedBands: %g (Number of reduced spectrum bands, default: 4)",
                g32(x->NumReducedBands));
    v = zd_bands_in_force(x, ZD_REDUCED_BANDS);
    post_bands("ReducedBands", static_cast<int>(v.size() / 2), "Reduced spectrum bands limits", v);
    object_post(nullptr,
                "  NumAutoCorrCoeffs: %g (Number of auto correlation coefficients, default: 12)",
                g32(x->NumAutoCorrCoeffs));
    object_post(nullptr, "  NumHarmonics: %g (Number of harmonics, default: 20)",
                g32(x->NumHarmonics));
    object_post(nullptr, "  ChromaResolution: %g (Resolution of Chroma in half-tones, default: 1)",
                static_cast<double>(x->ChromaResolution));
    object_post(nullptr, "  ChromaTuning: %g (Tuning of Chroma in Hz, default: 440)",
                static_cast<double>(x->ChromaTuning));
    v = zd_bands_in_force(x, ZD_CHROMA_BANDS);
    post_bands("ChromaBands", static_cast<int>(v.size() / 2),
               "Spectral band limits for Chroma calculation", v);
    bool has_model;
    {
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      has_model = x->build->model != nullptr;
    }
    // The getter runs after the lock is released. Its values are dropped when there was no model,
    // so the heading says 0 bands above an empty line; with a model there is one low and high
    // pair, hence the count of 1.
    v = floats(read_attr(x, zorvandescriptor_chromarange_bands_get));
    if (!has_model) v.clear();
    post_bands("ChromaRange", has_model ? 1 : 0, "Frequency range for Chroma calculation", v);
    object_post(nullptr,
                "  NumMFCCs: %g (Number of mel-frequency cepstral coefficients, default: 13)",
                g32(x->NumMFCCs));
    object_post(nullptr, "  MfccFftBandNormMax: %g (Normalize the mel bands, default: 1)",
                x->MfccFftBandNormMax ? 1.0 : 0.0);
    object_post(nullptr, "  MfccRemoveEnergy: %g (Remove first coefficient, default: 1)",
                x->MfccRemoveEnergy ? 1.0 : 0.0);
    object_post(nullptr, "  F0MaxFreq: %g (Maximum harmonic frequency, default: 3000.)",
                static_cast<double>(x->F0MaxFreq));
    object_post(nullptr, "  F0Min: %g (Minimum candidate frequency, default: 200.)",
                static_cast<double>(x->F0Min));
    object_post(nullptr, "  F0Max: %g (Maximum candidate frequency, default: 1000.)",
                static_cast<double>(x->F0Max));
    object_post(nullptr, "  F0AmpThreshold: %g (Amplitude threshold, default: 1.)",
                static_cast<double>(x->F0AmpThreshold));
    object_post(nullptr,
                "  SpectralRolloffThreshold: %g (Threshold for spectral rolloff as ratio of "
                "spectrum, default: 0.95)",
                static_cast<double>(x->SpectralRolloffThreshold));
    object_post(nullptr,
                "  HarmonicSpectralDeviationStopBand: %g (Threshold for spectral rolloff in "
                "percent of spectrum, default: 10)",
                g32(x->HarmonicSpectralDeviationStopBand));
    object_post(nullptr,
                "  HarmonicSpectralRolloffThreshold: %g (Threshold for harmonic spectral rolloff "
                "as ratio of spectrum, default: 0.95)",
                static_cast<double>(x->HarmonicSpectralRolloffThreshold));
    object_post(nullptr,
                "  PerceptualSpectralDeviationStopBand: %g (Threshold for perceptual spectral "
                "rolloff in percent of spectrum, default: 10)",
                g32(x->PerceptualSpectralDeviationStopBand));
    object_post(nullptr,
                "  PerceptualSpectralRolloffThreshold: %g (Threshold for perceptual spectral "
                "rolloff as ratio of spectrum, default: 0.95)",
                static_cast<double>(x->PerceptualSpectralRolloffThreshold));
  } catch (const std::exception &e) {
    // Unwinding has already released x->lock here, so lock and critical region are given up in the
    // same order as on the normal path.
    if (in_critical) critical_exit(x->critical);
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
}

// Posts one line for each catalogue entry, whether or not the object uses it. Variations are
// listed from two upwards, with the default marked: three of them with default 0 read " (a
// (default), b, c)".
void zorvandescriptor_list(t_zorvandescriptor *x) {
  object_post(nullptr, "Available descriptors with size and variations, if any:");
  const int n = zdesc::zdesc::get_num_descriptors();
  for (int index = 0; index < n; ++index) {
    std::string part;
    const int nv = zdesc::zdesc::get_num_variations(index);
    if (nv >= 2) {
      const int def = zdesc::zdesc::get_default_variation(index);
      part = " (";
      for (int v = 0; v < nv; ++v) {
        const char *name = zdesc::zdesc::get_variation_name(index, v);
        if (v) part += ", ";
        part += name ? name : "";
        if (v == def) part += " (default)";
      }
      part += ")";
    }
    int dim;
    try {
      // Locked anew for each descriptor, so a build need not wait for the whole listing. A failure
      // costs one line its dimension, shown as -1, and the loop goes on.
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      dim = dimension(x, index);
    } catch (const std::exception &e) {
      object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
      dim = -1;
    }
    const char *name = zdesc::zdesc::get_descriptor_name(index);
    object_post(
        nullptr, "  %s %s %d%s", name ? name : "",
        zdesc::zdesc::is_descriptor_varsize(index) ? "variable dimension, max" : "dimension", dim,
        part.c_str());
  }
}

// Sends one message per catalogue entry to the dump outlet: the word "descriptor", name,
// dimension, 1 or 0 for variable size, and the index of the default variation. Variation names
// follow if there are at least two, so an entry with three sends eight atoms and one without a
// choice sends five. Patches read these by position, so new fields belong neither in front nor in
// between.
void zorvandescriptor_dump(t_zorvandescriptor *x) {
  const int n = zdesc::zdesc::get_num_descriptors();
  for (int index = 0; index < n; ++index) {
    std::vector<t_atom> list(5);
    const char *name = zdesc::zdesc::get_descriptor_name(index);
    atom_setsym(&list[0], gensym("descriptor"));
    atom_setsym(&list[1], gensym(name ? name : ""));
    int dim;
    try {
      // The guard ends with the try block, before outlet_list, so whatever the patch does in
      // response does not run under this lock.
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      dim = dimension(x, index);
    } catch (const std::exception &e) {
      object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
      dim = -1;
    }
    atom_setlong(&list[2], dim);
    atom_setlong(&list[3], zdesc::zdesc::is_descriptor_varsize(index) ? 1 : 0);
    atom_setlong(&list[4], zdesc::zdesc::get_default_variation(index));
    const int nv = zdesc::zdesc::get_num_variations(index);
    if (nv >= 2)
      for (int v = 0; v < nv; ++v) {
        const char *vn = zdesc::zdesc::get_variation_name(index, v);
        t_atom a;
        atom_setsym(&a, gensym(vn ? vn : ""));
        list.push_back(a);
      }
    outlet_list(x->out_dump, sym_list, zd_out_count(static_cast<long>(list.size())), list.data());
  }
}

// Writes the hover text for an inlet or outlet. An unknown kind or index leaves the caller's
// buffer as it was. The outlet numbers must follow the order in which the object's outlets appear.
void zorvandescriptor_assist(t_zorvandescriptor *x, void *b, long kind, long index, char *text) {
  (void)x;
  (void)b;
  if (!text) return;
  const char *s = nullptr;
  if (kind == ASSIST_INLET && index == 0) s = "(signal) input and (list) messages";
  if (kind == ASSIST_OUTLET) {
    if (index == 0) s = "<list: descriptor values>";
    if (index == 1) s = "<float: frame time in ms> <float: roundoff error in ms>";
    if (index == 2) s = "<list: dump out>";
  }
  if (s) std::snprintf(text, 512, "%s", s);
}

// Takes a descriptor name and a variation, given by name or index. The checks run one after
// another, each posting its own error and returning, and varmap is written at the very end, so a
// refused message leaves the earlier choice in place. The lock is held throughout, which keeps the
// model test valid until the write.
void zorvandescriptor_set_variation(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  // A bad count or null pointer is treated as no arguments, so it ends in the argument error below
  // instead of being dereferenced.
  if (argc < 0 || !argv) argc = 0;
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  if (!x->build->model) {
    object_error(obj(x), "not initialised");
    return;
  }
  if (argc != 2 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
    object_error(obj(x), "wrong arguments for message setvar: need descriptor name, int");
    return;
  }
  const char *dname = argv[0].a_w.w_sym->s_name;
  auto found = descrmap->find(dname);
  if (found == descrmap->end()) {
    object_error(obj(x), "wrong arguments for message setvar: descriptor '%s' not known", dname);
    return;
  }
  const int index = found->second;
  const int m = zdesc::zdesc::get_num_variations(index);
  // Stays -1 until a name matches; names are compared exactly, including case.
  int v = -1;
  if (argv[1].a_type == A_SYM && argv[1].a_w.w_sym) {
    const char *vn = argv[1].a_w.w_sym->s_name;
    for (int k = 0; k < m; ++k) {
      const char *name = zdesc::zdesc::get_variation_name(index, k);
      if (name && std::strcmp(name, vn) == 0) {
        v = k;
        break;
      }
    }
    if (v < 0) {
      object_error(obj(x),
                   "wrong arguments for message setvar: variation %s for descriptor %s invalid", vn,
                   dname);
      return;
    }
  } else if (zd_is_number(&argv[1])) {
    // Integers are taken directly from the atom. Floats are cut towards zero, so 1.7 selects
    // variation 1 and -0.5 selects 0. NaN, infinity and values such as 1e15 become -1 and fail the
    // test below, since converting a float that does not fit is undefined.
    const double f = atom_getfloat(&argv[1]);
    // Far out of range values are refused as they are, without overflowing an int.
    const long long iv = argv[1].a_type == A_LONG ? static_cast<long long>(argv[1].a_w.w_long)
                         : std::isfinite(f) && f > -1e12 && f < 1e12 ? static_cast<long long>(f)
                                                                     : -1;
    // With three variations, 0 to 2 pass and the message gives 2 as the maximum. Passing also
    // proves that the value fits an int for the cast that follows.
    if (iv < 0 || iv >= m) {
      object_error(
          obj(x), "wrong arguments for message setvar: variation index %lld out of bounds (max %d)",
          iv, m - 1);
      return;
    }
    v = static_cast<int>(iv);
  } else {
    object_error(
        obj(x),
        "wrong arguments for message setvar: need variation name or index as second argument");
    return;
  }
  // Inserting a new entry can run out of memory, and an exception must not escape into the C code
  // of the host.
  try {
    (*x->varmap)[index] = v;
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
}

}  // extern "C"
