#pragma once

// zlib compression as stream stages.
//
//   ZlibFilter            a DataFilter that deflates or inflates, in the zlib or the gzip
//                         container (the four ZlibAction values); the fixed-action
//                         subclasses ZlibCompressor, ZlibDecompressor, ZlibGzipCompressor
//                         and ZlibGzipDecompressor name them
//   ZlibDataMaker         a push stage that runs its own ZlibFilter in front of the next
//                         receiver, in rounds of at most 1,024 output bytes
//   CompressionRemover    a push stage that inflates a stream beginning with the system's
//                         compressed-file signature (CompressedFileSignature()) and passes
//                         any other stream through unchanged
//   Compress, Decompress, CompressGzip, DecompressGzip: one-shot forms over a whole range
//
// Contracts:
// - Inflating always takes a caller-given limit on the inflated size: as soon as the output
//   of one stream would exceed it, ZlibInflatedSizeLimit is thrown, so a small hostile stream
//   cannot make the caller hold unbounded output. At most limit + 1 bytes are ever produced.
// - The gzip inflater inflates every member of a multi-member stream (what `cat a.gz b.gz`
//   makes), as gzip(1) does.
// - Bytes after the end of the compressed data are an error (ZlibException), never dropped
//   silently; for gzip, bytes after a member that do not begin a valid member.
// - Compressed data that stop short end in ZlibException when the stream is ended.
// - The result does not depend on how the input is cut, and neither does the kind of a
//   failure: output beyond the limit is reported as ZlibInflatedSizeLimit even when zlib
//   meets corrupt data in the same round, since a cut just before the corruption would
//   have stopped at the limit first.
// - A filter owns its zlib stream state from construction to destruction and is not
//   copyable; Reset readies it for another stream. A maker or remover takes stream after
//   stream: each Start begins a fresh one, also after a stream that failed. One thread at
//   a time.
// - Memory: zlib's own stream state (about 7 KB inflating, 256 KB deflating, allocated by
//   zlib) and 1,024-byte stack buffers; nothing else is allocated, but for the results of
//   the one-shot forms. Decompress and DecompressGzip inflate straight into one block that
//   starts at twice the input (for gzip, the size the stream states, believed up to the
//   most deflate can inflate) and doubles, never past the limit; the result is made from it.
//
// Example:
//   std::string packed = CompressGzip(ConstData("hello"));        // begins 0x1F 0x8B
//   std::string back = DecompressGzip(ConstData(packed.data(), packed.size()), 1 << 20);
//
//   std::string out;
//   StringReceiver collect(out);                                  //
//   foundation/base/text/text_receivers.h CompressionRemover remover(1 << 20);
//   StartReceiveAndEnd(remover(collect), fileBytes);  // inflated when fileBytes is
//                                                     // "##SC001\0" + zlib data

#include <zlib.h>

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// zlib refused to set up a stream (out of memory, library version mismatch).
class ZlibInitError : public DebuggableException {};

// zlib reported an error: corrupt, truncated or wrongly contained data, or bytes after the
// end of the compressed data. what() is zlib's message followed by " (ZlibException)", or the
// class name alone when there is no message.
class ZlibException : public DebuggableException {
 public:
  explicit ZlibException(std::string message);

  const char* what() const noexcept override;
  UStringRef<UTF8> uwhat() const noexcept override;
  // The message alone; empty when zlib gave none.
  const std::string& Message() const { return message_; }

 protected:
  // For subclasses, whose texts carry their own class name.
  ZlibException(std::string message, const std::string& className);

 private:
  std::string message_;
  std::string text_;  // built once, so what() is the same text every time it is asked
};

// The inflated data of one stream would exceed the caller's limit.
class ZlibInflatedSizeLimit : public ZlibException {
 public:
  ZlibInflatedSizeLimit();
};

class ZlibFilter : public DataFilter {
 public:
  using DataFilter::operator();

  enum ZlibAction : std::int32_t {
    ZlibDeflate = 0,  // compress, zlib container
    ZlibInflate = 1,  // decompress, zlib container
    GzipDeflate = 2,  // compress, gzip container
    GzipInflate = 3,  // decompress, gzip container only
  };

  // Sets up zlib for the action (default compression level, window of 32 KB); throws
  // ZlibInitError when zlib refuses. inflatedLimit bounds the bytes the inflating actions
  // may produce over the whole stream; the deflating actions ignore it.
  ZlibFilter(ZlibAction action, std::uint64_t inflatedLimit);
  ZlibFilter(const ZlibFilter&) = delete;
  ZlibFilter& operator=(const ZlibFilter&) = delete;
  ~ZlibFilter() override;

