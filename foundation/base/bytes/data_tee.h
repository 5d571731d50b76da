#pragma once

// DataTee<N>: a push stage that hands every stream event (Start, each Receive, ReceiveEnd)
// to N receivers, always in order, the first before the second. DataTee2 is the two-way
// tee: one stream to a collector and a digest at once, for example.
//
// The receivers are borrowed and must outlive the stream. An unbound slot (a tee built
// empty and not yet bound) is DataReceiver::Ignore(). An exception from a receiver stops
// the event there: later receivers do not see it (the receiver contract, stream.h).
//
// Example:
//   std::string text;
//   StringReceiver collect(text);
//   DataTee2 tee(collect, digest);
//   StartReceiveAndEnd(tee, ConstData("abc"));   // both see "abc"

#include <array>
#include <cstddef>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::base {

template <std::size_t N>
class DataTee : public DataReceiver {
  static_assert(N > 0);

 public:
  using DataReceiver::Receive;

  DataTee() { outputs_.fill(&DataReceiver::Ignore()); }
  template <class... R>
  requires(sizeof...(R) == N) explicit DataTee(R&... outputs)
      : outputs_{static_cast<DataReceiver*>(&outputs)...} {}
  DataTee(const DataTee&) = delete;
  DataTee& operator=(const DataTee&) = delete;

  // Binds the outputs anew; returns this tee.
  template <class... R>
  requires(sizeof...(R) == N) DataReceiver& operator()(R&... outputs) {
    outputs_ = {static_cast<DataReceiver*>(&outputs)...};
    return *this;
  }

  void Start() override {
    for (DataReceiver* r : outputs_)
      r->Start();
  }
  void Receive(ConstData d) override {
    for (DataReceiver* r : outputs_)
      r->Receive(d);
  }
  void ReceiveEnd() override {
    for (DataReceiver* r : outputs_)
      r->ReceiveEnd();
  }

 private:
  std::array<DataReceiver*, N> outputs_;
};

using DataTee2 = DataTee<2>;

}  // namespace orv::base
