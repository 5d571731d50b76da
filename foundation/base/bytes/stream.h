#pragma once

// Stream interfaces and plumbing: how bytes move through the system.
//
// Design note. Bytes move in two directions.
// - Push: a producer hands ranges to a DataReceiver (Start, any number of
//   Receive, ReceiveEnd). Receivers are chained into pipelines: each stage
//   transforms what it receives and pushes to its `next`. The kind of a
//   stage is its class; the pipeline is made of instances bound to each other
//   by pointers (`filterer(next, filter)`, `bufferer(next)`), usually on the
//   stack of the producer.
// - Pull: a consumer asks a DataReader for bytes (`reader >> buffer`) until
//   the reader is Finished().
// - A DataFilter knows neither direction: it moves bytes from an input cursor
//   to an output cursor. DataFilterer makes any filter a push stage;
//   ApplyFilter runs one over a whole range.
//
// The receiver contract (every producer honours it, every receiver relies on it):
// 1. Start() once first, Receive() zero or more times, ReceiveEnd() once at the
//    end. Most stages may be started again after ReceiveEnd for a new stream;
//    a stage that holds a filter serves one stream (Start does not reset the
//    filter).
// 2. A received range is valid only during the Receive call: copy what you
//    need later.
// 3. Ranges may be empty, and how the stream is cut carries no meaning: a
//    receiver gives the same result however the stream is cut.
// 4. An exception thrown by a receiver propagates to the producer, which
//    abandons the stream without calling ReceiveEnd. No stage catches.
//
// The reader contract: `>> (Buffer&)` appends between zero and the free room
// of bytes and never throws for lack of data; Finished() becomes true once no
// further byte will come; Reset() rewinds where the reader can.
// `>> (Data)` must fill the whole range or throws NoMoreData.
//
// The filter contract: the step consumes and produces in any proportion and
// keeps what state it needs (a partial group of input); given at least 1,024
// bytes of output room and non-empty input it consumes or produces at least
// one byte. Flush writes what it still holds, as much as fits; Flushed()
// answers whether nothing remains. A filter serves one stream.
//
// Overriding: a class that overrides one `operator>>` of DataReader, the
// `operator()` step of DataFilter or Receive(ConstData) of DataReceiver hides
// the base's other overloads; add `using DataReader::operator>>;` (and so on)
// where callers use the derived type directly.
//
// Threads: none of these objects is shared between threads; a pipeline runs on
// the thread that pushes into it. DataReceiver::Ignore(), DataReader::Empty()
// and DataFilter::copy are stateless and usable from any thread.
//
// Example:
//   std::string text;
//   StringReceiver collect(text);               // foundation/base/text/text_receivers.h
//   DataBufferer<512> bufferer;
//   ConstDataReader reader(ConstData("some bytes"));
//   ReadReader(reader, bufferer(collect));      // text == "some bytes"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_rope.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// A reader ended before the range it was asked to fill was full.
class NoMoreData : public DebuggableException {};

// The plainest byte sink: it only appends. Never deleted through this type
// (its destructor is not virtual, so it is protected).
class DataWriter {
 public:
  virtual DataWriter& operator<<(ConstData d) = 0;

 protected:
  constexpr DataWriter() = default;
  DataWriter(const DataWriter&) = default;
  DataWriter& operator=(const DataWriter&) = default;
  ~DataWriter() = default;
};

class DataReceiver : public DataWriter {
 public:
  // Receive(d), so that any receiver is a DataWriter.
  DataReceiver& operator<<(ConstData d) override;
  virtual ~DataReceiver();
  virtual void Start() = 0;
  virtual void Receive(ConstData d) = 0;
  virtual void ReceiveEnd() = 0;

  // Receive of each piece in order.
  void Receive(ConstDataRopeReference rope);

  // The process's one receiver that drops everything.
  static DataReceiver& Ignore();

 protected:
  constexpr DataReceiver() = default;
  DataReceiver(const DataReceiver&) = default;
  DataReceiver& operator=(const DataReceiver&) = default;
};

class IgnoreDataReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  constexpr IgnoreDataReceiver() = default;
  void Start() override {}
  void Receive(ConstData) override {}
  void ReceiveEnd() override {}
};

class DataReader {
 public:
  virtual ~DataReader();
  // Rewinds to the beginning where the reader can.
  virtual void Reset() = 0;
  virtual bool Finished() const = 0;
  virtual bool Unfinished() const { return !Finished(); }
  // Appends between 0 and out's free room of bytes.
  virtual DataReader& operator>>(Buffer& out) = 0;
  // Fills d completely or throws NoMoreData; by default, reads while
  // Unfinished() and room is left, and the bytes read so far stay in d.
  virtual DataReader& operator>>(Data d);
  // True, with the number of bytes left, when the reader knows it (a regular file does);
  // lets a reader of a declared length refuse one larger than the data before allocating.
  virtual bool KnownRemaining(std::uint64_t& /*remaining*/) const { return false; }

  // The process's one reader that has no bytes.
  static DataReader& Empty();

 protected:
  constexpr DataReader() = default;
  DataReader(const DataReader&) = default;
  DataReader& operator=(const DataReader&) = default;
};

class EmptyDataReader : public DataReader {
 public:
  using DataReader::operator>>;
  constexpr EmptyDataReader() = default;
  void Reset() override {}
  bool Finished() const override { return true; }
  DataReader& operator>>(Buffer&) override { return *this; }
};

