// Reading and writing of partial and peak frames, one frame per call.
// Text is written and read in the "C" locale whatever the process locale is;
// every read and write is checked, and counts read from a file are bounded.
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "wy2/Wy2Sdif.h"

namespace Wy2 {

namespace {

// Switches the calling thread to the "C" locale for the life of the guard.
class CLocaleScope {
 public:
  // The static locale object is made once, on first use, and kept for the life of the process. If
  // newlocale fails, old_ is null and the guard changes nothing. uselocale acts on the calling
  // thread alone, so other threads keep their own locale.
  CLocaleScope() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    old_ = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
  }
  // A null old_ means that no switch took place, so there is nothing to restore.
  ~CLocaleScope() {
    if (old_) uselocale(old_);
  }
  // A copy would restore the old locale a second time, at the wrong moment, so each switch has
  // exactly one owner.
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

using Entry = PartialSet::PartialParam;

inline bool isPartial(int state) { return state == WY_PARTIAL || state == WY_PARTIAL_END; }

// Nearest int, halves away from zero, clamped to the int range; false for NaN.
bool floatToIdent(double v, int& ident) {
  if (std::isnan(v)) return false;
  // 2.5 gives 3 and -2.5 gives -3. The clamp below comes before the cast, because converting a
  // double outside the int range is undefined.
  const double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  ident = r >= 2147483647.0    ? 2147483647
          : r <= -2147483648.0 ? -2147483647 - 1
                               : static_cast<int>(r);
  return true;
}

// The bytes are taken in the machine's own order with no swapping, as writeFloat puts them out.
bool readFloat(FILE* fp, float& v) { return std::fread(&v, sizeof v, 1, fp) == 1; }
bool writeFloat(FILE* fp, float v) { return std::fwrite(&v, sizeof v, 1, fp) == 1; }

// A frame only counts as written once it has left the stream's buffer.
bool flushed(FILE* fp) { return std::fflush(fp) == 0 && std::ferror(fp) == 0; }

// Builds one entry at the given index and reports whether the set took it. The stream formats
// carry no state, so everything read from them becomes WY_PARTIAL, including peaks and partials
// that were WY_PARTIAL_END when written. The absolute ident is passed to StaticIdent before the
// entry is added, so it is registered even when addToSet fails.
bool storeEntry(PartialSet& set, int index, int ident, float freq, float amp, float phase) {
  Entry e;
  e.ident = ident;
  e.freq = freq;
  e.amp = amp;
  e.phase = phase;
  e.state = WY_PARTIAL;
  StaticIdent::updateIdent(wy_absIdent(ident));
  return set.addToSet(e, index) >= 0;
}

const char kPartialsShort[] =
    "\nlibWy2.a(WyReadPartialSet2):\nWARNING: premature end of frame while reading\n(only %d "
    "instead of %d expected partials\n";
const char kPeaksShort[] =
    "\nlibWy.a(WyReadPartialSet2):\nWARNING: premature end of frame while reading\n(only %d "
    "instead of %d expected partials\n";
// The count is printed as a floating-point value because it was read as a float and may lie far
// outside the int range or be NaN.
const char kBinaryCount[] =
    "\nlibWy.a(WyReadPartialSet2):\nERROR: %.0f partials for a frame seem a little "
    "exaggerated.\nMaybe your binary file is in a foreign machine format.\n\n";
const char kTextCount[] =
    "\nlibWy2.a(WyReadPartialSet2):\nERROR: %d partials for a frame seem a little "
    "exaggerated.\n\n";

// Reads the three float arrays that follow the idents of a binary frame.
bool readColumns(FILE* fp, PartialSet& set, int n) {
  // The set must already hold n entries, since the columns are written through set[i]. The column
  // order is that of passes 1 to 3 in Wy2WritePartialSet2.
  for (int i = 0; i < n; ++i)
    if (!readFloat(fp, set[i].freq)) return false;
  for (int i = 0; i < n; ++i)
    if (!readFloat(fp, set[i].amp)) return false;
  for (int i = 0; i < n; ++i)
    if (!readFloat(fp, set[i].phase)) return false;
  return true;
}
}  // namespace

// ---------------------------------------------------------------- writing

int Wy2WritePartialSet2(FILEIO* file, const PartialSet& set, int limit, int sdifArg) {
  if (file == nullptr) return 0;
  // The count goes out in the header before any row, so the partials are counted first. Peaks and
  // other states are left out here and again in the row loops, which keeps the header and the rows
  // in step.
  int C = 0;
  for (const Entry& e : set)
    if (isPartial(e.state)) ++C;
  // A negative limit means no limit, while 0 writes a header without rows.
  if (limit >= 0 && limit < C) C = limit;
  if (file->stream == nullptr) {
    // A negative limit is handed on as it is: with limit -1 and 5 partials, lim is -1 and not 5.
    const int lim = limit < C ? limit : C;
    return Wy2SdifWriteFrame(file, set, lim, sdifArg) != 0 ? 1 : 0;
  }
  FILE* fp = file->stream;
  if (file->format == WY_FMT_ADD) {
    // The decimal point printed by %f follows the locale, so the guard must cover each fprintf of
    // the frame.
    CLocaleScope c;
    if (std::fprintf(fp, "%d\t%f\n", C, set.time) < 0) return 0;
    int written = 0;
    for (const Entry& e : set) {
      if (written >= C) break;
      if (!isPartial(e.state)) continue;
      // Amplitudes get ten decimals because small ones would vanish in six: 0.0000001234 would
      // print as 0.000000.
      if (std::fprintf(fp, "%d\t%f\t%0.10f\t%f\n", e.ident, static_cast<double>(e.freq),
                       static_cast<double>(e.amp), static_cast<double>(e.phase)) < 0)
        return 0;
      ++written;
    }
    return flushed(fp) ? 1 : 0;
  }
  if (file->format == WY_FMT_FMT) {
    // The binary header is two floats, so the time loses its double precision here.
    if (!writeFloat(fp, static_cast<float>(set.time)) || !writeFloat(fp, static_cast<float>(C)))
      return 0;
    if (!set.empty() && C > 0) {
      // The frame is stored by column: one pass each for idents, frequencies, amplitudes and
      // phases. All passes use the same filter and stop at the same C, so position k in each
      // column belongs to the same partial. Idents travel as floats, which are exact up to
      // 16777216 in magnitude.
      for (int pass = 0; pass < 4; ++pass) {
        int written = 0;
        for (const Entry& e : set) {
          if (written >= C) break;
          if (!isPartial(e.state)) continue;
          const float v = pass == 0   ? static_cast<float>(e.ident)
                          : pass == 1 ? e.freq
                          : pass == 2 ? e.amp
                                      : e.phase;
          if (!writeFloat(fp, v)) return 0;
          ++written;
        }
      }
    }
    return flushed(fp) ? 1 : 0;
  }
  return 0;
}

int Wy2WritePartialSet(FILEIO* file, const PartialSet& set) {
  return Wy2WritePartialSet2(file, set, -1, 0);
}

// ---------------------------------------------------------------- partials

int Wy2ReadPartialSet2(FILEIO* file, PartialSet& set, int& sdifResult, int limit) {
  sdifResult = 0;
  // Clearing before the first check means that an early failure cannot leave entries of the
  // previous frame behind.
  set.clear();
  if (file == nullptr) return 0;
  if (file->stream == nullptr) {
    if (file->sdifFile == nullptr) return 0;
    const int r = Wy2SdifReadFrame(file, set, limit);
    sdifResult = r;
    // A result of 0 from the SDIF layer still counts as success; only negative values fail. The
    // raw value is kept in sdifResult.
    return r >= 0 ? 1 : 0;
  }
  FILE* fp = file->stream;
  if (file->format == WY_FMT_ADD) {
    CLocaleScope c;
    int C = 0;
    double t = 0.0;
    // End of file also lands here, so a caller looping over frames stops on the same 0 as for a
    // malformed header.
    if (std::fscanf(fp, " %d %lf", &C, &t) != 2) return 0;
    // The set grows row by row, so a large count costs only the rows that are there.
    set.time = t;
    // A limit of 0 or less reads all rows, unlike in the writer, where 0 means none.
    const int n = (limit > 0 && limit < C) ? limit : C;
    for (int i = 0; i < n; ++i) {
      int ident = 0;
      float fr = 0.f, am = 0.f, ph = 0.f;
      // Rows stored before the break stay in the set although the call returns 0.
      if (std::fscanf(fp, " %d %f %f %f", &ident, &fr, &am, &ph) != 4) {
        std::fprintf(stderr, kPartialsShort, i, n);
        return 0;
      }
      if (!storeEntry(set, i, ident, fr, am, ph)) return 0;
    }
    // Rows beyond the limit are read and dropped so that the next call starts at the next header.
    // With C = 10 and limit = 4, rows 4 to 9 are consumed here. Running out of data at this point
    // is no failure, as the wanted rows are complete.
    for (int i = n; i < C; ++i) {
      int ident;
      float fr, am, ph;
      if (std::fscanf(fp, "%d %f %f %f", &ident, &fr, &am, &ph) != 4) break;
    }
    return 1;
  }
  if (file->format == WY_FMT_FMT) {
    float t, cnt;
    if (!readFloat(fp, t)) return 0;
    set.time = t;
    if (!readFloat(fp, cnt)) return 0;
    // The negated comparison also refuses NaN, which would pass a plain cnt > limit test.
    if (!(cnt <= static_cast<float>(kWy2MaxFileCount))) {
      std::fprintf(stderr, kBinaryCount, static_cast<double>(cnt));
      return 0;
    }
    // A zero, negative or fractional count below 1 is a valid empty frame.
    if (cnt < 1.f) return 1;
    // The fraction is dropped, so 2.9 gives 2 entries. The limit has no effect on this format.
    const int n = static_cast<int>(cnt);
    // The set grows entry by entry, so a truncated file allocates only what it holds.
    for (int i = 0; i < n; ++i) {
      float v;
      int ident;
      if (!readFloat(fp, v) || !floatToIdent(v, ident)) return 0;
      // Only the ident is known yet; readColumns replaces the three zeros once all n entries
      // exist.
      if (!storeEntry(set, i, ident, 0.f, 0.f, 0.f)) return 0;
    }
    return readColumns(fp, set, n) ? 1 : 0;
  }
  return 0;
}

int Wy2ReadPartialSet2(FILEIO* file, PartialSet& set, int limit) {
  int sdif = 0;
  return Wy2ReadPartialSet2(file, set, sdif, limit);
}

int Wy2ReadPartialSet(FILEIO* file, PartialSet& set) { return Wy2ReadPartialSet2(file, set, -1); }

// ---------------------------------------------------------------- peaks

int Wy2ReadPeaksSet2(FILEIO* file, PartialSet& set, int limit, float sampleRate) {
  // This check comes before the clear, so a bad rate leaves the caller's set as it was. The
  // negated form catches NaN as well.
  if (!(sampleRate > 0.f)) {
    std::fprintf(stderr, "WyIo error: Sample rate ommited or 0 (sampleRate = %f)\n",
                 static_cast<double>(sampleRate));
    return 0;
  }
  set.clear();
  if (file == nullptr) return 0;
  // The SDIF handle is tested first here, whereas Wy2ReadPartialSet2 looks at the stream first.
  if (file->sdifFile != nullptr) return Wy2SdifReadFrame(file, set, limit) >= 0 ? 1 : 0;
  if (file->stream == nullptr) return 0;
  FILE* fp = file->stream;
  if (file->format == WY_FMT_PICS) {
    CLocaleScope c;
    float pos = 0.f;
    int C = 0;
    if (std::fscanf(fp, "%f %d", &pos, &C) != 2) return 0;
    // The header position is in samples and the set's time in seconds: 22050 at a rate of 44100
    // gives 0.5.
    set.time = pos / sampleRate;
    const int n = (limit > 0 && limit < C) ? limit : C;
    if (n <= 0) return 1;
    char line[2047];
    double a = 0, b = 0, cc = 0, d = 0;
    int got = 0;
    if (std::fgets(line, sizeof line, fp) != nullptr)
      got = std::sscanf(line, "%lf %lf %lf %lf", &a, &b, &cc, &d);
    // The number of values parsed from this one line fixes the layout of the whole frame: four are
    // ident, frequency, amplitude and phase; three leave out the ident.
    if (got == 4) {
      int ident = 0;
      // The first ident was parsed as a double because the layout was not yet known. It is bounded
      // before lrint and the cast to int, and an infinity or NaN becomes 0.
      if (std::isfinite(a))
        ident = std::fabs(a) < 2147483647.0 ? static_cast<int>(std::lrint(a))
                                            : (a > 0 ? 2147483647 : -2147483647);
      if (!storeEntry(set, 0, ident, static_cast<float>(b), static_cast<float>(cc),
                      static_cast<float>(d)))
        return 0;
      // Row 0 came from the line parsed above, so the loop starts at 1.
      for (int i = 1; i < n; ++i) {
        int id;
        float fr, am, ph;
        if (std::fscanf(fp, "%d %f %f %f", &id, &fr, &am, &ph) != 4) {
          std::fprintf(stderr, kPeaksShort, i, n);
          return 0;
        }
        if (!storeEntry(set, i, id, fr, am, ph)) return 0;
      }
      for (int i = n; i < C; ++i) {
        int id;
        float fr, am, ph;
        if (std::fscanf(fp, "%d %f %f %f", &id, &fr, &am, &ph) != 4) break;
      }
      return 1;
    }
    if (got == 3) {
      // Rows without idents are numbered by position from 0, while the binary peak format below
      // numbers them from 1.
      if (!storeEntry(set, 0, 0, static_cast<float>(a), static_cast<float>(b),
                      static_cast<float>(cc)))
        return 0;
      for (int i = 1; i < n; ++i) {
        float fr, am, ph;
        if (std::fscanf(fp, "%f %f %f", &fr, &am, &ph) != 3) {
          std::fprintf(stderr, kPeaksShort, i, n);
          return 0;
        }
        if (!storeEntry(set, i, i, fr, am, ph)) return 0;
      }
      // The skipped rows must be read with the same three-value layout to end at the right place.
      for (int i = n; i < C; ++i) {
        float fr, am, ph;
        if (std::fscanf(fp, "%f %f %f", &fr, &am, &ph) != 3) break;
      }
      return 1;
    }
    // Nothing usable behind the count: the frame holds n empty entries. Rows
    // grow the set one by one, but here the count alone would size it, so a
    // count no frame can hold is refused.
    if (n > kWy2MaxFileCount) {
      std::fprintf(stderr, kTextCount, n);
      return 0;
    }
    return set.addToSet(Entry(), n - 1) >= 0 ? 1 : 0;
  }
  if (file->format == WY_FMT_PICSBIN) {
    float pos, cnt;
    if (!readFloat(fp, pos)) return 0;
    set.time = pos / sampleRate;
    if (!readFloat(fp, cnt)) return 0;
    if (!(cnt <= static_cast<float>(kWy2MaxFileCount))) {
      std::fprintf(stderr, kBinaryCount, static_cast<double>(cnt));
      return 0;
    }
    // Here the count is rounded, not truncated as in the binary partial format: 2.6 gives 3
    // entries.
    const double r = cnt >= 0 ? std::trunc(cnt + 0.5) : std::trunc(cnt - 0.5);
    if (r <= 0) return 1;
    const int n = static_cast<int>(r);
    for (int i = 0; i < n; ++i) {
      float fr;
      if (!readFloat(fp, fr)) return 0;
      if (!storeEntry(set, i, i + 1, fr, 0.f, 0.f)) return 0;
    }
    // Amplitudes and phases follow as whole columns, so they fill entries that the frequency loop
    // has already made.
    for (int i = 0; i < n; ++i)
      if (!readFloat(fp, set[i].amp)) return 0;
    for (int i = 0; i < n; ++i)
      if (!readFloat(fp, set[i].phase)) return 0;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- chords

int Wy2ReadChordSet2(FILEIO* file, ChordSet& set, int& sdifResult, int limit) {
  sdifResult = 0;
  // Chords are read through the SDIF layer only; a handle with a plain stream gives 0 and leaves
  // the set untouched.
  if (file == nullptr || file->sdifFile == nullptr) return 0;
  const int r = Wy2SdifReadFrame(file, set, limit);
  sdifResult = r;
  return r >= 0 ? 1 : 0;
}

int Wy2ReadChordSet2(FILEIO* file, ChordSet& set, int limit) {
  int sdif = 0;
  return Wy2ReadChordSet2(file, set, sdif, limit);
}

int Wy2ReadChordSet(FILEIO* file, ChordSet& set) { return Wy2ReadChordSet2(file, set, -1); }

// ---------------------------------------------------------------- printers

void Wy2PrintPeak(FILE* stream, const PartialSet& set, const char* label) {
  int nb = 0;
  for (const Entry& e : set)
    if (e.state == WY_PEAK) ++nb;
  CLocaleScope c;
  std::fprintf(stream, "\n%s: Peaks in Set %p  nb %d  time %.5f size %d \n", label,
               static_cast<const void*>(&set), nb, set.time, set.size());
  // The printed row number is the slot index, so gaps in the listing show where entries of other
  // states sit.
  for (int i = 0; i < set.size(); ++i) {
    const Entry& e = set[i];
    if (e.state != WY_PEAK) continue;
    // The literal 1 is the value of WY_PEAK, the only state that passes the test above.
    std::fprintf(stream, "%3d:  ident %3d  freq %9.1f amp %6f phase %6.4f state %3d\n", i, e.ident,
                 static_cast<double>(e.freq), static_cast<double>(e.amp),
                 static_cast<double>(e.phase), 1);
  }
}

void Wy2PrintPartial(FILE* stream, const PartialSet& set, const char* label) {
  int nb = 0;
  for (const Entry& e : set)
    if (isPartial(e.state)) ++nb;
  CLocaleScope c;
  std::fprintf(stream, "\n%s: Partials in Set %p  nb %d  time %.5f size %d \n", label,
               static_cast<const void*>(&set), nb, set.time, set.size());
  for (int i = 0; i < set.size(); ++i) {
    const Entry& e = set[i];
    if (!isPartial(e.state)) continue;
    std::fprintf(stream, "%3d:  ident %3d  freq %9.1f amp %6f phase %6.4f state %3d\n", i, e.ident,
                 static_cast<double>(e.freq), static_cast<double>(e.amp),
                 static_cast<double>(e.phase), e.state);
  }
}

void Wy2PrintPartial(FILE* stream, const ChordSet& set, const char* label) {
  int nb = 0;
  // Any nonzero state counts for chords, a wider test than isPartial applies to partial sets.
  for (int i = 0; i < set.size(); ++i)
    if (set[i].state != 0) ++nb;
  CLocaleScope c;
  std::fprintf(stream, "\n%s: ChordPartials in Set %p  nb %d  time %.5f size %d \n", label,
               static_cast<const void*>(&set), nb, set.time, set.size());
  for (int i = 0; i < set.size(); ++i) {
    const ChordSet::PartialParam& e = set[i];
    if (e.state == 0) continue;
    std::fprintf(stream, "%3d:  ident %3d  freq %9.1f amp %6f phase %6.4f state %3d\n", i, e.ident,
                 static_cast<double>(e.freq), static_cast<double>(e.amp),
                 static_cast<double>(e.phase), e.state);
  }
}

}  // namespace Wy2
