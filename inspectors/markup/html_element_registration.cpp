// The vocabulary of the element constructors (html_elements.h): the generic "html tag"
// forms, then one line per element in registration order, with the list aggregates
// (html_list_concatenation.h) among them. Every plural is the singular and "s".
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "inspectors/markup/html_attribute_list.h"
#include "inspectors/markup/html_elements.h"
#include "inspectors/markup/html_list_concatenation.h"
#include "inspectors/markup/html_rope.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using H = html_rope;
using S = inspector_string;
using A = html_attribute_list;
// The tuple indexes of the generic family: name, then attributes and content.
using SS = InspectorTuple2<S, S>;
using SH = InspectorTuple2<S, H>;
using SA = InspectorTuple2<S, A>;
using SAS = InspectorTuple3<S, A, S>;
using SAH = InspectorTuple3<S, A, H>;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The generic family: the element name at run time. Tuples made by the engine are chains
// of nodes, reached only through TupleItem.

template <class T, class Tuple>
const T& Item(std::uint32_t n, const Tuple& t) {
  return *static_cast<const T*>(TupleItem(n, t.Nodes()));
}

H HTMLTagOfHTML(const S& index, const H& content) {
  ConstData name, attributes;
  SplitTagIndex(index.Bytes(), name, attributes);
  return MakeTaggedHTML(name, attributes, content);
}
H HTMLTagOfString(const S& index, const S& content) {
  return HTMLTagOfHTML(index, AsHTML(content));
}
H HTMLTag0S(const SS& t) {
  return MakeTaggedHTML(Item<S>(0, t).Bytes(), ConstData(), AsHTML(Item<S>(1, t)));
}
H HTMLTag0H(const SH& t) {
  return MakeTaggedHTML(Item<S>(0, t).Bytes(), ConstData(), Item<H>(1, t));
}
H HTMLTagNE(const SA& t) {
  return MakeEmptyHTMLTag(Item<S>(0, t).Bytes(), Item<A>(1, t).Bytes());
}
H HTMLTagNS(const SAS& t) {
  return MakeTaggedHTML(Item<S>(0, t).Bytes(), Item<A>(1, t).Bytes(), AsHTML(Item<S>(2, t)));
}
H HTMLTagNH(const SAH& t) {
  return MakeTaggedHTML(Item<S>(0, t).Bytes(), Item<A>(1, t).Bytes(), Item<H>(2, t));
}

// A fixed element's markup name, as a template argument.
template <std::size_t N>
struct TagName {
  constexpr TagName(const char (&text)[N]) { std::copy_n(text, N, name); }
  ConstData Bytes() const { return ConstData(name, name + N - 1); }
  char name[N];
};

// An element with content: of a string (escaped), of html, and both with a string index
// (attribute text, unchanged).
template <TagName tag>
class HTMLTagRegistration {
 public:
  HTMLTagRegistration(const char* singular, const char* plural)
      : ofString_(singular, plural, &HTMLTagOfString, depends),
        ofHTML_(singular, plural, &HTMLTagOfHTML, depends),
        withAttributesOfString_(singular, plural, &HTMLTagWithAttributesOfString, depends),
        withAttributesOfHTML_(singular, plural, &HTMLTagWithAttributesOfHTML, depends) {}

 private:
  static H HTMLTagOfString(const S& content) {
    return MakeTaggedHTML(tag.Bytes(), ConstData(), AsHTML(content));
  }
  static H HTMLTagOfHTML(const H& content) {
    return MakeTaggedHTML(tag.Bytes(), ConstData(), content);
  }
  static H HTMLTagWithAttributesOfString(const S& attributes, const S& content) {
    return HTMLTagWithAttributesOfHTML(attributes, AsHTML(content));
  }
  static H HTMLTagWithAttributesOfHTML(const S& attributes, const H& content) {
    return MakeTaggedHTML(tag.Bytes(), attributes.Bytes(), content);
  }
  Property<S, H> ofString_;
  Property<H, H> ofHTML_;
  NamedProperty<S, H, S> withAttributesOfString_;
  NamedProperty<H, H, S> withAttributesOfHTML_;
};

// An empty element, a property of the world: alone, and with a string index (attributes).
template <TagName tag>
class EmptyHTMLTagRegistration {
 public:
  EmptyHTMLTagRegistration(const char* singular, const char* plural)
      : alone_(singular, plural, &EmptyHTMLTag, depends),
        withAttributes_(singular, plural, &EmptyHTMLTagWithAttributes, depends) {}

 private:
  static H EmptyHTMLTag() { return MakeEmptyHTMLTag(tag.Bytes(), ConstData()); }
  static H EmptyHTMLTagWithAttributes(const S& attributes) {
    return MakeEmptyHTMLTag(tag.Bytes(), attributes.Bytes());
  }
  GlobalProperty<H> alone_;
  NamedGlobalProperty<H, S> withAttributes_;
};

