#include "foundation/files/line_loop.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/files/text_file.h"
#include "foundation/base/text/icu_result.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

constexpr const char* kTranscodeContext = "FileLineLoop::TranscodeHelper";

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead <= 0xDF)
    return 2;
  if (lead <= 0xEF)
    return 3;
  if (lead <= 0xF7)
    return 4;
  if (lead <= 0xFB)
    return 5;
  return 6;
}

UStringRef<IANANamedTextEncoding> TrimUtf8(const UStringRef<IANANamedTextEncoding>& text) {
  const unsigned char* b = text.begin();
  const size_t n = text.SizeInUnits();
  for (size_t i = n; i-- > 0;) {
    const unsigned char c = b[i];
    if (c < 0x80)
      return UStringRef<IANANamedTextEncoding>(b, b + i + 1, text.Encoding());
    if (c >= 0xC0 && c <= 0xFD) {
      size_t length = Utf8SequenceLength(c);
      if (n - i >= length)
        return UStringRef<IANANamedTextEncoding>(b, b + i + length, text.Encoding());
    }
    // Continuation bytes, FE and FF: keep looking for where a character starts.
  }
  throw ExpectedFileEncodingMismatch(text.Encoding());
}

}  // namespace

UStringRef<IANANamedTextEncoding> TrimEndCharIfIncomplete(
    const UStringRef<IANANamedTextEncoding>& text) {
  const size_t n = text.SizeInUnits();
  if (n == 0)
    return text;
  ICUResult opened(U_ZERO_ERROR, "ucnv_open");
  icu::LocalUConverterPointer converter(ucnv_open(text.Encoding().CName(), &opened.Status()));
  if (!opened.IsSuccess())
    throw opened;
  UConverter* c = converter.getAlias();
  if (ucnv_getType(c) == UCNV_UTF8)
    return TrimUtf8(text);
  if (ucnv_getMaxCharSize(c) == 1)
    return text;

  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const size_t step = size_t(ucnv_getMinCharSize(c) > 0 ? ucnv_getMinCharSize(c) : 1);
  const char* begin = reinterpret_cast<const char*>(text.begin());
  const char* end = begin + n;
  // Walked from the start, character by character: in encodings such as Shift_JIS a trail
  // byte may also lead a character, so the last bytes alone do not tell where the last
  // character began. Bytes that are no character count as one step each (the conversion of
  // the piece reports them); a character that the end cuts short is left out.
  const char* boundary = begin;
  for (const char* source = begin; source < end;) {
    const char* at = source;
    UErrorCode code = U_ZERO_ERROR;
    ucnv_getNextUChar(c, &source, end, &code);
    if (code == U_TRUNCATED_CHAR_FOUND)
      break;
    if (U_FAILURE(code)) {
      if (code != U_INVALID_CHAR_FOUND && code != U_ILLEGAL_CHAR_FOUND)
        break;
      ucnv_reset(c);
      source = at + step;
    }
    if (source > end)
      break;
    boundary = source;
  }
  if (boundary != begin)
    return UStringRef<IANANamedTextEncoding>(
        text.begin(), reinterpret_cast<const unsigned char*>(boundary), text.Encoding());
  throw ExpectedFileEncodingMismatch(text.Encoding());
}

// ---------------------------------------------------------------------------------------

FileLineLoop::FileLineLoop(Data buffer, const IANANamedTextEncoding& encoding)
    : buffer_(buffer), encoding_(encoding) {
  dataEnd_ = consumed_ = lineBegin_ = lineEnd_ = endingBegin_ = endingEnd_ = buffer_.begin();
}

FileLineLoop::FileLineLoop(Data buffer, const FileReadingPath& path, unsigned long long offset,
                           const IANANamedTextEncoding& encoding, bool tolerant)
    : FileLineLoop(buffer, encoding) {
  tolerant_ = tolerant;
  Start(path, offset);
}

FileLineLoop::~FileLineLoop() = default;

void FileLineLoop::Start(const FileReadingPath& path, unsigned long long offset) {
  finished_ = false;
  fileEnded_ = false;
  readFailure_ = nullptr;

  unsigned char head[4];
  Buffer headRoom(Data(head, sizeof head));
  FileReader headReader(path, 0);
  while (!headRoom.IsFull() && headReader.Unfinished()) {
    unsigned char* before = headRoom.Position();
    headReader >> headRoom;
    if (headRoom.Position() == before)
      break;
  }
  UStringRef<IANANamedTextEncoding> rest =
      BomEater(ConstData(head, headRoom.Position()), encoding_);
  encoding_ = rest.Encoding();
  const uint64_t markLength = uint64_t(rest.begin() - head);

  converter_ = std::make_unique<CharacterSet>(std::string(encoding_.Name()),
                                              CharacterSet::StopOnInvalidCharacter, true);
  tolerantConverter_.reset();
  if (tolerant_)
    tolerantConverter_ = std::make_unique<CharacterSet>(
        std::string(encoding_.Name()), CharacterSet::SubstituteInvalidCharacters, false);
  charSize_ = size_t(converter_->MinCharSize() > 0 ? converter_->MinCharSize() : 1);
  cr_ = BreakText("\r");
  lf_ = BreakText("\n");

  reader_.Start(path, offset + markLength);
  dataEnd_ = consumed_ = buffer_.begin();
  Fill();
  Next();
}

