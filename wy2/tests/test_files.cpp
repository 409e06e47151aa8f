// File layer: format names and detection, Finder attributes, handles, frame
// readers and writers (round trips, exact bytes, damaged files), printers.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/coreservices/CoreServices.h"
#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::entry;
namespace fs = std::filesystem;

namespace {

// Gives each file test a fresh directory under /tmp and removes it with its contents afterwards.
// The tests write content through the helpers or through the library's own writers, then open it
// by name and format and compare the frames, the return values, the raw bytes and the text on
// stderr. Stderr is captured just around the calls concerned, so that messages can be compared
// exactly. The tests that need no directory check format names and printed listings.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Wy2InitCond();
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/wy2-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // An ASSERT leaves only this helper, not the calling test, and needs the void return type. With
  // n equal to 0 the file is still created, but fwrite is skipped, since an empty vector may hand
  // over a null pointer.
  void writeBytes(const std::string& p, const void* data, size_t n) const {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n) {
      ASSERT_EQ(std::fwrite(data, 1, n, f), n);
    }
    std::fclose(f);
  }
  void writeText(const std::string& p, const std::string& s) const {
    writeBytes(p, s.data(), s.size());
  }
  void writeFloats(const std::string& p, const std::vector<float>& v) const {
    writeBytes(p, v.data(), v.size() * sizeof(float));
  }
  // A file that cannot be opened also gives an empty string, so a comparison with "" does not tell
  // a missing file from an empty one.
  std::string readAll(const std::string& p) const {
    FILE* f = std::fopen(p.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }

  std::string dir_;
};

// The values are exact in binary floating point, so tests can compare written text and bytes
// without a tolerance. The states 2, 1 and 3 make two of the three entries count as partials.
PartialSet sampleFrame() {
  PartialSet s;
  s.time = 0.5;
  s.addToSet(entry(3, 440.f, 0.25f, 1.5f, 2), 0);
  s.addToSet(entry(9, 660.f, 0.5f, 0.f, 1), 1);  // a peak: never written
  s.addToSet(entry(7, 880.5f, 0.125f, -0.5f, 3), 2);
  return s;
}

// Whether the file system under dir keeps user extended attributes.
bool xattrSupported(const std::string& dir) {
  // Support depends on the mounted file system, so it is tried on a real file. The probe is
  // removed whether or not the attribute could be set.
  const std::string probe = dir + "/.xattr-probe";
  std::FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) return false;
  std::fclose(f);
  const bool ok = setxattr(probe.c_str(), "user.zorvan.probe", "1", 1, 0) == 0;
  std::remove(probe.c_str());
  return ok;
}

std::string finderInfo(const std::string& p) {
  unsigned char raw[16];
  const ssize_t n = getxattr(p.c_str(), "user.zorvan.FinderInfo", raw, sizeof raw);
  // A missing attribute gives -1 and a shorter one its own length, and both end up as an empty
  // string. Only the first 8 of the 16 bytes are returned, the type code followed by the creator
  // code.
  if (n != 16) return "";
  return std::string(reinterpret_cast<char*>(raw), 8);
}

}  // namespace

TEST(FormatNames, Lookups) {
  Wy2InitCond();
  struct Case {
    const char* name;
    int format;
  };
  // Names match without regard to case and may run on after the known name, but may not stop short
  // of it: "fmtabc" gives 1 while "fm" gives 11. "picsbinary" must give 7, so the longer name has
  // to win over "pics", which it also starts with.
  const Case cases[] = {{"SDIF", 2},     {"sdif", 2}, {"Format", 0},  {"pic", 11},
                        {nullptr, 11},   {"fmt", 1},  {"FMT", 1},     {"fmtabc", 1},
                        {"fm", 11},      {"pics", 6}, {"PicsBin", 7}, {"picsbinary", 7},
                        {"addition", 0}, {"", 11}};
  for (const Case& c : cases)
    EXPECT_EQ(Wy2NameToFormat(c.name), c.format) << (c.name ? c.name : "null");
  EXPECT_STREQ(Wy2FormatToName(WY_FMT_ADD), "format");
  EXPECT_STREQ(Wy2FormatToName(WY_FMT_FMT), "fmt");
  EXPECT_STREQ(Wy2FormatToName(WY_FMT_SDIF), "sdif");
  EXPECT_STREQ(Wy2FormatToName(WY_FMT_PICS), "pics");
  EXPECT_STREQ(Wy2FormatToName(WY_FMT_PICSBIN), "picsbin");
  for (int f : {3, 4, 5, 8, 9, 10, 11, -1}) EXPECT_STREQ(Wy2FormatToName(WyFormat(f)), "") << f;

  EXPECT_EQ(Wy2GetExtension("/a.b/c"), nullptr);
  const char* n = "/a/c.d.pics";
  // The result points into the argument, just behind the last dot: the p of "pics" is at index 7.
  // A dot in a directory name does not count, and a trailing dot gives a pointer to the terminator
  // rather than null.
  EXPECT_EQ(Wy2GetExtension(n), n + 7);
  const char* dot = "c.";
  EXPECT_EQ(Wy2GetExtension(dot), dot + 2);
  EXPECT_EQ(Wy2GetExtension(nullptr), nullptr);
  EXPECT_EQ(Wy2GetExtension("plain"), nullptr);
  char saved = 'x';
  EXPECT_EQ(wyCutSdifSelection("a.sdif", &saved), nullptr);
  EXPECT_EQ(saved, 0);
  EXPECT_FALSE(Wy2IsSdifFile("a.sdif"));
}

