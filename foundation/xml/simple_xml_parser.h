#pragma once

// SimpleXMLParserPL: the system's XML reader, a byte-driven state machine that turns UTF-8
// XML text into calls of an XMLHandler: the start of an element with its attributes, the end
// of an element, character data, processing instructions. It keeps no document; the element
// tree (foundation/xml/xml_element.h) is built on top of it.
//
// It reads the subset of XML that the system's writers produce: start and end tags,
// attributes in double or single quotes, character data, the references "&lt;" "&gt;"
// "&amp;" "&quot;" "&apos;" and the decimal ("&#233;") and hexadecimal ("&#xE9;") character
// references (each to the UTF-8 bytes of its character), CDATA sections, comments and
// processing instructions such as the declaration. It reports no errors: every byte is
// consumed, and input outside that subset yields whatever the states below make of it. In
// particular:
// - character data is reported in runs, each reference as a call of its own, and only when
//   the next "<" or "&" arrives (text after the last tag is never reported);
// - an unknown reference (another entity; a numeric one with a byte that is not a digit,
//   or of a character that XML does not allow, U+0000 and the surrogates among them)
//   reaches the handler as its own text, "&" and ";" included;
// - inside a tag only the space byte separates the name from the attributes;
// - an empty-element tag "<a/>" yields only EndElement("a"), no StartElement (the system's
//   writers never write one); "<>" yields StartElement with an empty name;
// - a comment ends at the first ">" after at least two hyphens and yields nothing.
// The state survives between Parse calls, so a document may be fed in pieces.
//
// The views passed to a callback are valid only during the call. Exceptions of the handler
// pass through Parse. A parser is used by one thread at a time.
//
// Example:
//   class Printer : public XMLHandler { ... };
//   Printer printer;
//   SimpleXMLParserPL parser(printer);
//   parser.Parse(U8("<a b=\"1\">x&amp;y&#xE9;</a>"));
//   // StartElement a {b=1}, Characters x, Characters &, Characters y, Characters \xC3\xA9,
//   // EndElement a

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/ustring.h"

namespace orv::xml {

// One attribute: name, then value.
using XMLAttributePair =
    std::pair<base::SharedUString<base::UTF8>, base::SharedUString<base::UTF8>>;
using XMLAttributeList = std::vector<const xml::XMLAttributePair*>;

class XMLHandler {
 public:
  virtual ~XMLHandler() = default;
  virtual void StartElement(const base::UStringRef<base::UTF8>& name,
                            const xml::XMLAttributeList& attributes) = 0;
  virtual void EndElement(const base::UStringRef<base::UTF8>& name) = 0;
  virtual void Characters(const base::UStringRef<base::UTF8>& text) = 0;
  // The name begins with "?" ("?xml" for the declaration). Does nothing by default.
  virtual void DoProcessingInstructionElement(const base::UStringRef<base::UTF8>& name,
                                              const xml::XMLAttributeList& attributes);
};

class SimpleXMLParserPL : public XMLHandler {
 public:
  enum State : int32_t {
    Content = 0,
    ContentReference = 1,
    TagName = 2,
    EndTag = 3,
    Attributes = 4,
    AttributeName = 5,
    AttributeEquals = 6,
    AttributeValue = 7,
    ValueReference = 8,
    InComment = 9,
    InCData = 10,
  };

  // The parser reports to its own callbacks (which do nothing here), for subclasses.
  SimpleXMLParserPL();
  // The handler is borrowed and must outlive the parser.
  explicit SimpleXMLParserPL(XMLHandler& handler);
  SimpleXMLParserPL(const SimpleXMLParserPL&) = delete;
  SimpleXMLParserPL& operator=(const SimpleXMLParserPL&) = delete;

  // Feeds every byte of the text to the state machine, in order.
  void Parse(const base::UStringRef<base::UTF8>& text);

  void StartElement(const base::UStringRef<base::UTF8>& name,
                    const xml::XMLAttributeList& attributes) override;
  void EndElement(const base::UStringRef<base::UTF8>& name) override;
  void Characters(const base::UStringRef<base::UTF8>& text) override;

  State CurrentState() const { return state_; }

 private:
  void Byte(uint8_t b);
  void ChangeState(State next);
  void Exit(State from, State to);
  void Enter(State to);
  void ReportCharacters();
  void ReportTag();
  // The reference buffer ("&", name, ";") decoded.
  std::string DecodeReference() const;

  State state_ = Content;
  uint8_t current_ = 0;
  uint8_t older_ = 0;  // the two bytes before the current one, inside CDATA sections
  uint8_t newer_ = 0;
  uint8_t quote_ = 0;
  std::string characters_;
  std::string reference_;
  std::string tagName_;
  xml::XMLAttributeList pointers_;
  // Slots reused from tag to tag; only the first count_ are valid. Each holds the name and
  // value being collected (plain bytes) until the tag is reported.
  std::vector<std::pair<std::string, std::string>> collecting_;
  std::vector<xml::XMLAttributePair> pairs_;
  uint32_t count_ = 0;
  int32_t dashes_ = 0;
  XMLHandler* handler_;
};

}  // namespace orv::xml
