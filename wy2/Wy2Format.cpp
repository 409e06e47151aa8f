// Format codes and names, extension and content based format detection,
// Finder type and creator of written files.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/coreservices/CoreServices.h"
#include "wy2/Wy2Sdif.h"

namespace Wy2 {

// Maps format names and file extensions to format codes, refines a code by the first bytes of the
// file, and stamps the matching Finder type on a written file. Detection takes the extension
// through this table, keeps the caller's default when no name matches, and then lets the content
// choose between text and binary variants. Wy2Init must fill in the lengths before any lookup:
// with length 0 the first row matches every non-null name. Rows match as prefixes, so "picsbin"
// has to stay ahead of "pics".
NameToFormat n2f[9] = {
    {"format", WY_FMT_ADD, 0},      {"ADD", WY_FMT_ADD, 0},   {"add", WY_FMT_ADD, 0},
    {"fmt", WY_FMT_FMT, 0},         {"sdif", WY_FMT_SDIF, 0}, {"SDIF", WY_FMT_SDIF, 0},
    {"picsbin", WY_FMT_PICSBIN, 0}, {"pics", WY_FMT_PICS, 0}, {"", WY_FMT_NONE, 0},
};

const unsigned int kWy2Creator = zorvanFourCC("Zrvn");

WyFormat Wy2NameToFormat(const char* name) {
  if (name == nullptr) return n2f[8].format;
  const std::size_t L = std::strlen(name);
  for (int i = 0; i < 8; ++i) {
    const std::size_t len = static_cast<std::size_t>(n2f[i].length);
    // Case is ignored and only the row's own length is compared, so "sdif2" still gives
    // WY_FMT_SDIF.
    if (L >= len && strncasecmp(name, n2f[i].name, len) == 0) return n2f[i].format;
  }
  return n2f[8].format;
}

const char* Wy2FormatToName(WyFormat format) {
  // The first row holding the code wins, so WY_FMT_ADD comes back as "format", not "add".
  for (int i = 0; i < 8; ++i)
    if (n2f[i].format == format) return n2f[i].name;
  return n2f[8].name;
}

char* wyCutSdifSelection(const char* /*fileName*/, char* saved) {
  if (saved) *saved = 0;
  return nullptr;
}

bool Wy2IsSdifFile(const char* /*fileName*/) { return false; }

WyFormat Wy2SdifGetFileFormat(const char* /*fileName*/, int& /*first*/, int* /*second*/) {
  return WY_FMT_NONE;
}

WyFormat Wy2SdifGetFileFormat(const char* /*fileName*/, int& /*first*/) { return WY_FMT_NONE; }

const char* Wy2GetExtension(const char* fileName) {
  char saved = 0;
  char* cut = wyCutSdifSelection(fileName, &saved);
  const char* ext = nullptr;
  if (fileName != nullptr) {
    const char* slash = std::strrchr(fileName, '/');
    // Searching only the last path component keeps "take.1/voice" free of an extension. "voice."
    // yields an empty one, which matches no name.
    const char* comp = slash ? slash + 1 : fileName;
    const char* dot = std::strrchr(comp, '.');
    if (dot) ext = dot + 1;
  }
  if (saved != 0 && cut != nullptr) *cut = saved;
  return ext;
}

namespace {
WyFormat detect(const char* fileName, WyFormat defaultFormat) {
  int f = defaultFormat;
  const char* ext = Wy2GetExtension(fileName);
  if (ext) {
    const WyFormat byExt = Wy2NameToFormat(ext);
    // A known extension overrides the caller's default; an unknown one leaves it in force.
    if (byExt != WY_FMT_NONE) f = byExt;
  }
  FILE* fp = fileName ? std::fopen(fileName, "r") : nullptr;
  if (fp == nullptr) {
    std::fprintf(stderr, "Wy2: cannot open file %s \n", fileName ? fileName : "(null)");
    return WY_FMT_NONE;
  }
  unsigned char buf[1024];
  const std::size_t got = std::fread(buf, 1, sizeof buf, fp);
  if (got == 0) {
    std::fprintf(stderr, "Wy2: cannot read file %s \n", fileName);
    std::fclose(fp);
    return WY_FMT_NONE;
  }
  std::fclose(fp);
  bool binary = false;
  // A single byte of 0x80 or more within the first 1024 makes the file binary; later bytes have no
  // say.
  for (std::size_t i = 0; i < got; ++i)
    if (buf[i] >= 0x80) {
      binary = true;
      break;
    }
  // The cast turns negative codes into large values, so they too are returned unchanged.
  if (static_cast<unsigned>(f) > 9u) return static_cast<WyFormat>(f);
  switch (f) {
    case 0:
    case 1: return binary ? WY_FMT_FMT : WY_FMT_ADD;
    case 6:
    case 7: return binary ? WY_FMT_PICSBIN : WY_FMT_PICS;
    case 8:
    case 9: return binary ? WY_FMT_BINPAIR : WY_FMT_TXTPAIR;
    default: return static_cast<WyFormat>(f);
  }
}

void setAttributes(const char* path, OSType type) {
  if (path == nullptr) {
    std::fputs("error no file \n", stderr);
    return;
  }
  FSRef ref;
  const OSStatus s = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr);
  if (s != noErr) {
    std::fprintf(stderr, "SetFileAttribute:Error making PATHSepc %d %s \n",
                 static_cast<int>(static_cast<int16_t>(s)), path);
    return;
  }
  FSCatalogInfo info;
  // Reading the current Finder info first lets the write below change type and creator while the
  // other fields go back as they were.
  if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr) {
    std::fputs("SetFileAttribute:Error FSGetCatalogInfo \n", stderr);
    return;
  }
  info.finderInfo.fileType = type;
  info.finderInfo.fileCreator = kWy2Creator;
  if (FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info) != noErr)
    std::fputs("SetFileAttribute:Error FSSetCatalogInfo \n", stderr);
}
}  // namespace

WyFormat Wy2GetFileFormat(const char* fileName, WyFormat defaultFormat, int& first, int& second) {
  if (Wy2IsSdifFile(fileName)) return Wy2SdifGetFileFormat(fileName, first, &second);
  // Both outputs are set before detection, so they hold defined values even when the file cannot
  // be opened.
  first = 0;
  second = 1;
  return detect(fileName, defaultFormat);
}

WyFormat Wy2GetFileFormat(const char* fileName, WyFormat defaultFormat, int& first) {
  if (Wy2IsSdifFile(fileName)) return Wy2SdifGetFileFormat(fileName, first);
  first = 0;
  return detect(fileName, defaultFormat);
}

void Wy2SetFileAttributeFromFormat(const char* path, WyFormat format) {
  const unsigned f = static_cast<unsigned>(format);
  // Negative codes become large when unsigned and are refused here along with 10; such files keep
  // their attributes.
  if (f > 11u || f == 10u) return;
  OSType type;
  switch (f) {
    case 1:
    case 7:
    case 9: type = zorvanFourCC("KBIN"); break;
    case 2:
    case 3:
    case 4:
    case 5: type = zorvanFourCC("SDIF"); break;
    default: type = zorvanFourCC("TEXT"); break;
  }
  setAttributes(path, type);
}

void SetFileAttribute(const char* path, long fileType, int /*unused*/) {
  // The mask keeps the low 32 bits, so a type that was sign-extended into a wider long still
  // arrives intact.
  setAttributes(path, static_cast<OSType>(static_cast<unsigned long>(fileType) & 0xFFFFFFFFul));
}

}  // namespace Wy2
