#pragma once
// A pull scanner for 8-bit XML text. It reads a zero-terminated text in place and
// delivers it one part at a time: tags with their names and attributes, content with
// references resolved and whitespace normalised, and the markup kinds that a reader
// may want to reject (declaration, processing instructions, DOCTYPE, CDATA).
//
// Rules beyond plain XML, chosen so that every input ends in a defined way:
// - Every "<" begins markup. Markup that the text ends inside gives
//   TScanStop::UnclosedMarkup; a tag without a name, an attribute without a name or
//   anything but a name and blanks in an end tag gives TScanStop::MalformedTag.
// - References: the five predefined entities and decimal ("&#65;") or hexadecimal
//   ("&#x41;") character references become one byte (the code's low 8 bits); a
//   character reference whose digits are not a number becomes a space; any other
//   reference, and a "&" that starts no reference, stays as written.
// - Attribute values: quoted with " or ' (a "<" inside is an ordinary byte), or
//   unquoted up to a blank, ">" or "/>"; an attribute without "=" has an empty value.
//   Duplicate names are all delivered, in document order.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum TPartType {
  ptNone,       // before the first part; never delivered
  ptXmlProlog,  // "<?xml" and a blank, up to "?>"
  ptComment,    // "<!--" up to "-->"
  ptPI,         // any other "<?" up to "?>"
  ptDtdc,       // "<!DOCTYPE" (or any other "<!" declaration) up to its ">"
  ptStartTag,   // "<" name attributes ">"
  ptEmptyTag,   // "<" name attributes "/>"
  ptEndTag,     // "</" name ">"
  ptContent,    // text between markup, never empty once normalised
  ptCData,      // "<![CDATA[" up to "]]>"
};

// "ptNone", "ptXmlProlog", ... : the kind's name as error texts quote it.
const char* PartTypeName(TPartType type);

// Why Scan() returned false.
enum class TScanStop {
  Running,         // Scan() has not returned false yet
  EndOfText,       // the text ended between parts
  UnclosedMarkup,  // the text ended inside markup or an attribute value
  MalformedTag,    // a tag that cannot be read (see the rules above)
};

using TXmlAttribute = std::pair<std::string, std::string>;

class TXmlParser {
public:
  // `text` (null reads as empty) ends at its first zero byte and must stay valid and
  // unchanged while the parser is used; it is never copied.
  explicit TXmlParser(const char* text);

  // Moves to the next part. False once the text is used up or unreadable: then Stop()
  // says why, and every later call returns false again.
  bool Scan();

  TPartType CurPartType() const { return partType_; }
  // The tag name of ptStartTag, ptEmptyTag and ptEndTag; points into the text.
  std::string_view CurName() const { return name_; }
  // The prepared text of ptContent; valid until the next Scan().
  const std::string& CurContent() const { return content_; }
  // The attributes of ptStartTag and ptEmptyTag in document order; valid until the
  // next Scan().
  std::span<const TXmlAttribute> CurAttr() const {
    return std::span<const TXmlAttribute>(attributes_.data(), attrCount_);
  }
  TScanStop Stop() const { return stop_; }

private:
  bool Deliver(TPartType type, const char* next);
  bool Halt(TScanStop why);
  bool ScanContent();
  bool ScanMarkup();
  bool ScanUpTo(TPartType type, const char* bodyStart, const char* terminator);
  bool ScanDeclaration();
  bool ScanEndTag();
  bool ScanTag();
  const char* ScanAttribute(const char* p);
  const char* ScanValue(const char* p, std::string& value);
  TXmlAttribute& NextAttributeSlot();

  const char* pos_;
  TPartType partType_ = ptNone;
  TScanStop stop_ = TScanStop::Running;
  std::string_view name_;
  std::string content_;
  // Slots are kept between tags so that their strings keep their capacity.
  std::vector<TXmlAttribute> attributes_;
  size_t attrCount_ = 0;
};
