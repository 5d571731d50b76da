#include "foundation/base_services/file_line_reader.h"

#include <exception>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/icu_result.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

FileLineReader::FileLineReader(const FileLocation& location, InvalidLines invalid)
    : file(location, false),
      loop(Data(area, sizeof area), file, 0, GetLocalEncoding(), false),
      skipInvalid(invalid != InvalidLines::Raise),
      reportInvalid(invalid == InvalidLines::Report) {
  ReadLine();
}

FileLineReader::~FileLineReader() = default;

FileLineReader& FileLineReader::operator++() {
  ReadLine();
  return *this;
}

void FileLineReader::ReadLine() {
  for (;;) {
    if (failure) {
      std::exception_ptr pending = failure;
      failure = nullptr;
      unfinished = false;
      std::rethrow_exception(pending);
    }
    collected = AutoUString<UTF8>();
    currentLine = UStringRef<UTF8>();
    invalid = false;
    unfinished = loop.Unfinished();
    if (!unfinished)
      return;
    bool valid = true;
    for (;;) {
      if (!skipInvalid) {
        collected += loop.TextWithoutEnding<UTF8>().Ref();
      } else if (valid) {
        // The conversion leaves the loop where it was, so the line's other pieces are
        // still passed over below.
        try {
          collected += loop.TextWithoutEnding<UTF8>().Ref();
        } catch (const CharacterSetResult& result) {
          valid = false;
          if (reportInvalid)
            invalidResult = result;
        }
      }
      const bool ended = loop.CurrentEnding().SizeInUnits() != 0;
      if (!ended) {
        ++loop;
        if (loop.Finished())
          break;
        continue;
      }
      // The line is whole: a failure to read on belongs to the lines after it.
      try {
        ++loop;
      } catch (...) {
        failure = std::current_exception();
      }
      break;
    }
    if (valid) {
      currentLine = collected.Ref();
      return;
    }
    if (reportInvalid) {
      invalid = true;
      collected = AutoUString<UTF8>();
      return;
    }
  }
}

}  // namespace orv::base_services
