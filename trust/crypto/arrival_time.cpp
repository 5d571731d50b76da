#include "trust/crypto/arrival_time.h"

#include "foundation/base/bytes/big_endian.h"

namespace orv::crypto {

using namespace orv::base;

ArrivalTimeReceiver::~ArrivalTimeReceiver() = default;

void ArrivalTimeWriter::Start() {
  expected_ = 0;
  target_->Start();
  static const unsigned char format = 0x00;
  target_->Receive(ConstData(&format, 1));
}

void ArrivalTimeWriter::ReceiveArrivalTime(std::uint64_t offset, std::uint64_t length,
                                           TimeInterval elapsed) {
  if (offset != expected_)
    return;
  BufferOfSize<8> record;
  record << BigEndian<4, std::uint32_t>(static_cast<std::uint32_t>(length))
         << BigEndian<4, std::uint32_t>(static_cast<std::uint32_t>(elapsed.Microseconds()));
  target_->Receive(record.Used());
  expected_ += length;
}

void ArrivalTimeWriter::ReceiveEnd() {
  target_->ReceiveEnd();
}

}  // namespace orv::crypto
