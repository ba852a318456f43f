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
// - A tag keeps at most TXmlParser::kMaxTagAttributes attributes: further ones are read
//   past and dropped (CurDroppedAttributes() counts them), so that one hostile tag cannot
//   grow the parser and the reader decides what such a tag means.
#include <deque>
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
  Running,            // Scan() has not returned false yet
  EndOfText,          // the text ended between parts
  UnclosedMarkup,     // the text ended inside markup or an attribute value
  MalformedTag,       // a tag that cannot be read (see the rules above)
};

using TXmlAttribute = std::pair<std::string, std::string>;

// One attribute as views: the name points into the text, the value into the text or
// into the parser (see the constructors for how long each stays valid).
struct TXmlAttributeView {
  std::string_view Name;
  std::string_view Value;
};

class TXmlParser {
public:
  // Real tags carry a dozen attributes at most; the parser's attribute slots grow no
  // further than this.
  static constexpr size_t kMaxTagAttributes = 1024;

  // `text` (null reads as empty) ends at its first zero byte and must stay valid and
  // unchanged while the parser is used; it is never copied or written. Values and
  // content that need preparing are prepared into the parser's own buffers.
  explicit TXmlParser(const char* text);

  // Works in place: content and attribute values that need preparing are rewritten
  // inside `text` itself (prepared text is never longer than what it was read from), so
  // every view the parser hands out points into `text` and stays valid as long as `text`
  // does. The bytes after a prepared value or content, up to the next markup, are left
  // undefined. `text` ends at its first zero byte; null reads as empty.
  struct TInPlace {};
  TXmlParser(char* text, TInPlace);

  // Moves to the next part. False once the text is used up or unreadable: then Stop()
  // says why, and every later call returns false again.
  bool Scan();

  TPartType CurPartType() const { return partType_; }
  // The tag name of ptStartTag, ptEmptyTag and ptEndTag; points into the text.
  std::string_view CurName() const { return name_; }
  // The prepared text of ptContent. Valid until the next Scan() (in place: as long as
  // the text).
  std::string_view CurContentView() const { return contentView_; }
  // The same as a string; valid until the next Scan().
  const std::string& CurContent() const;
  // The attributes of ptStartTag and ptEmptyTag in document order, as views. The span is
  // valid until the next Scan(); the views as CurContentView() says.
  std::span<const TXmlAttributeView> CurAttrViews() const {
    return std::span<const TXmlAttributeView>(views_.data(), attrCount_);
  }
  // The same as strings; valid until the next Scan().
  std::span<const TXmlAttribute> CurAttr() const;
  // The attributes of the current tag past kMaxTagAttributes, which were dropped.
  size_t CurDroppedAttributes() const { return droppedAttributes_; }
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
  const char* ScanValue(const char* p, std::string_view& value);
  std::string_view PrepareValueAt(const char* p, const char* special, const char* end);
  // Past kMaxTagAttributes, a slot that is read into and dropped.
  TXmlAttributeView* NextAttributeSlot() {
    if (attrCount_ == kMaxTagAttributes) return DroppedAttributeSlot();
    if (attrCount_ == views_.size()) views_.emplace_back();
    return &views_[attrCount_++];
  }
  TXmlAttributeView* DroppedAttributeSlot();

  const char* pos_;
  char* writable_ = nullptr;  // the text itself in place, null otherwise
  TPartType partType_ = ptNone;
  TScanStop stop_ = TScanStop::Running;
  std::string_view name_;
  std::string_view contentView_;
  std::vector<TXmlAttributeView> views_;
  size_t attrCount_ = 0;
  size_t droppedAttributes_ = 0;
  TXmlAttributeView droppedSlot_;
  // Without a writable text: prepared content, and prepared values by slot (a deque, so
  // that views into its strings survive new slots).
  std::string preparedContent_;
  std::deque<std::string> preparedValues_;
  std::string droppedValue_;  // the prepared value of a dropped attribute
  // What CurContent() and CurAttr() hand out, made when they are asked for.
  mutable std::string contentCopy_;
  mutable bool contentCopied_ = false;
  mutable std::vector<TXmlAttribute> attributeCopies_;
  mutable bool attributesCopied_ = false;
};
