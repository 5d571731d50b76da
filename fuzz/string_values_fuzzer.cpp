// The string inspectors of the generic value family over arbitrary text
// (inspectors/values/: format.h, string_coding.h, tuple_items.h, string_pieces.h).
//
// The input is the text; its first byte also chooses a delimiter. Checks:
// - a format template parses or fails with one of the failures format.h lists; a parsed one
//   given as many arguments as it needs expands, or names an undefined reserved name;
// - percent decoding never fails; Base64 and percent coding of ASCII text decode back to it;
// - the member at each position of a tuple string is the one the walk gave; its members
//   built into a tuple string again are joined by ", ", those with a comma wrapped in
//   "( " and " )", and, when none holds a parenthesis, split into the same members (the
//   wrapping looks at commas only, so parentheses in a member may not split back);
// - the pieces of the text separated by the delimiter, joined with it, give the text back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/format/format.h"
#include "foundation/base/text/icu_result.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/values/format.h"
#include "inspectors/values/string_coding.h"
#include "inspectors/values/string_pieces.h"
#include "inspectors/values/tuple_items.h"
#include "relevance/engine/tuple_strings.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Str(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

inspector_string Of(const std::string& s) {
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return inspector_string(MakeUString(UStringRef<UTF8>(p, p + s.size())));
}

// The values an iterator with First and Next hands out (never-raising form).
template <class R, class It, class... A>
std::vector<std::string> Walk(It& it, const A&... args) {
  std::vector<std::string> out;
  alignas(R) unsigned char place[sizeof(R)];
  for (bool more = it.First(InspectorResult<R>(place), args...); more;
       more = it.Next(InspectorResult<R>(place), args...)) {
    R* value = std::launder(reinterpret_cast<R*>(place));
    if constexpr (std::is_same_v<R, tuple_item>)
      out.push_back(Str(value->text));
    else
      out.push_back(Str(*value));
    value->~R();
  }
  return out;
}

void CheckFormat(const std::string& input) {
  format f;
  try {
    f = Format(Of(input));
  } catch (const BadFormatStringError&) {
    return;
  } catch (const ImproperFormatVariableName&) {
    return;
  } catch (const InvalidFormatKey&) {
    return;
  } catch (const std::exception& e) {
    fuzz::Fail("format: parsing failed with an undocumented exception", input, fuzz::Outcome(e));
  }
  if (f.Required() > 64)
    return;
  for (std::uint32_t i = 0; i < f.Required(); ++i)
    f = f + Of("<" + std::to_string(i) + ">");
  try {
    (void)AsString(f);
  } catch (const UndefinedFormatVariable&) {
  } catch (const std::exception& e) {
    fuzz::Fail("format: expansion failed with an undocumented exception", input, fuzz::Outcome(e));
  }
}

void CheckCoding(const std::string& input) {
  inspector_string s = Of(input);
  try {
    (void)PercentDecoded(s);
    (void)Base64Decoded(s);
  } catch (const CharacterSetResult&) {
    // Base64 of bytes the local encoding does not read.
  } catch (const std::exception& e) {
    fuzz::Fail("coding: decoding failed with an undocumented exception", input, fuzz::Outcome(e));
  }
  for (unsigned char c : input)
    if (c >= 0x80)
      return;
  fuzz::CheckEqual(Str(PercentDecoded(PercentEncoded(s))), input,
                   "coding: percent coding does not decode back");
  fuzz::CheckEqual(Str(Base64Decoded(Base64Encoded(s))), input,
                   "coding: Base64 does not decode back");
}

void CheckTuples(const std::string& input) {
  inspector_string s = Of(input);
  std::vector<std::string> members;
  try {
    TupleStringItemIterator walk;
    members = Walk<inspector_string>(walk, s);
    TupleItemIterator items;
    fuzz::Check(Walk<tuple_item>(items, s) == members, "tuple: the items and their values differ",
                input);
  } catch (const MismatchedParentheses&) {
    return;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::string at;
    try {
      at = Str(TupleStringItem(integer(static_cast<long long>(i)), s));
    } catch (const std::exception& e) {
      fuzz::Fail("tuple: a walked member has no value at its position", input, fuzz::Outcome(e));
    }
    fuzz::CheckEqual(at, members[i], "tuple: the member at a position differs from the walk");
  }
  if (members.empty() || members.back().empty())
    return;  // an empty last member cannot be told from the end
  tuple_string_concatenation build;
  build.Initialise();
  for (const std::string& m : members)
    build.Aggregate(Of(m));
  alignas(inspector_string) unsigned char place[sizeof(inspector_string)];
  build.First(InspectorResult<inspector_string>(place));
  inspector_string* built = std::launder(reinterpret_cast<inspector_string*>(place));
  std::string text = Str(*built);
  built->~inspector_string();
  std::string joined;
  bool parentheses = false;
  for (const std::string& m : members) {
    if (&m != &members.front())
      joined += ", ";
    joined += m.find(',') != std::string::npos ? "( " + m + " )" : m;
    parentheses = parentheses || m.find_first_of("()") != std::string::npos;
  }
  fuzz::CheckEqual(text, joined, "tuple: a built tuple string is not its members joined");
  TupleStringItemIterator again;
  std::vector<std::string> back;
  try {
    back = Walk<inspector_string>(again, Of(text));
  } catch (const MismatchedParentheses& e) {
    if (!parentheses)
      fuzz::Fail("tuple: a built tuple string does not split", input,
                 text + " " + fuzz::Outcome(e));
    return;
  } catch (const std::exception& e) {
    fuzz::Fail("tuple: a built tuple string does not split", input, text + " " + fuzz::Outcome(e));
  }
  fuzz::Check(parentheses || back == members,
              "tuple: a built tuple string splits into other members", input, text);
}

void CheckPieces(const std::string& input) {
  if (input.empty())
    return;
  std::size_t n = 1 + (static_cast<unsigned char>(input[0]) & 1);
  if (input.size() < n)
    return;
  std::string delimiter = input.substr(0, n);
  std::string text = input.substr(n);
  word_separated_iterator pieces;
  inspector_string d = Of(delimiter);
  inspector_string w = Of(text);
  std::vector<std::string> parts = Walk<substring>(pieces, d, w);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined += (i == 0 ? "" : delimiter) + parts[i];
  fuzz::CheckEqual(joined, text, "pieces: the pieces joined by the delimiter differ");
  word_between_iterator between;
  std::size_t inner = parts.size() >= 2 ? parts.size() - 2 : 0;
  fuzz::Check(Walk<substring>(between, d, w).size() == inner,
              "pieces: the pieces between delimiters are not all but the two ends", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  CheckFormat(input);
  CheckCoding(input);
  CheckTuples(input);
  CheckPieces(input);
  return 0;
}
