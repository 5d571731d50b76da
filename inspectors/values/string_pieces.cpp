/*
 * Walks a string once from left to right and hands out one piece per call, cutting at a delimiter.
 * First has Begin load the string and set the cursor; Cut then finds the next occurrence, builds
 * the piece and moves on. The four iterators differ only in whether they drop the first piece and
 * whether they demand a delimiter after the piece. The cursor is kept in bytes and in characters,
 * and both must advance together.
 */
#include "inspectors/values/string_pieces.h"

#include "foundation/base/text/text_ops.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

void word_iterator::Begin(const inspector_string& s, const inspector_string&) {
  w_ = s.GetInspectorString();
  // w_ may start inside its text, so both cursors begin at its own start rather than at zero.
  byte_ = std::uint64_t(w_.Begin() - w_.Text().begin());
  character_ = w_.FirstCharacter();
  over_ = false;
}

bool word_iterator::SkipFirst(const inspector_string& delimiter) {
  substring first;
  bool found = false;
  // On a miss Cut has already ended the walk, so a later Next returns false too.
  return Cut(delimiter, first, found) && found;
}

bool word_iterator::Cut(const inspector_string& delimiter, substring& piece, bool& found) {
  if (over_)
    return false;
  const std::uint8_t* base = w_.Text().begin();
  UStringRef<UTF8> rest(base + byte_, w_.End());
  // The walk relies on Find returning the end for an empty delimiter; a match of length zero would
  // never move the cursor.
  const std::uint8_t* at = Find(rest, delimiter.Ref());
  found = at != rest.end();
  std::uint64_t atByte = std::uint64_t(at - base);
  // In "hé,lo" the first piece ends at byte 3 but character 2, and the next one starts at byte 4,
  // character 3.
  std::uint64_t end = character_ + CharLength(UStringRef<UTF8>(rest.begin(), at));
  piece = substring(w_.Text(), character_, end, byte_, atByte);
  if (found) {
    byte_ = atByte + delimiter.ByteLength();
    character_ = end + CharLength(delimiter.Ref());
  } else {
    // Set only after the piece is built, so the last piece, even the empty one after "a,", is
    // handed out once.
    over_ = true;
  }
  return true;
}

namespace {

// Hands out the cut piece when the walk is not over.
bool Yield(bool cut, InspectorResult<substring> r, const substring& piece) {
  if (cut)
    r.Set(piece);
  return cut;
}

}  // namespace

bool word_separated_iterator::First(InspectorResult<substring> r, const inspector_string& d,
                                    const inspector_string& s) {
  Begin(s, d);
  return Next(r, d, s);
}

bool word_separated_iterator::Next(InspectorResult<substring> r, const inspector_string& d,
                                   const inspector_string&) {
  substring piece;
  bool found = false;
  return Yield(Cut(d, piece, found), r, piece);
}

bool word_before_iterator::First(InspectorResult<substring> r, const inspector_string& d,
                                 const inspector_string& s) {
  Begin(s, d);
  return Next(r, d, s);
}

bool word_before_iterator::Next(InspectorResult<substring> r, const inspector_string& d,
                                const inspector_string&) {
  substring piece;
  bool found = false;
  // The last piece has no delimiter after it, so it is cut but not handed out.
  return Yield(Cut(d, piece, found) && found, r, piece);
}

bool word_after_iterator::First(InspectorResult<substring> r, const inspector_string& d,
                                const inspector_string& s) {
  Begin(s, d);
  if (!SkipFirst(d))
    return false;
  return Next(r, d, s);
}

bool word_after_iterator::Next(InspectorResult<substring> r, const inspector_string& d,
                               const inspector_string&) {
  substring piece;
  bool found = false;
  return Yield(Cut(d, piece, found), r, piece);
}

bool word_between_iterator::First(InspectorResult<substring> r, const inspector_string& d,
                                  const inspector_string& s) {
  Begin(s, d);
  if (!SkipFirst(d))
    return false;
  return Next(r, d, s);
}

bool word_between_iterator::Next(InspectorResult<substring> r, const inspector_string& d,
                                 const inspector_string&) {
  substring piece;
  bool found = false;
  return Yield(Cut(d, piece, found) && found, r, piece);
}

}  // namespace orv::values