TEST_F(FileTest, DetectionByExtensionAndContent) {
  std::string text(2000, 'a');
  std::string bin = text;
  bin[10] = char(0xFF);
  // The high byte at 1500 must go unnoticed, as y.pics is still expected to be text. Detection
  // therefore goes by the start of the file, while the byte at index 10 does count.
  std::string late = text;
  late[1500] = char(0x80);
  struct Case {
    const char* name;
    const std::string* content;
    int def;
    int expect;
  };
  // The extension picks the family, the default stands in for an unknown extension, and the
  // content then decides between the text and binary member. So x.fmt with text gives 0, y.txt
  // with binary content and default 6 gives 7, and pair.txt turns 8 into 9. For x.sdif the content
  // does not matter, and the defaults 10 and 11 come back unchanged.
  const Case cases[] = {
      {"x.fmt", &text, 11, 0}, {"x.pics", &bin, 11, 7}, {"y.pics", &late, 11, 6},
      {"x.txt", &text, 6, 6},  {"y.txt", &bin, 6, 7},   {"z.txt", &text, 11, 11},
      {"w.txt", &bin, 11, 11}, {"x.sdif", &bin, 0, 2},  {"x.PICSBIN", &text, 11, 6},
      {"x.add", &bin, 11, 1},  {"noext", &bin, 0, 1},   {"pair.txt", &bin, 8, 9},
      {"u.txt", &bin, 10, 10},
  };
  for (const Case& c : cases) {
    writeText(path(c.name), *c.content);
    // The value 5 is not a valid result, so it shows that both outputs were really set. The
    // shorter overload sets only the first.
    int first = 5, second = 5;
    EXPECT_EQ(Wy2GetFileFormat(path(c.name).c_str(), WyFormat(c.def), first, second), c.expect)
        << c.name;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    int only = 5;
    EXPECT_EQ(Wy2GetFileFormat(path(c.name).c_str(), WyFormat(c.def), only), c.expect) << c.name;
    EXPECT_EQ(only, 0);
  }
  // The extension alone is not enough: a file that cannot be opened gives 11 despite its name and
  // a usable default. An empty file opens but yields no bytes, which has its own message.
  const std::string missing = path("missing.pics");
  int a, b;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Wy2GetFileFormat(missing.c_str(), WY_FMT_ADD, a, b), 11);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wy2: cannot open file " + missing + " \n");
  writeText(path("empty.fmt"), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Wy2GetFileFormat(path("empty.fmt").c_str(), WY_FMT_ADD, a, b), 11);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Wy2: cannot read file " + path("empty.fmt") + " \n");
}

TEST_F(FileTest, FinderAttributes) {
  if (!xattrSupported(dir_)) GTEST_SKIP() << "no user extended attributes under /tmp";
  const std::string p = path("a.add");
  writeText(p, "0\t0.000000\n");
  Wy2SetFileAttributeFromFormat(p.c_str(), WY_FMT_ADD);
  EXPECT_EQ(finderInfo(p), std::string("TEXT") + "Zrvn");
  Wy2SetFileAttributeFromFormat(p.c_str(), WY_FMT_PICSBIN);
  EXPECT_EQ(finderInfo(p), std::string("KBIN") + "Zrvn");
  Wy2SetFileAttributeFromFormat(p.c_str(), WY_FMT_SDIF4);
  EXPECT_EQ(finderInfo(p).substr(0, 4), "SDIF");
  // The upper half of the long is filled with set bits to check that only the low 32 bits form the
  // type code. A creator of 0 is replaced by the usual "Zrvn".
  SetFileAttribute(p.c_str(), 0x7FFFFFFF00000000L | long(zorvanFourCC("ABCD")), 0);
  EXPECT_EQ(finderInfo(p), std::string("ABCD") + "Zrvn");

  testing::internal::CaptureStderr();
  // Formats without a Finder type must return before the path is looked at, so a null path stays
  // silent here. With a real format the same null path is reported.
  Wy2SetFileAttributeFromFormat(nullptr, WyFormat(10));
  Wy2SetFileAttributeFromFormat(nullptr, WyFormat(12));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  Wy2SetFileAttributeFromFormat(nullptr, WY_FMT_ADD);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error no file \n");
  const std::string missing = path("nothere");
  testing::internal::CaptureStderr();
  Wy2SetFileAttributeFromFormat(missing.c_str(), WY_FMT_ADD);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SetFileAttribute:Error making PATHSepc -43 " + missing + " \n");
  // A device file refuses user attributes.
  testing::internal::CaptureStderr();
  Wy2SetFileAttributeFromFormat("/dev/null", WY_FMT_ADD);
  const std::string err = testing::internal::GetCapturedStderr();
  // Which message appears depends on whether reading or writing the attribute is refused first, so
  // both are accepted.
  EXPECT_TRUE(err == "SetFileAttribute:Error FSSetCatalogInfo \n" ||
              err == "SetFileAttribute:Error FSGetCatalogInfo \n")
      << err;
}

