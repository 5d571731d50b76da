// The names file of the pending restarts (foundation/settings/pending_restarts.h) and the XML
// reader under it (foundation/xml/simple_xml_parser.h, foundation/xml/xml_element.h).
//
// Checks, for the input as the file's text:
// - the names reader gives names or raises FormatError (a text without an element), nothing
//   else;
// - the character parser gives the same callbacks fed whole and in the pieces of a cut plan
//   taken from the input;
// - the names written back with the XML writer read back as the same names, each control
//   character that XML cannot hold turned into U+FFFD.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "fuzz/fuzz_support.h"
#include "foundation/settings/pending_restarts.h"
#include "foundation/xml/simple_xml_parser.h"

using namespace orv::base;
using namespace orv::settings;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class Events : public XMLHandler {
 public:
  void StartElement(const UStringRef<UTF8>& name, const XMLAttributeList& attributes) override {
    text += "<" + S(name);
    for (const XMLAttributePair* pair : attributes)
      text += " " + S(pair->first.Ref()) + "=" + S(pair->second.Ref());
    text += ">";
  }
  void EndElement(const UStringRef<UTF8>& name) override { text += "</" + S(name) + ">"; }
  void Characters(const UStringRef<UTF8>& t) override { text += "T" + S(t); }
  void DoProcessingInstructionElement(const UStringRef<UTF8>& name,
                                      const XMLAttributeList&) override {
    text += "<?" + S(name) + ">";
  }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UStringRef<UTF8> text(data, data + size);

  std::vector<CopiedUString<UTF8>> names;
  try {
    names = pending_restarts_internal::ReadNames(text);
  } catch (const FormatError&) {
  } catch (const std::exception& e) {
    fuzz::Fail("the names reader raised", fuzz::Outcome(e), "");
  }

  Events whole;
  SimpleXMLParserPL(whole).Parse(text);
  Events pieces;
  SimpleXMLParserPL parser(pieces);
  fuzz::ForEachPiece(
      data, size, fuzz::CutsFor(data, size),
      [&](const uint8_t* b, const uint8_t* e) { parser.Parse(UStringRef<UTF8>(b, e)); });
  fuzz::CheckEqual(whole.text, pieces.text, "callbacks whole and in pieces");

  const AutoUString<UTF8> document = pending_restarts_internal::WriteNames(names);
  std::vector<CopiedUString<UTF8>> again = pending_restarts_internal::ReadNames(document.Ref());
  fuzz::Check(again.size() == names.size(), "as many names read back");
  for (std::size_t i = 0; i < names.size(); ++i)
    fuzz::CheckEqual(fuzz::AsXmlWrites(S(names[i].Ref())), S(again[i].Ref()), "a name read back");
  return 0;
}
