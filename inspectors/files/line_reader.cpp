#include "inspectors/files/line_reader.h"

#include <string.h>

#include "foundation/charsets/encoding_startup.h"

namespace orv::file_inspectors {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

ConstData FileLineTooLong::Message() const {
  return ConstData("The line is longer than 16 MiB.");
}

LineReader::LineReader(Data buffer, const FileReadingPath& path, uint64_t offset,
                       const IANANamedTextEncoding& encoding, bool tolerant)
    : loop_(buffer, path, offset, encoding, tolerant), next_(offset) {}

bool LineReader::Read(TextForm form) {
  text_ = AutoUString<UTF8>();
  start_ = next_;
  length_ = 0;
  hadEnding_ = false;
  if (loop_.Finished())
    return false;
  do {
    UStringRef<IANANamedTextEncoding> piece = loop_.TextWithEnding();
    length_ += static_cast<uint64_t>(piece.end() - piece.begin());
    if (form != NoText && length_ > kLongestLine)
      throw FileLineTooLong();
    if (form != NoText) {
      AutoUString<UTF8> piece =
          form == WithoutEnding ? loop_.TextWithoutEnding<UTF8>() : loop_.TextWithEnding<UTF8>();
      // Most lines come in one piece: taken over, not copied again.
      if (text_.SizeInUnits() == 0)
        text_ = std::move(piece);
      else
        text_ += piece.Ref();
    }
    hadEnding_ = loop_.CurrentEnding().begin() != loop_.CurrentEnding().end();
    ++loop_;
  } while (!hadEnding_ && !loop_.Finished());
  next_ = start_ + length_;
  return true;
}

const IANANamedTextEncoding& TextEncodingOf(const FileLocation& location) {
  if (!location.NameEncoding().IsNull())
    return *location.NameEncoding();
  return GetLocalEncoding();
}

bool HoldsRun(const UStringRef<UTF8>& text, const UStringRef<UTF8>& needle) {
  size_t n = needle.SizeInUnits();
  return n == 0 || ::memmem(text.begin(), text.SizeInUnits(), needle.begin(), n) != nullptr;
}

}  // namespace orv::file_inspectors