NamedProperty<S, H, S> htmlTagOfString("html tag", "html tags", &HTMLTagOfString, depends);
NamedProperty<H, H, S> htmlTagOfHTML("html tag", "html tags", &HTMLTagOfHTML, depends);
NamedGlobalProperty<H, SS> htmlTag0S("html tag", "html tags", &HTMLTag0S, depends);
NamedGlobalProperty<H, SH> htmlTag0H("html tag", "html tags", &HTMLTag0H, depends);
NamedGlobalProperty<H, SA> htmlTagNE("html tag", "html tags", &HTMLTagNE, depends);
NamedGlobalProperty<H, SAS> htmlTagNS("html tag", "html tags", &HTMLTagNS, depends);
NamedGlobalProperty<H, SAH> htmlTagNH("html tag", "html tags", &HTMLTagNH, depends);
HTMLTagRegistration<"html"> htmlTagRegistration("html", "htmls");
HTMLTagRegistration<"head"> headTagRegistration("head", "heads");
HTMLTagRegistration<"title"> titleTagRegistration("title", "titles");
HTMLTagRegistration<"meta"> metaTagRegistration("meta", "metas");
HTMLTagRegistration<"body"> bodyTagRegistration("body", "bodys");
HTMLTagRegistration<"div"> divTagRegistration("div", "divs");
HTMLTagRegistration<"span"> spanTagRegistration("span", "spans");
HTMLTagRegistration<"address"> addressTagRegistration("address", "addresss");
HTMLTagRegistration<"h1"> h1TagRegistration("h1", "h1s");
HTMLTagRegistration<"h2"> h2TagRegistration("h2", "h2s");
HTMLTagRegistration<"h3"> h3TagRegistration("h3", "h3s");
HTMLTagRegistration<"h4"> h4TagRegistration("h4", "h4s");
HTMLTagRegistration<"h5"> h5TagRegistration("h5", "h5s");
HTMLTagRegistration<"h6"> h6TagRegistration("h6", "h6s");
HTMLTagRegistration<"em"> emTagRegistration("em", "ems");
HTMLTagRegistration<"strong"> strongTagRegistration("strong", "strongs");
HTMLTagRegistration<"dfn"> dfnTagRegistration("dfn", "dfns");
HTMLTagRegistration<"code"> codeTagRegistration("code", "codes");
HTMLTagRegistration<"samp"> sampTagRegistration("samp", "samps");
HTMLTagRegistration<"kbd"> kbdTagRegistration("kbd", "kbds");
HTMLTagRegistration<"var"> varTagRegistration("var", "vars");
HTMLTagRegistration<"cite"> citeTagRegistration("cite", "cites");
HTMLTagRegistration<"abbr"> abbrTagRegistration("abbr", "abbrs");
HTMLTagRegistration<"acronym"> acronymTagRegistration("acronym", "acronyms");
HTMLTagRegistration<"blockquote"> blockquoteTagRegistration("blockquote", "blockquotes");
HTMLTagRegistration<"q"> qTagRegistration("q", "qs");
HTMLTagRegistration<"sub"> subTagRegistration("sub", "subs");
HTMLTagRegistration<"sup"> supTagRegistration("sup", "sups");
HTMLTagRegistration<"p"> pTagRegistration("p", "ps");
EmptyHTMLTagRegistration<"br"> brTagRegistration("br", "brs");
HTMLTagRegistration<"pre"> preTagRegistration("pre", "pres");
HTMLTagRegistration<"ins"> insTagRegistration("ins", "inss");
HTMLTagRegistration<"del"> delTagRegistration("del", "dels");
HTMLListConcatenationRegistration<UnorderedListTraits> ulConcatenation("unordered list",
                                                                       "unordered lists");
HTMLListConcatenationRegistration<OrderedListTraits> olConcatenation("ordered list",
                                                                     "ordered lists");
HTMLListConcatenationRegistration<DefinitionListTraits> dlConcatenation("definition list",
                                                                        "definition lists");
HTMLTagRegistration<"ul"> ulTagRegistration("ul", "uls");
HTMLTagRegistration<"ol"> olTagRegistration("ol", "ols");
HTMLTagRegistration<"li"> liTagRegistration("li", "lis");
HTMLTagRegistration<"dt"> dtTagRegistration("dt", "dts");
HTMLTagRegistration<"dd"> ddTagRegistration("dd", "dds");
HTMLTagRegistration<"table"> tableTagRegistration("table", "tables");
HTMLTagRegistration<"caption"> captionTagRegistration("caption", "captions");
HTMLTagRegistration<"thead"> theadTagRegistration("thead", "theads");
HTMLTagRegistration<"tfoot"> tfootTagRegistration("tfoot", "tfoots");
HTMLTagRegistration<"tbody"> tbodyTagRegistration("tbody", "tbodys");
HTMLTagRegistration<"colgroup"> colgroupTagRegistration("colgroup", "colgroups");
HTMLTagRegistration<"col"> colTagRegistration("col", "cols");
HTMLTagRegistration<"tr"> trTagRegistration("tr", "trs");
HTMLTagRegistration<"th"> thTagRegistration("th", "ths");
HTMLTagRegistration<"td"> tdTagRegistration("td", "tds");
HTMLTagRegistration<"a"> anchorTagRegistration("anchor", "anchors");
HTMLTagRegistration<"link"> linkTagRegistration("link", "links");
HTMLTagRegistration<"base"> baseTagRegistration("base", "bases");
HTMLTagRegistration<"tt"> ttTagRegistration("tt", "tts");
HTMLTagRegistration<"i"> iTagRegistration("italic", "italics");
HTMLTagRegistration<"b"> bTagRegistration("b", "bs");
HTMLTagRegistration<"big"> bigTagRegistration("big", "bigs");
HTMLTagRegistration<"small"> smallTagRegistration("small", "smalls");
EmptyHTMLTagRegistration<"hr"> hrTagRegistration("hr", "hrs");

}  // namespace

}  // namespace orv::markup
