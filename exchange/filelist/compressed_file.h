#pragma once

// Compressed files: the system's format for compressed site files, file lists, report
// envelopes and archives.
//
//   offset 0   8 bytes   the signature "##SC001" and a zero byte (CompressedFileSignature())
//   offset 8   4 bytes   CRC-32/BZIP2 of the uncompressed content, big-endian (ChecksumReceiver);
//                        zero when the writer was bound to a receiver rather than a file
//   offset 12  rest      the content as one zlib stream (RFC 1950), default level
//
//   CompressedFileWriter  a push stage (DataReceiver) that writes the format into a receiver
//                         or into an open file, where it patches the checksum in at the end
//   CompressedFileReader  a pull source (DataReader) of the content of a compressed file,
//                         read from another reader or from an open file, with a limit on how
//                         many bytes untrusted input may expand to
//
// Contracts:
// - The writer holds at most one 1,024-byte output chunk; the reader at most 32,768
//   compressed and 1,024 inflated bytes besides the caller's buffer. Both stream files of
//   any size.
// - The reader checks the signature (FileStartingBytesNotRecognized) and skips the checksum
//   unchecked. A source shorter than the head fails the exact read of the source
//   (NoMoreData for a ConstDataReader, EndOfFileError for a file). A zlib stream that stops
//   short raises ZlibException once the source is exhausted; corrupt data raises it at once.
//   Bytes after the end of the zlib stream are ignored.
// - The untrusted-byte limit counts the 12 head bytes and every inflated byte, the 1,024
//   read ahead included. It is tested before each read: one read may take the count past
//   the limit, and the next read raises UntrustedByteLimitExceeded. A count equal to the
//   limit passes; 0 means no limit. Each read inflates at most the caller's buffer plus
//   the read-ahead, so a hostile stream cannot make the reader hold more than that.
// - The writer bound to a file writes from the given start position and patches the
//   checksum 8 bytes after it; the file is not truncated (open it as new).
// - Nothing is retried; after a failure the caller discards the reader or writer (the
//   writer may be bound and started again for another stream, the reader started again).
// - Sources, receivers and files are borrowed and must outlive the stream. One thread at a
//   time.
//
// Example:
//   FileWritingPath out(location, OpenNewFileOrAsNewFile);
//   CompressedFileWriter writer;
//   StartReceiveAndEnd(writer(out, 0), ConstData("123456789"));  // checksum 0xFC891918
//
//   FileReadingPath in(location, false);
//   CompressedFileReader reader(in);
//   reader.SetUntrustedByteLimit(1 << 20);
//   std::string content = ReadReader(reader);                    // "123456789"

#include <cstdint>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/files/open_file.h"

namespace orv::filelist {

// The first 8 bytes of a compressed file are not the signature.
class FileStartingBytesNotRecognized : public base::DebuggableException {};
// Untrusted input has expanded past the limit its reader was given.
class UntrustedByteLimitExceeded : public base::DebuggableException {};

// The length of the head before the zlib stream.
inline constexpr std::uint64_t kCompressedFileHeadLength = 12;

class CompressedFileWriter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::uint64_t chunkSize = 1024;

  CompressedFileWriter() = default;
  CompressedFileWriter(const CompressedFileWriter&) = delete;
  CompressedFileWriter& operator=(const CompressedFileWriter&) = delete;

  // Binds the output; the checksum field stays zero.
  base::DataReceiver& operator()(base::DataReceiver& out);
  // Binds a sink on the open file that writes from start; the checksum is patched in at
  // start + 8 when the stream ends, before the sink flushes the file to disk.
  base::DataReceiver& operator()(const files::FileWritingPath& file, std::uint64_t start);

  // Starts the output and writes the signature and four zero bytes.
  void Start() override;
  void Receive(base::ConstData d) override;
  // Finishes the zlib stream, patches the checksum (file only), ends the output.
  void ReceiveEnd() override;

 private:
  base::DataReceiver* out_ = nullptr;
  const files::FileWritingPath* file_ = nullptr;
  std::uint64_t start_ = 0;
  base_services::FileDataSink sink_;
  base::ZlibCompressor compressor_;
  base::ChecksumReceiver checksum_;
};

class CompressedFileReader : public base::DataReader {
 public:
  using base::DataReader::operator>>;
  static constexpr std::uint64_t inputSize = 32768;
  static constexpr std::uint64_t lookAheadSize = 1024;

  // Without a source: Finished() until started.
  CompressedFileReader();
  // Opens its own reader on the file from position 0 and starts.
  explicit CompressedFileReader(const files::FileReadingPath& file);
  // Starts on the source.
  explicit CompressedFileReader(base::DataReader& source);
  CompressedFileReader(const CompressedFileReader&) = delete;
  CompressedFileReader& operator=(const CompressedFileReader&) = delete;

  // Each reads and checks the head of a new stream and reads ahead (the byte count starts
  // at 12 plus what was read ahead); the limit is kept.
  base::DataReader& operator()(base::DataReader& source);
  void Start(base::DataReader& source);
  void Start(const files::FileReadingPath& file);

  // 0: no limit. Set before reading; kept across starts.
  void SetUntrustedByteLimit(std::uint64_t limit) { limit_ = limit; }
  std::uint64_t UntrustedByteLimit() const { return limit_; }
  // The head bytes and the bytes inflated so far, read ahead included.
  std::uint64_t ByteCount() const { return count_; }

  // Rewinds the source and starts on it again from its beginning.
  void Reset() override;
  // No inflated byte is left.
  bool Finished() const override;
  // Fills as much of out as the content allows.
  base::DataReader& operator>>(base::Buffer& out) override;

 private:
  // Inflates into target while it has room and the zlib stream has not ended.
  void Inflate(base::Buffer& target);

  base::ZlibDecompressor filter_;
  files::FileReader fileReader_;
  unsigned char input_[inputSize];
  base::ConstBuffer window_;  // input bytes not inflated yet
  base::BufferOfSize<lookAheadSize> lookAhead_;
  std::uint64_t limit_ = 0;
  std::uint64_t count_ = 0;
  base::DataReader* source_ = nullptr;
};

}  // namespace orv::filelist
