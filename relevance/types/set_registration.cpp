// The vocabulary of the integer and string sets (inspector_set.h): one bundle per element
// type, integers first; each bundle registers one line per entry, in registration order.
#include <type_traits>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/types/inspector_set.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/reflection_support.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

// Being constexpr, the pointer has its value before the registration objects at the end run their
// constructors during static initialisation.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The three aggregates over one aggregator state, in the engine's protocol.
enum class Step { Collect, Union, Intersection };

// Step is a compile-time choice, so the three aggregates are three distinct types. Collect takes
// single elements and the other two take whole sets: for integer, "set" is fed integers while
// "union" is fed InspectorSet<integer>. The result is a set in either case.
template <class E, Step step>
class SetAggregate : public InspectorSetAggregator<E> {
 public:
  using Value = std::conditional_t<step == Step::Collect, E, InspectorSet<E>>;
  using Result = InspectorSet<E>;
  // The this-> is needed here and below: the base class depends on E, so an unqualified name would
  // not be looked up in it.
  void Initialise() { this->Initialize(); }
  void Aggregate(const Value& v) {
    // The branches not chosen are discarded at instantiation, so Collect(v) need not compile when
    // v is a set, nor Union(v) when v is an element. A plain if would require both.
    if constexpr (step == Step::Collect)
      this->Collect(v);
    else if constexpr (step == Step::Union)
      this->Union(v);
    else
      this->Intersection(v);
  }
  bool First(InspectorResult<Result> result) { return this->FirstFinal(result); }
  bool Next(InspectorResult<Result> result) { return this->NextFinal(result); }
};

template <class E>
class InspectorSetRegistration {
  using Set = InspectorSet<E>;
  using Elements = InspectorSetElementIterator<E>;

 public:
  // Fields are constructed in the order they are declared below, not in the order of this list, so
  // moving a declaration changes the registration order. type_ is not listed and is
  // default-constructed ahead of the others.
  InspectorSetRegistration()
      : plus_(&Union, depends),
        minus_(&Difference, depends),
        times_(&Intersection, depends),
        equal_(&Equal, depends),
        containsElement_(&ContainsElement, depends),
        containsSet_(&ContainsSet, depends),
        size_("size", "sizes", &Size, depends),
        element_("element", "elements", &Elements::First, &Elements::Next, depends),
        set_("set", "sets", depends),
        union_("union", "unions", depends),
        intersection_("intersection", "intersections", depends) {}

 private:
  // These static functions give the operators plain function addresses, and inside the class
  // &Union names this one, not the set's own method. Operand order matters for Difference and
  // ContainsSet.
  static Set Union(const Set& a, const Set& b) { return a.Union(b); }
  static Set Difference(const Set& a, const Set& b) { return a.Difference(b); }
  static Set Intersection(const Set& a, const Set& b) { return a.Intersection(b); }
  static boolean Equal(const Set& a, const Set& b) { return a.Equal(b); }
  static boolean ContainsElement(const Set& a, const E& x) { return a.ContainsElement(x); }
  static boolean ContainsSet(const Set& a, const Set& b) { return a.ContainsSet(b); }
  static integer Size(const Set& a) { return a.Size(); }

  Type<Set, FingerprintingChoice::None> type_;
  OperatorPlus<Set, Set, Set> plus_;
  BinaryOperatorMinus<Set, Set, Set> minus_;
  OperatorTimes<Set, Set, Set> times_;
  RelationEqual<Set, Set, boolean> equal_;
  // Two "contains" relations share the left type and differ in the right one, an element here and
  // a set in the next. Their functions have different names, so each address is unambiguous.
  RelationContains<Set, E, boolean> containsElement_;
  RelationContains<Set, Set, boolean> containsSet_;
  Property<Set, integer> size_;
  IteratedPropertyOf<Elements, Set, E> element_;
  SimpleAggregator<SetAggregate<E, Step::Collect>> set_;
  SimpleAggregator<SetAggregate<E, Step::Union>> union_;
  SimpleAggregator<SetAggregate<E, Step::Intersection>> intersection_;
};

// Defining an object runs its whole bundle of registrations. Within one source file objects are
// constructed in order of definition, which puts integers before strings.
InspectorSetRegistration<integer> integerSets;
InspectorSetRegistration<inspector_string> stringSets;

}  // namespace

}  // namespace orv::types
