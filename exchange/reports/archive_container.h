#pragma once

// Archives: the agent's own byte format for a sequence of named files and folders, each with
// its modification time and size. The archive manager packs a directory document and copies
// of the archived files into one; the "extract" action command unpacks downloaded ones.
//
// An archive is a stream of entries and an end marker. One entry:
//   [ "2" ]           present only when the name holds a byte outside US-ASCII
//   "_" | "1"         the size field has 4 ("_") or 8 ("1") bytes
//   n                 one byte: the name's length + 1 (its NUL counted), 2 to 255
//   name, 0x00        UTF-8; a folder's name ends with "/"; "/" separates components
//   d, date text      one byte length, then e.g. "Wed, 04 Mar 2009 07:05:09 +0000" (GMT)
//   size              4 or 8 bytes little-endian; 4 exactly when it fits
//   data              size bytes (none for a folder)
// The end marker is "_" and 0x00 (a size marker and a name length of 0).
//
// Wrapping: the entry stream goes out plain (ArchiveWriter::Plain) or inside the compressed
// file format (ArchiveWriter::Compressed, exchange/filelist/compressed_file.h). ReadArchive
// tells the two apart by the first 8 bytes, which a plain stream never begins with the
// compressed-file signature; an encrypted archive is enveloped data around a compressed one
// and must be opened before it reaches the reader.
//
// Contracts:
// - The writer passes every header piece to its output as its own Receive and buffers
//   nothing. Each entry's data are counted: the next entry or End raises ArchiveWriterError
//   when fewer bytes came than the header declared, and the entry data stage raises it at
//   once for a byte beyond the size, so a stream whose data do not match its sizes is never
//   finished. AddFile reads the file through the descriptor it measured.
// - Names are written as given (UTF-8); the file-name encoding choice is kept for the
//   archive manager's settings but changes no byte.
// - The reader unpacks in stream order into the destination folder; every name goes through
//   MakeSafeSubLocation (foundation/base_services/temporary_files.h), so "..", absolute names and
//   links inside the folder cannot lead outside it; "\" is read as "/". A later entry with the same
//   destination replaces the earlier file. An unmarked name is local 8-bit text. A date that does
//   not parse, or a time that cannot be set, leaves the file its current time. The reader stops at
//   the first error and leaves what it unpacked.
// - The limit bounds what a compressed archive may expand to (0: none); a plain archive is
//   bounded by its own size.
// - Receivers, files and readers are borrowed and must outlive the writer or the read. One
//   thread at a time; no shared state.
//
// Example:
//   FileWritingPath out(archiveLocation, OpenNewFileOrAsNewFile);
//   ArchiveWriter writer(out, ArchiveWriter::Compressed, ArchiveWriter::Max64Bit,
//                        ArchiveWriter::AllowUTF8Names);
//   writer.StartDirectory(U8("logs"), Instant::Now());
//   writer.AddFile(logLocation, U8("logs/today.log"), Instant::Now());
//   writer.End();
//   ReadArchive(archiveLocation, destinationFolder, 64 << 20);

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "exchange/filelist/compressed_file.h"

namespace orv::reports {

// An empty entry name, a name too long for its length byte, or entry data that do not match
// the declared size.
class ArchiveWriterError : public base::DebuggableException {};
// A file at or above the writer's maximum file size.
class ArchiveWriterFileTooBigError : public base::DebuggableException {};

class ArchiveWriter {
 public:
  // Compressed: the writer wraps the entry stream in the compressed-file format; any other
  // value sends the entry stream as it is.
  enum Format : int32_t { Compressed = 0, Plain = 1 };
  // Max64Bit allows sizes up to 2^64 - 2; any other value up to 2^32 - 2.
  enum MaxFileSize : int32_t { Max32Bit = 0, Max64Bit = 1 };
  enum FilenameEncoding : int32_t { LocalNames = 0, AllowUTF8Names = 1 };

  // Into an open file from position 0; starts the output.
  ArchiveWriter(const files::FileWritingPath& file, int32_t format, int32_t maxFileSize,
                int32_t filenameEncoding);
  // Into a receiver; starts the output.
  ArchiveWriter(base::DataReceiver& out, int32_t format, int32_t maxFileSize,
                int32_t filenameEncoding);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // A folder gives a folder entry, anything else a file entry with the whole file.
  void AddFile(const files::FileLocation& location, const base::UStringRef<base::UTF8>& name,
               base::Instant modified);
  // Writes the header; the caller then passes exactly size bytes to the returned stage
  // (Receive only: it is neither started nor ended).
  base::DataReceiver& StartFile(const base::UStringRef<base::UTF8>& name, base::Instant modified,
                                std::uint64_t size);
  // A folder entry: the name with "/" appended, size 0.
  void StartDirectory(const base::UStringRef<base::UTF8>& name, base::Instant modified);
  // The end marker; ends the output, which finishes the stages below it.
  void End();

  std::uint64_t MaximumFileSize() const { return maxFileSize_; }
  int32_t NameEncoding() const { return filenameEncoding_; }

 private:
  // Counts an entry's data on their way to the output.
  class EntryData : public base::DataReceiver {
   public:
    using base::DataReceiver::Receive;
    explicit EntryData(ArchiveWriter& owner) : owner_(owner) {}
    void Start() override {}  // StartFile wrote the entry's header
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override {}  // the header gave its size: no end mark

   private:
    ArchiveWriter& owner_;
  };

  void WriteHeader(base::ConstData name, bool folder, base::Instant modified, std::uint64_t size);
  void CheckPreviousEntry() const;

  filelist::CompressedFileWriter compressor_;
  base_services::FileDataSink sink_;
  std::uint64_t maxFileSize_;
  int32_t filenameEncoding_;
  base::DataReceiver* output_;
  EntryData entryData_{*this};
  std::uint64_t remaining_ = 0;  // data bytes the current entry still owes
};

// Unpacks the archive file into the folder.
void ReadArchive(const files::FileLocation& archive, const files::FileLocation& destination,
                 std::uint64_t limit);
// Unpacks the archive stream into the folder.
void ReadArchive(base::DataReader& source, const files::FileLocation& destination,
                 std::uint64_t limit);

}  // namespace orv::reports
