// The XML reader's element trees (foundation/xml/xml_element.h): XMLTreeParser under the SAX
// layer.
//
// Checks, for the input as a document's text:
// - ParseXMLToTree gives a tree or raises FormatError (no element), nothing else;
// - the tree equals one built by a plain model of the rules from the same events (a start
//   with nothing open is a new root, a start inside an element its last child, an end
//   closes the innermost open element, text goes to the innermost one or is dropped);
// - the document fed in the pieces of a cut plan gives the same tree;
// - a copy of the tree is the same tree, and freeing either one is safe.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "fuzz/fuzz_support.h"
#include "foundation/xml/xml_element.h"

using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Lengths before texts, so that no two trees print alike.
std::string Field(const std::string& s) {
  return std::to_string(s.size()) + ":" + s;
}

// Iterative, so that deep trees do not exhaust the stack.
std::string Print(const XMLElement& root) {
  std::string out;
  struct Frame {
    const XMLElement* element;
    std::size_t next;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == 0) {
      out += "(" + Field(S(f.element->Name()));
      for (const auto& [name, value] : f.element->Attributes())
        out += " " + Field(S(name.Ref())) + "=" + Field(S(value.Ref()));
      out += " " + Field(S(f.element->GetValue()));
    }
    if (f.next < f.element->Children().size()) {
      const XMLElement* child = &f.element->Children()[f.next++];
      stack.push_back({child, 0});
      continue;
    }
    out += ")";
    stack.pop_back();
  }
  return out;
}

// The model: nodes in a flat list, children by index.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<std::size_t> children;
};

class Model : public XMLReceiver {
 public:
  void StartElement(const UStringRef<UTF8>& name, const XMLAttributeMap& attributes) override {
    Node node;
    node.name = S(name);
    for (const auto& [n, v] : attributes)
      node.attributes.emplace_back(S(n.Ref()), S(v.Ref()));
    nodes.push_back(node);
    std::size_t index = nodes.size() - 1;
    if (open.empty())
      root = index;
    else
      nodes[open.back()].children.push_back(index);
    open.push_back(index);
  }
  void EndElement() override {
    if (!open.empty())
      open.pop_back();
  }
  void Characters(const UStringRef<UTF8>& text) override {
    if (!open.empty())
      nodes[open.back()].text += S(text);
  }

  std::string Print() const {
    if (root == npos)
      return "no element";
    std::string out;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto& [index, next] = stack.back();
      const Node& n = nodes[index];
      if (next == 0) {
        out += "(" + Field(n.name);
        for (const auto& [name, value] : n.attributes)
          out += " " + Field(name) + "=" + Field(value);
        out += " " + Field(n.text);
      }
      if (next < n.children.size()) {
        std::size_t child = n.children[next++];
        stack.push_back({child, 0});
        continue;
      }
      out += ")";
      stack.pop_back();
    }
    return out;
  }

  static constexpr std::size_t npos = std::size_t(-1);
  std::vector<Node> nodes;
  std::vector<std::size_t> open;
  std::size_t root = npos;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UStringRef<UTF8> text(data, data + size);

  std::string whole;
  try {
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(text);
    whole = Print(*root);
    XMLElement copy(*root);
    root.reset();
    fuzz::CheckEqual(Print(copy), whole, "a copy of the tree");
  } catch (const FormatError&) {
    whole = "no element";
  } catch (const std::exception& e) {
    fuzz::Fail("ParseXMLToTree raised", fuzz::Outcome(e), "");
  }

  Model model;
  SimpleXML::SAXParser(model).Parse(text);
  fuzz::CheckEqual(whole, model.Print(), "the tree and the model");

  XMLTreeParser builder;
  SimpleXML::SAXParser parser(builder);
  fuzz::ForEachPiece(
      data, size, fuzz::CutsFor(data, size),
      [&](const uint8_t* b, const uint8_t* e) { parser.Parse(UStringRef<UTF8>(b, e)); });
  std::unique_ptr<XMLElement> pieces = builder.TakeRoot();
  fuzz::CheckEqual(whole, pieces ? Print(*pieces) : std::string("no element"),
                   "the tree whole and in pieces");
  return 0;
}
