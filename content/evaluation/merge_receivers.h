#pragma once

// The readers that merge a new or changed message file into the message index: each message
// gets an entry describing the new text and takes over the notation (relevance history,
// report marks, dates, action state) of the previous message with its content id, through a
// NotationHolder (content/evaluation/notation_holder.h).
//
//   MergeAdvisoryReceiver    one file, over a holder the caller owns and commits
//   MergeBackgroundReceiver  the background evaluation's reader: a holder of its own per
//                            file, from StartFile to ReleaseAll, committed when the file
//                            was read to its end
//
// Header fields read (all others ignored): content-type, x-pragle-id, x-pragle-urgent,
// x-action-component-type, x-offer, x-action-suppress-reporting,
// x-velkor-minimum-required-client-version, x-include-in-group-applicability. Text values
// keep their first 32 bytes.
//
// Failures: RequiredValueWouldOverflow when an offset does not fit in 32 bits; errors of the
// notation store pass on. ReadAdviceFile turns both into MessageFileError.
//
// Main thread only.
//
// Example:
//   NotationHolder holder;
//   holder.Add(file);
//   AdviceList::TheAdviceList().Problematic(file, false);   // the old entries leave
//   MergeAdvisoryReceiver merge(holder, AdviceList::TheAdviceList(), file);
//   AdviceList::TheAdviceList().ReadAdviceFile(merge);       // commits the holder

#include <cstdint>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "content/evaluation/action_content.h"
#include "content/evaluation/advice_list_receiver.h"
#include "trust/mime/structured_field.h"

namespace orv::evaluation {

class NotationHolder;

// Keeps the first `room` bytes of a field's value; the rest is dropped.
class FieldCollector : public base::DataReceiver {
 public:
  static constexpr unsigned room = 32;
  using base::DataReceiver::Receive;
  void Start() override { size_ = 0; }
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override {}  // Value() is read once the field ends
  void Clear() { size_ = 0; }
  base::ConstData Value() const { return base::ConstData(bytes_, size_); }
  bool Empty() const { return size_ == 0; }

 private:
  unsigned char bytes_[room] = {};
  unsigned size_ = 0;
};

class MergeReceiverBase : public AdviceListReceiver {
 public:
  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t /*offset*/) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 protected:
  MergeReceiverBase(AdviceList& list) : AdviceListReceiver(list) {}
  // The holder of the file being read; null when there is none.
  virtual const NotationHolder* Holder() const = 0;

 private:
  FieldCollector contentId_;
  FieldCollector componentType_;
  FieldCollector urgent_;
  FieldCollector minimumVersion_;
  FieldCollector include_;
  std::unique_ptr<LeafContentFiller> filler_;
  bool kindAnalysis_ = false;
  bool kindAnalysisTemplate_ = false;
  bool kindAction_ = false;
  bool kindOwnAnalysisType_ = false;
  unsigned offer_ = 0;
  unsigned suppress_ = 0;
  mime::IntegerMaker integer_;
};

class MergeAdvisoryReceiver : public MergeReceiverBase {
 public:
  MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, registry::MessageFile& file);
  void Commit() override;

 protected:
  const NotationHolder* Holder() const override { return &holder_; }

 private:
  NotationHolder& holder_;
};

class MergeBackgroundReceiver : public MergeReceiverBase {
 public:
  explicit MergeBackgroundReceiver(AdviceList& list);
  ~MergeBackgroundReceiver() override;
  void StartFile(registry::MessageFile& file) override;
  void ReleaseAll() override;
  void Commit() override;

 protected:
  const NotationHolder* Holder() const override { return holder_.get(); }

 private:
  std::unique_ptr<NotationHolder> holder_;
};

}  // namespace orv::evaluation
