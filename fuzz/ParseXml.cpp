// Feeds arbitrary bytes to the XML tree and reads the result the way the library's
// readers do, parsed whole and up to the bounds. Only EXmlException may leave a parse.
#include <cstddef>
#include <cstdint>
#include <string>

#include "alert_data/XmlNode.h"

namespace {

void ReadLikeTheReaders(const IXmlNodePtr& root) {
  FindXmlNode(root, {0, "STATUS"});
  GetXmlAttribute(root, {0, "DATA", 0}, "ID", "none");
  GetXmlAttribute(root, {0}, "", "none");
  IXmlNodePtr top = root->GetChild(0);
  for (int i = 0; top && i < top->GetChildCount() && i < 64; ++i) {
    IXmlNodePtr child = top->GetChild(i);
    IXmlNodePtr byName = top->GetChildByName(child->GetName());
    if (byName && byName->GetName() != child->GetName()) __builtin_trap();
    const TXmlAttributes& attributes = child->GetAttributes();
    for (int a = 0; a < attributes.Count(); ++a) {
      if (attributes.Find(attributes.At(a).first) != &attributes.At(a)) __builtin_trap();
    }
    (void)child->GetText().size();
  }
}

}  // namespace

// Either parse may raise EXmlException; a document that ParseXml takes is taken whole by
// ParseXmlUpToBounds too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
  IXmlNodePtr root;
  try {
    root = ParseXml(text.c_str());
    ReadLikeTheReaders(root);
  } catch (const EXmlException&) {
  }
  TXmlLeftOut leftOut;
  try {
    ReadLikeTheReaders(ParseXmlUpToBounds(text, leftOut));
  } catch (const EXmlException&) {
    if (root) __builtin_trap();
    return 0;
  }
  if (root && (!leftOut.Bound.empty() || leftOut.Elements != 0)) __builtin_trap();
  return 0;
}
