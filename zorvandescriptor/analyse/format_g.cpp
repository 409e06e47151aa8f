// The table's number format (format_g.h).
#include "zorvandescriptor/analyse/format_g.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zdanalyse {

namespace {

// The descriptors' values are floats: v = M * 2^E with a 24-bit M. Their `precision` leading
// digits, rounded half to even at the exact value, come from 128-bit integer arithmetic; the
// text is then laid out as %g lays it out. false for what this does not cover (other values,
// magnitudes outside 1e-20 .. 1e20, more than 10 digits): to_chars writes those.
bool format_float_g(double v, int precision, char *out, size_t *len) {
  if (precision < 1 || precision > 10 || !(std::fabs(v) >= 1e-20 && std::fabs(v) <= 1e20))
    return false;
  const float f = static_cast<float>(v);
  if (static_cast<double>(f) != v) return false;
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const int field = static_cast<int>((bits >> 23) & 0xff);
  if (field == 0) return false;
  const uint64_t mant = (bits & 0x7fffff) | 0x800000;
  const int e2 = field - 150;  // |v| = mant * 2^e2
  using u128 = unsigned __int128;
  // 10^0 .. 10^38, all that 128 bits hold.
  struct Powers {
    u128 p[39];
    Powers() {
      p[0] = 1;
      for (int i = 1; i < 39; ++i) p[i] = p[i - 1] * 10;
    }
  };
  static const Powers powers;
  const u128 *const pow10 = powers.p;
  const u128 lo = pow10[precision - 1], hi = lo * 10;
  // Decimal exponent: an estimate from the binary one (floor(b * log10(2)) for |b| < 2^12),
  // corrected by the digits it gives.
  int e10 = ((e2 + 23) * 78913) >> 18;
  u128 n = 0;
  for (int tries = 0; tries < 4; ++tries) {
    const int scale = precision - 1 - e10;        // n = round(|v| * 10^scale)
    if (scale > 31 || scale < -30) return false;  // (the 128 bits' bounds)
    if (scale >= 0 && scale <= 11 && e2 < 0 && e2 > -64) {
      // The common case in 64 bits: mant * 10^scale stays below 2^61.
      const int k = -e2;
      const uint64_t num = mant * static_cast<uint64_t>(pow10[scale]);
      const uint64_t q = num >> k, r = num & ((uint64_t{1} << k) - 1),
                     half = uint64_t{1} << (k - 1);
      n = q + ((r > half || (r == half && (q & 1))) ? 1 : 0);
    } else if (scale >= 0) {
      const u128 num = static_cast<u128>(mant) * pow10[scale];
      if (e2 >= 0) {
        n = num << e2;
      } else {
        const int k = -e2;
        if (k >= 127) return false;
        const u128 q = num >> k, r = num & ((static_cast<u128>(1) << k) - 1);
        const u128 half = static_cast<u128>(1) << (k - 1);
        n = q + ((r > half || (r == half && (q & 1))) ? 1 : 0);
      }
    } else {
      if (e2 < 0) return false;
      const u128 num = static_cast<u128>(mant) << e2, d = pow10[-scale];
      const u128 q = num / d, r = num % d;
      n = q + ((2 * r > d || (2 * r == d && (q & 1))) ? 1 : 0);
    }
    if (n >= hi)
      ++e10;
    else if (n < lo)
      --e10;
    else
      break;
  }
  if (n < lo || n >= hi) return false;
  // The digits, two at a time.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[20];
  uint64_t n64 = static_cast<uint64_t>(n);  // below 10^19
  int i = precision;
  while (i >= 2) {
    const unsigned pair = static_cast<unsigned>(n64 % 100);
    n64 /= 100;
    i -= 2;
    digits[i] = kPairs[2 * pair];
    digits[i + 1] = kPairs[2 * pair + 1];
  }
  if (i == 1) digits[0] = static_cast<char>('0' + static_cast<int>(n64));
  int nd = precision;  // without trailing zeros
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  char *p = out;
  if (v < 0) *p++ = '-';
  if (e10 < precision && e10 >= -4) {
    if (e10 >= 0) {
      for (int i = 0; i <= e10; ++i) *p++ = digits[i];
      if (nd > e10 + 1) {
        *p++ = '.';
        for (int i = e10 + 1; i < nd; ++i) *p++ = digits[i];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e10 - 1; ++i) *p++ = '0';
      for (int i = 0; i < nd; ++i) *p++ = digits[i];
    }
  } else {
    *p++ = digits[0];
    if (nd > 1) {
      *p++ = '.';
      for (int i = 1; i < nd; ++i) *p++ = digits[i];
    }
    *p++ = 'e';
    *p++ = e10 < 0 ? '-' : '+';
    const int x = e10 < 0 ? -e10 : e10;
    if (x >= 10)
      *p++ = static_cast<char>('0' + x / 10);
    else
      *p++ = '0';
    *p++ = static_cast<char>('0' + x % 10);
  }
  *len = static_cast<size_t>(p - out);
  return true;
}

}  // namespace

size_t format_g(double v, int precision, char *out) {
  // std::to_chars in general format writes what printf's %.<precision>g writes, without
  // looking at the locale; the floats the object sends take a faster exact route.
  size_t n;
  if (format_float_g(v, precision, out, &n)) return n;
  const std::to_chars_result r =
      std::to_chars(out, out + 63, v, std::chars_format::general, precision);
  return static_cast<size_t>(r.ptr - out);
}

}  // namespace zdanalyse
