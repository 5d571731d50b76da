/*
 * Turns parsing events into a tree of elements held by value. SAXParser receives the callbacks of
 * the byte-level parser, gathers the attribute pairs into a sorted map and passes them to its
 * receiver. ParseXMLToTree joins it to XMLTreeParser, which keeps raw pointers to the open
 * elements, from the root to the innermost, and hands the root over at the end. Copying an element
 * copies its whole subtree, while freeing one goes through a work list.
 */
#include "foundation/xml/xml_element.h"

#include <algorithm>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_ops.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

// Compares unit by unit, so "Z" sorts before "a" and "ab" before "abc". Names that differ only in
// case are separate map keys.
bool XMLNameOrder::operator()(const SharedUString<UTF8>& a, const SharedUString<UTF8>& b) const {
  UStringRef<UTF8> x = a.Ref();
  UStringRef<UTF8> y = b.Ref();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

XMLElement::XMLElement(const UStringRef<UTF8>& name, const XMLAttributeMap& attributes)
    : name_(name), attributes_(attributes) {}

XMLElement::XMLElement(const XMLElement& other)
    : name_(other.name_),
      attributes_(other.attributes_),
      text_(other.text_.Ref()),
      children_(other.children_) {}

XMLElement& XMLElement::operator=(const XMLElement& other) {
  if (this != &other) {
    // The copy is complete before anything here changes: if it throws, this element keeps its
    // content, and other may be one of its own descendants.
    XMLElement copy(other);
    *this = std::move(copy);
  }
  return *this;
}

XMLElement& XMLElement::operator=(XMLElement&& other) noexcept {
  if (this != &other) {
    // Emptying the list first leaves the vector assignment below no old subtree to destroy
    // recursively. Since the old children die here, other must not be one of them.
    FreeChildren();
    name_ = other.name_;
    attributes_ = std::move(other.attributes_);
    text_ = std::move(other.text_);
    children_ = std::move(other.children_);
  }
  return *this;
}

XMLElement::~XMLElement() {
  FreeChildren();
}

void XMLElement::FreeChildren() noexcept {
  if (children_.empty())
    return;
  std::vector<XMLElement> work = std::move(children_);
  children_.clear();
  while (!work.empty()) {
    // With a holding b and b holding c, freeing a takes b out of the list, puts c in, and lets b
    // die childless. The destructor of last then finds no children and returns at once, so the
    // calls never nest by tree depth.
    XMLElement last = std::move(work.back());
    work.pop_back();
    for (XMLElement& child : last.children_)
      work.push_back(std::move(child));
    last.children_.clear();
  }
}

XMLElement& XMLElement::AddChildElement(const XMLElement& child) {
  // The vector may move its elements when it grows, so the returned reference holds only until the
  // next child is added here.
  children_.push_back(child);
  return children_.back();
}

// ---------------------------------------------------------------------------------------

namespace SimpleXML {

bool SAXParser::HasUTF8Encoding(const XMLAttributeList& attributes) {
  for (const XMLAttributePair* pair : attributes)
    if (EqualIgnoringCase(pair->first.Ref(), U8("encoding")))
      return EqualIgnoringCase(pair->second.Ref(), U8("utf-8"));
  return false;
}

void SAXParser::StartElement(const UStringRef<UTF8>& name, const XMLAttributeList& attributes) {
  XMLAttributeMap map;
  for (const XMLAttributePair* pair : attributes)
    map[pair->first] = pair->second;
  receiver_.StartElement(name, map);
}

void SAXParser::EndElement(const UStringRef<UTF8>&) {
  receiver_.EndElement();
}

void SAXParser::Characters(const UStringRef<UTF8>& text) {
  receiver_.Characters(text);
}

void SAXParser::DoProcessingInstructionElement(const UStringRef<UTF8>&, const XMLAttributeList&) {}

std::unique_ptr<XMLElement> ParseXMLToTree(const UStringRef<UTF8>& text) {
  // Declared before the parser, which keeps a reference to it.
  XMLTreeParser builder;
  SAXParser parser(builder);
  parser.Parse(text);
  std::unique_ptr<XMLElement> root = builder.TakeRoot();
  if (!root)
    throw FormatError();
  return root;
}

}  // namespace SimpleXML

// ---------------------------------------------------------------------------------------

void XMLTreeParser::StartElement(const UStringRef<UTF8>& name, const XMLAttributeMap& attributes) {
  if (open_.empty()) {
    // With nothing open, no pointer into the old tree is left, so the old root can be freed here.
    root_ = std::make_unique<XMLElement>(name, attributes);
    open_.push_back(root_.get());
    return;
  }
  // The stack must point to the stored copy, not to the temporary passed in, hence the use of the
  // returned reference.
  XMLElement& child = open_.back()->AddChildElement(XMLElement(name, attributes));
  open_.push_back(&child);
}

void XMLTreeParser::EndElement() {
  if (!open_.empty())
    open_.pop_back();
}

void XMLTreeParser::Characters(const UStringRef<UTF8>& text) {
  if (!open_.empty())
    open_.back()->AppendCharacters(text);
}

std::unique_ptr<XMLElement> XMLTreeParser::TakeRoot() {
  // The pointers lead into the tree that the caller is about to own, so they are dropped first. A
  // second call returns null.
  open_.clear();
  return std::move(root_);
}

void XMLLoad(const XMLElement& element, CopiedUString<UTF8>& text) {
  text = CopiedUString<UTF8>(element.GetValue());
}

}  // namespace orv::xml
