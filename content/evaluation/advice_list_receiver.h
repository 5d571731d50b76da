#pragma once

// Reading message files into the message index (content/evaluation/advice_list.h).
//
//   AdviceListReceiver    the base of every receiver that reads a message file for the
//                         index: a DigestReceiver that keeps, for every message that starts
//                         and ends, its index, the index of the multipart message that
//                         contains it and the file's first index. Derived receivers make
//                         the entries (in StartBody) and finish them (in ReceiveEnd).
//   AdviceListMaker       drives a receiver from the bytes of its file
//   ActionExistsReceiver  whether a message file holds a leaf with a given content id
//
// Numbering: a message's index is the file's first index plus the number of messages that
// started before it in the file, so one file's entries are numbered in document order.
// While a receiver reads, other files may leave the index: the index tells every registered
// receiver (AdjustIndices) and its indices move down with the entries; when the file's own
// entries go, the receiver raises InvalidIndex. ReleaseAll ends that following.
//
// Main thread only; one file is read at a time (the message start flag is shared).
//
// Example:
//   class Mine : public AdviceListReceiver { ... StartBody makes the entry ... };
//   Mine reader(AdviceList::TheAdviceList(), file);
//   if (!AdviceList::TheAdviceList().ReadAdviceFile(reader)) ... stopped ...

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/digest_receiver.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

class AdviceList;
class VelkorContext;

// An index a receiver keeps lay in the entries that left the index. Text: the class name.
class InvalidIndex : public base::DebuggableException {};

class AdviceListReceiver : public DigestReceiver {
 public:
  static constexpr std::uint32_t valueRoom = 256;

  // Registers with the index.
  explicit AdviceListReceiver(AdviceList& list);
  // The same, then StartFile(file).
  AdviceListReceiver(AdviceList& list, registry::MessageFile& file);
  // Registers with the process's index (a receiver that only follows moves).
  AdviceListReceiver();
  ~AdviceListReceiver() override;

  void Start(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;
  // Begins the file afresh: first index from the index, counts 0.
  void Reset() override;
  virtual void StartFile(registry::MessageFile& file);
  // The plain receiver writes each entry as it comes and keeps no evaluation of its own:
  // nothing to end, commit or clear, no optimizations, and no file that may be side-lined
  // (the pool's evaluating receivers answer these).
  virtual void EndFile() {}
  virtual void ReleaseAll();
  virtual void Commit() {}                            // nothing held back (see EndFile)
  virtual void ClearCaches(bool /*all*/) {}           // no caches of its own
  virtual bool GetEligible() const { return false; }  // never evaluated a file wholly
  virtual void PrepareForOptimizations() {}           // no optimizations

  // The entries [from, to) left the index: indices below stay, indices at or above move
  // down, an index inside raises InvalidIndex. Nothing once released.
  virtual void AdjustIndices(std::uint32_t from, std::uint32_t to, bool reevaluate);

  registry::MessageFile& File() const { return *file_; }
  bool HasFile() const { return file_ != nullptr; }
  AdviceList& List() const { return *list_; }
  std::uint32_t AdviceListIndex() const { return current_; }
  std::uint32_t ParentAdviceListIndex() const { return parent_; }
  std::uint32_t FirstIndex() const { return first_; }
  std::uint32_t ContainerIndex() const { return container_; }
  std::uint32_t Started() const { return started_; }
  std::uint32_t Ended() const { return ended_; }
  std::int32_t OpenMultiparts() const { return depth_; }
  std::uint32_t ResetCount() const { return resetCount_; }
  bool Released() const { return released_; }
  // A file read with this set is read to its end whatever the agent's stop: a gather's merge
  // has put the file's new version in place and its messages take over the held notations,
  // so a read given up half way would leave the rest of them to be reported as gone.
  bool readsWhole = false;

  // True without a parent, else whether the parent entry is relevant.
  bool ParentIsRelevant() const;
  // Both false without a parent, else the parent entry's multi-action group and
  // version-7 content bits.
  void GetParentAttributes(bool& group, bool& content70) const;

  // Leading decimal digits up to the first other byte; 0 above 255.
  static std::uint8_t ConstDataToUint8(base::ConstData text);
  // Decimal digits with spaces anywhere; 0 at any other byte and above 0xFFFFFFFF.
  static std::uint32_t ConstDataToUint32(base::ConstData text);
  // a / b rounded toward minus infinity.
  static std::int64_t tfloor(const base::TimeInterval& a, const base::TimeInterval& b);

  // Times the background evaluation's work; made once for the process.
  static base::Stopwatch& BackgroundTimer();

  // The evaluation context of all background evaluation: the agent's context sets itself
  // here when it is made (content/evaluation/velkor_context.h); null until then.
  static VelkorContext* context;

 protected:
  // The collector of header values for derived receivers.
  base::BufferOfSize<valueRoom>& ValueBuffer() { return value_; }
  relevance_engine::InspectionFingerprint fingerprints_[3] = {};

 private:
  friend class AdviceList;
  std::uint32_t Adjusted(std::uint32_t index, std::uint32_t from, std::uint32_t to) const;
  bool HasParent() const { return current_ != parent_; }

  base::BufferOfSize<valueRoom> value_;
  registry::MessageFile* file_ = nullptr;
  std::uint32_t resetCount_ = 0;
  std::uint32_t container_ = 0;
  std::uint32_t parent_ = 0;
  std::int32_t depth_ = 0;
  std::uint32_t started_ = 0;
  std::uint32_t ended_ = 0;
  std::uint32_t first_ = 0;
  std::uint32_t current_ = 0;
  // Until the first file starts (Reset) there is nothing to follow.
  bool released_ = true;
  AdviceList* list_;

  // Between the start of a message and the next end of one; one file is read at a time.
  static bool gotStart;
};

class AdviceListMaker {
 public:
  explicit AdviceListMaker(AdviceListReceiver& receiver);
  AdviceListMaker(const AdviceListMaker&) = delete;
  AdviceListMaker& operator=(const AdviceListMaker&) = delete;

