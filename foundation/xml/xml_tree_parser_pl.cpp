/*
 * Builds element trees straight from the parser's callbacks and refills the nodes of an earlier
 * tree instead of allocating new ones. Reset empties an element but keeps its old children, and
 * reuse_ marks the first of them not yet taken again. AddChildElement with a name takes nodes from
 * that mark on; whatever remains behind it is stale, and DropUnused removes it before the list is
 * shown or copied. Children live in a std::list, whose nodes keep their addresses, so the parser
 * can hold pointers to open elements.
 */
#include "foundation/xml/xml_tree_parser_pl.h"

#include "foundation/base/text/text_ops.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

// Keeps the pairs in document order, repeated names included. The pairs are copied because the
// parser reuses its slots for the next tag.
std::vector<XMLElementPL::AttributePair> Copy(const XMLAttributeList& attributes) {
  std::vector<XMLElementPL::AttributePair> out;
  out.reserve(attributes.size());
  for (const XMLAttributePair* pair : attributes)
    out.emplace_back(pair->first, pair->second);
  return out;
}

}  // namespace

XMLElementPL::XMLElementPL(const UStringRef<UTF8>& name, const XMLAttributeList& attributes)
    : name_(MakeUString(name)), attributes_(Copy(attributes)) {}

XMLElementPL::XMLElementPL(const UStringRef<UTF8>& name,
                           const std::vector<AttributePair>& attributes)
    : name_(MakeUString(name)), attributes_(attributes) {}

XMLElementPL::XMLElementPL(const XMLElementPL& other)
    : name_(MakeUString(other.name_.Ref())),
      attributes_(other.attributes_),
      text_(MakeUString(other.text_.Ref())) {
  // Going through GetElementList first drops the stale children of other, so they are not copied.
  for (const XMLElementPL& child : other.GetElementList())
    children_.push_back(child);
}

XMLElementPL& XMLElementPL::operator=(const XMLElementPL& other) {
  if (this != &other) {
    // Copied before FreeChildren, because other may lie inside this element's own subtree.
    XMLElementPL copy(other);
    FreeChildren();
    name_ = MakeUString(copy.name_.Ref());
    attributes_ = std::move(copy.attributes_);
    text_ = MakeUString(copy.text_.Ref());
    children_.swap(copy.children_);
    reuse_.Reset();
  }
  return *this;
}

XMLElementPL::~XMLElementPL() {
  FreeChildren();
}

void XMLElementPL::FreeChildren() noexcept {
  // Descendants are moved into one work list and freed one by one, so a deep tree does not
  // recurse through the destructors.
  reuse_.Reset();
  std::list<XMLElementPL> work;
  // Splicing relinks nodes without allocating or moving elements. For children b, holding d, and
  // c, the list runs b c, then c d, then d, and each element is childless when it is popped.
  work.splice(work.end(), children_);
  while (!work.empty()) {
    XMLElementPL& first = work.front();
    first.reuse_.Reset();
    work.splice(work.end(), first.children_);
    work.pop_front();
  }
}

XMLElementPL& XMLElementPL::AddChildElement(const XMLElementPL& child) {
  // Without this the new child would stand behind the stale ones, and the next DropUnused, which
  // cuts from the mark to the end, would remove it too.
  DropUnused();
  children_.push_back(child);
  return children_.back();
}

XMLElementPL& XMLElementPL::AddChildElement(const UStringRef<UTF8>& name,
                                            const XMLAttributeList& attributes) {
  if (!reuse_.IsNull() && *reuse_ != children_.end()) {
    XMLElementPL& child = **reuse_;
    // Moving the mark past the child makes it a live one. Once the mark reaches end(), new
    // children are appended in front of it and are not taken for stale.
    ++*reuse_;
    child.Reset(name, attributes);
    return child;
  }
  children_.emplace_back(name, attributes);
  return children_.back();
}

void XMLElementPL::Reset(const UStringRef<UTF8>& name, const XMLAttributeList& attributes) {
  name_ = MakeUString(name);
  attributes_ = Copy(attributes);
  text_ = AutoUString<UTF8>();
  // All old children become stale at once. Their own children follow when AddChildElement resets
  // each one.
  reuse_ = NullOr<std::list<XMLElementPL>::iterator>(children_.begin());
}

// Changes the child list although it is const, so even reading the children through a const
// reference can modify the element.
void XMLElementPL::DropUnused() const {
  if (reuse_.IsNull())
    return;
  std::list<XMLElementPL> dropped;
  dropped.splice(dropped.end(), children_, *reuse_, children_.end());
  // The mark now points into the list being freed, so it must go; null means that every child is
  // live.
  reuse_.Reset();
  // Freed here through FreeChildren of each, without deep recursion.
  while (!dropped.empty()) {
    XMLElementPL& first = dropped.front();
    first.reuse_.Reset();
    dropped.splice(dropped.end(), first.children_);
    dropped.pop_front();
  }
}

std::list<XMLElementPL>& XMLElementPL::GetElementList() {
  DropUnused();
  return children_;
}

const std::list<XMLElementPL>& XMLElementPL::GetElementList() const {
  DropUnused();
  return children_;
}

bool XMLElementPL::HasAttribute(const UStringRef<UTF8>& name) const {
  for (const AttributePair& pair : attributes_)
    if (EqualIgnoringCase(pair.first.Ref(), name))
      return true;
  return false;
}

// The first match wins, so x="1" x="2" gives "1". A missing attribute gives an empty view, as an
// empty value may; HasAttribute tells them apart.
UStringRef<UTF8> XMLElementPL::GetAttribute(const UStringRef<UTF8>& name) const {
  for (const AttributePair& pair : attributes_)
    if (EqualIgnoringCase(pair.first.Ref(), name))
      return pair.second.Ref();
  return UStringRef<UTF8>();
}

// ---------------------------------------------------------------------------------------

void XMLTreeParserPL::StartElement(const UStringRef<UTF8>& name,
                                   const XMLAttributeList& attributes) {
  XMLElementPL* element;
  if (!open_.empty()) {
    element = &open_.back()->AddChildElement(name, attributes);
  } else if (root_) {
    // A root left from an earlier document, or an earlier top-level element, is refilled in place,
    // so its previous content is lost.
    root_->Reset(name, attributes);
    element = root_.get();
  } else {
    root_ = std::make_unique<XMLElementPL>(name, attributes);
    element = root_.get();
  }
  open_.push_back(element);
}

void XMLTreeParserPL::EndElement(const UStringRef<UTF8>&) {
  if (!open_.empty())
    open_.pop_back();
}

void XMLTreeParserPL::Characters(const UStringRef<UTF8>& text) {
  if (!open_.empty())
    open_.back()->AppendText(text);
}

}  // namespace orv::xml
