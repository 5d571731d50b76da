#include "foundation/base/bytes/stream.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>

#include "foundation/base/text/text_receivers.h"

namespace orv::base {

namespace {

// Stateless, so constant-initialised before any dynamic initialiser can ask
// for them, and safe to share between threads.
constinit IgnoreDataReceiver ignoreDataReceiver;
constinit EmptyDataReader emptyDataReader;

constexpr std::uint64_t readRoundSize = 2048;

}  // namespace

constinit DataFilter DataFilter::copy;

DataReceiver& DataReceiver::operator<<(ConstData d) {
  Receive(d);
  return *this;
}

DataReceiver::~DataReceiver() = default;

void DataReceiver::Receive(ConstDataRopeReference rope) {
  for (const ConstData& piece : rope)
    Receive(piece);
}

DataReceiver& DataReceiver::Ignore() {
  return ignoreDataReceiver;
}

DataReader::~DataReader() = default;

DataReader& DataReader::operator>>(Data d) {
  Buffer room(d);
  while (Unfinished() && !room.IsFull())
    *this >> room;
  if (!room.IsFull())
    throw NoMoreData();
  return *this;
}

DataReader& DataReader::Empty() {
  return emptyDataReader;
}

DataFilter::~DataFilter() = default;

void DataFilter::operator()(ConstBuffer& in, Buffer& out) {
  out << in;
}

void DataFilter::operator()(ConstData in, Data out) {
  if (in.IsEmpty() || out.IsEmpty())
    return;
  ConstBuffer input(in);
  Buffer output(out);
  (*this)(input, output);
}

void DataFilter::operator()(ConstBuffer& in, Data out) {
  if (in.IsEmpty())
    return;
  Buffer output(out);
  (*this)(in, output);
}

void DataFilter::operator()(ConstData in, Buffer& out) {
  if (in.IsEmpty())
    return;
  ConstBuffer input(in);
  (*this)(input, out);
}

DataReceiver& DataFilterer::operator()(DataReceiver& next, DataFilter& filter) {
  next_ = &next;
  filter_ = &filter;
  return *this;
}

void DataFilterer::Start() {
  next_->Start();
}

void DataFilterer::Receive(ConstData d) {
  ConstBufferMaster input(d);
  while (!input.IsEmpty()) {
    BufferOfSize<roundSize> output;
    [[maybe_unused]] const unsigned char* before = input.Position();
    (*filter_)(input, output);
    // A filter that neither consumes nor produces would spin here forever.
    assert(input.Position() != before || output.UsedLength() != 0);
    next_->Receive(output.Used());
  }
}

void DataFilterer::ReceiveEnd() {
  while (!filter_->Flushed()) {
    BufferOfSize<roundSize> output;
    filter_->Flush(output);
    assert(output.UsedLength() != 0 || filter_->Flushed());
    next_->Receive(output.Used());
  }
  next_->ReceiveEnd();
}

DataReader& ConstDataReader::operator>>(Buffer& out) {
  out << bytes_;
  return *this;
}

ConstData ConstDataReader::Take(std::uint64_t max) {
  const std::uint64_t n = std::min(max, bytes_.RestLength());
  const ConstData piece(bytes_.Position(), n);
  bytes_.Advance(n);
  return piece;
}

DataReader& ConstDataReader::operator>>(Data d) {
  if (bytes_.RestLength() < d.Length())
    throw NoMoreData();
  Buffer room(d);
  room << bytes_;
  return *this;
}

DataReader& SectionReader::operator()(DataReader& source, std::uint64_t size) {
  source_ = &source;
  size_ = remaining_ = size;
  return *this;
}

void SectionReader::Reset() {
  if (source_ != nullptr)
    source_->Reset();
  remaining_ = size_;
}

bool SectionReader::Finished() const {
  return remaining_ == 0 || source_->Finished();
}

DataReader& SectionReader::operator>>(Buffer& out) {
  if (remaining_ == 0)
    return *this;
  Buffer limited(out.Position(), out.Position() + std::min(out.RoomLength(), remaining_));
  *source_ >> limited;
  std::uint64_t count = static_cast<std::uint64_t>(limited.Position() - out.Position());
  remaining_ -= count;
  out.Advance(count);
  return *this;
}

RepetitiveOperationMonitor::~RepetitiveOperationMonitor() = default;

DataReader& MonitoringDataReader::operator>>(Buffer& out) {
  monitor_->CheckOperation();
  *source_ >> out;
  return *this;
}

DataReader& MonitoringDataReader::operator>>(Data d) {
  monitor_->CheckOperation();
  *source_ >> d;
  return *this;
}

DataReceiver& DataBuffererBase::operator()(DataReceiver& next) {
  next_ = &next;
  buffer_.Clear();
  return *this;
}

void DataBuffererBase::Start() {
  next_->Start();
}

void DataBuffererBase::Receive(ConstData d) {
  if (buffer_.Area().IsEmpty()) {  // no room to collect in: pass straight on
    next_->Receive(d);
    return;
  }
  while (d.Length() > buffer_.RoomLength()) {
    std::uint64_t room = buffer_.RoomLength();
    buffer_ << d.BoundedHead(room);
    d = ConstData(d.Start() + room, d.End());
    next_->Receive(buffer_.Used());
    buffer_.Clear();
  }
  buffer_ << d;
}

void DataBuffererBase::ReceiveEnd() {
  next_->Receive(buffer_.Used());
  buffer_.Clear();
  next_->ReceiveEnd();
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstData d) {
  receiver.Start();
  receiver.Receive(d);
  receiver.ReceiveEnd();
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference rope) {
  receiver.Start();
  receiver.Receive(rope);
  receiver.ReceiveEnd();
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstData d, DataFilter& filter) {
  DataFilterer filterer;
  StartReceiveAndEnd(filterer(receiver, filter), d);
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference rope, DataFilter& filter) {
  DataFilterer filterer;
  StartReceiveAndEnd(filterer(receiver, filter), rope);
}

std::string ApplyFilter(ConstData d, DataFilter& filter) {
  std::string result;
  StringReceiver collect(result);
  StartReceiveAndEnd(collect, d, filter);
  return result;
}

void ReadReader(DataReader& reader, DataReceiver& receiver) {
  receiver.Start();
  // Bytes in memory already need no copy on their way (an inflater's input is as large as
  // its output on data that compress poorly). Only the class itself: a subclass may read
  // otherwise.
  if (typeid(reader) == typeid(ConstDataReader)) {
    auto& bytes = static_cast<ConstDataReader&>(reader);
    while (bytes.Unfinished())
      receiver.Receive(bytes.Take(readRoundSize));
    receiver.ReceiveEnd();
    return;
  }
  BufferOfSize<readRoundSize> buffer;
  while (reader.Unfinished()) {
    reader >> buffer;
    receiver.Receive(buffer.Used());
    buffer.Clear();
  }
  receiver.ReceiveEnd();
}

std::string ReadReader(DataReader& reader) {
  std::string result;
  StringReceiver collect(result);
  ReadReader(reader, collect);
  return result;
}

}  // namespace orv::base
