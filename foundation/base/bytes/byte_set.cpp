/*
 * Scans a range once from either end, counting parenthesis depth and returning at the first match
 * at depth zero. Imbalance beyond that match goes unnoticed.
 */
#include "foundation/base/bytes/byte_set.h"

namespace orv::base {

const unsigned char* FindOutsideParentheses(ConstData range, unsigned char c) {
  long depth = 0;
  for (const unsigned char* p = range.begin(); p != range.end(); ++p) {
    if (depth == 0 && *p == c)
      return p;
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth == 0)
        throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0)
    throw MismatchedParentheses();
  return range.end();
}

const unsigned char* ReverseFindOutsideParentheses(ConstData range, unsigned char c) {
  long depth = 0;
  for (const unsigned char* p = range.end(); p != range.begin();) {
    // Steps back before reading, since range.end() is not a readable byte; hence the p + 1 in the
    // result.
    --p;
    if (depth == 0 && *p == c)
      return p + 1;
    if (*p == ')') {
      ++depth;
    } else if (*p == '(') {
      if (depth == 0)
        throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0)
    throw MismatchedParentheses();
  return range.begin();
}

}  // namespace orv::base
