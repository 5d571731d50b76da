#pragma once
// InspectorSet<E>: the relevance "integer set" and "string set", finite sets of integers
// and of strings that exist only inside relevance evaluation.
//
// A set holds its elements once each, in one contiguous ascending sequence, and never
// changes: every operation makes a new set. Integer sets order numerically (-5 before 2);
// string sets hold each string's UTF-8 bytes as they came (no case folding, no
// normalisation) ordered by unsigned byte, so code-point order, case significant ("B"
// before "a") and a proper prefix first. The elements handed back out ("element") are new
// strings made by AsInspectorString, which brings them to NFC.
//
// Vocabulary (InspectorSetRegistration<E>, one bundle per element type, registered in
// this order and withdrawn in reverse; every entry depends only on its operands):
//   type "<E> set" (no parent, no fingerprint)
//   A + B union, A - B difference, A * B intersection (one linear merge each)
//   A = B, A contains x (bisection), A contains B (one linear walk)
//   "size", "element"/"elements" (ascending)
//   aggregates "set" (of E), "union" and "intersection" (of sets); over no values each
//   gives the empty set (the intersection of no sets is empty too)
// Aggregation keeps one balanced tree for the whole evaluation and merges each further set
// into it in one walk; the result array is laid out once at the end.
//
// No operation fails. The ends of the aggregates' single result and of "elements" are told
// without a throw (the never-raising forms of the registration templates).
//
// Threads: values are immutable; any thread.
//
// Example:
//   InspectorSet<integer> a = InspectorSet<integer>::Of({integer(3), integer(1)});
//   a.Size();                                   // 2
//   bool(a.ContainsElement(integer(3)));        // true

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

// How a set stores its elements and hands them back.
template <class E>
struct SetElementTraits;

template <>
struct SetElementTraits<relevance_engine::integer> {
  using Stored = std::int64_t;
  static Stored Store(const relevance_engine::integer& value) { return value.Value(); }
  static relevance_engine::integer Element(Stored stored) {
    return relevance_engine::integer(stored);
  }
};

template <>
struct SetElementTraits<relevance_engine::inspector_string> {
  // std::string orders by unsigned byte (char_traits<char> compares like memcmp).
  using Stored = std::string;
  static Stored Store(const relevance_engine::inspector_string& value) {
    return Stored(reinterpret_cast<const char*>(value.Begin()), value.ByteLength());
  }
  static relevance_engine::inspector_string Element(const Stored& stored) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(stored.data());
    return relevance_engine::AsInspectorString(base::ConstData(p, p + stored.size()));
  }
};

template <class E>
class InspectorSet {
 public:
  using Traits = SetElementTraits<E>;
  using Stored = typename Traits::Stored;

  InspectorSet() = default;
  // The elements must be ascending and unique.
  explicit InspectorSet(std::vector<Stored> ascending) : elements_(std::move(ascending)) {}

  // The set of some values (any order, repeats allowed).
  static InspectorSet Of(std::initializer_list<E> values) {
    std::set<Stored> tree;
    for (const E& v : values)
      tree.insert(Traits::Store(v));
    return InspectorSet(std::vector<Stored>(tree.begin(), tree.end()));
  }

  // "integer set", "string set": made on first use, kept until exit.
  static const char* TypeName() {
    static const std::string* name = new std::string(std::string(E::TypeName()) + " set");
    return name->c_str();
  }

  const std::vector<Stored>& Elements() const { return elements_; }
  relevance_engine::integer Size() const {
    return relevance_engine::integer(static_cast<long long>(elements_.size()));
  }

  relevance_engine::boolean ContainsElement(const E& value) const {
    Stored x = Traits::Store(value);
    auto found = std::lower_bound(elements_.begin(), elements_.end(), x);
    return found != elements_.end() && *found == x;
  }
  relevance_engine::boolean ContainsSet(const InspectorSet& other) const {
    return std::includes(elements_.begin(), elements_.end(), other.elements_.begin(),
                         other.elements_.end());
  }
  relevance_engine::boolean Equal(const InspectorSet& other) const {
    return elements_ == other.elements_;
  }

