/*
 * Reads whole files into text or bytes and writes bytes or text back. Both text readers collect
 * the raw bytes through ReadChunks, let BomEater settle the encoding on the first chunk, and
 * convert once at the end in ToUTF8Substituting; the raw reader stops at the bytes. The writers
 * reduce their text to a byte view and meet in WriteConstDataToFilePath, which writes and then
 * closes the path. The location forms differ from the path forms in opening the file themselves
 * first.
 */
#include "foundation/files/text_file.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/transcode.h"
#include "foundation/files/file_errors.h"
#include "foundation/charsets/character_set.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

constexpr size_t kReadBufferSize = 65568;

// The length is stored because zero is a real mark byte: FF FE 00 00 has four bytes, while the
// zeros after FF FE in the two-byte entry are only padding.
struct ByteOrderMark {
  unsigned char bytes[4];
  unsigned length;
  const char* encoding;
};

// The order matters: FF FE 00 00 is tested before FF FE.
constexpr ByteOrderMark kMarks[] = {
    {{0xEF, 0xBB, 0xBF, 0}, 3, "UTF-8"},       {{0xFF, 0xFE, 0x00, 0x00}, 4, "UTF-32LE"},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, "UTF-32BE"}, {{0xFF, 0xFE, 0, 0}, 2, "UTF-16LE"},
    {{0xFE, 0xFF, 0, 0}, 2, "UTF-16BE"},
};

// The first byte in memory of FEFF is FF on a little-endian host and FE on a big-endian one.
bool HostIsLittleEndian() {
  uint16_t probe = 0xFEFF;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0xFF;
}

// Named text to UTF-8 that never fails on content. The base transcoder stops at ill-formed
// input, and a UTF-8 converter copies its input unchecked; so the converter is opened
// without stop-on-illegal, and UTF-8 goes through UTF-16 to make ICU look at every byte.
AutoUString<UTF8> ToUTF8Substituting(const UStringRef<IANANamedTextEncoding>& text) {
  // Empty text returns before a converter is opened, so an empty or mark-only file gives empty
  // text whatever the encoding name is.
  if (text.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  CharacterSet set(std::string(text.Encoding().Name()), CharacterSet::SubstituteInvalidCharacters,
                   false);
  AutoUString<UTF8> out;
  if (set.IsUTF8()) {
    AutoUString<UTF16> wide;
    // The bytes are only relabelled as Local8Bit to fit the parameter; the converter still reads
    // them as UTF-8.
    CharacterSetResult r =
        set.ConvertToUTF16(UStringRef<Local8Bit>(text.begin(), text.end()), wide);
    if (!r.IsSuccess())
      throw r;
    return Transcode<UTF8>(wide.Ref());
  }
  CharacterSetResult r = set.ConvertToUTF8(text, out);
  if (!r.IsSuccess())
    throw r;
  return out;
}

// Every chunk of the file to `take`. A stream (no length) ends by running out of data.
template <class Take>
void ReadChunks(const FileLocation& location, Take&& take) {
  // The path is declared outside the try block because the handler asks it whether it is a stream.
  FileReadingPath path(location, false);
  std::unique_ptr<unsigned char[]> area(new unsigned char[kReadBufferSize]);
  try {
    for (FileReadingLoop loop(Data(area.get(), kReadBufferSize), path, 0); !loop.Done(); ++loop)
      take(loop.Chunk());
  } catch (const FileReadingLoopEndOfFileError&) {
    // For a file with a length, running out of data early is a real error and goes on to the
    // caller.
    if (!path.IsStream())
      throw;
  }
}

}  // namespace

// A four-byte file FF FE 41 00 fails the UTF-32LE entry, matches UTF-16LE, and leaves the two
// bytes 41 00. When no entry matches, nothing is skipped.
UStringRef<IANANamedTextEncoding> BomEater(ConstData data, const IANANamedTextEncoding& encoding) {
  for (const ByteOrderMark& mark : kMarks) {
    if (data.StartsWith(ConstData(mark.bytes, mark.length)))
      return UStringRef<IANANamedTextEncoding>(data.begin() + mark.length, data.end(),
                                               IANANamedTextEncoding(mark.encoding));
  }
  return UStringRef<IANANamedTextEncoding>(data.begin(), data.end(), encoding);
}