  // One round of deflate or inflate over the unread input into the free room.
  void operator()(ConstBuffer& in, Buffer& out) override;
  // True once the compressed stream has ended (deflate has written all its output, inflate
  // has reached the end of the compressed data).
  bool Flushed() const override;
  // Deflate: finishes the stream, as much as fits. Inflate: writes the output zlib still
  // holds; throws ZlibException when the compressed data stopped short.
  void Flush(Buffer& out) override;
  // Forgets the current stream, finished or not, so that the next input begins a new one
  // (the inflated size counts from 0 again); keeps the action and the limit.
  void Reset();

  ZlibAction Action() const { return action_; }
  bool Inflating() const { return action_ == ZlibInflate || action_ == GzipInflate; }
  // zlib's last result code (0 initially; 1 once the stream has ended).
  std::int32_t Status() const { return status_; }

 private:
  // Runs zlib once over [in, out) with the given flush value and advances both cursors.
  int Run(ConstBuffer& in, Buffer& out, int flush);

  std::int32_t status_ = 0;
  z_stream stream_;
  ZlibAction action_;
  std::uint64_t inflatedLimit_;
  std::uint64_t inflated_ = 0;  // over every member of the stream
};

class ZlibCompressor : public ZlibFilter {
 public:
  ZlibCompressor() : ZlibFilter(ZlibDeflate, 0) {}
};

class ZlibDecompressor : public ZlibFilter {
 public:
  explicit ZlibDecompressor(std::uint64_t inflatedLimit) : ZlibFilter(ZlibInflate, inflatedLimit) {}
};

class ZlibGzipCompressor : public ZlibFilter {
 public:
  ZlibGzipCompressor() : ZlibFilter(GzipDeflate, 0) {}
};

class ZlibGzipDecompressor : public ZlibFilter {
 public:
  explicit ZlibGzipDecompressor(std::uint64_t inflatedLimit)
      : ZlibFilter(GzipInflate, inflatedLimit) {}
};

// The whole output of a fresh filter over d.
std::string Compress(ConstData d);
std::string Decompress(ConstData d, std::uint64_t inflatedLimit);
std::string CompressGzip(ConstData d);
std::string DecompressGzip(ConstData d, std::uint64_t inflatedLimit);

// A push stage with its own filter: Start resets the filter and starts next; every Receive
// runs the filter in rounds into a 1,024-byte stack buffer and passes each round's output to
// next (also when a round produced nothing); ReceiveEnd finishes the filter the same way,
// then ends next. next is borrowed.
class ZlibDataMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::uint64_t roundSize = 1024;

  ZlibDataMaker(ZlibFilter::ZlibAction action, std::uint64_t inflatedLimit)
      : filter_(action, inflatedLimit) {}
  // Binds next; returns the maker.
  DataReceiver& operator()(DataReceiver& next);

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

 private:
  ZlibFilter filter_;
  DataReceiver* next_ = nullptr;
};

class ZlibDecompressingDataMaker : public ZlibDataMaker {
 public:
  explicit ZlibDecompressingDataMaker(std::uint64_t inflatedLimit)
      : ZlibDataMaker(ZlibFilter::ZlibInflate, inflatedLimit) {}
};

// Looks at the head of a stream (its first 8 bytes, or 12 with signatureAndChecksum): when
// it begins with the compressed-file signature, drops the whole head and inflates the rest
// (zlib container) into next; otherwise passes the whole stream through unchanged, also when
// it is shorter than the head. next is started only once the probe has decided (or at
// ReceiveEnd for a short stream). Each Start begins a new stream with the receiver bound by
// operator(), whatever the last stream was; next is borrowed.
//
// The two heads: signatureOnly is the signature followed at once by zlib data (secure
// action parameters); signatureAndChecksum is the compressed-file format of site files and
// file lists, whose signature is followed by a 4-byte checksum of the content that the
// remover drops unchecked.
class CompressionRemover : public DataReceiver {
 public:
  using DataReceiver::Receive;
  enum Head : std::uint32_t { signatureOnly = 8, signatureAndChecksum = 12 };

  explicit CompressionRemover(std::uint64_t inflatedLimit, Head head = signatureOnly)
      : probe_(Data(probeArea_, std::uint64_t(head))), maker_(inflatedLimit) {}
  CompressionRemover(const CompressionRemover&) = delete;
  CompressionRemover& operator=(const CompressionRemover&) = delete;
  // Binds next; returns the remover.
  DataReceiver& operator()(DataReceiver& next);

  // Whether the stream's head (all of it) begins with the signature.
  bool StreamIsCompressed() const;

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* bound_ = nullptr;  // the receiver given to operator()
  DataReceiver* next_ = nullptr;   // bound_, or the maker in front of it
  unsigned char probeArea_[signatureAndChecksum];
  BufferMaster probe_;  // over the head's length of probeArea_
  ZlibDecompressingDataMaker maker_;
};

}  // namespace orv::base
