/*
 * Reads the members of a tuple string, one by number or all in turn, and builds such a string from
 * a list. The two iterators share one walk: Start puts the tuple iterator on the first member,
 * each Take copies the member it stands on and steps past it, and First and Next only choose what
 * goes into the result. First must come before Next, since the walk lives in the object.
 */
#include "inspectors/values/tuple_items.h"

#include <utility>

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

integer IndexOf(const tuple_item& item) {
  return item.index;
}

inspector_string StringOf(const tuple_item& item) {
  return inspector_string(MakeUString(item.text.Ref()));
}

namespace {

inspector_string Copy(const UStringRef<UTF8>& text) {
  return inspector_string(MakeUString(text));
}

}  // namespace

inspector_string TupleStringItem(const integer& n, const inspector_string& s) {
  try {
    TupleStringIterator at = TupleStringBegin(s.Ref());
    // With n of 2 and "a, b, ( c, d )" two steps are made and the loop stops on "c, d"; n of 5
    // runs into the end instead.
    for (std::int64_t step = 0; !at.AtEnd() && step < n.Value(); ++step)
      ++at;
    if (at.AtEnd())
      throw NoSuchObject();
    return Copy(*at);
  } catch (const BadTupleString&) {
    throw NoSuchObject();
  }
}

bool TupleItemIterator::Start(const inspector_string& s) {
  text_ = s;
  count_ = 0;
  at_.reset();
  try {
    at_.emplace(TupleStringBegin(text_.Ref()));
  } catch (const BadTupleString&) {
    return false;
  }
  return true;
}

bool TupleItemIterator::Take(std::int64_t& index, inspector_string& value) {
  if (!at_ || at_->AtEnd())
    return false;
  index = count_++;
  value = Copy(**at_);
  try {
    ++*at_;
  } catch (const BadTupleString&) {
    // The value is already copied, but false makes the callers here drop it, and the empty at_
    // ends every later Take.
    at_.reset();
    return false;
  }
  return true;
}

bool TupleItemIterator::First(InspectorResult<tuple_item> result, const inspector_string& s) {
  if (!Start(s))
    return false;
  return Next(result, s);
}

bool TupleItemIterator::Next(InspectorResult<tuple_item> result, const inspector_string&) {
  std::int64_t index = 0;
  inspector_string value;
  if (!Take(index, value))
    return false;
  result.Set(tuple_item{integer(index), std::move(value)});
  return true;
}

bool TupleStringItemIterator::First(InspectorResult<inspector_string> result,
                                    const inspector_string& s) {
  if (!Start(s))
    return false;
  return Next(result, s);
}

bool TupleStringItemIterator::Next(InspectorResult<inspector_string> result,
                                   const inspector_string&) {
  std::int64_t index = 0;
  inspector_string value;
  if (!Take(index, value))
    return false;
  result.Set(std::move(value));
  return true;
}

void tuple_string_concatenation::Aggregate(const inspector_string& item) {
  if (added_)
    builder_.Text() += U8(", ");
  // The same number is passed for both sides: "c, d" becomes "( c, d )", while "c" stays bare.
  const std::uint32_t wrap = item.Ref().Contains(U8(",")) ? 1 : 0;
  builder_.AppendMemberText(wrap, item.Ref(), wrap);
  added_ = true;
}

bool tuple_string_concatenation::First(InspectorResult<inspector_string> result) {
  result.Set(std::move(builder_.Text()));
  builder_.Clear();
  added_ = false;
  return true;
}

}  // namespace orv::values