TEST_F(FileTest, OpenModesAndHandles) {
  // The name "-" gives the process's own input stream, which the handle does not own. Closing the
  // handle must leave descriptor 0 open, and the fcntl call checks that.
  FILEIO* in = Wy2OpenFile("-", WY_READ, WY_FMT_ADD, 0, nullptr);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->stream, stdin);
  EXPECT_FALSE(in->ownsStream);
  EXPECT_TRUE(FILEIOIsValid(in));
  Wy2CloseFile(in);
  EXPECT_NE(fcntl(0, F_GETFD), -1);  // standard input stays open
  // The cast gives both list elements the same type, without which the list's type could not be
  // deduced. A null or empty name stands for standard output in both writing modes.
  for (const char* name : {static_cast<const char*>(nullptr), ""})
    for (WY_FILEMODE m : {WY_WRITE, WY_READWRITE}) {
      FILEIO* out = Wy2OpenFile(name, m, WY_FMT_FMT);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->stream, stdout);
      EXPECT_EQ(out->mode, m);
      Wy2CloseFile(out);
    }
  const std::string p = path("m.add");
  for (int mode : {3, -1}) {
    EXPECT_EQ(Wy2OpenFile(p.c_str(), WY_FILEMODE(mode), WY_FMT_ADD), nullptr) << mode;
    EXPECT_EQ(Wy2OpenFile("-", WY_FILEMODE(mode), WY_FMT_ADD), nullptr) << mode;
  }
  // These formats have no stream reader or writer behind this call, so no handle is made in any
  // mode. The check after the loops shows that the refusal comes before a file is created.
  for (int f : {8, 9, 10, 11, -1, 2, 3, 4, 5})
    for (int mode : {0, 1, 2})
      EXPECT_EQ(Wy2OpenFile(p.c_str(), WY_FILEMODE(mode), WyFormat(f)), nullptr) << f;
  EXPECT_FALSE(fs::exists(p));

  // A file that cannot be opened still gives a handle, unlike a bad mode or format. It reports
  // itself as invalid, makes reads and writes return 0, and has to be closed like any other. It is
  // not at the end of file, whereas a null handle is.
  FILEIO* none = Wy2OpenFile(path("missing").c_str(), WY_READ, WY_FMT_ADD);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(FILEIOIsValid(none));
  EXPECT_EQ(Wy2GetFilePos(none), -1);
  EXPECT_FALSE(Wy2IsEOF(none));
  PartialSet s;
  EXPECT_EQ(Wy2ReadPartialSet(none, s), 0);
  EXPECT_EQ(Wy2WritePartialSet(none, s), 0);
  Wy2CloseFile(none);

  const bool attrs = xattrSupported(dir_);
  testing::internal::CaptureStderr();  // a refusal of the attributes is only reported
  FILEIO* w = Wy2OpenFile(p.c_str(), WY_WRITE, WY_FMT_ADD);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(FILEIOIsValid(w));
  if (attrs) {
    EXPECT_EQ(finderInfo(p), std::string("TEXT") + "Zrvn");
  }
  EXPECT_EQ(Wy2GetFilePos(w), 0);
  EXPECT_EQ(Wy2GetNumStreams(w), 0);
  EXPECT_FALSE(Wy2IsSdif(w));
  EXPECT_FALSE(Wy2IsSeekable(w));
  Wy2CloseFile(w);
  const std::string p2 = path("m2.fmt");
  FILEIO* rw = Wy2OpenFile(p2.c_str(), WY_READWRITE, WY_FMT_FMT);
  ASSERT_TRUE(FILEIOIsValid(rw));
  // Where attributes are not supported this is also an empty string, so the line proves something
  // only on a file system that keeps them.
  EXPECT_EQ(finderInfo(p2), "");  // read-and-write opening sets no Finder type
  Wy2CloseFile(rw);

  EXPECT_EQ(Wy2GetFilePos(nullptr), -1);
  EXPECT_TRUE(Wy2IsEOF(nullptr));
  EXPECT_FALSE(FILEIOIsValid(nullptr));
  Wy2CloseFile(nullptr);
}

