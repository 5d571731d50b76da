#pragma once

// The request fields of the direct HTTP path as header lines: each field becomes
// "name: value" and CR LF; a line break inside a value goes on in a line that begins with a
// tab (a folded line), so that no value can start a field of its own. A body is not
// expected and is dropped. One message, one thread.

#include <string>

#include "foundation/base/bytes/message_receiver.h"

namespace orv::http {

class DirectHeaderLines : public base::MessageReceiver {
 public:
  void Start(std::uint64_t) override {}  // one head per object: nothing to clear
  base::DataReceiver& StartField(std::uint64_t, base::ConstData name) override;
  void EndField(std::uint64_t) override;
  base::LineReceiver& StartBody(std::uint64_t) override { return base::LineReceiver::Ignore(); }
  void ReceiveEnd(std::uint64_t) override {}  // the lines are read whole with Text()

  // Every field so far, each line ending with CR LF.
  const std::string& Text() const { return text_; }

 private:
  class Value : public base::DataReceiver {
   public:
    explicit Value(DirectHeaderLines& owner) : owner_(owner) {}
    void Start() override {}  // the owner wrote the field's name
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override {}  // the owner ends the line (EndField)

   private:
    DirectHeaderLines& owner_;
  };

  std::string text_;
  bool lastWasCR_ = false;
  Value value_{*this};
};

}  // namespace orv::http
