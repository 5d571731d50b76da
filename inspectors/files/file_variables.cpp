#include "inspectors/files/file_variables.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_errors.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

bool IsCut(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

UStringRef<UTF8> Trimmed(const char* b, const char* e) {
  return TrimAsciiWhitespace(UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(b),
                                              reinterpret_cast<const unsigned char*>(e)));
}

}  // namespace

variable_iterator::~variable_iterator() {
  Close();
  std::free(line_);
}

void variable_iterator::Close() {
  if (stream_ != nullptr)
    std::fclose(stream_);
  stream_ = nullptr;
  section_.clear();
}

inspector_string variable_iterator::First(const FileLocation& location, uint64_t size) {
  Close();
  if (size == 0)
    throw NoSuchObject();
  AutoUString<Local8Bit> path = location.LibPath();
  // "e": close-on-exec, so that programs started meanwhile do not inherit the stream.
  stream_ = std::fopen(reinterpret_cast<const char*>(path.begin()), "rbe");
  if (stream_ == nullptr)
    throw NoSuchObject();
  location_ = location;
  return Next();
}

inspector_string variable_iterator::Next() {
  if (stream_ == nullptr)
    throw NoSuchObject();
  try {
    for (;;) {
      if (std::feof(stream_))
        throw NoSuchObject();
      errno = 0;
      ssize_t got = ::getline(&line_, &capacity_, stream_);
      // A read that fails is no end of the file: the variables after it are unknown.
      if (got < 0 && std::ferror(stream_))
        throw FileIOError(location_, errno);
      if (got < 0)
        throw NoSuchObject();
      // A NUL byte ends the line's text.
      const char* b = line_;
      const char* e = b + std::strlen(line_);
      while (e > b && IsCut(e[-1]))
        --e;
      if (e == b)
        continue;
      if (*b == '[') {
        const char* close = static_cast<const char*>(std::memchr(b, ']', e - b));
        if (close != nullptr)
          section_.assign(b, close + 1);
        continue;
      }
      const char* equals = static_cast<const char*>(std::memchr(b, '=', e - b));
      if (equals == nullptr)
        continue;
      const char* nameBegin = b;
      while (*nameBegin == ' ' || *nameBegin == '\t')
        ++nameBegin;
      if (nameBegin == equals)
        continue;
      UStringRef<UTF8> name = Trimmed(nameBegin, equals);
      // A name of nothing but white space (a CR before the "=") names nothing either.
      if (name.SizeInUnits() == 0)
        continue;
      UStringRef<UTF8> value = Trimmed(equals + 1, e);
      AutoUString<UTF8> text;
      text += UStringRef<UTF8>(
          reinterpret_cast<const unsigned char*>(section_.data()),
          reinterpret_cast<const unsigned char*>(section_.data()) + section_.size());
      text += U8(".");
      text += name;
      text += U8("=");
      text += value;
      return inspector_string(std::move(text));
    }
  } catch (const NoSuchObject&) {
    throw;
  } catch (const FileIOError&) {
    throw;
  } catch (...) {
    throw NoSuchObject();
  }
}

}  // namespace orv::file_inspectors
