#pragma once
// The relay-selection log: the host selector's narration, one line per event (a ping sent,
// an answer received, a candidate selected).
//
//   DebuggingLog        a text stream into a DataReceiver: the first text written starts a
//                       line, ReceiveEnd() ends it. The default log writes into
//                       DataReceiver::Ignore() and so produces nothing.
//   HostSelectorLog     the selector's log
//   EMsgHostSelectorReceiver
//                       the selector's sink: collects a line in a 1024-byte buffer (bytes
//                       beyond are dropped) and on ReceiveEnd hands a non-empty line as
//                       "RelaySelectLog: " + line to the diagnostic log as a verbose message
//
// Items are written with << and nothing is put between them. Numbers are decimal; an address
// is its compressed text without zone (dotted decimal for IPv4); an address with port is
// "address:port"; a candidate is "address:port at min-max", e.g. 192.0.2.7:52311 at 3-3.
//
//   EMsgHostSelectorReceiver sink;
//   HostSelectorLog log(sink);
//   log << "Pinging " << address << " at TTL " << std::uint64_t{ttl};
//   log.ReceiveEnd();
//
// A log and its sink belong to one selector and are used on its thread only.

#include <cstdint>
#include <functional>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "net/http/ip_address.h"
#include "net/http/relay_candidate.h"

namespace orv::relay {

class DebuggingLog {
 public:
  DebuggingLog();
  explicit DebuggingLog(base::DataReceiver& sink);
  virtual ~DebuggingLog();
  DebuggingLog(const DebuggingLog&) = delete;
  DebuggingLog& operator=(const DebuggingLog&) = delete;

  // Ends the current line.
  virtual void ReceiveEnd() const;

  base::DataReceiver& Sink() const { return *sink_; }

 private:
  base::DataReceiver* sink_;
};

class HostSelectorLog : public DebuggingLog {
 public:
  using DebuggingLog::DebuggingLog;
  ~HostSelectorLog() override;
};

const DebuggingLog& operator<<(const DebuggingLog& log, base::ConstData bytes);
const DebuggingLog& operator<<(const DebuggingLog& log, const char* text);
const DebuggingLog& operator<<(const DebuggingLog& log, const base::UStringRef<base::UTF8>& text);
const DebuggingLog& operator<<(const DebuggingLog& log, std::uint64_t value);
const DebuggingLog& operator<<(const DebuggingLog& log, std::int64_t value);
const DebuggingLog& operator<<(const DebuggingLog& log, const http::IPAddressUnified& address);
const DebuggingLog& operator<<(const DebuggingLog& log, const http::IPPortAddress& address);
const DebuggingLog& operator<<(const DebuggingLog& log, const http::HostSelectorEntry& entry);

class EMsgHostSelectorReceiver : public base::DataReceiver {
 public:
  static constexpr std::uint64_t kLineCapacity = 1024;
  using LineConsumer = std::function<void(const base::UStringRef<base::UTF8>&)>;

  // Lines go to EMsg::VerboseMessage.
  EMsgHostSelectorReceiver();
  // Lines go to the consumer instead (the whole message, prefix included); an empty one
  // means EMsg::VerboseMessage.
  explicit EMsgHostSelectorReceiver(LineConsumer consumer);

  using base::DataReceiver::Receive;
  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  LineConsumer consumer_;
  unsigned char line_[kLineCapacity];
  std::uint64_t used_ = 0;
};

}  // namespace orv::relay
