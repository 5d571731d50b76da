#pragma once
// The members of tuple strings (relevance/engine/tuple_strings.h: "a, b, ( c, d )" has the
// members "a", "b" and "c, d"), and tuple strings built from lists of strings.
//
//   tuple_item                 the relevance "tuple item": a member's value and its
//                              position, from 0
//   TupleItemIterator          the members of a string in order, with their positions
//   TupleStringItemIterator    the same, values only
//   TupleStringItem(n, s)      the value of member n of s (n of 0 or less: the first); no
//                              value beyond the last
//   tuple_string_concatenation the tuple string of a list of strings joined by ", ", an
//                              item wrapped in "( " and " )" only when it holds a comma:
//                              its parentheses, spaces and any wrapping it has are neither
//                              looked at nor escaped, so an item with parentheses may not
//                              split back ("a)" stays "a)", "(a)" stays "(a)")
//
// Malformed text: a string whose first member is malformed (BadTupleString) has no
// members; a malformed separator ends the list before the member it follows. Parentheses
// that do not balance (MismatchedParentheses) end the evaluation.
//
// Threads: the iterators and the aggregation state belong to one evaluation.
//
// Example:
//   TupleStringItem(2, "a, b, ( c, d )")   // "c, d"

#include <cstdint>
#include <optional>

#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/tuple_strings.h"

namespace orv::values {

struct tuple_item {
  relevance_engine::integer index;
  relevance_engine::inspector_string text;

  static const char* TypeName() { return "tuple item"; }
};

relevance_engine::integer IndexOf(const tuple_item& item);
relevance_engine::inspector_string StringOf(const tuple_item& item);

relevance_engine::inspector_string TupleStringItem(const relevance_engine::integer& n,
                                                   const relevance_engine::inspector_string& s);

class TupleItemIterator {
 public:
  bool First(relevance_engine::InspectorResult<tuple_item> result,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<tuple_item> result,
            const relevance_engine::inspector_string& s);

 protected:
  // Stands on the first member; false when there is none to walk.
  bool Start(const relevance_engine::inspector_string& s);
  // The current member and its position, moving on; false at the end or when the
  // separator after the member is malformed.
  bool Take(std::int64_t& index, relevance_engine::inspector_string& value);

 private:
  relevance_engine::inspector_string text_;  // the walked text, kept for the iterator's ranges
  std::optional<relevance_engine::TupleStringIterator> at_;
  std::int64_t count_ = 0;
};

class TupleStringItemIterator : public TupleItemIterator {
 public:
  bool First(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
            const relevance_engine::inspector_string& s);
};

class tuple_string_concatenation {
 public:
  using Value = relevance_engine::inspector_string;
  using Result = relevance_engine::inspector_string;

  void Initialise() {
    builder_.Clear();
    added_ = false;
  }
  void Aggregate(const relevance_engine::inspector_string& item);
  bool First(relevance_engine::InspectorResult<relevance_engine::inspector_string> result);
  bool Next(relevance_engine::InspectorResult<relevance_engine::inspector_string>) { return false; }

 private:
  relevance_engine::TupleStringBuilder builder_;
  bool added_ = false;
};

}  // namespace orv::values
