// The vocabulary of the html type (html_rope.h): one line per registration, in
// registration order.
#include "inspectors/markup/html_rope.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::markup {

using namespace orv::relevance_engine;

namespace {

using H = html_rope;
using S = inspector_string;
// Passed to each registration below except the one for the type itself.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// A name of its own for one overload of Concatenate, so the registration can take its address.
// Only the string operand is escaped: html "<p>" & "a<b" gives <p>a&lt;b.
H ConcatenateHS(const H& l, const S& r) {
  return Concatenate(l, r);
}
H ConcatenateSH(const S& l, const H& r) {
  return Concatenate(l, r);
}
H ConcatenateHH(const H& l, const H& r) {
  return Concatenate(l, r);
}
S HTMLAsString(const H& h) {
  return AsString(h);
}

Type<H, FingerprintingChoice::None> html_rope_type;
// Takes the string as markup, unescaped, unlike the cast from string to html: html "<b>" stays
// <b>, while "<b>" as html gives &lt;b&gt;.
NamedGlobalProperty<H, S> makeHTMLRope("html", "htmls", &html_rope_of, depends);
Cast<H, S> makeString1("string", &HTMLAsString, depends);
Cast<H, S> makeString2("decoded string", &AsDecodedString, depends);
Cast<S, H> makeHTML1("html", &AsHTML, depends);
Cast<H, H> makeHTML2("html", &HTMLAsHTML, depends);
OperatorConcatenate<H, S, H> concatenate1(&ConcatenateHS, depends);
OperatorConcatenate<S, H, H> concatenate2(&ConcatenateSH, depends);
OperatorConcatenate<H, H, H> concatenate3(&ConcatenateHH, depends);

}  // namespace

}  // namespace orv::markup
