// File Manager stand-in: file-system references made from paths and the Finder
// information (file type and creator) of a file. On Linux the Finder
// information lives in the user extended attribute "user.zorvan.FinderInfo"
// (16 bytes, big-endian codes), so a file carries it from process to process.
#pragma once

#include <cstdint>

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t FSCatalogInfoBitmap;
typedef unsigned char Boolean;
typedef uint8_t UInt8;

enum {
  noErr = 0,
  ioErr = -36,
  fnfErr = -43,
  paramErr = -50,
  afpAccessDenied = -5000,  // the file system refuses extended attributes
};

enum { kFSCatInfoFinderInfo = 0x00000800 };

// Four-character code, first character in the most significant byte.
constexpr OSType zorvanFourCC(const char (&c)[5]) {
  return (OSType(uint8_t(c[0])) << 24) | (OSType(uint8_t(c[1])) << 16) |
         (OSType(uint8_t(c[2])) << 8) | OSType(uint8_t(c[3]));
}

struct FSRef {
  char path[4096];
};

struct Point {
  int16_t v;
  int16_t h;
};

struct FileInfo {
  OSType fileType;
  OSType fileCreator;
  uint16_t finderFlags;
  Point location;
  uint16_t reservedField;
};

struct FSCatalogInfo {
  FileInfo finderInfo;
};

// Unused out-parameters of FSGetCatalogInfo; only null is passed.
struct HFSUniStr255;
struct FSSpec;

// noErr when path names an existing file or directory; fnfErr when it does not,
// paramErr for a null or too long path.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
// Reads the Finder information (a file without one reads as all zeros).
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
// Stores the Finder information; afpAccessDenied when the file system refuses.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                       const FSCatalogInfo* catalogInfo);
