// File Manager stand-in: references from paths, Finder information kept in a
// user extended attribute, refusal reported as a status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/coreservices/CoreServices.h"

namespace {
const UInt8* u8(const char* s) { return reinterpret_cast<const UInt8*>(s); }
}  // namespace

TEST(CoreServices, FinderInfoRoundTripAndBytes) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/cs-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, file = dir + "/f";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  FSRef ref;
  // 7 is neither answer, so the check below fails if the call leaves isDir alone.
  Boolean isDir = 7;
  ASSERT_EQ(FSPathMakeRef(u8(file.c_str()), &ref, &isDir), noErr);
  EXPECT_EQ(isDir, 0);
  FSRef dref;
  ASSERT_EQ(FSPathMakeRef(u8(dir.c_str()), &dref, &isDir), noErr);
  EXPECT_EQ(isDir, 1);

  FSCatalogInfo info;
  // A nonzero start shows that the read stores zero instead of skipping the field.
  info.finderInfo.fileType = 1;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(info.finderInfo.fileType, 0u);  // nothing stored yet
  EXPECT_EQ(info.finderInfo.fileCreator, 0u);

  // The location and the reserved field keep the values filled in by the read above, so the set
  // call packs no uninitialised memory.
  info.finderInfo.fileType = zorvanFourCC("KBIN");
  info.finderInfo.fileCreator = zorvanFourCC("Zrvn");
  info.finderInfo.finderFlags = 0x0102;
  const OSErr set = FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
  // The directory is removed here because GTEST_SKIP returns from the test before the cleanup at
  // its end.
  if (set == afpAccessDenied) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no user extended attributes under /tmp";
  }
  ASSERT_EQ(set, noErr);
  unsigned char raw[16];
  ASSERT_EQ(getxattr(file.c_str(), "user.zorvan.FinderInfo", raw, sizeof raw), 16);
  // Bytes 0 to 7 hold type and creator, bytes 8 and 9 the flags 0x0102, high byte first. Reading
  // the attribute directly pins the stored order, which a round trip alone would not.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 10), std::string("KBINZrvn\x01\x02", 10));

  FSCatalogInfo back;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(back.finderInfo.fileType, zorvanFourCC("KBIN"));
  EXPECT_EQ(back.finderInfo.fileCreator, zorvanFourCC("Zrvn"));
  EXPECT_EQ(back.finderInfo.finderFlags, 0x0102);
  EXPECT_EQ(zorvanFourCC("TEXT"), 0x54455854u);
  std::filesystem::remove_all(dir);
}

TEST(CoreServices, ErrorsAreStatuses) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRef(u8("/nonexistent/zorvan/file"), &ref, nullptr), fnfErr);
  EXPECT_EQ(FSPathMakeRef(nullptr, &ref, nullptr), paramErr);
  EXPECT_EQ(FSPathMakeRef(u8(""), &ref, nullptr), paramErr);
  // 5000 characters cannot fit the 4096-byte path field, so the length check refuses them before
  // stat runs.
  const std::string longPath(5000, 'a');
  EXPECT_EQ(FSPathMakeRef(u8(longPath.c_str()), &ref, nullptr), paramErr);
  // Device files take no user attributes: the call reports it.
  ASSERT_EQ(FSPathMakeRef(u8("/dev/null"), &ref, nullptr), noErr);
  FSCatalogInfo info{};
  // Any failure status passes, since the value depends on the errno the system reports.
  EXPECT_NE(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
  EXPECT_EQ(FSSetCatalogInfo(nullptr, kFSCatInfoFinderInfo, &info), paramErr);
}
