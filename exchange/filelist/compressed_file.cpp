/*
 * Turns a byte stream into a 12-byte head plus a zlib stream, and back. The writer is pushed:
 * content passes through the checksum and the compressor to the output, which must be bound before
 * Start. The reader is pulled: source bytes wait in a window and are inflated into the caller's
 * buffer, while a small look-ahead is kept filled so that the end is known in advance.
 */
#include "exchange/filelist/compressed_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/base/bytes/big_endian.h"
#include "foundation/base/bytes/compressed_file_signature.h"

namespace orv::filelist {

using namespace orv::base;
using namespace orv::files;

namespace {

// The reader's own test of the count governs; the filter may inflate without bound, since
// no single read inflates more than the room it is given.
constexpr std::uint64_t kNoInflateLimit = std::numeric_limits<std::uint64_t>::max();

}  // namespace

DataReceiver& CompressedFileWriter::operator()(DataReceiver& out) {
  out_ = &out;
  // Drops an earlier file binding; otherwise ReceiveEnd would patch a checksum into that file.
  file_ = nullptr;
  start_ = 0;
  return *this;
}

DataReceiver& CompressedFileWriter::operator()(const FileWritingPath& file, std::uint64_t start) {
  out_ = &sink_(file, start);
  file_ = &file;
  start_ = start;
  return *this;
}

void CompressedFileWriter::Start() {
  checksum_.Start();
  compressor_.Reset();
  out_->Start();
  out_->Receive(CompressedFileSignature());
  const unsigned char zeros[4] = {};
  out_->Receive(ConstData(zeros, sizeof zeros));
}

void CompressedFileWriter::Receive(ConstData d) {
  checksum_.Receive(d);
  ConstBuffer in(d);
  while (!in.IsEmpty()) {
    BufferOfSize<chunkSize> chunk;
    compressor_(in, chunk);
    // The compressor can take input and hold it back, so an empty chunk is normal here and is not
    // passed on.
    if (chunk.UsedLength() != 0)
      out_->Receive(chunk.Used());
  }
}

void CompressedFileWriter::ReceiveEnd() {
  while (!compressor_.Flushed()) {
    BufferOfSize<chunkSize> chunk;
    compressor_.Flush(chunk);
    out_->Receive(chunk.Used());
  }
  // The checksum is complete only now, and the patch must come before the output is ended. With
  // start 100 the field covers bytes 108 to 111.
  if (file_ != nullptr) {
    BufferOfSize<4> field;
    field << BigEndian<4, std::uint32_t>(checksum_.Checksum());
    FileWriter patch(*file_, start_ + 8);
    patch << field.Used();
  }
  out_->ReceiveEnd();
}

CompressedFileReader::CompressedFileReader() : filter_(kNoInflateLimit) {}

CompressedFileReader::CompressedFileReader(const FileReadingPath& file) : filter_(kNoInflateLimit) {
  Start(file);
}

CompressedFileReader::CompressedFileReader(DataReader& source) : filter_(kNoInflateLimit) {
  Start(source);
}

DataReader& CompressedFileReader::operator()(DataReader& source) {
  Start(source);
  return *this;
}

void CompressedFileReader::Start(const FileReadingPath& file) {
  fileReader_.Start(file, 0);
  Start(fileReader_);
}

void CompressedFileReader::Start(DataReader& source) {
  source_ = &source;
  filter_.Reset();
  window_ = ConstBuffer();
  lookAhead_.Clear();
  count_ = 0;
  unsigned char head[kCompressedFileHeadLength];
  source >> Data(head, 8);
  if (ConstData(head, 8) != CompressedFileSignature())
    throw FileStartingBytesNotRecognized();
  source >> Data(head + 8, 4);  // the checksum, not checked
  count_ = kCompressedFileHeadLength;
  Inflate(lookAhead_);
}

void CompressedFileReader::Reset() {
  if (source_ == nullptr)
    return;
  source_->Reset();
  Start(*source_);
}

bool CompressedFileReader::Finished() const {
  // Start and each read refill the look-ahead, so after they succeed it is empty only when the
  // stream has ended or there is no source.
  return lookAhead_.UsedLength() == 0;
}

DataReader& CompressedFileReader::operator>>(Buffer& out) {
  if (limit_ != 0 && count_ > limit_)
    throw UntrustedByteLimitExceeded();
  // The look-ahead holds the earliest undelivered bytes, so it goes out first; then out is filled
  // directly and the look-ahead refilled. Far from the end, a 4,096-byte buffer takes 1,024 held
  // bytes and 3,072 new ones, and the count grows by 4,096.
  const std::uint64_t copied = std::min(lookAhead_.UsedLength(), out.RoomLength());
  out << lookAhead_.Used().BoundedHead(copied);
  lookAhead_.ShiftOut(copied);
  Inflate(out);
  Inflate(lookAhead_);
  return *this;
}

void CompressedFileReader::Inflate(Buffer& target) {
  if (source_ == nullptr)
    return;
  while (!target.IsFull() && !filter_.Flushed()) {
    // Refills only an empty window, because the window points into input_, which the read
    // overwrites. A source may give nothing and still be unfinished; the loop then asks again.
    if (window_.IsEmpty() && source_->Unfinished()) {
      Buffer in(Data(input_, inputSize));
      *source_ >> in;
      window_ = ConstBuffer(input_, in.Position());
    }
    const unsigned char* before = target.Position();
    if (!window_.IsEmpty()) {
      filter_(window_, target);
    } else if (source_->Finished()) {
      // Without input, a stream that cannot end raises ZlibException here.
      filter_.Flush(target);
    }
    count_ += std::uint64_t(target.Position() - before);
  }
}

}  // namespace orv::filelist
