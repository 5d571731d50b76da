#include "foundation/base/bytes/zlib_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

#include "foundation/base/bytes/compressed_file_signature.h"

namespace orv::base {

namespace {

// zlib counts in 32-bit units.
constexpr std::uint64_t maxZlibCount = 4294967295u;

constexpr int windowBitsGzip = 31;  // 15-bit window, gzip container
constexpr int defaultLevel = -1;
constexpr int methodDeflate = 8;
constexpr int memoryLevel = 8;
constexpr int defaultStrategy = 0;

std::string ComposeText(const std::string& message, const std::string& className) {
  if (message.empty())
    return className;
  return message + " (" + className + ")";
}

std::string ZlibMessage(const z_stream& stream) {
  return stream.msg ? stream.msg : "";
}

// The whole output of an inflating filter over d, which zlib writes straight into the
// result: the same rounds and errors as ApplyFilter, with room for far more than 1 KB a
// round. The result starts at the stated size (plus one byte, so that the end of the stream
// is seen without growing) or at twice the input, grows by doubling, and never holds more
// than limit + 1 bytes, the most the filter lets through before it throws.
std::string InflateWhole(ConstData d, ZlibFilter& filter, std::uint64_t limit,
                         std::uint64_t stated) {
  const std::uint64_t most =
      std::min<std::uint64_t>(limit,
                              std::min<std::uint64_t>(std::string().max_size(), SIZE_MAX / 2) - 1) +
      1;
  // Deflate inflates at most about 1,032 times, so a stated size beyond that is not believed.
  const std::uint64_t input = std::min<std::uint64_t>(d.Length(), UINT64_MAX / 2048);
  std::uint64_t first =
      stated != 0 ? std::min(stated, input * 1032) + 1 : std::max<std::uint64_t>(input, 512) * 2;
  // A block of malloc's, not the string itself: growing it by realloc moves no bytes when
  // it is large (the pages are remapped), and nothing is zeroed first. The string is made
  // from it once, at the end.
  struct Block {
    ~Block() { std::free(bytes); }
    unsigned char* bytes = nullptr;
    size_t size = 0;
  } block;
  auto grow = [&block](std::uint64_t size) {
    void* grown = std::realloc(block.bytes, size_t(size));
    if (grown == nullptr)
      throw std::bad_alloc();
    block.bytes = static_cast<unsigned char*>(grown);
    block.size = size_t(size);
  };
  grow(std::min(first, most));
  size_t used = 0;
  auto room = [&]() {
    if (used == block.size)
      grow(std::min<std::uint64_t>(std::uint64_t(block.size) * 2, most));
    return Buffer(block.bytes + used, block.bytes + block.size);
  };
  ConstBuffer in(d);
  while (!in.IsEmpty()) {
    Buffer free = room();
    filter(in, free);
    used = size_t(free.Position() - block.bytes);
  }
  while (!filter.Flushed()) {
    Buffer free = room();
    filter.Flush(free);
    used = size_t(free.Position() - block.bytes);
  }
  return std::string(reinterpret_cast<const char*>(block.bytes), used);
}

}  // namespace

ZlibException::ZlibException(std::string message)
    : ZlibException(std::move(message), ClassNameOf(typeid(ZlibException))) {}

ZlibException::ZlibException(std::string message, const std::string& className)
    : message_(std::move(message)), text_(ComposeText(message_, className)) {}

const char* ZlibException::what() const noexcept {
  return text_.c_str();
}

UStringRef<UTF8> ZlibException::uwhat() const noexcept {
  const auto* begin = reinterpret_cast<const UTF8::Unit*>(text_.data());
  return UStringRef<UTF8>(begin, begin + text_.size());
}

ZlibInflatedSizeLimit::ZlibInflatedSizeLimit()
    : ZlibException("inflated data exceed the size limit",
                    ClassNameOf(typeid(ZlibInflatedSizeLimit))) {}

ZlibFilter::ZlibFilter(ZlibAction action, std::uint64_t inflatedLimit)
    : action_(action), inflatedLimit_(inflatedLimit) {
  std::memset(&stream_, 0, sizeof stream_);  // default allocators, no input yet
  int result = Z_STREAM_ERROR;
  switch (action) {
    case ZlibDeflate:
      result = deflateInit_(&stream_, defaultLevel, ZLIB_VERSION, sizeof stream_);
      break;
    case ZlibInflate:
      result = inflateInit_(&stream_, ZLIB_VERSION, sizeof stream_);
      break;
    case GzipDeflate:
      result = deflateInit2_(&stream_, defaultLevel, methodDeflate, windowBitsGzip, memoryLevel,
                             defaultStrategy, ZLIB_VERSION, sizeof stream_);
      break;
    case GzipInflate:
      result = inflateInit2_(&stream_, windowBitsGzip, ZLIB_VERSION, sizeof stream_);
      break;
  }
  // zlib has freed whatever it took when it fails, so there is nothing to end.
  if (result != Z_OK)
    throw ZlibInitError();
}

ZlibFilter::~ZlibFilter() {
  if (Inflating()) {
    inflateEnd(&stream_);
  } else {
    deflateEnd(&stream_);
  }
}

bool ZlibFilter::Flushed() const {
  return status_ == Z_STREAM_END;
}

int ZlibFilter::Run(ConstBuffer& in, Buffer& out, int flush) {
  std::uint64_t room = out.RoomLength();
  if (Inflating()) {
    // Offer one byte more than the limit allows, so that a stream that ends exactly at the
    // limit passes and one that goes on is caught without producing much past it.
    std::uint64_t left = inflated_ < inflatedLimit_ ? inflatedLimit_ - inflated_ : 0;
    if (left < room)
      room = left + 1;
  }
  const auto availIn = static_cast<uInt>(std::min(in.RestLength(), maxZlibCount));
  const auto availOut = static_cast<uInt>(std::min(room, maxZlibCount));
  stream_.next_in = const_cast<Bytef*>(in.Position());  // zlib never writes to its input
  stream_.avail_in = availIn;
  stream_.next_out = out.Position();
  stream_.avail_out = availOut;

  int result = Inflating() ? inflate(&stream_, flush) : deflate(&stream_, flush);
  const std::uint64_t produced = availOut - stream_.avail_out;
  // The limit first: inflate may fill the room and then meet corrupt data in the same
  // call, where input cut before the corruption would have stopped at the limit.
  if (Inflating()) {
    inflated_ += produced;
    if (inflated_ > inflatedLimit_) {
      status_ = Z_DATA_ERROR;
      throw ZlibInflatedSizeLimit();
    }
  }
  if (result != Z_OK && result != Z_STREAM_END) {
    status_ = result;
    throw ZlibException(ZlibMessage(stream_));
  }
  status_ = result;
  in.Advance(availIn - stream_.avail_in);
  out.Advance(produced);
  return result;
}

void ZlibFilter::operator()(ConstBuffer& in, Buffer& out) {
  if (in.IsEmpty() || out.IsFull())
    return;
  if (status_ == Z_STREAM_END) {
    // More bytes after a gzip member begin the next member (as `cat a.gz b.gz` makes); any
    // other bytes after the end are refused rather than dropped.
    if (action_ != GzipInflate)
      throw ZlibException("data after the end of the compressed stream");
    if (inflateReset(&stream_) != Z_OK)
      throw ZlibException(ZlibMessage(stream_));
    status_ = Z_OK;
  }
  Run(in, out, Z_NO_FLUSH);
}

void ZlibFilter::Flush(Buffer& out) {
  if (status_ == Z_STREAM_END || out.IsFull())
    return;
  ConstBuffer none;
  if (Inflating()) {
    // Not Z_FINISH: with it inflate calls a full output buffer an error, while here it only
    // means that more output is to come. Without input, no progress means the data stopped
    // short, which zlib reports as Z_BUF_ERROR (an exception from Run).
    Run(none, out, Z_NO_FLUSH);
  } else {
    Run(none, out, Z_FINISH);
  }
}

void ZlibFilter::Reset() {
  const int result = Inflating() ? inflateReset(&stream_) : deflateReset(&stream_);
  if (result != Z_OK)
    throw ZlibException(ZlibMessage(stream_));
  status_ = Z_OK;
  inflated_ = 0;
}

std::string Compress(ConstData d) {
  ZlibCompressor filter;
  return ApplyFilter(d, filter);
}

std::string Decompress(ConstData d, std::uint64_t inflatedLimit) {
  ZlibDecompressor filter(inflatedLimit);
  return InflateWhole(d, filter, inflatedLimit, 0);
}

std::string CompressGzip(ConstData d) {
  ZlibGzipCompressor filter;
  return ApplyFilter(d, filter);
}

std::string DecompressGzip(ConstData d, std::uint64_t inflatedLimit) {
  ZlibGzipDecompressor filter(inflatedLimit);
  // A gzip member ends with its inflated size (modulo 2^32): the size of the last member,
  // a good first guess for the usual single-member stream.
  std::uint64_t stated = 0;
  if (d.Length() >= 18) {
    const unsigned char* tail = d.Start() + d.Length() - 4;
    stated = std::uint64_t(tail[0]) | std::uint64_t(tail[1]) << 8 | std::uint64_t(tail[2]) << 16 |
             std::uint64_t(tail[3]) << 24;
  }
  return InflateWhole(d, filter, inflatedLimit, stated);
}

DataReceiver& ZlibDataMaker::operator()(DataReceiver& next) {
  next_ = &next;
  return *this;
}

void ZlibDataMaker::Start() {
  filter_.Reset();
  next_->Start();
}

void ZlibDataMaker::Receive(ConstData d) {
  ConstBuffer in(d);
  while (!in.IsEmpty()) {
    BufferOfSize<roundSize> out;
    filter_(in, out);
    next_->Receive(out.Used());
  }
}

void ZlibDataMaker::ReceiveEnd() {
  while (!filter_.Flushed()) {
    BufferOfSize<roundSize> out;
    filter_.Flush(out);
    next_->Receive(out.Used());
  }
  next_->ReceiveEnd();
}

DataReceiver& CompressionRemover::operator()(DataReceiver& next) {
  bound_ = &next;
  next_ = &next;
  return *this;
}

bool CompressionRemover::StreamIsCompressed() const {
  // A stream shorter than the head passes unchanged, signature or not.
  return probe_.IsFull() && probe_.Used().StartsWith(CompressedFileSignature());
}

void CompressionRemover::Start() {
  // The last stream may have put the maker in front; this one decides afresh.
  next_ = bound_;
  probe_.Clear();
}

void CompressionRemover::Receive(ConstData d) {
  if (probe_.IsFull()) {
    next_->Receive(d);
    return;
  }
  ConstBuffer in(d);
  probe_ << in;
  if (!probe_.IsFull())
    return;
  if (StreamIsCompressed()) {
    // The signature is dropped; the maker starts the receiver bound first.
    next_ = &maker_(*bound_);
    next_->Start();
  } else {
    next_->Start();
    next_->Receive(probe_.Used());
  }
  next_->Receive(in.Rest());
}

void CompressionRemover::ReceiveEnd() {
  if (probe_.IsFull()) {
    next_->ReceiveEnd();
  } else {
    StartReceiveAndEnd(*next_, probe_.Used());
  }
}

}  // namespace orv::base