AutoUString<IANANamedTextEncoding> FileLineLoop::BreakText(const char* utf8) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  AutoUString<IANANamedTextEncoding> text = TranscodeHelper(
      encoding_, UStringRef<IANANamedTextEncoding>(p, p + std::strlen(utf8), GetUTF8Encoding()));
  UStringRef<IANANamedTextEncoding> bare =
      BomEater(ConstData(text.begin(), text.SizeInUnits()), encoding_);
  if (bare.SizeInUnits() == text.SizeInUnits() || bare.SizeInUnits() == 0)
    return text;
  AutoUString<IANANamedTextEncoding> unmarked =
      MakeUString(UStringRef<IANANamedTextEncoding>(bare.begin(), bare.end(), encoding_));
  // ICU writes "UTF-16" and "UTF-32" in the host's order after a mark, but reads them without
  // a mark as big-endian: keep the byte order in which the file will be read.
  CharacterSet reading(std::string(encoding_.Name()), CharacterSet::StopOnInvalidCharacter, true);
  AutoUString<UTF8> back;
  CharacterSetResult r = reading.ConvertToUTF8(unmarked.Ref(), back);
  if (!r.IsSuccess() || back.SizeInUnits() != std::strlen(utf8) ||
      std::memcmp(back.begin(), utf8, back.SizeInUnits()) != 0)
    std::reverse(unmarked.begin(), unmarked.end());
  return unmarked;
}

FileLineLoop& FileLineLoop::operator++() {
  if (!finished_)
    Next();
  return *this;
}

void FileLineLoop::Fill() {
  if (readFailure_) {
    std::exception_ptr failure = readFailure_;
    readFailure_ = nullptr;
    std::rethrow_exception(failure);
  }
  Buffer room(dataEnd_, buffer_.end());
  unsigned char* const from = room.Position();
  try {
    while (!room.IsFull() && reader_.Unfinished()) {
      unsigned char* before = room.Position();
      reader_ >> room;
      if (room.Position() == before)
        break;
    }
    // A buffer left with room means the file gave all it had.
    fileEnded_ = !room.IsFull() || !reader_.Unfinished();
  } catch (...) {
    // The bytes this fill got before a read failed are the file's: their whole lines are
    // handed out, and the failure is raised when the lines need more of the file.
    if (room.Position() == from)
      throw;
    readFailure_ = std::current_exception();
    fileEnded_ = false;
  }
  dataEnd_ = room.Position();
}

void FileLineLoop::ShiftAndFill(unsigned char* from) {
  const size_t kept = size_t(dataEnd_ - from);
  if (from != buffer_.begin() && kept != 0)
    std::memmove(buffer_.begin(), from, kept);
  dataEnd_ = buffer_.begin() + kept;
  consumed_ = buffer_.begin();
  Fill();
}

size_t FileLineLoop::BreakAt(const unsigned char* p) const {
  ConstData rest(p, dataEnd_);
  if (cr_.SizeInUnits() != 0 && rest.StartsWith(ConstData(cr_.begin(), cr_.SizeInUnits())))
    return cr_.SizeInUnits();
  if (lf_.SizeInUnits() != 0 && rest.StartsWith(ConstData(lf_.begin(), lf_.SizeInUnits())))
    return lf_.SizeInUnits();
  return 0;
}

unsigned char* FileLineLoop::FindLineEnd(unsigned char* from) const {
  if (charSize_ == 1 && cr_.SizeInUnits() == 1 && lf_.SizeInUnits() == 1) {
    // Byte encodings whose CR and LF are single bytes: a plain scan, the common case.
    const unsigned char cr = *cr_.begin();
    const unsigned char lf = *lf_.begin();
    // The first LF, then the first CR before it: two vectorised scans (CR is rare).
    void* lfAt = std::memchr(from, lf, size_t(dataEnd_ - from));
    unsigned char* limit = lfAt != nullptr ? static_cast<unsigned char*>(lfAt) : dataEnd_;
    void* crAt = std::memchr(from, cr, size_t(limit - from));
    return crAt != nullptr ? static_cast<unsigned char*>(crAt) : limit;
  }
  for (unsigned char* p = from; p < dataEnd_; p += charSize_) {
    if (size_t(dataEnd_ - p) < charSize_)
      break;
    if (BreakAt(p) != 0)
      return p;
  }
  return dataEnd_;
}

void FileLineLoop::SetLine(unsigned char* begin, unsigned char* end, size_t endingLength) {
  lineBegin_ = begin;
  lineEnd_ = end;
  endingBegin_ = end;
  endingEnd_ = end + endingLength;
  consumed_ = endingEnd_;
}

