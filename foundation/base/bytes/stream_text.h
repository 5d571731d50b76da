#pragma once

// Where byte streams become text: a stage that labels bytes with a text
// encoding, and the text forms of ApplyFilter and ReadReader.
//
// The bytes are reinterpreted as code units without validation; whoever needs
// well-formed text validates or transcodes downstream. Only encodings with
// one-byte units can be labelled (a byte stream may be cut inside a wider unit).
//
// Example:
//   AutoUString<UTF8> text;
//   UStringReceiver<AutoUString<UTF8>> fill(text);
//   TextEncodingDataLabeller<UTF8> label(fill);
//   StartReceiveAndEnd(label, ConstData("bytes"));   // text == "bytes"

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// A DataReceiver that hands its bytes to a text receiver as text of encoding
// E. The target is borrowed.
template <class E>
class TextEncodingDataLabeller : public DataReceiver {
  static_assert(sizeof(typename E::Unit) == 1, "only one-byte units can be labelled");

 public:
  using DataReceiver::Receive;
  using Unit = typename E::Unit;

  explicit TextEncodingDataLabeller(UTextReceiver<E>& target, const E& encoding = E())
      : encoding_(encoding), target_(&target) {}

  void Start() override { target_->Start(encoding_); }
  void Receive(ConstData d) override {
    const Unit* p = reinterpret_cast<const Unit*>(d.Start());
    target_->Receive(ConstArrayOf<Unit>(p, p + d.Length()));
  }
  void ReceiveEnd() override { target_->ReceiveEnd(); }

 private:
  E encoding_;
  UTextReceiver<E>* target_;
};

// The filter's whole output over the text's bytes, taken as UTF-8 unchecked.
AutoUString<UTF8> ApplyFilter(const UStringRef<UTF8>& text, DataFilter& filter);
// Everything the reader yields, taken as UTF-8 unchecked.
AutoUString<UTF8> ReadUReader(DataReader& reader);

}  // namespace orv::base
