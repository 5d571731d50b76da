#pragma once

// POSIX regular expressions over text in the content (zqf) encoding.
//
//   RegComp(pattern, flags)     compiles a UTF-8 pattern after converting it to the content
//                               encoding; a character it cannot hold is an error (the
//                               CharacterSetResult of the conversion), never substituted
//   RegExec(re, subject, ...)   regexec over a NUL-terminated subject in that encoding
//   RegExec(re, base, begin, end, ...)
//                               searches only [begin, end) of a text that starts at base and
//                               reports offsets from base
//   RegError(code, re)          the platform's own message for a code, as UTF-8
//
// Failures are exceptions with fixed English texts, "Regex Error - " followed by the text of
// the POSIX code ("Parenthesis imbalance." for REG_EPAREN); finding no match is a result
// (false), not a failure.
//
// Contracts:
// - RegComp refuses, before regcomp sees them, patterns that would make regcomp's work grow
//   out of bounds: a repetition operator directly after another ("e++", "a*{2}"; escaped
//   and bracketed operators are ordinary, and a basic expression's operators are "*", "\{",
//   "\+" and "\?") with REG_BADRPT; with REG_ESIZE a pattern over 8 KiB, groups nested
//   over 100 deep, more than 8,192 copies of repeated parts or 1,024 that may match
//   nothing, and repetitions nested deeply over what may match nothing.
// - Flags are the POSIX ones (REG_EXTENDED, REG_ICASE, REG_NOSUB, REG_NEWLINE; REG_NOTBOL,
//   REG_NOTEOL), chosen by the caller.
// - What a character is never depends on the process's locale: a pattern is compiled, and
//   matched, in a locale chosen by the content encoding at compiling (ContentRegexTextForm). A
//   single-byte encoding is matched byte by byte in the C locale (classes and case only of
//   ASCII letters); UTF-8 by its characters in C.UTF-8. Any other multi-byte encoding has no
//   locale a machine is sure to have: its text is converted to it and back to UTF-8, so that
//   what it cannot hold or holds differently is what the matcher sees, and matched as UTF-8
//   in C.UTF-8. A system without C.UTF-8 matches those byte by byte in C.
// - The vector forms size the vector to the number of parenthesised subexpressions plus one.
// - A slice is matched as a copy ending at its first NUL byte. Records of groups that took
//   no part in the match keep offsets -1; every other offset counts from base.
// - Offsets are ints (regoff_t): a subject longer than 2^31 - 1 bytes, or a slice ending
//   farther than that from base, raises RegExec_Failed with REG_ESPACE before any matching.
//
// Threads: no state of its own. A compiled expression may be matched from several threads
// at once (regexec does not change it) but is freed by one owner.
//
// Example:
//   AutoRegex re = RegComp(U8("([0-9]+)\\.([0-9]+)"), REG_EXTENDED);
//   std::vector<regmatch_t> m;
//   if (RegExec(re, "version 10.42", 0, m))
//     ;  // m.size() == 3; m[1] is {8, 10}, m[2] is {11, 13}

#include <locale.h>
#include <regex.h>

#include <cstddef>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"

namespace orv::base_services {

// The bytes the matcher reads for text of the content encoding (see the contracts above).
enum class RegexTextForm {
  singleByte,  // the content encoding's bytes, one a character
  utf8,        // the content encoding is UTF-8: its bytes
  utf8Through  // the text converted to the content encoding and back to UTF-8
};

// The form for the content encoding now (GetZQFNamedTextEncoding).
RegexTextForm ContentRegexTextForm();

class Regex_Failed : public base::ExceptionPL {
 public:
  explicit Regex_Failed(int code);
};

class RegComp_Failed : public Regex_Failed {
 public:
  using Regex_Failed::Regex_Failed;
};

class RegExec_Failed : public Regex_Failed {
 public:
  using Regex_Failed::Regex_Failed;
};

// The fixed text of a POSIX error code: "Invalid pattern." ... "Unknown error.".
const char* RegexErrorText(int code);

class AutoRegex {
 public:
  AutoRegex() = default;
  AutoRegex(AutoRegex&& other) noexcept;
  AutoRegex& operator=(AutoRegex&& other) noexcept;
  AutoRegex(const AutoRegex&) = delete;
  AutoRegex& operator=(const AutoRegex&) = delete;
  ~AutoRegex();

  const regex_t* Get() const { return compiled_ ? &regex_ : nullptr; }
  bool IsCompiled() const { return compiled_; }
  // The number of parenthesised subexpressions.
  size_t SubexpressionCount() const { return compiled_ ? regex_.re_nsub : 0; }

 private:
  friend AutoRegex RegComp(const base::UStringRef<base::UTF8>& pattern, int flags);
  friend bool RegExec(const AutoRegex& re, const char* subject, int flags, size_t count,
                      regmatch_t* matches);
  regex_t regex_{};
  bool compiled_ = false;
  locale_t locale_ = nullptr;  // compiled and matched in it; lives until exit
};

// Raises RegComp_Failed, and the conversion's CharacterSetResult
// (foundation/base/text/icu_result.h) for a pattern that is not valid UTF-8 or holds a character
// the content encoding cannot hold.
AutoRegex RegComp(const base::UStringRef<base::UTF8>& pattern, int flags);

// True on a match, false when there is none; other results raise RegExec_Failed. The
// subject is in the form the expression was compiled for.
bool RegExec(const AutoRegex& re, const char* subject, int flags, size_t count,
             regmatch_t* matches);
bool RegExec(const AutoRegex& re, const char* subject, int flags, std::vector<regmatch_t>& matches);
bool RegExec(const AutoRegex& re, const char* base, const char* begin, const char* end, int flags,
             size_t count, regmatch_t* matches);
bool RegExec(const AutoRegex& re, const char* base, const char* begin, const char* end, int flags,
             std::vector<regmatch_t>& matches);

// regerror's message (in the local 8-bit encoding) converted to UTF-8.
base::AutoUString<base::UTF8> RegError(int code, const AutoRegex* re = nullptr);

}  // namespace orv::base_services