AutoUString<UTF8> ReadFileIntoUString(const FileLocation& location,
                                      const IANANamedTextEncoding& encoding) {
  AutoUString<IANANamedTextEncoding> text;
  bool first = true;
  ReadChunks(location, [&](ConstData chunk) {
    // Only the start of the file can hold a mark. The same bytes at the start of a later chunk are
    // text and stay.
    if (first) {
      first = false;
      text = MakeUString(BomEater(chunk, encoding));
    } else {
      // Later chunks take the label of the first, so a mark's encoding holds for the whole file.
      // Converting waits until all chunks are joined, because a chunk may end in the middle of a
      // character.
      text += UStringRef<IANANamedTextEncoding>(chunk.begin(), chunk.end(), text.Encoding());
    }
  });
  return ToUTF8Substituting(text.Ref());
}

std::string ReadFileIntoString(const FileLocation& location,
                               const IANANamedTextEncoding& encoding) {
  AutoUString<UTF8> text = ReadFileIntoUString(location, encoding);
  // Ill-formed input has already been substituted by this step; what can still fail is a character
  // the local encoding cannot take.
  AutoUString<Local8Bit> local = Transcode<Local8Bit>(text.Ref());
  return std::string(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
}

std::string ReadFileIntoRawString(const FileLocation& location) {
  std::string bytes;
  ReadChunks(location, [&](ConstData chunk) {
    bytes.append(reinterpret_cast<const char*>(chunk.begin()), chunk.Length());
  });
  return bytes;
}

void WriteConstDataToFilePath(ConstData data, FileWritingPath& path) {
  try {
    // The writer lives inside the try block, so it is gone before the path is closed on either way
    // out.
    FileWriter writer(path, 0);
    writer << data;
  } catch (...) {
    try {
      path.Close();
    } catch (...) {
      // The write's error is the one worth reporting.
    }
    throw;
  }
  // This close stands outside the try block, so its own failure reaches the caller directly and
  // does not lead to a second close.
  path.Close();
}

void WriteConstDataToFile(ConstData data, const FileLocation& location) {
  // Emptying happens in this open. The path form does not shorten a file, so old bytes past the
  // new data would remain there.
  FileWritingPath path(location, OpenNewFileOrAsNewFile);
  WriteConstDataToFilePath(data, path);
}

void WriteStringToFile(const std::string& text, FileWritingPath& path) {
  WriteConstDataToFilePath(ConstData(text.data(), text.size()), path);
}
void WriteStringToFile(const std::string& text, const FileLocation& location) {
  WriteConstDataToFile(ConstData(text.data(), text.size()), location);
}
void WriteUStringToFile(const UStringRef<UTF8>& text, FileWritingPath& path) {
  WriteConstDataToFilePath(ConstData(text.begin(), text.SizeInUnits()), path);
}
void WriteUStringToFile(const UStringRef<UTF8>& text, const FileLocation& location) {
  WriteConstDataToFile(ConstData(text.begin(), text.SizeInUnits()), location);
}
void WriteLStringToFile(const UStringRef<Local8Bit>& text, FileWritingPath& path) {
  WriteConstDataToFilePath(ConstData(text.begin(), text.SizeInUnits()), path);
}
void WriteLStringToFile(const UStringRef<Local8Bit>& text, const FileLocation& location) {
  WriteConstDataToFile(ConstData(text.begin(), text.SizeInUnits()), location);
}
void WriteNStringToFile(const UStringRef<IANANamedTextEncoding>& text, FileWritingPath& path) {
  // Units of named-encoding text are bytes, so the unit count is the byte count even for UTF-16.
  WriteConstDataToFilePath(ConstData(text.begin(), text.SizeInUnits()), path);
}
void WriteNStringToFile(const UStringRef<IANANamedTextEncoding>& text,
                        const FileLocation& location) {
  WriteConstDataToFile(ConstData(text.begin(), text.SizeInUnits()), location);
}

template <>
IANANamedTextEncoding IANAEncodingName<UTF8>() {
  return IANANamedTextEncoding("UTF-8");
}
template <>
IANANamedTextEncoding IANAEncodingName<UTF16>() {
  // The name states the byte order because text in memory carries no mark from which a converter
  // could learn it.
  return IANANamedTextEncoding(HostIsLittleEndian() ? "UTF-16LE" : "UTF-16BE");
}
template <>
IANANamedTextEncoding IANAEncodingName<UTF32>() {
  return IANANamedTextEncoding(HostIsLittleEndian() ? "UTF-32LE" : "UTF-32BE");
}

}  // namespace orv::files