class DataFilter {
 public:
  constexpr DataFilter() = default;
  DataFilter(const DataFilter&) = default;
  DataFilter& operator=(const DataFilter&) = default;
  virtual ~DataFilter();

  // One step. The base copies as much of in as fits into out.
  virtual void operator()(ConstBuffer& in, Buffer& out);
  virtual bool Flushed() const { return true; }
  virtual void Flush(Buffer& /*out*/) {}

  // Convenience steps: wrap the arguments in cursors and run one step.
  // Nothing happens when the input (or, for the first, either) is empty.
  void operator()(ConstData in, Data out);
  void operator()(ConstBuffer& in, Data out);
  void operator()(ConstData in, Buffer& out);

  // The identity filter; stateless, so it may serve any number of streams.
  static DataFilter copy;
};

// Runs a filter as a push stage: each Receive runs the filter in rounds of at
// most 1,024 output bytes (a stack buffer) and passes every round's output to
// next, also when a round produced nothing; ReceiveEnd flushes the filter the
// same way, then ends next. Both are borrowed and must outlive the stream.
class DataFilterer : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::uint64_t roundSize = 1024;

  DataFilterer() = default;
  DataFilterer(DataReceiver& next, DataFilter& filter) : next_(&next), filter_(&filter) {}
  DataReceiver& operator()(DataReceiver& next, DataFilter& filter);

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* next_ = nullptr;
  DataFilter* filter_ = nullptr;
};

// Serves a range of bytes it does not own; resettable.
class ConstDataReader : public DataReader {
 public:
  ConstDataReader() = default;
  explicit ConstDataReader(ConstData d) : bytes_(d) {}

  void Reset() override { bytes_.Rewind(); }
  bool Finished() const override { return bytes_.IsEmpty(); }
  DataReader& operator>>(Buffer& out) override;
  // Throws NoMoreData without copying anything when fewer bytes are left
  // than d's length.
  DataReader& operator>>(Data d) override;
  // The next at most `max` bytes where they lie, uncopied; the reader moves past them.
  ConstData Take(std::uint64_t max);

 private:
  ConstBufferMaster bytes_;
};

// The next `size` bytes of a source reader. Resetting the section resets the
// source. The source is borrowed.
class SectionReader : public DataReader {
 public:
  using DataReader::operator>>;
  SectionReader() = default;
  SectionReader(DataReader& source, std::uint64_t size)
      : size_(size), remaining_(size), source_(&source) {}
  DataReader& operator()(DataReader& source, std::uint64_t size);

  void Reset() override;
  bool Finished() const override;
  DataReader& operator>>(Buffer& out) override;

 private:
  std::uint64_t size_ = 0;
  std::uint64_t remaining_ = 0;
  DataReader* source_ = nullptr;
};

// Asked before each read of a long operation; throws to stop it. The base
// lets every read pass.
class RepetitiveOperationMonitor {
 public:
  virtual ~RepetitiveOperationMonitor();
  virtual void CheckOperation() const {}
};

// A source reader whose every read is first allowed by a monitor. Both are
// borrowed.
class MonitoringDataReader : public DataReader {
 public:
  MonitoringDataReader(DataReader& source, const RepetitiveOperationMonitor& monitor)
      : source_(&source), monitor_(&monitor) {}

  void Reset() override { source_->Reset(); }
  bool Finished() const override { return source_->Finished(); }
  DataReader& operator>>(Buffer& out) override;
  DataReader& operator>>(Data d) override;

 private:
  DataReader* source_;
  const RepetitiveOperationMonitor* monitor_;
};

// Collects small writes into pieces of exactly the area's size for next
// (the last piece may be shorter). A piece is passed on only when more bytes
// arrive or at ReceiveEnd. The area is the caller's and must outlive the
// bufferer; next is borrowed.
class DataBuffererBase : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit DataBuffererBase(Data area) : buffer_(area) {}
  DataBuffererBase(const DataBuffererBase&) = delete;
  DataBuffererBase& operator=(const DataBuffererBase&) = delete;
  // Binds next and empties the buffer.
  DataReceiver& operator()(DataReceiver& next);

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* next_ = nullptr;
  BufferMaster buffer_;
};

template <std::size_t N>
class DataBufferer : public DataBuffererBase {
  static_assert(N > 0, "a bufferer needs room");

 public:
  DataBufferer() : DataBuffererBase(Data(area_, N)) {}

 private:
  unsigned char area_[N];
};

// Start, one Receive of the range (also when empty), ReceiveEnd.
void StartReceiveAndEnd(DataReceiver& receiver, ConstData d);
// Start, Receive of every piece, ReceiveEnd.
void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference rope);
// The same through a DataFilterer bound to receiver and filter.
void StartReceiveAndEnd(DataReceiver& receiver, ConstData d, DataFilter& filter);
void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference rope, DataFilter& filter);

// The filter's whole output over d.
std::string ApplyFilter(ConstData d, DataFilter& filter);

// Start; while the reader is Unfinished(), reads into a 2,048-byte stack
// buffer and passes what was read (also nothing); ReceiveEnd. The reader is
// not reset first. A ConstDataReader's bytes are passed where they lie, in the
// same 2,048-byte pieces.
void ReadReader(DataReader& reader, DataReceiver& receiver);
// Everything the reader yields.
std::string ReadReader(DataReader& reader);

}  // namespace orv::base
