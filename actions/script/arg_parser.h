#pragma once

// ArgParser: splits the argument text of one action-script command into arguments.
//
// It keeps a cursor and an end over text someone else owns: the text must outlive the
// parser and every argument it hands out (arguments are views into the text). Copying a
// parser copies its position, so a copy can read ahead without moving the original.
//
// Whitespace here is exactly space, tab, backspace, line feed and carriage return.
//
// Without keep-quotes (what the commands and the download-list walk use):
//   - an argument that begins with '"' runs to the next '"' and comes back without the
//     quotes (there are no escapes; the closing quote is consumed, a missing one runs the
//     argument to the end of the text);
//   - any other argument runs to the next whitespace; a '"' inside it restarts the argument
//     after that quote, up to the closing quote ('x"a b"' gives 'a b').
// With keep-quotes (where quoted arguments must reach a command line unchanged): the quotes
// stay, whitespace between quotes does not end the argument, '\"' between quotes does not
// close them, and after a closing quote the argument goes on to the next whitespace.
//
// After the last argument every further GetNextArg gives an empty argument.
//
// Example:
//   ArgParser args;
//   args.GetFirstArg(U8("\"a b\" c"), false);   // "a b"
//   args.GetNextArg(false);                     // "c"
//   args.GetNextArg(false);                     // ""
//
// A plain value; one thread at a time.

#include "foundation/base/text/ustring.h"

namespace orv::script {

class ArgParser {
 public:
  ArgParser() = default;
  // Positioned at the start of the text; nothing is read yet.
  explicit ArgParser(const base::UStringRef<base::UTF8>& text)
      : cursor_(text.begin()), end_(text.begin() + text.SizeInUnits()) {}

  // Starts over at the beginning of the text and reads its first argument.
  base::UStringRef<base::UTF8> GetFirstArg(const base::UStringRef<base::UTF8>& text,
                                           bool keepQuotes);
  // The next argument; empty at the end of the text.
  base::UStringRef<base::UTF8> GetNextArg(bool keepQuotes);
  // The unit at the cursor is one of the five whitespace characters (false at the end).
  bool IsWhiteSpace() const;
  // The text not read yet, from the cursor to the end.
  base::UStringRef<base::UTF8> Rest() const { return base::UStringRef<base::UTF8>(cursor_, end_); }
  bool AtEnd() const { return cursor_ >= end_; }

  static bool IsArgWhiteSpace(uint8_t unit) {
    return unit == ' ' || unit == '\t' || unit == '\b' || unit == '\n' || unit == '\r';
  }

 private:
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace orv::script
