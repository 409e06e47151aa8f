// File handles on named files or the standard streams, and the SDIF layer,
// whose operations are stubs that never open an SDIF file.
#include <cstdio>
#include <cstring>
#include <new>

#include "wy2/Wy2Sdif.h"

namespace Wy2 {

// ---------------------------------------------------------------- SDIF layer

void Wy2SdifInit() {}
void Wy2SdifDeInit() {}
void Wy2SdifPrintVersion() {}
// Both open calls give null, so Wy2OpenFile returns null for each format it passes to them.
FILEIO* Wy2SdifOpenRead(const char*, WyFormat, int) { return nullptr; }
FILEIO* Wy2SdifOpenWrite(const char*, WyFormat, std::vector<std::string>*) { return nullptr; }
void Wy2SdifClose(FILEIO*) {}
int Wy2SdifGetFilePos(FILEIO*) { return -1; }
bool Wy2SdifIsEOF(FILEIO*) { return false; }
int Wy2SdifGetBeginAndEnd(FILEIO*, double&, double&) { return 0; }
void Wy2SdifSelectAllStreams(FILEIO*) {}
int Wy2SdifReadFrame(FILEIO*, PartialSet&, int) { return -1; }
int Wy2SdifReadFrame(FILEIO*, ChordSet&, int) { return -1; }
int Wy2SdifWriteFrame(FILEIO*, const PartialSet&, int, int) { return 0; }
int Wy2SdifWriteChordSeq(FILEIO*, const ChordSet&, int) { return 0; }

// ---------------------------------------------------------------- handles

namespace {
// Releases a partly set up handle and returns null, so that callers can write "return fail(f)".
FILEIO* fail(FILEIO* f) {
  f->sdifFile = nullptr;
  if (f->stream && f->ownsStream) std::fclose(f->stream);
  delete f;
  return nullptr;
}
}  // namespace

// A null result means a refused argument, no memory or an SDIF format. A named file that cannot be
// opened still gives a handle, with a null stream, so callers must also check FILEIOIsValid and
// pass the handle to Wy2CloseFile.
FILEIO* Wy2OpenFile(const char* name, WY_FILEMODE mode, WyFormat format, int sdifReadArg,
                    std::vector<std::string>* sdifWriteArg) {
  FILEIO* f = new (std::nothrow) FILEIO;
  if (f == nullptr) return nullptr;
  const bool standard = name == nullptr || name[0] == 0 || std::strcmp(name, "-") == 0;
  const int fmt = format;
  if (fmt < 0 || fmt > 7) return fail(f);
  // Formats 2 to 5 belong to the SDIF layer, which returns its own handle, so this one is dropped
  // first.
  if (fmt >= 2 && fmt <= 5) {
    delete f;
    return mode == WY_READ ? Wy2SdifOpenRead(name, format, sdifReadArg)
                           : Wy2SdifOpenWrite(name, format, sdifWriteArg);
  }
  if (standard) {
    if (mode == WY_READ)
      f->stream = stdin;
    else if (mode == WY_WRITE || mode == WY_READWRITE)
      f->stream = stdout;
    else
      return fail(f);
    // Keeps Wy2CloseFile from closing the process's stdin or stdout.
    f->ownsStream = false;
    f->mode = mode;
    f->format = format;
    return f;
  }
  // Both "w" and "w+" empty an existing file, so WY_READWRITE does not preserve old contents.
  const char* cmode = mode == WY_READ        ? "r"
                      : mode == WY_WRITE     ? "w"
                      : mode == WY_READWRITE ? "w+"
                                             : nullptr;
  if (cmode == nullptr) return fail(f);
  f->stream = std::fopen(name, cmode);
  f->mode = mode;
  if (f->stream && mode == WY_WRITE) Wy2SetFileAttributeFromFormat(name, format);
  f->format = format;
  return f;
}

// Deletes the handle as well, so it must not be used afterwards; null is accepted.
void Wy2CloseFile(FILEIO* file) {
  if (file == nullptr) return;
  file->sdifFile = nullptr;
  if (file->stream && file->ownsStream) std::fclose(file->stream);
  file->stream = nullptr;
  delete file;
}

int Wy2GetFilePos(FILEIO* file) {
  if (file == nullptr) return -1;
  if (file->stream) return static_cast<int>(std::ftell(file->stream));
  return Wy2SdifGetFilePos(file);
}

bool Wy2IsEOF(FILEIO* file) {
  // No handle has no data left to read.
  if (file == nullptr) return true;
  // feof turns true only after a read has run into the end, not when the last item has just been
  // read.
  if (file->stream) return std::feof(file->stream) != 0;
  return Wy2SdifIsEOF(file);
}

bool FILEIOIsValid(FILEIO* file) {
  if (file == nullptr) return false;
  if (file->stream == nullptr && file->sdifFile == nullptr) return false;
  // A handle opened with WY_FMT_NONE counts as invalid even when its stream is open.
  return file->format != WY_FMT_NONE;
}

int Wy2GetNumStreams(FILEIO*) { return 0; }
bool Wy2IsSdif(FILEIO*) { return false; }
bool Wy2IsSeekable(FILEIO*) { return false; }

}  // namespace Wy2
