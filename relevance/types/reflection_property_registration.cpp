// The vocabulary of the "property" type: one line per registration, in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_property.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using T = inspector_type;
using P = inspector_property;
using It = inspector_property_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<inspector_property, FingerprintingChoice::None> inspector_property_type;
IteratedPropertyOfWorld<It, P> properties("property", "properties", &It::First, &It::Next, depends);
IteratedPropertyByIndexOfWorld<It, P, S> propertiesByName("property", "properties",
                                                          &It::FirstWithName, &It::NextWithName,
                                                          depends);
IteratedPropertyOf<It, T, P> propertiesOf("property", "properties", &It::FirstWithDirectObject,
                                          &It::NextWithDirectObject, depends);
IteratedPropertyByIndexOf<It, T, P, S> propertiesOfByName("property", "properties",
                                                          &It::FirstWithNameAndDirectObject,
                                                          &It::NextWithNameAndDirectObject,
                                                          depends);
IteratedPropertyByIndexOfWorld<It, P, T> propertiesReturning("property returning",
                                                             "properties returning",
                                                             &It::FirstWithResult,
                                                             &It::NextWithResult, depends);
IteratedPropertyByIndexOf<It, T, P, T> propertiesReturningOf("property returning",
                                                             "properties returning",
                                                             &It::FirstWithResultAndDirectObject,
                                                             &It::NextWithResultAndDirectObject,
                                                             depends);
Property<P, S> singularName("singular name", "singular names", &singular_name_of_property, depends);
Property<P, S> pluralName("plural name", "plural names", &plural_name_of_property, depends);
Property<P, S> usualName("usual name", "usual names", &usual_name_of_property, depends);
Property<P, T> resultType("result type", "result types", &result_type, depends);
Property<P, T> indexType("index type", "index types", &index_type, depends);
Property<P, T> directObjectType("direct object type", "direct object types", &direct_object_type,
                                depends);
Property<P, boolean> isMultivalued("multivalued", "multivalueds", &multivalued, depends);
Property<P, boolean> dependencyKnown("dependency known", "dependencies known", &dependency_known,
                                     depends);
Cast<P, S> castToString("string", &asString, depends);

}  // namespace

}  // namespace orv::types
