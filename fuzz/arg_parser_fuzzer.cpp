// The argument splitter (actions/script/arg_parser.h): any bytes as a command's argument
// text, split with and without keep-quotes.
//
// Checks:
// - every argument is a view inside the text, after the previous one;
// - the split ends: at most one argument per byte, then empty ones for good;
// - without keep-quotes an argument holds no quote;
// - with keep-quotes an argument never begins with whitespace.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/script/arg_parser.h"
#include "fuzz/fuzz_support.h"

using namespace orv::script;
using namespace orv::base;

namespace {

void Split(const std::string& input, bool keepQuotes) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* end = begin + input.size();
  ArgParser args;
  const uint8_t* last = begin;
  size_t count = 0;
  // An empty quoted argument ("") is empty without being the end: read until AtEnd.
  UStringRef<UTF8> a = args.GetFirstArg(UStringRef<UTF8>(begin, end), keepQuotes);
  for (;; a = args.GetNextArg(keepQuotes)) {
    if (a.SizeInUnits() == 0) {
      if (args.AtEnd())
        break;
      fuzz::Check(++count <= input.size(), "arguments: the split does not end", input);
      continue;
    }
    fuzz::Check(a.begin() >= last && a.begin() + a.SizeInUnits() <= end,
                "arguments: a view outside the text", input);
    last = a.begin() + a.SizeInUnits();
    fuzz::Check(++count <= input.size(), "arguments: the split does not end", input);
    const uint8_t* p = a.begin();
    size_t n = a.SizeInUnits();
    if (!keepQuotes) {
      for (size_t i = 0; i < n; ++i)
        fuzz::Check(p[i] != '"', "arguments: a quote left in", input);
    } else {
      // (It may end in whitespace: a quote that never closes runs to the end.)
      fuzz::Check(!ArgParser::IsArgWhiteSpace(p[0]), "arguments: begins with whitespace", input);
    }
  }
  fuzz::Check(args.GetNextArg(keepQuotes).SizeInUnits() == 0, "arguments: one after the end",
              input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  Split(input, false);
  Split(input, true);
  return 0;
}