  InspectorSet Union(const InspectorSet& other) const {
    std::vector<Stored> out;
    out.reserve(elements_.size() + other.elements_.size());
    std::set_union(elements_.begin(), elements_.end(), other.elements_.begin(),
                   other.elements_.end(), std::back_inserter(out));
    return InspectorSet(std::move(out));
  }
  InspectorSet Intersection(const InspectorSet& other) const {
    std::vector<Stored> out;
    std::set_intersection(elements_.begin(), elements_.end(), other.elements_.begin(),
                          other.elements_.end(), std::back_inserter(out));
    return InspectorSet(std::move(out));
  }
  InspectorSet Difference(const InspectorSet& other) const {
    std::vector<Stored> out;
    std::set_difference(elements_.begin(), elements_.end(), other.elements_.begin(),
                        other.elements_.end(), std::back_inserter(out));
    return InspectorSet(std::move(out));
  }

 private:
  std::vector<Stored> elements_;
};

// The ordered tree of an aggregation as a set value.
template <class E>
InspectorSet<E> CopyToInspectorSet(const std::set<typename SetElementTraits<E>::Stored>& tree) {
  return InspectorSet<E>(
      std::vector<typename SetElementTraits<E>::Stored>(tree.begin(), tree.end()));
}

// Inserts every element of the ascending sequence that the tree lacks, walking both once.
template <class T>
void in_place_set_union(std::set<T>& tree, const std::vector<T>& ascending) {
  auto position = tree.begin();
  for (const T& x : ascending) {
    while (position != tree.end() && *position < x)
      ++position;
    if (position == tree.end() || x < *position)
      position = std::next(tree.insert(position, x));
    else
      ++position;
  }
}

// Keeps only the elements the ascending sequence also holds, walking both once.
template <class T>
void in_place_set_intersection(std::set<T>& tree, const std::vector<T>& ascending) {
  auto position = tree.begin();
  auto next = ascending.begin();
  while (position != tree.end() && next != ascending.end()) {
    if (*position < *next)
      position = tree.erase(position);
    else if (*next < *position)
      ++next;
    else {
      ++position;
      ++next;
    }
  }
  tree.erase(position, tree.end());
}

// The state of the aggregates "set" (Collect), "union" and "intersection".
template <class E>
class InspectorSetAggregator {
 public:
  using Traits = SetElementTraits<E>;
  using Set = InspectorSet<E>;

  void Initialize() {
    tree_.clear();
    first_ = true;
  }
  void Collect(const E& value) { tree_.insert(Traits::Store(value)); }
  void Union(const Set& set) {
    if (first_) {
      TakeFirst(set);
      return;
    }
    in_place_set_union(tree_, set.Elements());
  }
  void Intersection(const Set& set) {
    if (first_) {
      TakeFirst(set);
      return;
    }
    in_place_set_intersection(tree_, set.Elements());
  }
  bool FirstFinal(relevance_engine::InspectorResult<Set> result) const {
    result.Set(CopyToInspectorSet<E>(tree_));
    return true;
  }
  bool NextFinal(relevance_engine::InspectorResult<Set>) const { return false; }

 private:
  void TakeFirst(const Set& set) {
    tree_.insert(set.Elements().begin(), set.Elements().end());
    first_ = false;
  }
  std::set<typename Traits::Stored> tree_;
  bool first_ = true;
};

// The walk of "elements of <set>".
template <class E>
class InspectorSetElementIterator {
 public:
  using Set = InspectorSet<E>;
  bool First(relevance_engine::InspectorResult<E> result, const Set& set) {
    position_ = 0;
    return Next(result, set);
  }
  bool Next(relevance_engine::InspectorResult<E> result, const Set& set) {
    if (position_ >= set.Elements().size())
      return false;
    result.Set(SetElementTraits<E>::Element(set.Elements()[position_++]));
    return true;
  }

 private:
  std::size_t position_ = 0;
};

}  // namespace orv::types
