#pragma once
// The element constructors: markup made from an element name, attribute text and content.
// Nothing is written between the parts and no white space is added:
//   MakeTaggedHTML(name, attributes, content)   "<" name [" " attributes] ">" content
//                                               "</" name ">"
//   MakeEmptyHTMLTag(name, attributes)          "<" name [" " attributes] "/>"
// The space and the attribute text are written only when the text is not empty. Name and
// attribute text are written byte for byte, neither escaped nor validated (attribute text
// is markup: an html attribute list already holds escaped values); the content is html, so
// its text is copied unchanged. An empty name has no element: NoSuchObject. The result is
// a flat html value that does not refer to its operands.
//
//   SplitTagIndex(index, name, attributes)      the "html tag" index: the name is every
//                                               byte before the first tab, line feed,
//                                               carriage return or space; the attribute
//                                               text every byte after that one byte,
//                                               unchanged (nothing trimmed)
//
// Example:
//   MakeTaggedHTML(ConstData("td"), ConstData("colspan=2"), AsHTML(s("x<")));
//                                               // "<td colspan=2>x&lt;</td>"
//   MakeEmptyHTMLTag(ConstData("br"), ConstData());   // "<br/>"

#include "foundation/base/bytes/data.h"
#include "inspectors/markup/html_rope.h"

namespace orv::markup {

html_rope MakeTaggedHTML(base::ConstData name, base::ConstData attributes,
                         const html_rope& content);
html_rope MakeEmptyHTMLTag(base::ConstData name, base::ConstData attributes);
void SplitTagIndex(base::ConstData index, base::ConstData& name, base::ConstData& attributes);

}  // namespace orv::markup