TEST_F(FileTest, WrittenBytesOfEachFormat) {
  const std::string t = path("f.add"), b = path("f.fmt");
  // The count in the header is 2, not 3, because the peak is left out before counting. Text rows
  // carry one partial each, while the binary layout stores one field for all partials before the
  // next field.
  FILEIO* ft = Wy2OpenFile(t.c_str(), WY_WRITE, WY_FMT_ADD);
  FILEIO* fb = Wy2OpenFile(b.c_str(), WY_WRITE, WY_FMT_FMT);
  EXPECT_EQ(Wy2WritePartialSet(ft, sampleFrame()), 1);
  EXPECT_EQ(Wy2WritePartialSet(fb, sampleFrame()), 1);
  Wy2CloseFile(ft);
  Wy2CloseFile(fb);
  EXPECT_EQ(readAll(t),
            "2\t0.500000\n3\t440.000000\t0.2500000000\t1.500000\n"
            "7\t880.500000\t0.1250000000\t-0.500000\n");
  // Little-endian IEEE floats: time, count, idents, frequencies, amplitudes, phases.
  const unsigned char expect[] = {
      0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x40,  // 0.5, 2
      0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xE0, 0x40,  // 3, 7
      0x00, 0x00, 0xDC, 0x43, 0x00, 0x20, 0x5C, 0x44,  // 440, 880.5
      0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3E,  // 0.25, 0.125
      0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xBF,  // 1.5, -0.5
  };
  // The length is passed explicitly because the data contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(readAll(b), std::string(reinterpret_cast<const char*>(expect), sizeof expect));

  // Limits, empty frames and peak-only frames.
  const std::string l = path("l.add");
  FILEIO* fl = Wy2OpenFile(l.c_str(), WY_WRITE, WY_FMT_ADD);
  // When writing, a limit of 1 keeps the first partial and puts 1 in the header, and a limit of 0
  // writes an empty frame. When reading, a limit of 0 takes all partials.
  EXPECT_EQ(Wy2WritePartialSet2(fl, sampleFrame(), 1, 0), 1);
  EXPECT_EQ(Wy2WritePartialSet2(fl, sampleFrame(), 0, 0), 1);
  PartialSet peaks;
  peaks.time = 2.0;
  peaks.addToSet(entry(1, 1, 1, 0, 1), 0);
  EXPECT_EQ(Wy2WritePartialSet(fl, peaks), 1);
  Wy2CloseFile(fl);
  EXPECT_EQ(readAll(l),
            "1\t0.500000\n3\t440.000000\t0.2500000000\t1.500000\n0\t0.500000\n0\t2.000000\n");
  const std::string e = path("e.fmt");
  FILEIO* fe = Wy2OpenFile(e.c_str(), WY_WRITE, WY_FMT_FMT);
  EXPECT_EQ(Wy2WritePartialSet(fe, peaks), 1);
  Wy2CloseFile(fe);
  // An empty binary frame is just its time and a count of 0, eight bytes in all.
  const float ef[] = {2.f, 0.f};
  EXPECT_EQ(readAll(e), std::string(reinterpret_cast<const char*>(ef), sizeof ef));

  // Peak handles are read only.
  FILEIO* fp = Wy2OpenFile(path("p.pics").c_str(), WY_WRITE, WY_FMT_PICS);
  EXPECT_EQ(Wy2WritePartialSet(fp, sampleFrame()), 0);
  Wy2CloseFile(fp);
  EXPECT_EQ(readAll(path("p.pics")), "");
}

TEST_F(FileTest, FullDiskIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // /dev/full accepts opening but fails once data is really sent out. A frame this small fits in
  // the stream buffer, so a writer can return 0 only if it flushes and checks before returning
  // instead of leaving that to the close.
  for (WyFormat f : {WY_FMT_ADD, WY_FMT_FMT}) {
    testing::internal::CaptureStderr();  // /dev/full takes no Finder attributes
    FILEIO* full = Wy2OpenFile("/dev/full", WY_WRITE, f);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(FILEIOIsValid(full));
    EXPECT_EQ(Wy2WritePartialSet(full, sampleFrame()), 0) << f;
    Wy2CloseFile(full);
  }
}

