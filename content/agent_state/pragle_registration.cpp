// The vocabulary of content items (pragle.h), in registration order. What walks the items
// of a site depends on the site list and on the index's change and relevance counts, so a
// kept answer changes when an item comes, goes or changes its relevance; what reads one
// item reads the value it is given. The current analysis changes with every report and is
// never reused.
#include "content/agent_state/pragle.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using P = pragle;
using H = pragle_header;
using St = site;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;
constexpr FingerprintFunction items = &DependsOnPragles;

Type<P, FingerprintingChoice::None> pragleType;
Type<H, FingerprintingChoice::None> headerType;
GlobalProperty<P> currentAnalysis("current analysis", "current analyses",
                                  &Tested<P, &CurrentAnalysis>, unknown);
IteratedPropertyOf<pragle_iterator, St, P> pragles("pragle", "pragles", &pragle_iterator::First,
                                                   &pragle_iterator::Next, items);
IteratedPropertyOf<pragle_iterator, St, P> relevantPragles("relevant pragle", "relevant pragles",
                                                           &pragle_iterator::FirstRelevant,
                                                           &pragle_iterator::NextRelevant, items);
Property<P, boolean> relevance("relevance", "relevances", &Relevance, depends);
Property<P, integer> id("id", "ids", &PragleID, depends);
Property<P, St> pragleSite("site", "sites", &TestedOf<St, P, &CurrentSiteOfPragle>,
                           &DependsOnSiteList);
IteratedPropertyOf<pragle_header_iterator, P, H> headers("header", "headers",
                                                         &pragle_header_iterator::First,
                                                         &pragle_header_iterator::Next, depends);
IteratedPropertyByIndexOf<pragle_header_iterator, P, H, S> namedHeaders(
    "header", "headers", &pragle_header_iterator::FirstNamed, &pragle_header_iterator::NextNamed,
    depends);
Property<H, S> name("name", "names", &HeaderName, depends);
Property<H, S> value("value", "values", &HeaderValue, depends);

}  // namespace

}  // namespace orv::agent_state
