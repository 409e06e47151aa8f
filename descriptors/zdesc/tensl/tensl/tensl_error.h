// The toolkit's exception and warning printer.
#ifndef TENSL_TENSL_ERROR_H
#define TENSL_TENSL_ERROR_H

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>

namespace tensl {

// Every failure of the toolkit is thrown as this type. The message always begins "tensl error: ":
// an error made from a text holds "tensl error: " followed by that text.
class error : public std::exception {
 public:
  explicit error(const std::string& text, std::string errid = std::string());
  ~error() override;
  const char* what() const noexcept override;
  virtual const char* getErrId() const noexcept;

 private:
  std::string message_;
  std::string errid_;
};

namespace detail {
// Throws "tensl error: in file <file> <line>\n<text>".
[[noreturn]] void throw_located(const char* file, int line, const char* text);
// Throws "tensl error: <prefix><a><b>" (the containers' errout form).
[[noreturn]] void throw_errout(const char* prefix, const char* a, const char* b);
// Decimal text of an integer, as the located form writes line numbers.
std::string int_to_text(long long value);
}  // namespace detail

}  // namespace tensl

// Raises a located error naming the header and line of the check.
#define TENSL_LOCATED_ERROR(text) ::tensl::detail::throw_located(__FILE__, __LINE__, (text))

namespace {

// Throws a tensl::error with the message "tensl error: " + text.
[[noreturn]] inline void TenslError(const char* text) {
  throw tensl::error(text ? std::string(text) : std::string());
}

[[noreturn]] inline void TenslError(const std::string& text) { TenslError(text.c_str()); }

}  // namespace

namespace tensl {
using ::TenslError;

namespace {

// Prints format and arguments to standard error, unchanged; an empty or null format prints nothing.
inline void warning(const char* format, ...) {
  if (format == nullptr || format[0] == '\0') return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

template <class S, class... Args,
          typename std::enable_if<std::is_same<S, std::string>::value, int>::type = 0>
inline void warning(const S& format, Args... args) {
  if (format.empty()) return;
  const char* text = format.c_str();
  warning(text, args...);
}

}  // namespace
}  // namespace tensl

#endif
