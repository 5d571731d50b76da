#pragma once

// The console operators of a deployment, as the action-site masthead lists them in its part
// with the content id "Operator-List" (trust/masthead/masthead.h reads that part).
//
//   MastheadOperator      one operator: seq (its number, at least 1 once loaded), cn (display
//                         name), type ("Administrator" marks an operator without an operator
//                         site), dbname (its name in the deployment's database: the key of
//                         every lookup, compared ignoring ASCII case) and actions (the list's
//                         actions value is exactly "Enable")
//   MastheadOperatorSet   the operators in list order, held by value
//
// The list text:
//
//   version=2                        the tag (any letter case), then CR or LF at once
//   :seq=3:cn=North Desk:type=Operator:dbname=northdesk:actions=Enable:dbis=false:
//   ...                              one operator per line, each line ended by CR or LF
//
// Keys (":seq=", ":cn=", ":type=", ":dbname=", ":actions=") are found anywhere in a line, in
// any order, case-sensitively; each value runs to the next ":" of the line (a key without
// one gives an empty value). With percent decoding "%" and two hexadecimal digits stand for
// a byte; any other "%" empties the value. A line is kept only when seq, read as a signed
// 32-bit number, is above 0 and cn, type, dbname and actions are all non-empty. After a line
// the next one begins at the first ":" at or after the line's end, so blank lines and text
// without a leading ":" are passed over; a last line without a line break is not read.
//
// LoadMastheadOperatorSet empties the set and returns false, leaving it empty, unless the
// text is longer than 11 bytes, begins with the tag and has CR or LF right after it;
// otherwise it returns true, even when no line was kept. Lookups that find nothing return
// MastheadOperator::AnyAdminOperator (seq 0, type "Administrator", everything else empty);
// callers compare with it. Operator(index) past the end throws BadOperatorIndex.
//
// Threads: a plain value without locks; the agent uses it on the main thread.
//
// Example:
//   MastheadOperatorSet set;
//   set.LoadMastheadOperatorSet(U8("version=2\n:seq=3:cn=North Desk:type=Operator:"
//                                  "dbname=northdesk:actions=Enable:\n"), true);   // true
//   set.FindOperator(U8("NorthDesk")).seq;                                         // 3
//   set.FindOperator(9u) == MastheadOperator::AnyAdminOperator;                     // true

#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::masthead {

inline constexpr char cMastheadOperatorListVerTag[] = "version=2";

struct MastheadOperator {
  unsigned seq = 0;
  base::CopiedUString<base::UTF8> cn;
  base::CopiedUString<base::UTF8> type;
  base::CopiedUString<base::UTF8> dbname;
  bool actions = false;

  bool operator==(const MastheadOperator& other) const;

  static const MastheadOperator AnyAdminOperator;
};

class BadOperatorIndex : public base::DebuggableException {};

class MastheadOperatorSet {
 public:
  MastheadOperatorSet() = default;
  MastheadOperatorSet(const MastheadOperatorSet&) = default;
  MastheadOperatorSet& operator=(const MastheadOperatorSet& other);

  bool LoadMastheadOperatorSet(const base::UStringRef<base::UTF8>& text, bool percentDecoding);
  void AddMastheadOperator(unsigned seq, const base::UStringRef<base::UTF8>& cn,
                           const base::UStringRef<base::UTF8>& type,
                           const base::UStringRef<base::UTF8>& dbname, bool actions);

  unsigned Count() const { return static_cast<unsigned>(operators_.size()); }
  const MastheadOperator& Operator(unsigned index) const;
  const MastheadOperator& FindOperator(const base::UStringRef<base::UTF8>& name) const;
  const MastheadOperator& FindOperator(unsigned number) const;
  bool ContainsOperator(const base::UStringRef<base::UTF8>& name) const;
  void RemoveOperator(const base::UStringRef<base::UTF8>& name);
  void Clear() { operators_.clear(); }

  bool operator==(const MastheadOperatorSet& other) const;

 private:
  std::vector<MastheadOperator> operators_;
};

}  // namespace orv::masthead
