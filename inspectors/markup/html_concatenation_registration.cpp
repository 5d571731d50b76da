// The vocabulary of the markup concatenations (html_concatenation.h): one line per
// registration, in registration order. String items with no separator or with a string
// separator belong to the string aggregate and give a string.
#include "inspectors/markup/html_concatenation.h"
#include "inspectors/markup/markup_aggregates.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::markup {

using namespace orv::relevance_engine;

namespace {

using H = html_rope;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

struct HTMLItems : html_concatenation {
  using Value = H;
  void Aggregate(const H& item) { Add(nullptr, item); }
};
struct HTMLItemsStringSeparator : html_concatenation {
  using Value = H;
  using Index = S;
  void Aggregate(const S& separator, const H& item) {
    H raw = html_rope_of(separator);
    Add(&raw, item);
  }
};
struct StringItemsHTMLSeparator : html_concatenation {
  using Value = S;
  using Index = H;
  void Aggregate(const H& separator, const S& item) { Add(&separator, AsHTML(item)); }
};
struct HTMLItemsHTMLSeparator : html_concatenation {
  using Value = H;
  using Index = H;
  void Aggregate(const H& separator, const H& item) { Add(&separator, item); }
};

SimpleAggregator<HTMLItems> c1("concatenation", "concatenations", depends);
IndexedAggregator<HTMLItemsStringSeparator> c2("concatenation", "concatenations", depends);
IndexedAggregator<StringItemsHTMLSeparator> c3("concatenation", "concatenations", depends);
IndexedAggregator<HTMLItemsHTMLSeparator> c4("concatenation", "concatenations", depends);
SimpleAggregator<HTMLItems> c5("html concatenation", "html concatenations", depends);
IndexedAggregator<HTMLItemsStringSeparator> c6("html concatenation", "html concatenations",
                                               depends);

}  // namespace

}  // namespace orv::markup
