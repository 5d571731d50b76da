#pragma once
// printf-style text for the agent-to-agent messages and the commands that log through it.
//
//   MakeFormattedString(format, ...)   formats with the C library's bounded formatter into a
//                                      buffer of 128 bytes, then 257, 515, ... (2n + 1) until
//                                      the text fits (a text fits in n - 2 bytes), and reads
//                                      the result as local 8-bit text, returned as UTF-8
//
// Every pass formats from a fresh copy of the argument list: a list is used up by one pass.
// The buffer grows only to kFormattedTextLimit bytes; a text that does not fit by then, or
// an encoding error of the formatter (which also reports a negative result), raises
// FormattedTextTooLong instead of growing without end. Local-encoding failures are those of
// foundation/base/text/local8bit.h.
//
// Threads: no state; any thread.
//
// Example:
//   AutoUString<UTF8> line = MakeFormattedString("A2AThread: %s (%d)", what, code);

#include <cstdarg>
#include <cstddef>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"

namespace orv::queries {

class FormattedTextTooLong : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};

inline constexpr std::size_t kFormattedTextLimit = 1 << 20;

base::AutoUString<base::UTF8> MakeFormattedString(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
base::AutoUString<base::UTF8> MakeFormattedStringV(const char* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

}  // namespace orv::queries
