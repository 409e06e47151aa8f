// File layer of the peak and partial library: format codes and names, format
// detection, Finder attributes, file handles, the SDIF layer (stubs: no SDIF
// file is ever opened), frame readers, writers and printers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "wy2/Wy2Partials.h"

namespace Wy2 {

enum WyFormat {
  WY_FMT_ADD = 0,  // text partials
  WY_FMT_FMT = 1,  // binary partials
  WY_FMT_SDIF = 2,
  WY_FMT_SDIF3 = 3,
  WY_FMT_SDIF4 = 4,
  WY_FMT_SDIF5 = 5,
  WY_FMT_PICS = 6,     // text peaks
  WY_FMT_PICSBIN = 7,  // binary peaks
  WY_FMT_TXTPAIR = 8,
  WY_FMT_BINPAIR = 9,
  WY_FMT_UNNAMED = 10,
  WY_FMT_NONE = 11
};

struct NameToFormat {
  const char* name;
  WyFormat format;
  int length;
};
// Nine entries, the last the end entry answered by failed lookups.
extern NameToFormat n2f[9];

// Creator code of every file the library writes.
extern const unsigned int kWy2Creator;

WyFormat Wy2NameToFormat(const char* name);
const char* Wy2FormatToName(WyFormat format);
const char* Wy2GetExtension(const char* fileName);
char* wyCutSdifSelection(const char* fileName, char* saved);
bool Wy2IsSdifFile(const char* fileName);
WyFormat Wy2SdifGetFileFormat(const char* fileName, int& first, int* second);
WyFormat Wy2SdifGetFileFormat(const char* fileName, int& first);
WyFormat Wy2GetFileFormat(const char* fileName, WyFormat defaultFormat, int& first, int& second);
WyFormat Wy2GetFileFormat(const char* fileName, WyFormat defaultFormat, int& first);
void Wy2SetFileAttributeFromFormat(const char* path, WyFormat format);
void SetFileAttribute(const char* path, long fileType, int unused);

enum WY_FILEMODE { WY_READ = 0, WY_WRITE = 1, WY_READWRITE = 2, WY_NOMODE = 3 };

struct FILEIO {
  FILE* stream = nullptr;
  bool ownsStream = true;
  void* sdifFile = nullptr;
  WyFormat format = WY_FMT_NONE;
  WY_FILEMODE mode = WY_NOMODE;
};

// name null, empty or "-": standard input (mode 0) or output (modes 1, 2).
FILEIO* Wy2OpenFile(const char* name, WY_FILEMODE mode, WyFormat format, int sdifReadArg = 0,
                    std::vector<std::string>* sdifWriteArg = nullptr);
void Wy2CloseFile(FILEIO* file);
int Wy2GetFilePos(FILEIO* file);
bool Wy2IsEOF(FILEIO* file);  // true for a null handle
bool FILEIOIsValid(FILEIO* file);
int Wy2GetNumStreams(FILEIO* file);
bool Wy2IsSdif(FILEIO* file);
bool Wy2IsSeekable(FILEIO* file);

// SDIF layer (stubs).
void Wy2SdifInit();
void Wy2SdifDeInit();
void Wy2SdifPrintVersion();
FILEIO* Wy2SdifOpenRead(const char* name, WyFormat format, int arg);
FILEIO* Wy2SdifOpenWrite(const char* name, WyFormat format, std::vector<std::string>* arg);
void Wy2SdifClose(FILEIO* file);
int Wy2SdifGetFilePos(FILEIO* file);
bool Wy2SdifIsEOF(FILEIO* file);
int Wy2SdifGetBeginAndEnd(FILEIO* file, double& begin, double& end);
void Wy2SdifSelectAllStreams(FILEIO* file);
int Wy2SdifReadFrame(FILEIO* file, PartialSet& set, int limit);
int Wy2SdifReadFrame(FILEIO* file, ChordSet& set, int limit);
int Wy2SdifWriteFrame(FILEIO* file, const PartialSet& set, int limit, int arg);
int Wy2SdifWriteChordSeq(FILEIO* file, const ChordSet& set, int arg);

// Largest frame count accepted from a file.
constexpr int kWy2MaxFileCount = 1000000;

// One frame per call; 1 done, 0 end of data or failure.
int Wy2WritePartialSet2(FILEIO* file, const PartialSet& set, int maxPartials, int sdifArg);
int Wy2WritePartialSet(FILEIO* file, const PartialSet& set);
int Wy2ReadPartialSet2(FILEIO* file, PartialSet& set, int& sdifResult, int maxPartials);
int Wy2ReadPartialSet2(FILEIO* file, PartialSet& set, int maxPartials);
int Wy2ReadPartialSet(FILEIO* file, PartialSet& set);
int Wy2ReadPeaksSet2(FILEIO* file, PartialSet& set, int maxPeaks, float sampleRate);
int Wy2ReadChordSet2(FILEIO* file, ChordSet& set, int& sdifResult, int limit);
int Wy2ReadChordSet2(FILEIO* file, ChordSet& set, int limit);
int Wy2ReadChordSet(FILEIO* file, ChordSet& set);

// Debug listings of one frame.
void Wy2PrintPeak(FILE* stream, const PartialSet& set, const char* label);
void Wy2PrintPartial(FILE* stream, const PartialSet& set, const char* label);
void Wy2PrintPartial(FILE* stream, const ChordSet& set, const char* label);

}  // namespace Wy2