  // The receiver's StartFile, Start(), the receiver's PrepareForOptimizations.
  void StartFile(registry::MessageFile& file);
  // The receiver's Reset, then the line splitter starts at offset 0.
  void Start();
  // The bytes of the file in order, in pieces of any size.
  void Receive(base::ConstData bytes) { lines_.Receive(bytes); }
  // Ends the line splitter, then the receiver's Commit and ReleaseAll. A file that gave no
  // byte holds no message, as for every other reader (NonEmptyMessageMaker): the commit
  // finds no entry of the file.
  void End();
  void ReleaseAll() { receiver_.ReleaseAll(); }
  void Reset() { receiver_.Reset(); }

 private:
  AdviceListReceiver& receiver_;
  NonEmptyMessageMaker message_;
  base::LineMaker lines_;
};

class ActionExistsReceiver : public DigestReceiver {
 public:
  // actionsOnly: only a leaf whose content type is an action's counts.
  explicit ActionExistsReceiver(unsigned long long id, bool actionsOnly = false)
      : wanted_(id), actionsOnly_(actionsOnly) {}

  // A message's id is its own "x-pragle-id", else that of the message enclosing it: an
  // action is a multipart/related message whose head carries the id, its action part none.
  void Start(std::uint64_t offset) override;
  // "content-type" to the digest's reader, "x-pragle-id" to the id reader, others ignored.
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t /*offset*/) override {}  // the readers hold the values whole
  // A multipart/related body (an action's, or a sub-action's of a group) is entered, so
  // that its action part is the leaf looked at; an analysis stays a leaf.
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;
  void Reset() override;

  bool Found() const { return found_; }

 private:
  struct Open {
    unsigned long long id;
    bool parts;  // its body was entered by StartLeafBody
  };

  unsigned long long wanted_;
  bool actionsOnly_;
  // The messages open, outermost first.
  std::vector<Open> open_;
  base::Uint64Maker reader_;
  bool found_ = false;
};

}  // namespace orv::evaluation
