/*
 * Writes named files and folders as one stream of entries and unpacks such a stream into a folder.
 * When writing, WriteHeader refuses to begin an entry until the previous one has received its
 * data; remaining_ holds the bytes still owed and EntryData counts them down on their way to
 * output_. End comes last, because it adds the end marker and ends the output. When reading,
 * ReadArchive uses the first 8 bytes to decide whether to inflate, then ReadEntries runs the same
 * loop over either source until it meets the end marker.
 */
#include "exchange/reports/archive_container.h"

#include <algorithm>
#include <string>

#include "foundation/base/bytes/compressed_file_signature.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/us_ascii.h"
#include "foundation/base/time/time_text.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_operations.h"
#include "foundation/settings/push_back_reader.h"

using namespace orv::filelist;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::base_services;

namespace orv::reports {

namespace {

constexpr std::uint64_t k32BitMaximum = 4294967295ULL;
constexpr unsigned char kUTF8Marker = '2';
constexpr unsigned char kShortSize = '_';
constexpr unsigned char kLongSize = '1';
constexpr std::size_t kCopySize = 8192;

DataReceiver& OutputFor(int32_t format, DataReceiver& out, CompressedFileWriter& compressor) {
  return format == ArchiveWriter::Compressed ? compressor(out) : out;
}

unsigned char ReadByte(DataReader& in) {
  unsigned char b = 0;
  in >> Data(&b, 1);
  return b;
}

// The width must not exceed 8, the size of the buffer. Folding starts at the last byte, so 05 01
// 00 00 becomes 0x105, or 261.
std::uint64_t ReadLittleEndian(DataReader& in, unsigned width) {
  unsigned char bytes[8];
  in >> Data(bytes, width);
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;)
    value = value << 8 | bytes[i];
  return value;
}

// Backslashes are replaced after the conversion to UTF-8, where the byte 0x5C can only be a real
// backslash. In some multi-byte local encodings it can also be the second half of a character.
AutoUString<UTF8> DecodeName(ConstData raw, bool utf8) {
  AutoUString<UTF8> name =
      utf8 ? MakeUString(EncodingCast<UStringRef<UTF8>>(raw))
           : base::UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(raw));
  for (auto* p = const_cast<uint8_t*>(name.begin()); p != name.end(); ++p) {
    if (*p == '\\')
      *p = '/';
  }
  return name;
}

void CopyExactly(DataReader& in, std::uint64_t size, FileWriter& out) {
  unsigned char area[kCopySize];
  while (size > 0) {
    // The minimum is taken in 64 bits before narrowing, so a large size is not cut off where
    // size_t has 32 bits. A size of 20000 is copied as 8192, 8192 and 3616.
    std::size_t n = std::size_t(std::min<std::uint64_t>(size, kCopySize));
    in >> Data(area, n);
    out << ConstData(area, n);
    size -= n;
  }
}

void SetTimeFromText(const FileLocation& file, ConstData dateText) {
  try {
    Instant t(TextToTime(EncodingCast<UStringRef<UTF8>>(dateText)));
    FileItem(file).SetModificationTime(FileItem::RoundToFileSystem(t));
  } catch (const DebuggableException&) {
    // The file keeps the time it got when it was written.
  }
}

void ReadEntries(DataReader& in, const FileLocation& destination) {
  // Both lengths come from a single byte, so 255 is enough for whatever the stream declares.
  unsigned char name[255];
  unsigned char date[255];
  for (;;) {
    unsigned char marker = ReadByte(in);
    const bool utf8 = marker == kUTF8Marker;
    if (utf8)
      marker = ReadByte(in);
    if (marker != kShortSize && marker != kLongSize)
      throw FormatError();
    const unsigned n = ReadByte(in);
    if (n == 0)
      return;
    in >> Data(name, n);
    // The closing NUL is optional here: "f" and NUL give n = 2 and a name of 1 byte, while a lone
    // "/" gives n = 1 and keeps its byte.
    const std::size_t nameLength = name[n - 1] == 0 ? n - 1 : n;
    const unsigned d = ReadByte(in);
    if (d == 0)
      throw FormatError();
    in >> Data(date, d);
    const std::uint64_t size = ReadLittleEndian(in, marker == kShortSize ? 4 : 8);

    AutoUString<UTF8> text = DecodeName(ConstData(name, nameLength), utf8);
    FileLocation target = MakeSafeSubLocation(destination, text.Ref());
    // The size test guards the look at the last unit. DecodeName has already run, so a name ending
    // in a backslash counts as a folder too.
    const bool folder = text.SizeInUnits() > 0 && text.end()[-1] == '/';
    if (folder) {
      if (size != 0)
        throw FormatError();
      // With n = 1 the name is just "/", which stands for the destination itself, so there is
      // nothing to create.
      if (n != 1)
        CreateDirectoryTree(target);
      continue;
    }
    // A name may reach into folders no entry of their own made ("../../etc/x" is etc/x).
    if (target.Compare(destination) != 0 && target.Parent().Compare(destination) != 0)
      CreateDirectoryTree(target.Parent());
    {
      // The file is written and closed before SetTimeFromText runs, since a later write would
      // replace the time set there.
      FileWritingPath out(target, OpenNewFileOrAsNewFile);
      FileWriter writer(out, 0);
      CopyExactly(in, size, writer);
      out.Close();
    }
    SetTimeFromText(target, ConstData(date, d));
  }
}

}  // namespace

// compressor_ and sink_ are declared before output_ in the class, so they are already constructed
// when the initializer of output_ calls one of them. Moving output_ ahead of them would break
// this.
ArchiveWriter::ArchiveWriter(const FileWritingPath& file, int32_t format, int32_t maxFileSize,
                             int32_t filenameEncoding)
    : maxFileSize_(maxFileSize == Max64Bit ? ~std::uint64_t{0} : k32BitMaximum),
      filenameEncoding_(filenameEncoding),
      output_(format == Compressed ? &compressor_(file, 0) : &sink_(file, 0)) {
  output_->Start();
}

