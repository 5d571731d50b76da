#pragma once

// XMLTreeParserPL and XMLElementPL: the element tree for the files exchanged with other
// local programs, built for reuse. A parser that already holds a tree rebuilds it in place
// when it parses the next document: the first start tag resets the root, which marks its
// children for reuse, and every start tag beneath an element recycles that element's next
// child not yet reused before a new node is made. So repeated parsing of documents of one
// shape allocates little.
//
//   XMLElementPL     name, attributes in document order, the character data directly
//                    inside it (white space between children included), children in a
//                    list (stable references while siblings are appended)
//   XMLTreeParserPL  a SimpleXMLParserPL that is its own handler and builds the tree
//
// Building: a start tag with an element open becomes the innermost one's next child;
// without one it becomes the root (a second top-level element resets the root); an end
// tag closes the innermost open element whatever its name, and is ignored with nothing
// open; character data goes to the innermost open element, outside every element it is
// dropped; processing instructions are ignored.
//
// Reading: after the last chunk take Root() and walk each element through
// GetElementList(), which also drops the children that a previous, larger document left
// behind. Elements live until their parent is destroyed or GetElementList drops them.
//
// Failures: none of their own; hostile input yields some tree. Destroying a deep tree takes
// constant stack depth.
//
// Threads: a parser and its tree are used by one thread at a time.
//
// Example:
//   XMLTreeParserPL parser;
//   parser.Parse(U8("<r><a k=\"1\">x</a>"));
//   parser.Parse(U8("<b/></r>"));
//   for (XMLElementPL& child : parser.Root()->GetElementList())
//     Use(child.Name(), child.GetAttribute(U8("K")));   // "a" "1", ...

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/ustring.h"
#include "foundation/xml/simple_xml_parser.h"

namespace orv::xml {

class XMLElementPL {
 public:
  using AttributePair = std::pair<base::SharedUString<base::UTF8>, base::SharedUString<base::UTF8>>;

  XMLElementPL(const base::UStringRef<base::UTF8>& name, const xml::XMLAttributeList& attributes);
  XMLElementPL(const base::UStringRef<base::UTF8>& name,
               const std::vector<AttributePair>& attributes);
  XMLElementPL(const XMLElementPL& other);
  XMLElementPL& operator=(const XMLElementPL& other);
  ~XMLElementPL();

  // Appends a copy; returns the appended child.
  XMLElementPL& AddChildElement(const XMLElementPL& child);
  // Recycles the next child not yet reused (reset to the name and attributes), or appends
  // a new one.
  XMLElementPL& AddChildElement(const base::UStringRef<base::UTF8>& name,
                                const xml::XMLAttributeList& attributes);
  // New name and attributes, empty text; every child is marked for reuse.
  void Reset(const base::UStringRef<base::UTF8>& name, const xml::XMLAttributeList& attributes);
  // The children, after dropping those a reset marked and nothing reused.
  std::list<XMLElementPL>& GetElementList();
  const std::list<XMLElementPL>& GetElementList() const;

  base::UStringRef<base::UTF8> Name() const { return name_.Ref(); }
  base::UStringRef<base::UTF8> GetText() const { return text_.Ref(); }
  void AppendText(const base::UStringRef<base::UTF8>& text) { text_ += text; }
  const std::vector<AttributePair>& Attributes() const { return attributes_; }
  // The name compared ignoring ASCII case.
  bool HasAttribute(const base::UStringRef<base::UTF8>& name) const;
  // The value of the first attribute of that name (ignoring ASCII case); empty when none.
  base::UStringRef<base::UTF8> GetAttribute(const base::UStringRef<base::UTF8>& name) const;

 private:
  void DropUnused() const;
  void FreeChildren() noexcept;

  base::AutoUString<base::UTF8> name_;
  std::vector<AttributePair> attributes_;
  base::AutoUString<base::UTF8> text_;
  mutable std::list<XMLElementPL> children_;
  // Set by Reset: the next child that AddChildElement may recycle.
  mutable base::NullOr<std::list<XMLElementPL>::iterator> reuse_;
};

class XMLTreeParserPL : public SimpleXMLParserPL {
 public:
  XMLTreeParserPL() = default;
  ~XMLTreeParserPL() override = default;

  void StartElement(const base::UStringRef<base::UTF8>& name,
                    const xml::XMLAttributeList& attributes) override;
  void EndElement(const base::UStringRef<base::UTF8>& name) override;
  void Characters(const base::UStringRef<base::UTF8>& text) override;

  // Empties the stack of open elements; the tree stays for reuse.
  void Reset() { open_.clear(); }

  // Null before the first start tag.
  XMLElementPL* Root() { return root_.get(); }
  const XMLElementPL* Root() const { return root_.get(); }
  // The open elements, innermost last: not empty when the text ended inside an element.
  const std::vector<XMLElementPL*>& OpenElements() const { return open_; }

 private:
  std::unique_ptr<XMLElementPL> root_;
  std::vector<XMLElementPL*> open_;
};

}  // namespace orv::xml
