/*
 * Both reads drain pending_ and turn to source_ only once it is empty, so put-back bytes cannot be
 * overtaken by later source bytes. PushBack appends at the write position, while ShiftOut removes
 * what a read has delivered from the front.
 */
#include "foundation/settings/push_back_reader.h"

#include <cstring>

namespace orv::settings {

using namespace orv::base;

PushBackDataReader::PushBackDataReader(DataReader& source)
    : pending_(Data(store_, sizeof store_)), source_(source) {}

void PushBackDataReader::PushBack(ConstData bytes) {
  if (bytes.Length() > pending_.RoomLength())
    throw PushBackBufferOverflow();
  // An empty range may have a null start, which memcpy does not allow even for zero bytes.
  if (bytes.Length() != 0)
    std::memcpy(pending_.Position(), bytes.Start(), bytes.Length());
  pending_.Advance(bytes.Length());
}

void PushBackDataReader::Reset() {
  source_.Reset();
  pending_.Clear();
}

bool PushBackDataReader::Unfinished() const {
  return pending_.UsedLength() != 0 || source_.Unfinished();
}

PushBackDataReader& PushBackDataReader::operator>>(Buffer& out) {
  const uint64_t pending = pending_.UsedLength();
  if (pending == 0) {
    source_ >> out;
    return *this;
  }
  const uint64_t room = out.RoomLength();
  // With 2 bytes pending and room for 1, take is 1: one byte stays pending and the source is not
  // asked.
  const uint64_t take = pending < room ? pending : room;
  std::memcpy(out.Position(), pending_.Begin(), take);
  out.Advance(take);
  pending_.ShiftOut(take);
  if (take == pending && !out.IsFull())
    source_ >> out;
  return *this;
}

PushBackDataReader& PushBackDataReader::operator>>(Data d) {
  const uint64_t pending = pending_.UsedLength();
  if (pending == 0) {
    source_ >> d;
    return *this;
  }
  const uint64_t take = pending < d.Length() ? pending : d.Length();
  std::memcpy(d.Start(), pending_.Begin(), take);
  // Taken out before the source is asked: if the source then raises NoMoreData, these bytes are in
  // d and no longer pending.
  pending_.ShiftOut(take);
  if (take < d.Length())
    source_ >> Data(d.Start() + take, d.Length() - take);
  return *this;
}

}  // namespace orv::settings
