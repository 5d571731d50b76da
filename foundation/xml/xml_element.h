#pragma once

// XML element trees: every XML document the system reads for itself is turned into a tree of
// XMLElement nodes and then read field by field.
//
//   XMLElement                 one element: name, attributes (one value per name, ordered
//                              bytewise by name), its character data (every piece of text
//                              inside it joined, wherever it stood between the children),
//                              and its child elements in document order
//   XMLReceiver                the receiver of parsing events (start, end, characters)
//   SimpleXML::SAXParser       the event layer over SimpleXMLParserPL
//                              (foundation/xml/simple_xml_parser.h)
//   SimpleXML::ParseXMLToTree  a whole UTF-8 document to its tree
//   XMLLoad                    an element's text into a string
//
// Building the tree. A start tag with no element open becomes the root, replacing any root
// built before (so of several top-level elements the last one is returned); a start tag
// inside an element becomes its last child; an end tag closes the innermost open element
// whatever its name (an end tag with nothing open is ignored); character data goes to the
// innermost open element and is dropped outside every element. Elements still open at the
// end of the text stay in the tree. The declared encoding is never looked at: the text is
// always UTF-8. Names compare byte for byte.
//
// Failures: ParseXMLToTree raises FormatError (foundation/base/errors/exception_pl.h) when the text
// holds no element at all (empty, only a declaration, only text).
//
// Ownership and threads: an element owns its children by value; destroying a tree takes
// constant stack depth however deep it is, so a hostile document cannot exhaust the stack
// while it is freed. Parses share nothing and may run on several threads; a tree is used by
// one thread at a time.
//
// Example:
//   std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(U8(
//       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><List><Name>a</Name><Name>b</Name></List>"));
//   for (const XMLElement& child : root->Children())
//     if (child.Name() == U8("Name")) { CopiedUString<UTF8> name; XMLLoad(child, name); }

#include <map>
#include <memory>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"
#include "foundation/xml/simple_xml_parser.h"

namespace orv::xml {

// Bytewise order of attribute names.
struct XMLNameOrder {
  bool operator()(const base::SharedUString<base::UTF8>& a,
                  const base::SharedUString<base::UTF8>& b) const;
};
using XMLAttributeMap =
    std::map<base::SharedUString<base::UTF8>, base::SharedUString<base::UTF8>, XMLNameOrder>;

class XMLElement {
 public:
  XMLElement() = default;
  XMLElement(const base::UStringRef<base::UTF8>& name, const xml::XMLAttributeMap& attributes);
  XMLElement(const XMLElement& other);
  XMLElement(XMLElement&& other) noexcept = default;
  XMLElement& operator=(const XMLElement& other);
  XMLElement& operator=(XMLElement&& other) noexcept;
  ~XMLElement();

  base::UStringRef<base::UTF8> Name() const { return name_.Ref(); }
  const xml::XMLAttributeMap& Attributes() const { return attributes_; }
  const std::vector<XMLElement>& Children() const { return children_; }
  // Appends a copy as the last child; returns that child.
  XMLElement& AddChildElement(const XMLElement& child);
  // The character data; empty when there is none.
  base::UStringRef<base::UTF8> GetValue() const { return text_.Ref(); }
  void AppendCharacters(const base::UStringRef<base::UTF8>& text) { text_ += text; }
  bool HasChildren() const { return !children_.empty(); }

 private:
  // Moves every descendant into a work list and frees them one by one.
  void FreeChildren() noexcept;

  base::SharedUString<base::UTF8> name_;
  xml::XMLAttributeMap attributes_;
  base::UTF8StringBuilder text_;
  std::vector<XMLElement> children_;
};

class XMLReceiver {
 public:
  virtual ~XMLReceiver() = default;
  virtual void StartElement(const base::UStringRef<base::UTF8>& /*name*/,
                            const xml::XMLAttributeMap& /*attributes*/) {}
  virtual void EndElement() {}
  virtual void Characters(const base::UStringRef<base::UTF8>& /*text*/) {}
};

namespace SimpleXML {

class SAXParser : public SimpleXMLParserPL {
 public:
  // The receiver is borrowed and must outlive the parser.
  explicit SAXParser(XMLReceiver& receiver) : receiver_(receiver) {}

  // The whole document; events reach the receiver during the call.
  void Parse(const base::UStringRef<base::UTF8>& text) { SimpleXMLParserPL::Parse(text); }

  // Whether the pair named "encoding" (first one, ignoring ASCII case) says "utf-8"
  // (ignoring ASCII case); false without one. Offered to callers; the parser never asks.
  static bool HasUTF8Encoding(const xml::XMLAttributeList& attributes);

  // A later value of a repeated attribute name wins.
  void StartElement(const base::UStringRef<base::UTF8>& name,
                    const xml::XMLAttributeList& attributes) override;
  void EndElement(const base::UStringRef<base::UTF8>& name) override;
  void Characters(const base::UStringRef<base::UTF8>& text) override;
  // Processing instructions, the declaration included, are ignored.
  void DoProcessingInstructionElement(const base::UStringRef<base::UTF8>& name,
                                      const xml::XMLAttributeList& attributes) override;

 private:
  XMLReceiver& receiver_;
};

// The caller owns the tree.
std::unique_ptr<XMLElement> ParseXMLToTree(const base::UStringRef<base::UTF8>& text);

}  // namespace SimpleXML

// The receiver that builds element trees (used by ParseXMLToTree).
class XMLTreeParser : public XMLReceiver {
 public:
  void StartElement(const base::UStringRef<base::UTF8>& name,
                    const xml::XMLAttributeMap& attributes) override;
  void EndElement() override;
  void Characters(const base::UStringRef<base::UTF8>& text) override;

  // Null when no element was seen; the caller takes it over.
  std::unique_ptr<XMLElement> TakeRoot();

 private:
  std::unique_ptr<XMLElement> root_;
  // The open elements, innermost last. Of each open element only its last child can be
  // open, so appending to the innermost one never moves an element the stack points to.
  std::vector<XMLElement*> open_;
};

// The element's character data into the string.
void XMLLoad(const XMLElement& element, base::CopiedUString<base::UTF8>& text);

}  // namespace orv::xml
