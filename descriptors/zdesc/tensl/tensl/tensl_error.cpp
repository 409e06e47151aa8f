/*
 * Joins message parts into one string and throws it as a tensl::error, whose constructor adds the
 * common prefix, so the helpers pass their text without it.
 */
#include "tensl/tensl_error.h"

#include <algorithm>
#include <utility>

namespace tensl {

error::error(const std::string& text, std::string errid)
    : message_("tensl error: " + text), errid_(std::move(errid)) {}

error::~error() = default;

// The pointer is into this object's own string and dies with it.
const char* error::what() const noexcept { return message_.c_str(); }

const char* error::getErrId() const noexcept { return errid_.c_str(); }

namespace detail {

std::string int_to_text(long long value) {
  // Digits least significant first, then reversed.
  std::string digits;
  bool negative = value < 0;
  // Subtracting as unsigned avoids signed overflow: -2^63 gives 2^63, which long long cannot hold.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  // Tests after the first digit, so 0 yields "0", not an empty string.
  do {
    digits.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
  // Goes last because the reversal follows: -42 is "24-" here.
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void throw_located(const char* file, int line, const char* text) {
  std::string msg("in file ");
  // Appending a null pointer to a std::string is undefined, so null counts as empty.
  msg += file ? file : "";
  msg += " ";
  msg += int_to_text(line);
  msg += "\n";
  msg += text ? text : "";
  throw error(msg);
}

void throw_errout(const char* prefix, const char* a, const char* b) {
  // Composed in a string: no length limit.
  std::string text(prefix ? prefix : "");
  text += a ? a : "";
  text += b ? b : "";
  TenslError(text);
}

}  // namespace detail
}  // namespace tensl