void FileLineLoop::Next() {
  for (;;) {
    unsigned char* const start = buffer_.begin();
    unsigned char* p = consumed_;
    if (p == dataEnd_ && fileEnded_) {
      finished_ = true;
      lineBegin_ = lineEnd_ = endingBegin_ = endingEnd_ = p;
      return;
    }
    unsigned char* q = FindLineEnd(p);
    if (q < dataEnd_) {
      const size_t first = BreakAt(q);
      const bool isCR =
          cr_.SizeInUnits() != 0 &&
          ConstData(q, dataEnd_).StartsWith(ConstData(cr_.begin(), cr_.SizeInUnits()));
      const AutoUString<IANANamedTextEncoding>& other = isCR ? lf_ : cr_;
      const size_t otherLength = other.SizeInUnits();
      const size_t available = size_t(dataEnd_ - q);
      // After a failed read no more of the file comes: the ending is what the data hold.
      if (fileEnded_ || readFailure_ || available >= first + otherLength) {
        size_t ending = first;
        if (available >= first + otherLength && otherLength != 0 &&
            ConstData(q + first, dataEnd_).StartsWith(ConstData(other.begin(), otherLength)))
          ending += otherLength;
        SetLine(p, q, ending);
        return;
      }
      // The ending may go on after the data: look again with more of the file.
      if (p != start) {
        ShiftAndFill(p);
        continue;
      }
      if (q != start) {
        // The line fills the buffer up to its break: hand it out as a piece, the break
        // follows as an empty line once the buffer has been refilled.
        SetLine(p, q, 0);
        return;
      }
      // A buffer of one character holds the break alone.
      SetLine(p, q, first);
      return;
    }
    if (fileEnded_) {
      SetLine(p, dataEnd_, 0);
      return;
    }
    if (p != start) {
      ShiftAndFill(p);
      continue;
    }
    // A line that a failed read cut short is no piece of a longer one.
    if (readFailure_ && dataEnd_ != buffer_.end())
      Fill();
    // A line longer than the buffer: a piece that ends on a character boundary.
    UStringRef<IANANamedTextEncoding> piece = TrimEndCharIfIncomplete(View(start, dataEnd_));
    SetLine(start, start + piece.SizeInUnits(), 0);
    return;
  }
}

AutoUString<IANANamedTextEncoding> FileLineLoop::TranscodeHelper(
    const IANANamedTextEncoding& target, const UStringRef<IANANamedTextEncoding>& text) const {
  if (tolerant_)
    return BadTranscodeHelper(target, text);
  if (target == text.Encoding()) {
    CharacterSetResult r = ValidateEncoding(text, target);
    if (!r.IsSuccess()) {
      r.SetContext(kTranscodeContext);
      throw r;
    }
    return MakeUString(text);
  }
  CharacterSet from(std::string(text.Encoding().Name()), CharacterSet::StopOnInvalidCharacter,
                    true);
  CharacterSet to(std::string(target.Name()), CharacterSet::StopOnInvalidCharacter, true);
  AutoUString<IANANamedTextEncoding> out;
  CharacterSetResult r = from.Convert(text, to, out);
  if (!r.IsSuccess()) {
    r.SetContext(kTranscodeContext);
    throw r;
  }
  out.Body().SetEncoding(target);
  return out;
}

AutoUString<IANANamedTextEncoding> FileLineLoop::BadTranscodeHelper(
    const IANANamedTextEncoding& target, const UStringRef<IANANamedTextEncoding>& text) {
  if (target == text.Encoding())
    return MakeUString(text);
  CharacterSet from(std::string(text.Encoding().Name()), CharacterSet::SubstituteInvalidCharacters,
                    false);
  CharacterSet to(std::string(target.Name()), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<IANANamedTextEncoding> out;
  if (from.IsUTF8() && !(text.Encoding() == GetUTF8Encoding())) {
    // Convert would refuse non-ASCII text under a UTF-8 name other than "UTF-8".
    UStringRef<IANANamedTextEncoding> relabelled(text.begin(), text.end(), GetUTF8Encoding());
    from.Convert(relabelled, to, out);
  } else {
    from.Convert(text, to, out);
  }
  out.Body().SetEncoding(target);
  return out;
}

template <>
AutoUString<UTF8> FileLineLoop::TextWithoutEnding<UTF8>() const {
  return ToUTF8(CurrentLine());
}

template <>
AutoUString<UTF8> FileLineLoop::TextWithEnding<UTF8>() const {
  return ToUTF8(TextWithEnding());
}

AutoUString<UTF8> FileLineLoop::ToUTF8(const UStringRef<IANANamedTextEncoding>& line) const {
  if (converter_ == nullptr)
    return AutoUString<UTF8>();
  if (converter_->IsUTF8()) {
    UStringRef<UTF8> bytes(line.begin(), line.end());
    if (!tolerant_) {
      CharacterSetResult r = ValidateEncoding(bytes);
      if (!r.IsSuccess()) {
        r.SetContext(kTranscodeContext);
        throw r;
      }
    }
    return MakeUString(bytes);
  }
  AutoUString<UTF8> out;
  if (tolerant_) {
    tolerantConverter_->ConvertToUTF8(line, out);
    return out;
  }
  CharacterSetResult r = converter_->ConvertToUTF8(line, out);
  if (!r.IsSuccess()) {
    r.SetContext(kTranscodeContext);
    throw r;
  }
  return out;
}

}  // namespace orv::files
