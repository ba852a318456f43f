#pragma once
// Requests to the alert server: ordered name/value pairs, built from literal lists of
// mixed kinds, and their one-line form for reports.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct TMessageToServerItem {
  std::string Name;   // a pair with an empty Name is not sent
  std::string Value;  // may be empty (sent as an empty field)
};

// The array order is the order on the wire.
using TMessageToServer = std::vector<TMessageToServerItem>;

// One element of the literal list given to MakeMessageToServer: a value of one of the
// supported kinds, or a kind that the conversion refuses with "Unknown field type.".
class TVarRec {
public:
  enum class Kind { Integer, Boolean, Character, Float, String, Int64, Unsupported };

  TVarRec(int32_t v);
  TVarRec(bool v);
  TVarRec(char v);
  TVarRec(double v);
  TVarRec(int64_t v);
  TVarRec(const char* v);          // null gives the empty text
  TVarRec(const std::string& v);
  TVarRec(const void* v);          // unsupported
  TVarRec(const wchar_t* v);       // unsupported
  TVarRec(wchar_t v);              // unsupported
  TVarRec(const std::wstring& v);  // unsupported

  Kind kind() const { return kind_; }
  // The text of the element; raises EAssertionFailed "Unknown field type." for an
  // unsupported kind.
  std::string ToString() const;

private:
  Kind kind_;
  int64_t integer_ = 0;
  double float_ = 0;
  std::string text_;
};

// Element 2i becomes Name and element 2i + 1 Value of pair i. An odd count fails an
// assertion ("Assertion failure").
TMessageToServer MakeMessageToServer(std::initializer_list<TVarRec> pairs);
TMessageToServer MakeMessageToServer(const std::vector<TVarRec>& pairs);

// ("name" --> "value", ...); the value of a pair named "password" is masked.
std::string MessageToServerToString(const TMessageToServer& msg);

// Reads a number that the server wrote with "." as decimal point, whatever the locale.
// Raises EConvertError for anything but optional blanks, an optional sign, digits with
// at most one decimal point and an optional exponent.
double ServerStrToFloat(const std::string& text);
