#pragma once

// Text receivers and builders: text travels push-wise, like bytes.
//
//   ConstArrayOf<Unit>   a chunk of code units [begin, end) it does not own
//   UTextReceiver<E>     receives text of encoding E: Start(encoding), any
//                        number of Receive(chunk), ReceiveEnd()
//   UStringBuilder<E>    collects the chunks into an AutoUString<E>; the
//                        builder under every function that returns text
//   UStringReceiver<T>   fills a given AutoUString<E>/CopiedUString<E> at
//                        ReceiveEnd (a failed stream leaves it as it was)
//   UTF8StringBuilder    a growable copy of UTF-8 bytes
//   StringReceiver       a DataReceiver that collects bytes into a std::string
//
// The chunk contract is that of byte streams (foundation/base/bytes/stream.h): a chunk
// is valid only during Receive, chunks may be empty, and the cut carries no
// meaning. The builders raise nothing of their own; a failed allocation or an
// upstream failure passes through and the builder keeps what it had.
// Receivers are used by one thread at a time.
//
// Example:
//   UStringBuilder<UTF8> builder(16);            // capacity hint, in units
//   StartReceiveAndEnd(builder, U8("hello"));
//   AutoUString<UTF8> text = builder.Finish();   // "hello"; builder is empty
//
//   std::string bytes;
//   StringReceiver collect(bytes);
//   StartReceiveAndEnd(collect, ConstData("abc")); // bytes == "abc"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

template <class Unit>
class ConstArrayOf {
 public:
  constexpr ConstArrayOf() = default;
  constexpr ConstArrayOf(const Unit* begin, const Unit* end) : begin_(begin), end_(end) {}
  template <class E>
  requires std::is_same_v<typename E::Unit, Unit> ConstArrayOf(const UStringRef<E>& text)
      : begin_(text.begin()), end_(text.begin() + text.SizeInUnits()) {}

  constexpr const Unit* begin() const { return begin_; }
  constexpr const Unit* end() const { return end_; }
  constexpr std::uint64_t Length() const {
    return end_ > begin_ ? static_cast<std::uint64_t>(end_ - begin_) : 0;
  }
  constexpr bool IsEmpty() const { return Length() == 0; }

 private:
  const Unit* begin_ = nullptr;
  const Unit* end_ = nullptr;
};

// The base does nothing; SizeOfReceivedBytes answers 0.
template <class E>
class UTextReceiver {
 public:
  using Unit = typename E::Unit;

  virtual ~UTextReceiver() = default;
  virtual void Start(const E& /*encoding*/) {}
  virtual void Receive(ConstArrayOf<Unit> /*units*/) {}
  virtual void ReceiveEnd() {}
  // What the receiver would hold, in bytes, after taking units as well.
  virtual std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit> /*units*/) const { return 0; }
};

template <class E>
class UStringBuilder : public UTextReceiver<E> {
 public:
  using Unit = typename E::Unit;
  static constexpr std::uint64_t defaultCapacityHint = 256;

  // hint: units to allocate at Start; 64 or fewer use the inline buffer.
  explicit UStringBuilder(std::uint64_t capacityHint = defaultCapacityHint)
      : capacityHint_(capacityHint) {}
  UStringBuilder(const UStringBuilder&) = delete;
  UStringBuilder& operator=(const UStringBuilder&) = delete;

  // Begins a new text; whatever the builder held is freed.
  void Start(const E& encoding) override {
    encoding_ = encoding;
    text_ = AutoUString<E>(UStringBody<E>(encoding, 0, capacityHint_));
  }
  void Receive(ConstArrayOf<Unit> units) override {
    text_ += UStringRef<E>(units.begin(), units.begin() + units.Length(), encoding_);
  }
  void ReceiveEnd() override {}
  // Units held times the unit size, plus the chunk counted in units.
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit> units) const override {
    return static_cast<std::uint64_t>(text_.SizeInUnits()) * sizeof(Unit) + units.Length();
  }

  // The text by transfer; the builder is left empty.
  AutoUString<E> Finish() {
    AutoUString<E> out(text_);
    return out;
  }
  const AutoUString<E>& Text() const { return text_; }
  std::uint64_t CapacityHint() const { return capacityHint_; }

 private:
  std::uint64_t capacityHint_;
  E encoding_{};
  AutoUString<E> text_;
};

namespace text_receivers_internal {
template <class T>
struct Target;
template <class E>
struct Target<AutoUString<E>> {
  using Encoding = E;
};
template <class E>
struct Target<CopiedUString<E>> {
  using Encoding = E;
};
}  // namespace text_receivers_internal

// Fills target at ReceiveEnd: an AutoUString takes the built text over, a
// CopiedUString receives an exact copy. The target is borrowed.
template <class T>
class UStringReceiver
    : public UTextReceiver<typename text_receivers_internal::Target<T>::Encoding> {
 public:
  using E = typename text_receivers_internal::Target<T>::Encoding;
  using Unit = typename E::Unit;

  explicit UStringReceiver(T& target,
                           std::uint64_t capacityHint = UStringBuilder<E>::defaultCapacityHint)
      : receiver_(&builder_), target_(&target), builder_(capacityHint) {}
  UStringReceiver(const UStringReceiver&) = delete;
  UStringReceiver& operator=(const UStringReceiver&) = delete;

  void Start(const E& encoding) override { receiver_->Start(encoding); }
  void Receive(ConstArrayOf<Unit> units) override { receiver_->Receive(units); }
  void ReceiveEnd() override {
    receiver_->ReceiveEnd();
    if constexpr (std::is_same_v<T, CopiedUString<E>>) {
      *target_ = builder_.Text();
    } else {
      *target_ = builder_.Finish();
    }
  }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit> units) const override {
    return receiver_->SizeOfReceivedBytes(units);
  }

 private:
  UStringBuilder<E>* receiver_;
  T* target_;
  UStringBuilder<E> builder_;
};

// Start(encoding), one Receive of the whole text (also when empty), ReceiveEnd.
template <class E>
void StartReceiveAndEnd(UTextReceiver<E>& receiver, const std::type_identity_t<UStringRef<E>>& text,
                        const std::type_identity_t<E>& encoding = E()) {
  receiver.Start(encoding);
  receiver.Receive(ConstArrayOf<typename E::Unit>(text));
  receiver.ReceiveEnd();
}

// A growable copy of UTF-8 bytes. A view from Ref() stays valid until the
// next change of the builder.
class UTF8StringBuilder {
 public:
  UTF8StringBuilder() = default;
  explicit UTF8StringBuilder(const UStringRef<UTF8>& text) { *this += text; }
  UTF8StringBuilder& operator=(const UStringRef<UTF8>& text);
  UTF8StringBuilder& operator+=(const UStringRef<UTF8>& text);

  // The null view when empty.
  UStringRef<UTF8> Ref() const;
  operator UStringRef<UTF8>() const { return Ref(); }

 private:
  std::vector<char> bytes_;
};

// Collects a byte stream into a string it does not own; Start empties the
// string, so it holds only the last stream. Bind the target before Start.
class StringReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;

  StringReceiver() = default;
  explicit StringReceiver(std::string& target) : target_(&target) {}
  StringReceiver& Bind(std::string& target) {
    target_ = &target;
    return *this;
  }

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override {}

 private:
  std::string* target_ = nullptr;
};

}  // namespace orv::base
