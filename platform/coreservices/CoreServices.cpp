/*
 * Turns a path into a reference and keeps a file's Finder information in an extended attribute.
 * FSPathMakeRef checks the path and copies it into the reference; the get and set calls later hand
 * that stored path to the system, so a file renamed in between is no longer found under it. Both
 * calls share one byte layout, which the put and get helpers write and read.
 */
#include "platform/coreservices/CoreServices.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace {
const char kAttr[] = "user.zorvan.FinderInfo";

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v >> 16));
  put16(p + 2, uint16_t(v));
}
uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) { return (uint32_t(get16(p)) << 16) | get16(p + 2); }

OSErr errnoToStatus(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return fnfErr;
    case ENOTSUP:
    case EPERM:
    case EACCES: return afpAccessDenied;
    default: return ioErr;
  }
}
}  // namespace

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (path == nullptr || ref == nullptr) return paramErr;
  const char* p = reinterpret_cast<const char*>(path);
  const std::size_t len = std::strlen(p);
  // The terminator must fit too, so the longest path accepted is 4095 characters.
  if (len == 0 || len >= sizeof ref->path) return paramErr;
  struct stat st;
  if (stat(p, &st) != 0) return errnoToStatus(errno);
  std::memcpy(ref->path, p, len + 1);
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
  return noErr;
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255*, FSSpec*, FSRef*) {
  if (ref == nullptr) return paramErr;
  // With the Finder bit clear or no place for the result, the call succeeds and writes nothing.
  // FSSetCatalogInfo differs: it rejects null information when the bit is set.
  if (!(whichInfo & kFSCatInfoFinderInfo) || catalogInfo == nullptr) return noErr;
  uint8_t raw[16] = {0};
  const ssize_t got = getxattr(ref->path, kAttr, raw, sizeof raw);
  if (got < 0) {
    if (errno != ENODATA) return errnoToStatus(errno);
    std::memset(raw, 0, sizeof raw);
  } else if (got != static_cast<ssize_t>(sizeof raw)) {
    std::memset(raw, 0, sizeof raw);  // a foreign attribute of another size reads as none
  }
  FileInfo& fi = catalogInfo->finderInfo;
  fi.fileType = get32(raw);
  fi.fileCreator = get32(raw + 4);
  fi.finderFlags = get16(raw + 8);
  fi.location.v = int16_t(get16(raw + 10));
  fi.location.h = int16_t(get16(raw + 12));
  fi.reservedField = get16(raw + 14);
  return noErr;
}

OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                       const FSCatalogInfo* catalogInfo) {
  if (ref == nullptr) return paramErr;
  if (!(whichInfo & kFSCatInfoFinderInfo)) return noErr;
  if (catalogInfo == nullptr) return paramErr;
  const FileInfo& fi = catalogInfo->finderInfo;
  uint8_t raw[16];
  put32(raw, fi.fileType);
  put32(raw + 4, fi.fileCreator);
  put16(raw + 8, fi.finderFlags);
  // The cast keeps the bit pattern: -2 is stored as FF FE, and the int16_t cast in
  // FSGetCatalogInfo turns it back into -2.
  put16(raw + 10, uint16_t(fi.location.v));
  put16(raw + 12, uint16_t(fi.location.h));
  put16(raw + 14, fi.reservedField);
  // Flags of 0 create the attribute or replace an existing one.
  if (setxattr(ref->path, kAttr, raw, sizeof raw, 0) != 0) return errnoToStatus(errno);
  return noErr;
}