TEST_F(FileTest, PartialRoundTrips) {
  std::vector<PartialSet> frames;
  for (int k = 0; k < 3; ++k) {
    PartialSet s;
    // The time does not fit a float exactly and has more digits than the text format keeps, so
    // both formats lose something. The idents run from -3 to -3 + 7 * 4 + 2 = 27, which also
    // covers negative ones.
    s.time = 0.0116099773 * k + 1e-7;
    for (int i = 0; i < 5; ++i)
      s.addToSet(entry(-3 + 7 * i + k, 100.123456f * (i + 1), 0.001234567f * (i + 1),
                       float(-3.0 + 1.3 * i), i == 2 ? 3 : 2),
                 i);
    frames.push_back(s);
  }
  for (WyFormat f : {WY_FMT_ADD, WY_FMT_FMT}) {
    const std::string p = path(f == WY_FMT_ADD ? "r.add" : "r.fmt");
    FILEIO* w = Wy2OpenFile(p.c_str(), WY_WRITE, f);
    for (const auto& s : frames) ASSERT_EQ(Wy2WritePartialSet(w, s), 1);
    Wy2CloseFile(w);
    FILEIO* r = Wy2OpenFile(p.c_str(), WY_READ, f);
    PartialSet got;
    int sdif = 9;
    for (const auto& s : frames) {
      ASSERT_EQ(Wy2ReadPartialSet2(r, got, sdif, -1), 1);
      EXPECT_EQ(sdif, 0);
      ASSERT_EQ(got.size(), 5);
      if (f == WY_FMT_ADD) {
        // Text keeps six decimals, so half of the last digit, 5e-7, is the largest rounding error.
        // Amplitudes have ten decimals and 5e-11. The extra relative part allows for the float
        // itself. Binary values must come back bit for bit, and the time as its float value.
        EXPECT_NEAR(got.time, s.time, 5e-7);
      } else {
        EXPECT_EQ(got.time, double(float(s.time)));
      }
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].ident, s[i].ident);
        // The entry at index 2 was written with state 3. The files store no state, so everything
        // read back is a continuing partial.
        EXPECT_EQ(got[i].state, 2);
        EXPECT_EQ(got[i].holdTime, 0.0);
        if (f == WY_FMT_ADD) {
          EXPECT_NEAR(got[i].freq, s[i].freq, 5e-7 + 1e-7 * s[i].freq);
          EXPECT_NEAR(got[i].amp, s[i].amp, 5e-11 + 1e-7 * s[i].amp);
          EXPECT_NEAR(got[i].phase, s[i].phase, 5e-7);
        } else {
          EXPECT_EQ(got[i].freq, s[i].freq);
          EXPECT_EQ(got[i].amp, s[i].amp);
          EXPECT_EQ(got[i].phase, s[i].phase);
        }
      }
    }
    EXPECT_EQ(Wy2ReadPartialSet(r, got), 0);  // end of data
    EXPECT_TRUE(Wy2IsEOF(r));
    Wy2CloseFile(r);
  }
  // Reading a frame raises the shared ident counter, so idents handed out later do not collide
  // with those read. Other tests in the same process may have raised it further, hence at least
  // and not equal.
  EXPECT_GE(StaticIdent::updateIdent(0), 27);  // highest ident read

  // A limit cuts the text frame short and the next call reads the next frame.
  FILEIO* r = Wy2OpenFile(path("r.add").c_str(), WY_READ, WY_FMT_ADD);
  PartialSet got;
  ASSERT_EQ(Wy2ReadPartialSet2(r, got, 2), 1);
  EXPECT_EQ(got.size(), 2);
  // The first call must have consumed the three rows it did not store, or this one would begin in
  // the middle of frame 0.
  ASSERT_EQ(Wy2ReadPartialSet2(r, got, 0), 1);
  EXPECT_EQ(got.size(), 5);
  EXPECT_EQ(got[0].ident, frames[1][0].ident);
  Wy2CloseFile(r);
  // The binary reader ignores the limit.
  r = Wy2OpenFile(path("r.fmt").c_str(), WY_READ, WY_FMT_FMT);
  ASSERT_EQ(Wy2ReadPartialSet2(r, got, 2), 1);
  EXPECT_EQ(got.size(), 5);
  Wy2CloseFile(r);
}

