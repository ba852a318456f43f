#pragma once
// The exception classes of the library. Every one derives from EVqError and names its
// class through className(), which reports and status texts embed.
#include <exception>
#include <string>

class EVqError : public std::exception {
public:
  explicit EVqError(std::string message) : message_(std::move(message)) {}
  virtual const char* className() const { return "Exception"; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

#define VQ_DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                      \
  public:                                                         \
    using Base::Base;                                             \
    const char* className() const override { return #Name; }      \
  }

VQ_DECLARE_EXCEPTION(EAssertionFailed, EVqError);
VQ_DECLARE_EXCEPTION(EConvertError, EVqError);
VQ_DECLARE_EXCEPTION(ESocketException, EVqError);

// The class name of any caught exception: ours by className(), the standard ones by a
// fixed name, anything else "Exception".
std::string ExceptionClassName(const std::exception& e);

// The message of any caught exception.
std::string ExceptionMessage(const std::exception& e);

// Raises EAssertionFailed with "%s (%s, line %d)": the text ("Assertion failure" when
// empty), the source path relative to the repository and the line.
[[noreturn]] void RaiseAssertion(const char* text, const char* file, int line);

#define VQ_ASSERT(cond) \
  do { if (!(cond)) RaiseAssertion("", __FILE__, __LINE__); } while (0)
#define VQ_ASSERT_MSG(cond, text) \
  do { if (!(cond)) RaiseAssertion(text, __FILE__, __LINE__); } while (0)
