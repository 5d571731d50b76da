#pragma once
// format: the relevance "format", a message template with numbered placeholders and the
// argument texts added to it so far.
//
//   Format(s)             parses the template s: "{n}" (ASCII decimal digits, n up to
//                         4294967295) names argument n; the six predefined names "{_obrace}",
//                         "{_cbrace}", "{_cr}", "{_lf}", "{_crlf}", "{_tab}" stand for their
//                         characters (the only way to write a brace; a lone "}" is literal).
//                         The format needs one argument more than its highest number.
//   f + x                 a new format with x's text added as the next argument: a string's
//                         text, an integer's decimal form, a time interval's short text, a
//                         time's local date and time of day, or the expansion of another
//                         format. The left operand is unchanged.
//   AsString(f)           the expansion; every placeholder is replaced by its argument. A
//                         number written with leading zeros names the argument of its value.
//
// Failures (all end the evaluation):
//   BadFormatStringError        "{" without a later "}"            (parsing)
//   ImproperFormatVariableName  "{}"                               (parsing)
//   InvalidFormatKey            a name neither reserved nor a number: "Invalid non-numeric
//                               format key: <name>"                (parsing)
//   InvalidFormatArgumentCount  "Invalid format argument count: expected <n>, found <m>"
//                               (expansion, and adding a format that cannot be expanded)
//   UndefinedFormatVariable     a reserved name that is not predefined   (expansion)
//
// Threads: values are immutable.
//
// Example:
//   AsString(Format("{1}{0}") + "a" + "b")   // "ba"

#include <cstdint>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::values {

class InvalidFormatKey : public base::ExceptionPL {
 public:
  explicit InvalidFormatKey(const base::UStringRef<base::UTF8>& key);
};

class InvalidFormatArgumentCount : public base::ExceptionPL {
 public:
  InvalidFormatArgumentCount(std::uint32_t expected, std::uint32_t actual);
};

class format {
 public:
  format() = default;
  // Parses the template (see above).
  explicit format(const base::UStringRef<base::UTF8>& text);
  // The template with a given required count, without parsing.
  format(const base::UStringRef<base::UTF8>& text, std::uint32_t required)
      : text_(text), required_(required) {}

  const base::CopiedUString<base::UTF8>& Text() const { return text_; }
  const std::vector<base::CopiedUString<base::UTF8>>& Arguments() const { return arguments_; }
  std::uint32_t Required() const { return required_; }

  static const char* TypeName() { return "format"; }

 private:
  friend format AddFormatArgument(const format& f, const base::UStringRef<base::UTF8>& argument);

  base::CopiedUString<base::UTF8> text_;
  std::vector<base::CopiedUString<base::UTF8>> arguments_;
  std::uint32_t required_ = 0;
};

format Format(const relevance_engine::inspector_string& text);
format AddFormatArgument(const format& f, const base::UStringRef<base::UTF8>& argument);
format operator+(const format& f, const relevance_engine::inspector_string& s);
format operator+(const format& f, const relevance_engine::integer& n);
format operator+(const format& f, const time_interval& t);
// The time as its local date and time of day, in the local offset in force now.
format operator+(const format& f, const moment& m);
format operator+(const format& f, const format& g);
relevance_engine::inspector_string AsString(const format& f);

}  // namespace orv::values