ArchiveWriter::ArchiveWriter(DataReceiver& out, int32_t format, int32_t maxFileSize,
                             int32_t filenameEncoding)
    : maxFileSize_(maxFileSize == Max64Bit ? ~std::uint64_t{0} : k32BitMaximum),
      filenameEncoding_(filenameEncoding),
      output_(&OutputFor(format, out, compressor_)) {
  output_->Start();
}

void ArchiveWriter::EntryData::Receive(ConstData d) {
  // The check comes before the count and the output, so a chunk that is too long is refused whole:
  // with 2 bytes owed, 3 bytes throw, nothing is passed on and 2 are still owed.
  if (d.Length() > owner_.remaining_)
    throw ArchiveWriterError();
  owner_.remaining_ -= d.Length();
  owner_.output_->Receive(d);
}

void ArchiveWriter::CheckPreviousEntry() const {
  if (remaining_ != 0)
    throw ArchiveWriterError();
}

// The checks and the date text come before the first Receive, so a refused entry leaves no bytes
// in the output. The length byte counts the folder's slash and the NUL, which leaves 254 bytes for
// a file name and 253 for a folder name.
void ArchiveWriter::WriteHeader(ConstData name, bool folder, Instant modified, std::uint64_t size) {
  const std::uint64_t length = name.Length() + (folder ? 1 : 0);
  if (name.Length() == 0 || length + 1 > 255)
    throw ArchiveWriterError();
  CheckPreviousEntry();
  USAsciiStringOfCapacity<31> date = TimeToText(modified, TimeZone());
  const ConstData dateBytes(date);

  const unsigned char utf8 = kUTF8Marker;
  if (!IsUSAscii(name))
    output_->Receive(ConstData(&utf8, 1));
  const bool fits = size <= k32BitMaximum;
  const unsigned char sizeMarker = fits ? kShortSize : kLongSize;
  output_->Receive(ConstData(&sizeMarker, 1));
  const unsigned char nameLength = static_cast<unsigned char>(length + 1);
  output_->Receive(ConstData(&nameLength, 1));
  output_->Receive(name);
  if (folder) {
    const unsigned char slash = '/';
    output_->Receive(ConstData(&slash, 1));
  }
  const unsigned char nul = 0;
  output_->Receive(ConstData(&nul, 1));
  const unsigned char dateLength = static_cast<unsigned char>(dateBytes.Length());
  output_->Receive(ConstData(&dateLength, 1));
  output_->Receive(dateBytes);
  unsigned char sizeBytes[8];
  const unsigned width = fits ? 4 : 8;
  for (unsigned i = 0; i < width; ++i)
    sizeBytes[i] = static_cast<unsigned char>(size >> (8 * i));
  output_->Receive(ConstData(sizeBytes, width));
}

DataReceiver& ArchiveWriter::StartFile(const UStringRef<UTF8>& name, Instant modified,
                                       std::uint64_t size) {
  // The limit itself is refused, so the largest size under the 32-bit maximum is 4294967294.
  if (size >= maxFileSize_)
    throw ArchiveWriterFileTooBigError();
  WriteHeader(EncodingCast<ConstData>(name), false, modified, size);
  // This is set only after WriteHeader, whose check still needs the count of the previous entry.
  remaining_ = size;
  return entryData_;
}

void ArchiveWriter::StartDirectory(const UStringRef<UTF8>& name, Instant modified) {
  WriteHeader(EncodingCast<ConstData>(name), true, modified, 0);
}

// A folder gives just its own entry; its contents are not walked. The time is the caller's and is
// not read from the disk.
void ArchiveWriter::AddFile(const FileLocation& location, const UStringRef<UTF8>& name,
                            Instant modified) {
  if (location.IsDirectory()) {
    StartDirectory(name, modified);
    return;
  }
  // One descriptor for the length and the bytes, and never more bytes than measured: a file
  // that shrinks meanwhile fails the read rather than the stream.
  FileReadingPath in(location, false);
  const std::uint64_t size = in.Length();
  DataReceiver& data = StartFile(name, modified, size);
  FileReader reader(in, 0);
  unsigned char area[kCopySize];
  for (std::uint64_t left = size; left > 0;) {
    std::size_t n = std::size_t(std::min<std::uint64_t>(left, kCopySize));
    reader >> Data(area, n);
    data.Receive(ConstData(area, n));
    left -= n;
  }
}

void ArchiveWriter::End() {
  // A throw here leaves the output without an end marker and not ended.
  CheckPreviousEntry();
  const unsigned char end[2] = {kShortSize, 0};
  output_->Receive(ConstData(end, 2));
  output_->ReceiveEnd();
}

void ReadArchive(const FileLocation& archive, const FileLocation& destination,
                 std::uint64_t limit) {
  FileReadingPath in(archive, false);
  FileReader reader(in, 0);
  ReadArchive(reader, destination, limit);
}

void ReadArchive(DataReader& source, const FileLocation& destination, std::uint64_t limit) {
  PushBackDataReader in(source);
  unsigned char head[8];
  in >> Data(head, sizeof head);
  // The bytes are put back so that the branch chosen below reads the stream from its start.
  in.PushBack(ConstData(head, sizeof head));
  if (ConstData(head, sizeof head) == CompressedFileSignature()) {
    CompressedFileReader inflated;
    inflated.SetUntrustedByteLimit(limit);
    inflated.Start(in);
    ReadEntries(inflated, destination);
  } else {
    ReadEntries(in, destination);
  }
}

}  // namespace orv::reports
