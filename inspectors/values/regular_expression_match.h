#pragma once
// regular_expression_match: the relevance "regular expression match", one occurrence of a
// regular expression (relevance/types/regular_expression.h) in a string. It is a substring
// (derived from "substring"): the matched text, positioned in the searched string's whole
// text, so every string and substring property applies to it. It also carries the part
// records of its search: record 0 the whole match, records 1 to n the parenthesised
// subexpressions in the order of their opening parentheses, as character positions of the
// searched text. Each match holds its own records (shared with its copies): a match kept
// by an aggregate or a tuple stays right after its search has moved on.
//
//   "matches r of s"       every match of successive searches: each search starts one
//                          character after the previous match's start, so matches may
//                          overlap ("a+" in "aaa": aaa, aa, a); searches after the first
//                          carry REG_NOTBOL ("^a" in "aaa": one); an empty match at the
//                          end is found only for the empty string ("x*" in "ab": at 0 and
//                          1; in "": one)
//   "first match r of s"   the first search's match alone: the leftmost-longest
//   "parenthesized parts of m"    the parts 1 to n that took part in the match
//   "parenthesized part i of m"   part i; none for i < 1, i > n, or a part that took no
//                                 part in the match (the C library gives it no position)
// The searched text is the string's own view (a substring searches its cut), converted to
// the content encoding as for every relation; positions are characters of the string's
// whole text. A search that fails otherwise than by finding nothing raises
// RegExec_Failed; an iteration left without records raises InspectorInternalError.
//
// Threads: values are immutable; a search state belongs to one property occurrence of one
// evaluation.
//
// Example (through the engine):
//   first match (regex "b+") of "abbcbb"            // "bb", at character 1
//   parenthesized part 2 of match (regex "(a)(b)") of "ab"     // "b"

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "inspectors/values/substring.h"
#include "relevance/types/regular_expression.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::values {

// One part of a match, in characters of the searched string's whole text.
struct MatchPartRecord {
  bool present = false;  // false: the part took no part in the match
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // The same as byte offsets in the whole text.
  std::uint64_t startByte = 0;
  std::uint64_t endByte = 0;
};

using MatchPartRecords = std::vector<MatchPartRecord>;

class regular_expression_match : public substring {
 public:
  regular_expression_match() = default;
  regular_expression_match(const base::SharedUString<base::UTF8>& text,
                           std::shared_ptr<const MatchPartRecords> parts);

  // No records for a default-made value.
  const MatchPartRecords& Parts() const;
  // Part i as a substring of the searched text; NoSuchObject outside 1..n or when absent.
  substring Part(std::size_t i) const;

  static const char* TypeName() { return "regular expression match"; }

 private:
  std::shared_ptr<const MatchPartRecords> parts_;
};

// The search state of "matches" and "first match": one string at a time. The members give
// the next match and answer true, or answer false when there is none (more): the end of
// the matches is no exception.
class regular_expression_match_iterator {
 public:
  using Result = relevance_engine::InspectorResult<regular_expression_match>;
  bool First(Result result, const types::regular_expression& r,
             const relevance_engine::inspector_string& s);
  bool Next(Result result, const types::regular_expression& r,
            const relevance_engine::inspector_string& s);
  bool FirstOfFirstMatch(Result result, const types::regular_expression& r,
                         const relevance_engine::inspector_string& s);
  bool NextOfFirstMatch(Result result, const types::regular_expression& r,
                        const relevance_engine::inspector_string& s);

 private:
  void Start(const relevance_engine::inspector_string& s);
  // One search; false when the iteration is finished.
  bool Search(const types::regular_expression& r);
  regular_expression_match Match() const;

  std::unique_ptr<types::RegexSearchText> text_;
  base::SharedUString<base::UTF8> whole_;
  std::uint64_t firstCharacter_ = 0;
  std::uint64_t firstByte_ = 0;
  std::size_t position_ = 0;
  bool first_ = true;
  std::shared_ptr<const MatchPartRecords> parts_;
};

// The cursor of "parenthesized parts"; false after the last part.
class regular_expression_match_part_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> result,
             const regular_expression_match& m);
  bool Next(relevance_engine::InspectorResult<substring> result, const regular_expression_match& m);

 private:
  std::size_t cursor_ = 0;
};

substring MatchPart(unsigned long long i, const regular_expression_match& m);

}  // namespace orv::values
