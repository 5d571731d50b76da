#pragma once
// The pieces of a string cut at the occurrences of a delimiter, as lists of substrings.
//
// The occurrences of the delimiter D in the working string w (the object's own characters,
// GetInspectorString) are found left to right, by bytes and without overlap; k occurrences
// cut w into the pieces p0 ... pk, any of which may be empty. Then
//   word_separated_iterator   p0 ... pk    (all of w once when D does not occur or is empty)
//   word_before_iterator      p0 ... pk-1  (the pieces a delimiter follows)
//   word_after_iterator       p1 ... pk    (the pieces a delimiter precedes)
//   word_between_iterator     p1 ... pk-1  (the pieces with a delimiter on both sides)
// An empty delimiter never occurs. Every piece is a substring over w's text, its start and
// end counted in characters, so its preceding and following texts reach into w.
//
// Each iterator is the state of one walk over one list (constructed and destroyed by the
// engine); First starts the walk, Next hands out the following pieces; both return false
// at the end. Any thread; the state belongs to one evaluation.
//
// Example:
//   "a,,b": separated by "," gives "a", "", "b"; before gives "a", ""; after gives "", "b";
//   between gives "".

#include <cstdint>

#include "inspectors/values/substring.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

class word_iterator {
 protected:
  // Takes w over and stands before its first piece.
  void Begin(const relevance_engine::inspector_string& s,
             const relevance_engine::inspector_string& delimiter);
  // Skips the first piece and its delimiter; false when D does not occur (or is empty).
  bool SkipFirst(const relevance_engine::inspector_string& delimiter);
  // Cuts the piece from the cursor to the next occurrence (or w's end, found false) and
  // moves past that occurrence. False when the walk has passed w's end.
  bool Cut(const relevance_engine::inspector_string& delimiter, substring& piece, bool& found);

  relevance_engine::inspector_string w_;
  std::uint64_t byte_ = 0;       // offset in w's text where the next search begins
  std::uint64_t character_ = 0;  // character index in w's text of the next piece
  bool over_ = false;            // the walk has passed w's end
};

class word_separated_iterator : public word_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& d,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& d,
            const relevance_engine::inspector_string& s);
};

class word_before_iterator : public word_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& d,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& d,
            const relevance_engine::inspector_string& s);
};

class word_after_iterator : public word_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& d,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& d,
            const relevance_engine::inspector_string& s);
};

class word_between_iterator : public word_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& d,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& d,
            const relevance_engine::inspector_string& s);
};

}  // namespace orv::values
