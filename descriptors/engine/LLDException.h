#ifndef ZORVAN_DESCRIPTORS_ENGINE_LLDEXCEPTION_H
#define ZORVAN_DESCRIPTORS_ENGINE_LLDEXCEPTION_H

#include <exception>
#include <string>

namespace zorvandescriptor {

// The engine's one exception type: a message, thrown by value.
class LLDException : public std::exception {
 public:
  explicit LLDException(std::string message) : message_(std::move(message)) {}
  virtual ~LLDException() noexcept {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace zorvandescriptor

#endif
