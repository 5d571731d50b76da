// The query co-process's answer text as the agent reads it (actions/queries/query_records.h,
// ParseQueryAnswer): any bytes, and any values written as the co-process writes them.
//
// Checks:
// - any text is read without an exception, and every pair's text keeps its line on the way
//   to the report: no byte below 0x20 and no 0x7F, and each "%" starts an escape;
// - the input cut at each 0x01 byte into values, each written "A: " escaped and CR LF, is
//   read back as those values, one pair each, whatever bytes (line breaks, zero bytes, "%")
//   they hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/queries/query_records.h"
#include "fuzz/fuzz_support.h"

using namespace orv::queries;

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool KeepsItsLine(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F)
      return false;
    if (b == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const bool encodeHigh : {false, true}) {
    QuestionAnswer raw;
    ParseQueryAnswer(input, encodeHigh, raw);
    for (const auto& [error, text] : raw.values)
      fuzz::Check(KeepsItsLine(text), "a pair's text breaks its line", text);
  }

  std::vector<std::string> values;
  std::string text = "\r\n";
  std::size_t at = 0;
  for (;;) {
    std::size_t end = input.find('\x01', at);
    std::string value = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (value.size() <= kAnswerValueLimit) {
      // The co-process's escapes are those of the report without the high bytes.
      text += "A: " + PercentEncodeAnswer(value, false) + "\r\n";
      values.push_back(value);
    }
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  QuestionAnswer read;
  fuzz::Check(!ParseQueryAnswer(text, false, read), "written values read as an error", text);
  fuzz::Check(read.values.size() == values.size(), "values and pairs differ in number", text);
  for (std::size_t i = 0; i < values.size() && i < read.values.size(); ++i)
    fuzz::CheckEqual(read.values[i].second, PercentEncodeAnswer(values[i], false),
                     "a value read back differs");
  return 0;
}
