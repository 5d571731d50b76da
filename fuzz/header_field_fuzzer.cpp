// Header blocks from outside (response heads, the request heads the HTTPS file server reads)
// cut into fields by HttpHandlerBase::ExtractHeaderLine and ExtractHeaderValue. The input's
// first line is the field name asked for, the rest the block. The line is a view into the
// block that starts where a line starts and begins with the name and its colon; the value
// is its tail after them; an absent field gives empty views at the block's end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/numbers/ascii.h"
#include "fuzz/fuzz_support.h"
#include "net/http/http_handler_base.h"

using namespace orv::http;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  const std::uint8_t* split = data;
  while (split < end && *split != '\n')
    ++split;
  const UStringRef<UTF8> name(data, split);
  const UStringRef<UTF8> block(split < end ? split + 1 : end, end);
  const UStringRef<UTF8> line = HttpHandlerBase::ExtractHeaderLine(block, name);
  const UStringRef<UTF8> value = HttpHandlerBase::ExtractHeaderValue(block, name);
  const std::uint8_t* blockEnd = block.begin() + block.SizeInUnits();

  fuzz::Check(line.begin() >= block.begin() && line.end() <= blockEnd, "line outside the block");
  if (line.SizeInUnits() == 0) {
    fuzz::Check(line.begin() == blockEnd, "an absent field is not at the block's end");
    fuzz::Check(value.SizeInUnits() == 0, "a value without its field");
    return 0;
  }
  fuzz::Check(line.begin() == block.begin() || line.begin()[-1] == '\r' || line.begin()[-1] == '\n',
              "field found inside a line");
  fuzz::Check(line.end() == blockEnd || *line.end() == '\r' || *line.end() == '\n',
              "field ends inside a line");
  fuzz::Check(value.begin() >= line.begin() && value.end() <= line.end(), "value outside its line");
  if (value.SizeInUnits() > 0) {
    fuzz::Check(value.end() == line.end(), "value stops before its line's end");
    fuzz::Check(value.begin()[-1] == ':', "value does not follow the colon");
    const std::size_t nameLength = static_cast<std::size_t>(value.begin() - line.begin()) - 1;
    fuzz::Check(
        Ascii::EqualIgnoringCase(
            ConstData(line.begin(), nameLength),
            TrimAsciiWhitespace(ConstData(name.begin(), name.end())).BoundedHead(nameLength)),
        "field name differs from the name asked for");
  }
  return 0;
}