TEST_F(FileTest, TextIgnoresTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  const char* got = nullptr;
  // setlocale returns null and changes nothing for a locale that is not installed, so the loop
  // stops at the first one that works.
  for (const char* n : names)
    if ((got = std::setlocale(LC_ALL, n)) != nullptr) break;
  if (got == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string p = path("loc.add");
  FILEIO* w = Wy2OpenFile(p.c_str(), WY_WRITE, WY_FMT_ADD);
  EXPECT_EQ(Wy2WritePartialSet(w, sampleFrame()), 1);
  Wy2CloseFile(w);
  FILEIO* r = Wy2OpenFile(p.c_str(), WY_READ, WY_FMT_ADD);
  PartialSet s;
  EXPECT_EQ(Wy2ReadPartialSet(r, s), 1);
  Wy2CloseFile(r);
  // The locale applies to the whole process, so it is put back before the first ASSERT that could
  // leave the test early.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(readAll(p).substr(0, 11), "2\t0.500000\n");
  ASSERT_EQ(s.size(), 2);
  EXPECT_EQ(s.time, 0.5);
  EXPECT_EQ(s[1].freq, 880.5f);
}

TEST_F(FileTest, PeakFiles) {
  // Four-value layout, first peak on the header line; idents rounded to even.
  writeText(path("a.pics"),
            "441.0 3 2.5 100.5 0.5 0.25\n7 200 0.25 -1\n8 300 0.125 1\n"
            "882 2 110 0.5 0.1\n220 0.25 0.2\n");
  // The position 441 divided by the rate 44100 gives the time 0.01. The layout is settled for each
  // frame by the values behind the count on the header line: four in the first frame, three in the
  // second, so one file can mix both.
  FILEIO* f = Wy2OpenFile(path("a.pics").c_str(), WY_READ, WY_FMT_PICS);
  PartialSet s;
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, -1, 44100.f), 1);
  EXPECT_NEAR(s.time, 0.01, 1e-7);
  ASSERT_EQ(s.size(), 3);
  EXPECT_EQ(s[0].ident, 2);
  EXPECT_EQ(s[0].freq, 100.5f);
  EXPECT_EQ(s[1].ident, 7);
  EXPECT_EQ(s[2].amp, 0.125f);
  EXPECT_EQ(s[2].state, 2);
  // Three-value layout: idents by position from 0.
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, -1, 44100.f), 1);
  ASSERT_EQ(s.size(), 2);
  EXPECT_EQ(s[0].ident, 0);
  EXPECT_EQ(s[1].ident, 1);
  EXPECT_EQ(s[1].freq, 220.f);
  EXPECT_EQ(Wy2ReadPeaksSet2(f, s, -1, 44100.f), 0);
  Wy2CloseFile(f);

  // Nothing behind the count: n empty entries.
  writeText(path("b.pics"), "100 4\n");
  f = Wy2OpenFile(path("b.pics").c_str(), WY_READ, WY_FMT_PICS);
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, -1, 1000.f), 1);
  EXPECT_EQ(s.size(), 4);
  // The announced count alone decides the size here, and the entries stay zero instead of becoming
  // partials with state 2.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(wy2test::isZero(s[i]));
  Wy2CloseFile(f);

  // Limit 1 skips the rest of the frame.
  writeText(path("c.pics"), "0 3 1 10 1 0\n2 20 1 0\n3 30 1 0\n10 1 5 50 1 0\n");
  f = Wy2OpenFile(path("c.pics").c_str(), WY_READ, WY_FMT_PICS);
  // The single stored peak comes from the header line. The two rows after it must still be read
  // past, or the next call would take "2 20 1 0" for a header.
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, 1, 1000.f), 1);
  EXPECT_EQ(s.size(), 1);
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, 1, 1000.f), 1);
  EXPECT_EQ(s[0].ident, 5);
  Wy2CloseFile(f);

  // Binary peaks: position, count rounded half away (2.5 -> 3), idents 1..n.
  writeFloats(path("d.picsbin"), {2205.f, 2.5f, 100, 200, 300, 0.5f, 0.25f, 0.125f, 1, 2, 3});
  f = Wy2OpenFile(path("d.picsbin").c_str(), WY_READ, WY_FMT_PICSBIN);
  // The limit of 1 is ignored by the binary reader, which returns all three peaks. The time is
  // 2205 / 22050 = 0.1.
  ASSERT_EQ(Wy2ReadPeaksSet2(f, s, 1, 22050.f), 1);
  EXPECT_FLOAT_EQ(float(s.time), 0.1f);
  ASSERT_EQ(s.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i].ident, i + 1);
    EXPECT_EQ(s[i].freq, 100.f * (i + 1));
    EXPECT_EQ(s[i].phase, float(i + 1));
  }
  EXPECT_EQ(s[2].amp, 0.125f);
  Wy2CloseFile(f);

  // Sample rate 0: message, set untouched.
  f = Wy2OpenFile(path("d.picsbin").c_str(), WY_READ, WY_FMT_PICSBIN);
  testing::internal::CaptureStderr();
  // The rate divides the position, so it is checked before anything is stored, and the set keeps
  // the three entries of the previous read. An undefined rate is turned down as well.
  EXPECT_EQ(Wy2ReadPeaksSet2(f, s, -1, 0.f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WyIo error: Sample rate ommited or 0 (sampleRate = 0.000000)\n");
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(Wy2ReadPeaksSet2(f, s, -1, NAN), 0);
  Wy2CloseFile(f);
  // A partial handle gives no peaks, a peak handle no partials.
  f = Wy2OpenFile(path("d.picsbin").c_str(), WY_READ, WY_FMT_FMT);
  EXPECT_EQ(Wy2ReadPeaksSet2(f, s, -1, 1000.f), 0);
  Wy2CloseFile(f);
  f = Wy2OpenFile(path("a.pics").c_str(), WY_READ, WY_FMT_PICS);
  EXPECT_EQ(Wy2ReadPartialSet(f, s), 0);
  ChordSet c;
  // The flag starts at 4 to show that it is set to 0 even when the read itself fails.
  int sdif = 4;
  EXPECT_EQ(Wy2ReadChordSet2(f, c, sdif, -1), 0);
  EXPECT_EQ(sdif, 0);
  EXPECT_EQ(Wy2ReadChordSet(f, c), 0);
  Wy2CloseFile(f);
}

TEST_F(FileTest, DamagedFilesFailSafely) {
  struct Case {
    const char* what;
    std::vector<float> floats;
    int format;
    const char* stderrStart;  // nullptr: no message expected
  };
  const std::string kErr = "\nlibWy.a(WyReadPartialSet2):\nERROR: ";
  // Format 1 goes to the partial reader and 7 to the peak reader. A count of 1000000 is still
  // accepted, and the frame then fails silently because its data ends early; one more is turned
  // down with a message. Undefined and infinite counts must be caught before they are converted to
  // an integer.
  const std::vector<Case> bin = {
      {"time only", {1.f}, 1, nullptr},
      {"count beyond the limit", {1.f, 1000001.f}, 1, "1000001 partials"},
      {"undefined count", {1.f, NAN}, 1, "nan partials"},
      {"infinite count", {1.f, INFINITY}, 1, "inf partials"},
      {"limit count on a truncated frame", {1.f, 1000000.f, 3.f}, 1, nullptr},
      {"frame cut inside the idents", {1.f, 3.f, 1.f, 2.f}, 1, nullptr},
      {"frame cut inside the phases", {1.f, 1.f, 1.f, 100.f, 0.5f}, 1, nullptr},
      {"undefined ident", {1.f, 1.f, NAN, 100.f, 0.5f, 0.f}, 1, nullptr},
      {"peaks cut inside the amplitudes", {1.f, 2.f, 100.f, 200.f, 0.5f}, 7, nullptr},
      {"peak count beyond the limit", {1.f, 2e6f}, 7, "2000000 partials"},
  };
  int k = 0;
  for (const Case& c : bin) {
    const std::string p = path("bad" + std::to_string(k++));
    writeFloats(p, c.floats);
    FILEIO* f = Wy2OpenFile(p.c_str(), WY_READ, WyFormat(c.format));
    PartialSet s;
    testing::internal::CaptureStderr();
    const int r = c.format == 1 ? Wy2ReadPartialSet(f, s) : Wy2ReadPeaksSet2(f, s, -1, 1000.f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0) << c.what;
    if (c.stderrStart) {
      // rfind with position 0 only tests whether the text begins with the expected part, as the
      // rest of the message is left open.
      EXPECT_EQ(err.rfind(kErr + c.stderrStart, 0), 0u) << c.what << ": " << err;
    } else {
      EXPECT_EQ(err, "") << c.what;
    }
    Wy2CloseFile(f);
  }
  // Counts below one give an empty frame with its time.
  writeFloats(path("small.fmt"), {3.f, 0.7f, 4.f, 2.7f, 1, 2, 10, 20, 0.1f, 0.2f, 0, 0});
  FILEIO* f = Wy2OpenFile(path("small.fmt").c_str(), WY_READ, WY_FMT_FMT);
  PartialSet s;
  EXPECT_EQ(Wy2ReadPartialSet(f, s), 1);
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.time, 3.0);
  // The binary partial count is cut off, not rounded, so 0.7 above gave an empty frame. Binary
  // peak counts are rounded instead, where 2.5 gives 3.
  EXPECT_EQ(Wy2ReadPartialSet(f, s), 1);  // 2.7 -> 2 partials
  EXPECT_EQ(s.size(), 2);
  EXPECT_EQ(s[1].amp, 0.2f);
  Wy2CloseFile(f);

  struct TextCase {
    const char* what;
    const char* content;
    int format;
    int limit;
    int expect;
    // The meaning is the reverse of the binary table: null asks for some message, and an empty
    // string asks for none.
    const char* stderrText;  // nullptr: some message
  };
  // Rows missing within the limit make the call fail with a warning, while rows missing beyond it
  // do no harm: with 4 announced, limit 1 and one row present, the result is 1. A negative count
  // gives an empty frame and counts as success.
  const TextCase text[] = {
      {"garbage header", "hello world\n", 0, -1, 0, ""},
      {"missing rows", "3 0.5\n1 100 0.5 0\n", 0, -1, 0,
       "\nlibWy2.a(WyReadPartialSet2):\nWARNING: premature end of frame while reading\n(only 1 "
       "instead of 3 expected partials\n"},
      {"huge count", "2000000000 0.5\n1 100 0.5 0\n", 0, -1, 0, nullptr},
      {"skipped rows missing", "4 0.5\n1 100 0.5 0\n", 0, 1, 1, ""},
      {"negative count", "-4 0.5\n", 0, -1, 1, ""},
      {"missing peaks", "0 3 1 100 0.5 0\n", 6, -1, 0,
       "\nlibWy.a(WyReadPartialSet2):\nWARNING: premature end of frame while reading\n(only 1 "
       "instead of 3 expected partials\n"},
      {"missing three-value peaks", "0 3 100 0.5 0\n200 1", 6, -1, 0,
       "\nlibWy.a(WyReadPartialSet2):\nWARNING: premature end of frame while reading\n(only 1 "
       "instead of 3 expected partials\n"},
      {"huge peak count", "0 2000000000\n", 6, -1, 0, nullptr},
      {"huge ident", "0 1 1e300 100 0.5 0\n", 6, -1, 1, ""},
      // Text counts have no upper bound of their own: a limit reads the first
      // rows of a large frame, and skipping the rest stops at the file's end.
      {"large count under a limit", "1000001 0.5\n1 100 0.5 0\n2 200 0.5 0\n", 0, 2, 1, ""},
      {"large peak count under a limit", "0 1000001 1 100 0.5 0\n2 200 0.5 0\n", 6, 2, 1, ""},
  };
  for (const TextCase& c : text) {
    const std::string p = path("badtext");
    // The same name is used for every case. Opening for writing empties the file, and the handle
    // of the previous case is already closed.
    writeText(p, c.content);
    FILEIO* t = Wy2OpenFile(p.c_str(), WY_READ, WyFormat(c.format));
    PartialSet ps;
    testing::internal::CaptureStderr();
    const int r = c.format == 0 ? Wy2ReadPartialSet2(t, ps, c.limit)
                                : Wy2ReadPeaksSet2(t, ps, c.limit, 1000.f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.expect) << c.what;
    if (c.stderrText) {
      EXPECT_EQ(err, c.stderrText) << c.what;
    } else {
      EXPECT_NE(err, "") << c.what;
    }
    Wy2CloseFile(t);
  }
}

