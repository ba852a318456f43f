/*
 * Gives reports a class name and a message for a caught exception, and throws the failure behind
 * the assertion macros.
 */
#include "platform/Exceptions.h"

#include <new>
#include <stdexcept>

std::string ExceptionClassName(const std::exception& e) {
  if (auto ours = dynamic_cast<const EVqError*>(&e)) return ours->className();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "ERangeError";
  return "Exception";
}

std::string ExceptionMessage(const std::exception& e) {
  if (auto ours = dynamic_cast<const EVqError*>(&e)) return ours->message();
  return e.what();
}

void RaiseAssertion(const char* text, const char* file, int line) {
  std::string message = (text && *text) ? text : "Assertion failure";
  message += " (";
  message += file;
  message += ", line ";
  message += std::to_string(line);
  message += ")";
  throw EAssertionFailed(message);
}
