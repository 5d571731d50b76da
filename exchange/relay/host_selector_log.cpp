/*
 * Turns streamed items into text and gathers the text into one message per line. Every operator
 * ends in the ConstData overload, the one place where items reach the sink. The log calls Start on
 * the sink when constructed and ReceiveEnd when a line is finished and again on destruction, so
 * the sink must outlive the log. The receiver keeps the only state, the bytes of the open line,
 * and passes them on at ReceiveEnd.
 */
#include "exchange/relay/host_selector_log.h"

#include <cstring>
#include <utility>

#include "runtime/control/diagnostic_log.h"
#include "foundation/base/numbers/numeral.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

DebuggingLog::DebuggingLog() : DebuggingLog(DataReceiver::Ignore()) {}

DebuggingLog::DebuggingLog(DataReceiver& sink) : sink_(&sink) {
  sink_->Start();
}

// Ends a line still open. After an explicit ReceiveEnd this second call finds the receiver's line
// empty and sends nothing.
DebuggingLog::~DebuggingLog() {
  sink_->ReceiveEnd();
}

void DebuggingLog::ReceiveEnd() const {
  sink_->ReceiveEnd();
}

HostSelectorLog::~HostSelectorLog() = default;

const DebuggingLog& operator<<(const DebuggingLog& log, ConstData bytes) {
  log.Sink().Receive(bytes);
  return log;
}

const DebuggingLog& operator<<(const DebuggingLog& log, const char* text) {
  return log << ConstData(text, std::strlen(text));
}

const DebuggingLog& operator<<(const DebuggingLog& log, const UStringRef<UTF8>& text) {
  return log << ConstData(text.begin(), text.SizeInUnits());
}

const DebuggingLog& operator<<(const DebuggingLog& log, std::uint64_t value) {
  const Numeral n(static_cast<unsigned long long>(value));
  return log << static_cast<ConstData>(n);
}

const DebuggingLog& operator<<(const DebuggingLog& log, std::int64_t value) {
  const Numeral n(static_cast<long long>(value));
  return log << static_cast<ConstData>(n);
}

const DebuggingLog& operator<<(const DebuggingLog& log, const IPAddressUnified& address) {
  const USAsciiStringOfCapacity<60> text =
      IPAddressToText(address, false, enumIPAddressToTextFormat::Compressed, 0, false, 0);
  return log << ConstData(text);
}

const DebuggingLog& operator<<(const DebuggingLog& log, const IPPortAddress& address) {
  return log << address.address << ":" << std::uint64_t{address.port};
}

const DebuggingLog& operator<<(const DebuggingLog& log, const HostSelectorEntry& entry) {
  return log << entry.address << " at " << std::uint64_t{entry.minimumDistance} << "-"
             << std::uint64_t{entry.maximumDistance};
}

EMsgHostSelectorReceiver::EMsgHostSelectorReceiver() : EMsgHostSelectorReceiver(LineConsumer()) {}

// An empty std::function would throw when called, so it is replaced here once and ReceiveEnd needs
// no check.
EMsgHostSelectorReceiver::EMsgHostSelectorReceiver(LineConsumer consumer)
    : consumer_(consumer ? std::move(consumer)
                         : [](const UStringRef<UTF8>& s) { EMsg::VerboseMessage(s); }) {}

void EMsgHostSelectorReceiver::Start() {
  used_ = 0;
}

void EMsgHostSelectorReceiver::Receive(ConstData d) {
  // used_ never exceeds the capacity, so this cannot wrap. With 1000 bytes used, 50 more are cut
  // to 24, and later ones to 0.
  const std::uint64_t room = kLineCapacity - used_;
  const std::uint64_t n = d.Length() < room ? d.Length() : room;
  if (n > 0)
    std::memcpy(line_ + used_, d.Start(), n);
  used_ += n;
}

void EMsgHostSelectorReceiver::ReceiveEnd() {
  if (used_ == 0)
    return;
  static const char kPrefix[] = "RelaySelectLog: ";
  // The - 1 leaves out the terminating null.
  unsigned char message[sizeof kPrefix - 1 + kLineCapacity];
  std::memcpy(message, kPrefix, sizeof kPrefix - 1);
  std::memcpy(message + sizeof kPrefix - 1, line_, used_);
  const std::uint64_t length = sizeof kPrefix - 1 + used_;
  used_ = 0;
  // The text lies in a local buffer, so a consumer that keeps it must copy it.
  consumer_(UStringRef<UTF8>(message, message + length));
}

}  // namespace orv::relay