TEST(FramePrinters, Listings) {
  PartialSet s;
  s.time = 1.25;
  s.addToSet(entry(4, 440.25f, 0.5f, 1.5f, 2), 0);
  s.addToSet(entry(5, 500.f, 0.25f, -0.5f, 1), 1);
  s.addToSet(entry(6, 1234.56f, 0.125f, 3.0f, 3), 2);
  char buf[2048];
  auto print = [&](auto fn) {
    FILE* f = fmemopen(buf, sizeof buf, "w");
    fn(f);
    // Closing flushes the stream and puts the terminating zero into buf, so the string may be
    // built only after it.
    std::fclose(f);
    return std::string(buf);
  };
  char head[256];
  // The header contains the address of the set, so the expected text has to be built at run time.
  // The nb value counts the listed entries and size all slots, and rows keep their slot numbers,
  // hence 0 and 2. The frequency 440.25 is exactly halfway and prints as 440.2.
  std::snprintf(head, sizeof head, "\nL: Partials in Set %p  nb 2  time 1.25000 size 3 \n",
                static_cast<const void*>(&s));
  EXPECT_EQ(print([&](FILE* f) { Wy2PrintPartial(f, s, "L"); }),
            std::string(head) +
                "  0:  ident   4  freq     440.2 amp 0.500000 phase 1.5000 state   2\n"
                "  2:  ident   6  freq    1234.6 amp 0.125000 phase 3.0000 state   3\n");
  std::snprintf(head, sizeof head, "\nP: Peaks in Set %p  nb 1  time 1.25000 size 3 \n",
                static_cast<const void*>(&s));
  EXPECT_EQ(
      print([&](FILE* f) { Wy2PrintPeak(f, s, "P"); }),
      std::string(head) + "  1:  ident   5  freq     500.0 amp 0.250000 phase -0.5000 state   1\n");
  PartialSet e;
  std::snprintf(head, sizeof head, "\nE: Peaks in Set %p  nb 0  time 0.00000 size 0 \n",
                static_cast<const void*>(&e));
  EXPECT_EQ(print([&](FILE* f) { Wy2PrintPeak(f, e, "E"); }), head);
  ChordSet c;
  c.addToSet(wy2test::chord(1, 10, 1, 0, 0), 0);
  c.addToSet(wy2test::chord(2, 20, 1, 0, 3), 1);
  // The entry with state 0 is left out of the listing but still counted in size, so the single row
  // carries index 1.
  std::snprintf(head, sizeof head, "\nC: ChordPartials in Set %p  nb 1  time 0.00000 size 2 \n",
                static_cast<const void*>(&c));
  EXPECT_EQ(
      print([&](FILE* f) { Wy2PrintPartial(f, c, "C"); }),
      std::string(head) + "  1:  ident   2  freq      20.0 amp 1.000000 phase 0.0000 state   3\n");
}

