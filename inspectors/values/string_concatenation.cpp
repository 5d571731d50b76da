/*
 * Joins strings into one UTF-8 text, leaving out items that a target encoding cannot represent,
 * and trims ASCII whitespace from strings. Initialise chooses the encoding and clears the state,
 * Aggregate is then called per item, and First hands over the text. The encoding serves only as a
 * filter: the conversion result is thrown away and the original UTF-8 is appended.
 */
#include "inspectors/values/string_concatenation.h"

#include "foundation/base/text/text_ops.h"
#include "inspectors/values/inspector_action_context.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

// Gives the local encoding only when the active action reports its data and that it substitutes
// into a written file; otherwise UTF-8. The missing-operation error is thrown outside the try
// block, so the handler does not swallow it.
const IANANamedTextEncoding& ConcatenationOverrideEncoding() {
  // Without an action area (a query tool, a question) there is no file being written.
  auto area = dynamic_cast<const InspectorActionContext*>(InspectorContextMaintainer::Current());
  if (area == nullptr)
    return GetUTF8Encoding();
  InspectorActionContext::ActionDataFunction active = area->Operations().activeAction;
  if (active == nullptr)
    throw InspectorActionContextError();
  try {
    InspectorActionData data;
    if (active(*area, data) && data.substitutesIntoWrittenFile)
      return GetLocalEncoding();
  } catch (...) {
    // An action that cannot tell its state writes no file here.
  }
  return GetUTF8Encoding();
}

template <ConcatenationTarget target>
void string_concatenation<target>::Initialise() {
  const IANANamedTextEncoding* encoding = &GetUTF8Encoding();
  if constexpr (target == ConcatenationTarget::Override)
    encoding = &ConcatenationOverrideEncoding();
  else if constexpr (target == ConcatenationTarget::Local)
    encoding = &GetLocalEncoding();
  else
    encoding = &GetZQFNamedTextEncoding();
  text_ = AutoUString<UTF8>();
  started_ = false;
  // UTF-8 can represent every item, so no converter is made and Representable answers at once;
  // check_ is null exactly in this case.
  utf8_ = *encoding == GetUTF8Encoding();
  check_.reset();
  if (!utf8_)
    check_ = std::make_unique<CharacterSet>(encoding->CName(), CharacterSet::StopOnInvalidCharacter,
                                            true);
}

template <ConcatenationTarget target>
bool string_concatenation<target>::Representable(const UStringRef<UTF8>& text) const {
  if (utf8_)
    return true;
  AutoUString<IANANamedTextEncoding> converted;
  return check_->ConvertFromUTF8(text, converted).IsSuccess();
}

template <ConcatenationTarget target>
void string_concatenation<target>::Aggregate(const inspector_string& item) {
  if (Representable(item.Ref()))
    text_ += item.Ref();
}

template <ConcatenationTarget target>
void string_concatenation<target>::Aggregate(const inspector_string& delimiter,
                                             const inspector_string& item) {
  // Checked until a first item is kept, and before the item itself, so an unusable delimiter
  // raises an error even when there is just one item.
  if (!started_ && !Representable(delimiter.Ref()))
    throw DelimiterUnrepresentable();
  if (!Representable(item.Ref()))
    return;
  // A flag and not a test for empty text, because a kept item may be empty: "" and "b" joined with
  // "," give ",b". A dropped item brings no delimiter, so "a", a dropped item and "b" give "a,b".
  if (started_)
    text_ += delimiter.Ref();
  text_ += item.Ref();
  started_ = true;
}

template <ConcatenationTarget target>
bool string_concatenation<target>::First(InspectorResult<inspector_string> result) {
  // With no items kept this is the empty string, still reported as a result. started_ is left as
  // it is, so a new aggregation has to begin with Initialise.
  result.Set(std::move(text_));
  text_ = AutoUString<UTF8>();
  return true;
}

// The member templates are defined in this source file, so other source files can link only to the
// targets instantiated here.
template class string_concatenation<ConcatenationTarget::Override>;
template class string_concatenation<ConcatenationTarget::Local>;
template class string_concatenation<ConcatenationTarget::ZQF>;

namespace {

inspector_string Copy(const UStringRef<UTF8>& text) {
  return inspector_string(MakeUString(text));
}

}  // namespace

// Trimming gives a view into s, from which Copy makes the string that is returned.
inspector_string LeftTrimmedString(const inspector_string& s) {
  return Copy(TrimLeadingAsciiWhitespace(s.Ref()));
}

inspector_string RightTrimmedString(const inspector_string& s) {
  return Copy(TrimTrailingAsciiWhitespace(s.Ref()));
}

inspector_string TrimmedString(const inspector_string& s) {
  return Copy(TrimAsciiWhitespace(s.Ref()));
}

}  // namespace orv::values
