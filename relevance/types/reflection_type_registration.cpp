// The vocabulary of the "type" type: one line per registration, in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using T = inspector_type;
using It = inspector_type_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// A plain function whose address can be given to operatorEqual below; equality is that of
// operator==, the same record.
boolean Equal(const T& a, const T& b) {
  return a == b;
}

Type<inspector_type, FingerprintingChoice::None> inspector_type_type;
// Looks one type up by its text. type_by_name has two overloads, and the S argument selects the
// one taking an inspector_string.
NamedGlobalProperty<T, S> makeType("type", "types", &type_by_name, depends);
RelationEqual<T, T, boolean> operatorEqual(&Equal, depends);
// Shares the names "type" and "types" with makeType but takes no text: it enumerates the
// registered types through the iterator's First and Next.
IteratedPropertyOfWorld<It, T> typesOfWorld("type", "types", &It::First, &It::Next, depends);
Property<T, S> nameOfType("name", "names", &name_of_type, depends);
Property<T, integer> sizeOfType("size", "sizes", &size_of_type, depends);
Property<T, T> parentOfType("parent", "parents", &parent_of_type, depends);
Cast<T, S> castToString("string", &asString, depends);

}  // namespace

}  // namespace orv::types
