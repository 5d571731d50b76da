#pragma once
// Concatenations of lists of strings, and the trimming of ASCII white space.
//
// string_concatenation, the state of one aggregation (the engine constructs it, calls
// Initialise once, Aggregate for each item in the order the list yields them, then First
// and Next). Every item must be representable in the target encoding; one that is not is
// left out silently, together with the delimiter that would have gone before it. The
// result is always the items' own UTF-8 text: the target only decides which are taken.
//   targets: UTF-8 (everything is taken, nothing is checked), the process's local encoding,
//   the content-exchange (zqf) encoding, and for the plain "concatenation" the local
//   encoding while the active action substitutes into text it writes to a file
//   (InspectorActionContext) and UTF-8 otherwise, including when there is no action area.
//   A delimiter the target cannot represent ends the evaluation with
//   DelimiterUnrepresentable, raised at the first item, so an empty list never raises it.
//
// Trimming: LeftTrimmedString, RightTrimmedString and TrimmedString remove TAB, LF, CR
// and SPACE (only these) from the start, the end or both of the selected text, and return a
// plain string.
//
// Threads: a state belongs to one evaluation; the encodings are read, never changed.
//
// Example (local encoding US-ASCII):
//   local encoding concatenation "-" of ("a"; "é"; "b")      // "a-b"
//   trimmed string of " \t x \r\n"                           // "x"

#include <memory>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "foundation/charsets/character_set.h"

namespace orv::values {

class DelimiterUnrepresentable : public base::DebuggableException {};

// Which encoding a concatenation checks its items against.
enum class ConcatenationTarget { Override, Local, ZQF };

template <ConcatenationTarget target>
class string_concatenation {
 public:
  using Value = relevance_engine::inspector_string;
  using Result = relevance_engine::inspector_string;

  void Initialise();
  void Aggregate(const relevance_engine::inspector_string& item);
  void Aggregate(const relevance_engine::inspector_string& delimiter,
                 const relevance_engine::inspector_string& item);
  bool First(relevance_engine::InspectorResult<relevance_engine::inspector_string> result);
  bool Next(relevance_engine::InspectorResult<relevance_engine::inspector_string> /*result*/) {
    return false;
  }

 private:
  // False when the target cannot represent the text.
  bool Representable(const base::UStringRef<base::UTF8>& text) const;

  base::AutoUString<base::UTF8> text_;
  bool started_ = false;
  bool utf8_ = true;
  std::unique_ptr<charsets::CharacterSet> check_;  // the target, when it is not UTF-8
};

// The encoding the plain "concatenation" takes in the current context.
const base::IANANamedTextEncoding& ConcatenationOverrideEncoding();

relevance_engine::inspector_string LeftTrimmedString(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string RightTrimmedString(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string TrimmedString(const relevance_engine::inspector_string& s);

}  // namespace orv::values
