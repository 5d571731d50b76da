#include "inspectors/files/file_variables.h"

#include <cstring>
#include <memory>

#include "foundation/base/bytes/data.h"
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

variable_iterator::~variable_iterator() = default;

void variable_iterator::Close() {
  file_.reset();
  pending_.clear();
  at_ = 0;
  ended_ = false;
  section_.clear();
}

inspector_string variable_iterator::First(const FileLocation& location, uint64_t size) {
  Close();
  if (size == 0)
    throw NoSuchObject();
  auto file = std::make_unique<FileReadingPath>();
  try {
    file->OpenExisting(location, false);
  } catch (const FileIOError&) {
    throw NoSuchObject();
  }
  file_ = std::move(file);
  reader_.Start(*file_, 0);
  return Next();
}

bool variable_iterator::ReadLine(const char*& begin, const char*& end) {
  // Bytes after at_ already known to hold no line feed: a long line is searched once.
  std::size_t searched = 0;
  for (;;) {
    const char* from = pending_.data() + at_;
    const std::size_t left = pending_.size() - at_;
    const void* lineFeed = std::memchr(from + searched, '\n', left - searched);
    if (lineFeed != nullptr || (ended_ && left != 0)) {
      begin = from;
      end = lineFeed != nullptr ? static_cast<const char*>(lineFeed) + 1 : from + left;
      at_ += std::size_t(end - begin);
      return true;
    }
    if (ended_)
      return false;
    // No line ends in what was read: the next bytes of the file join what is left.
    searched = left;
    pending_.erase(0, at_);
    at_ = 0;
    const std::size_t kept = pending_.size();
    pending_.resize(kept + kReadSize);
    unsigned char* const into = reinterpret_cast<unsigned char*>(pending_.data()) + kept;
    Buffer room(Data(into, kReadSize));
    try {
      if (reader_.Unfinished())
        reader_ >> room;
    } catch (...) {
      pending_.resize(kept);
      throw;
    }
    const std::size_t got = std::size_t(room.Position() - into);
    pending_.resize(kept + got);
    if (got == 0)
      ended_ = true;
  }
}

inspector_string variable_iterator::Next() {
  if (file_ == nullptr)
    throw NoSuchObject();
  try {
    for (;;) {
      const char* b = nullptr;
      const char* e = nullptr;
      // A read that fails is no end of the file: the variables after it are unknown, and
      // its file error says why.
      if (!ReadLine(b, e)) {
        file_.reset();
        throw NoSuchObject();
      }
      // A NUL byte ends the line's text.
      const void* zero = std::memchr(b, 0, std::size_t(e - b));
      if (zero != nullptr)
        e = static_cast<const char*>(zero);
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
    file_.reset();
    throw;
  } catch (...) {
    throw NoSuchObject();
  }
}

}  // namespace orv::file_inspectors
