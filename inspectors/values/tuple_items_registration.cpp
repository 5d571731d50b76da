// The vocabulary of tuple strings (tuple_items.h): one line per registration, in
// registration order.
#include "inspectors/values/tuple_items.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using Item = tuple_item;
using S = inspector_string;
using Items = TupleItemIterator;
using Values = TupleStringItemIterator;
// Given to each registration below except the type itself: the answers are worked out from the
// parameters alone, so nothing else can make a remembered one stale.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<Item, FingerprintingChoice::None> tupleItemType;
IteratedPropertyOf<Items, S, Item> items("tuple item", "tuple items", &Items::First, &Items::Next,
                                         depends);
// The cast and the property after it share StringOf, so both phrases give the same text.
Cast<Item, S> itemAsString("string", &StringOf, depends);
Property<Item, S> itemString("string", "strings", &StringOf, depends);
Property<Item, integer> itemIndex("index", "indexes", &IndexOf, depends);
// This phrase is registered twice: with an integer it picks one member through TupleStringItem,
// and without one the registration below walks them all.
NamedProperty<S, S, integer> itemAt("tuple string item", "tuple string items", &TupleStringItem,
                                    depends);
IteratedPropertyOf<Values, S, S> values("tuple string item", "tuple string items", &Values::First,
                                        &Values::Next, depends);
SimpleAggregator<tuple_string_concatenation> tupleString("tuple string", "tuple strings", depends);

}  // namespace

}  // namespace orv::values
