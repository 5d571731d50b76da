/*
 * Turns successive searches of one string into match values, and match values into their parts.
 * Start fixes the searched view and its offset in the whole text, Search runs one search and
 * stores a new record list, and Match pairs that list with the whole text. Next continues from the
 * state First left and ignores the string passed to it, so First has to run before it.
 */
#include "inspectors/values/regular_expression_match.h"

#include "inspectors/values/inspector_errors.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

// The base is built before parts_, so the records are read before the pointer is moved away. The
// pointer must not be null; an empty list makes at(0) throw std::out_of_range.
regular_expression_match::regular_expression_match(const SharedUString<UTF8>& text,
                                                   std::shared_ptr<const MatchPartRecords> parts)
    : substring(text, parts->at(0).start, parts->at(0).end, parts->at(0).startByte,
                parts->at(0).endByte),
      parts_(std::move(parts)) {}

const MatchPartRecords& regular_expression_match::Parts() const {
  static const MatchPartRecords none;
  return parts_ != nullptr ? *parts_ : none;
}

substring regular_expression_match::Part(std::size_t i) const {
  const MatchPartRecords& parts = Parts();
  // Record 0 is the whole match, not a part, hence the lower limit of 1. Without records every i
  // fails the size test before the lookup.
  if (i < 1 || i >= parts.size() || !parts[i].present)
    throw NoSuchObject();
  return substring(Text(), parts[i].start, parts[i].end, parts[i].startByte, parts[i].endByte);
}

void regular_expression_match_iterator::Start(const inspector_string& s) {
  text_ = std::make_unique<RegexSearchText>(s.Ref());
  whole_ = s.Text();
  // For a substring that begins at character 3 this is 3. Search adds it, and firstByte_ likewise,
  // to turn positions in the view into positions in the whole text.
  firstCharacter_ = s.FirstCharacter();
  firstByte_ = std::uint64_t(s.Begin() - s.Text().begin());
  position_ = 0;
  first_ = true;
  parts_.reset();
}

bool regular_expression_match_iterator::Search(const regular_expression& r) {
  // first_ lets an empty string be searched once, although position 0 already equals its length.
  if (position_ >= text_->Length() && !first_)
    return false;
  first_ = false;
  std::vector<regmatch_t> found;
  if (!text_->Search(r, position_, found))
    return false;
  // Going on from the match's start also gets past an empty match. With "b+" in "abbcbb" the
  // matches start at 1, 2, 4 and 5.
  position_ = text_->NextCharacter(std::size_t(found[0].rm_so));
  auto parts = std::make_shared<MatchPartRecords>(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    // A group that took no part has no position; its -1 is never converted.
    if (found[i].rm_so == -1)
      continue;
    MatchPartRecord& part = (*parts)[i];
    // The converted text may use other byte widths than UTF-8, so offsets become character counts
    // first and UTF-8 offsets after that.
    std::uint64_t start = text_->CharactersBefore(std::size_t(found[i].rm_so));
    std::uint64_t end = text_->CharactersBefore(std::size_t(found[i].rm_eo));
    part.present = true;
    part.start = firstCharacter_ + start;
    part.end = firstCharacter_ + end;
    part.startByte = firstByte_ + text_->Utf8Offset(start);
    part.endByte = firstByte_ + text_->Utf8Offset(end);
  }
  parts_ = std::move(parts);
  return true;
}

regular_expression_match regular_expression_match_iterator::Match() const {
  if (parts_ == nullptr || parts_->empty())
    throw InspectorInternalError(__FILE__, __LINE__);
  return regular_expression_match(whole_, parts_);
}

bool regular_expression_match_iterator::First(Result result, const regular_expression& r,
                                              const inspector_string& s) {
  Start(s);
  return Next(result, r, s);
}

bool regular_expression_match_iterator::Next(Result result, const regular_expression& r,
                                             const inspector_string&) {
  if (!Search(r))
    return false;
  result.Set(Match());
  return true;
}

bool regular_expression_match_iterator::FirstOfFirstMatch(Result result,
                                                          const regular_expression& r,
                                                          const inspector_string& s) {
  Start(s);
  if (!Search(r))
    return false;
  result.Set(Match());
  return true;
}

bool regular_expression_match_iterator::NextOfFirstMatch(Result, const regular_expression&,
                                                         const inspector_string&) {
  return false;
}

bool regular_expression_match_part_iterator::First(InspectorResult<substring> result,
                                                   const regular_expression_match& m) {
  cursor_ = 0;
  return Next(result, m);
}

bool regular_expression_match_part_iterator::Next(InspectorResult<substring> result,
                                                  const regular_expression_match& m) {
  const MatchPartRecords& parts = m.Parts();
  // The increment comes before the test, so a cursor reset to 0 begins at part 1.
  while (++cursor_ < parts.size()) {
    if (parts[cursor_].present) {
      result.Set(m.Part(cursor_));
      return true;
    }
  }
  return false;
}

substring MatchPart(unsigned long long i, const regular_expression_match& m) {
  // Compared at full width before the cast: with a 32-bit size_t, 4294967297 would otherwise be
  // cut to part 1.
  if (i >= m.Parts().size())
    throw NoSuchObject();
  return m.Part(std::size_t(i));
}

}  // namespace orv::values
