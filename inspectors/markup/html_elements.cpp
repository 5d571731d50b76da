#include "inspectors/markup/html_elements.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::markup {

using namespace orv::base;

namespace {

void Append(std::string& out, ConstData bytes) {
  out.append(reinterpret_cast<const char*>(bytes.Start()), bytes.Length());
}

void StartTag(std::string& out, ConstData name, ConstData attributes) {
  out += '<';
  Append(out, name);
  if (!attributes.IsEmpty()) {
    out += ' ';
    Append(out, attributes);
  }
}

}  // namespace

html_rope MakeTaggedHTML(ConstData name, ConstData attributes, const html_rope& content) {
  if (name.IsEmpty())
    throw NoSuchObject();
  std::string markup;
  markup.reserve(2 * name.Length() + attributes.Length() + content.Length() + 6);
  StartTag(markup, name, attributes);
  markup += '>';
  content.AppendTo(markup);
  markup += "</";
  Append(markup, name);
  markup += '>';
  return FlatHTML(markup);
}

html_rope MakeEmptyHTMLTag(ConstData name, ConstData attributes) {
  if (name.IsEmpty())
    throw NoSuchObject();
  std::string markup;
  StartTag(markup, name, attributes);
  markup += "/>";
  return FlatHTML(markup);
}

void SplitTagIndex(ConstData index, ConstData& name, ConstData& attributes) {
  const ByteSet& whiteSpace = Ascii::WhiteSpace();
  const unsigned char* p = index.begin();
  while (p != index.end() && !whiteSpace.Contains(*p))
    ++p;
  name = ConstData(index.begin(), p);
  attributes = p == index.end() ? ConstData() : ConstData(p + 1, index.end());
}

}  // namespace orv::markup