// Random bytes and random number soup through every reader: each call ends,
// nothing is read or written outside the set (the sanitizers watch), and the
// stream is consumed to its end.
TEST_F(FileTest, RandomContentNeverFaults) {
  // The fixed seed makes every run use the same contents, so a failure can be repeated by its k.
  std::mt19937 rng(20261227);
  const char alphabet[] = "0123456789 \t\n-.e+";
  for (int k = 0; k < 120; ++k) {
    std::string content;
    const int len = int(rng() % 300);
    const bool soup = k % 2 == 0;
    for (int i = 0; i < len; ++i)
      content.push_back(soup ? alphabet[rng() % (sizeof alphabet - 1)] : char(rng() & 0xFF));
    const std::string p = path("rnd" + std::to_string(k));
    writeText(p, content);
    // The formats 0, 1, 6 and 7 take turns by k / 2, while k itself alternates between number soup
    // and raw bytes, so each format meets both kinds. For k = 4, k / 2 is 2 and the format is 6.
    const WyFormat f = WyFormat((k / 2) % 4 < 2 ? (k / 2) % 2 : 6 + (k / 2) % 2);
    FILEIO* h = Wy2OpenFile(p.c_str(), WY_READ, f);
    ASSERT_NE(h, nullptr);
    PartialSet s;
    testing::internal::CaptureStderr();
    int calls = 0;
    // The content is shorter than 300 bytes, so reads that move forward end long before 2000
    // calls. Reaching the cap means that a reader keeps reporting success without consuming
    // anything.
    while (calls < 2000) {
      ++calls;
      // The limit is drawn from -1, 0 and 1, which mixes full and shortened reads within one file.
      const int r = (f == WY_FMT_ADD || f == WY_FMT_FMT)
                        ? Wy2ReadPartialSet2(h, s, int(rng() % 3) - 1)
                        : Wy2ReadPeaksSet2(h, s, int(rng() % 3) - 1, 100.f);
      if (r == 0) break;
      // After a successful read each slot is either empty or a continuing partial, whatever the
      // content was.
      for (const auto& e : s) ASSERT_TRUE(e.state == 0 || e.state == 2);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_LT(calls, 2000) << k;
    Wy2CloseFile(h);
  }
}
