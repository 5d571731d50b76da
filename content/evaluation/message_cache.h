#pragma once

// The parsed headers of indexed messages. The index keeps only offsets; code that needs what
// a message says in its header (its subject, where its body starts) takes a MessageReference
// to the entry, served by MessageCache: a process-wide cache of parsed headers
// (CachedMessage) that keeps up to 833 of them. Released headers wait in a free list, most
// recently released first; when room is needed the one released longest ago goes. A header
// in use is never dropped: when every cached header is in use the cache grows past its
// capacity, and releasing references shrinks it back.
//
// A Message is read from the entry's file through the pool of open message files, in
// 1024-byte reads over the entry's byte range, and the read stops where the body starts.
// The subject keeps its first 256 bytes. Any failure of the read becomes MessageFileError
// for the file (after the client-log line "MFE: Turning <what> into MessageFileError in
// Message constructor"); an offset beyond 32 bits raises RequiredValueWouldOverflow.
//
// A cached message whose entry goes away while it is in use is detached (Creator() null)
// and destroyed with its last reference.
//
// Main thread only.
//
// Example:
//   {
//     MessageReference m(AdviceList::TheAdviceList()[i]);
//     const char* subject = m->Title();          // null without a subject
//   }                                            // waits on the free list

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/message_receiver.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

class MessageCache;
class MessageLocation;

class Message {
 public:
  // Empty, for a MessageFieldReceiver to fill.
  Message() = default;
  // Reads the entry's header.
  explicit Message(const MessageLocation& location);
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  virtual ~Message();

  // The header has been read: where the message and its body start, and its subject.
  void AdviceStart(std::uint32_t start, std::uint32_t body, base::ConstData title);

  // The subject, NUL-terminated; null when the message has none.
  const char* Title() const { return title_; }
  std::uint32_t StartOffset() const { return start_; }
  std::uint32_t BodyOffset() const { return body_; }
  std::uint32_t HeaderSize() const { return body_ - start_; }
  bool Reading() const { return reading_; }

 private:
  char* title_ = nullptr;
  std::uint32_t start_ = 0;
  std::uint32_t body_ = 0;
  bool reading_ = true;
};

// Collects a message's subject and offsets into a Message.
class MessageFieldReceiver : public base::MessageReceiver {
 public:
  static constexpr unsigned kSubjectSize = 256;

  explicit MessageFieldReceiver(Message& message) : message_(message) {}
  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its collector
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t) override {}  // the message was filled as it came

 private:
  class Collector : public base::DataReceiver {
   public:
    using base::DataReceiver::Receive;
    void Start() override {}  // a fresh collector is empty
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override {}  // bytes[used] is read at the end
    unsigned char bytes[kSubjectSize] = {};
    unsigned used = 0;
    bool seen = false;
  };

  Message& message_;
  Collector subject_;
  std::uint32_t start_ = 0;
};

class CachedMessage : public Message {
 public:
  CachedMessage(MessageLocation& creator, MessageCache* cache);
  // Clears the creator's pointer.
  ~CachedMessage() override;

  void CreatorMoved(MessageLocation* creator) { creator_ = creator; }
  MessageLocation* Creator() const { return creator_; }
  MessageCache* Cache() const { return cache_; }
  std::uint32_t References() const { return references_; }

 private:
  friend class MessageCache;
  MessageCache* cache_;
  MessageLocation* creator_;
  std::uint32_t references_ = 0;
  CachedMessage* next_ = nullptr;
  CachedMessage* previous_ = nullptr;
};

class MessageCache {
 public:
  static constexpr std::uint32_t kCapacity = 833;

  static MessageCache* TheMessageCache();

  explicit MessageCache(std::uint32_t capacity);
  MessageCache(const MessageCache&) = delete;
  MessageCache& operator=(const MessageCache&) = delete;
  ~MessageCache();

  // The entry's cached message with one more reference, read when missing.
  CachedMessage* AddReference(const MessageLocation& location);
  void DeleteCacheReference(CachedMessage* message);
  // Destroys a cached message (it must have no references).
  void DeleteCachedMessage(CachedMessage* message);
  // The entry goes away: a free cached message is destroyed, one in use detached.
  void CreatorGone(CachedMessage* message);

  // Destroys the unreferenced cached messages (of the file).
  void ReleaseAll();
  void ReleaseAll(registry::MessageFile& file);

  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Count() const { return count_; }
  const CachedMessage* FreeHead() const { return freeHead_; }
  const CachedMessage* FreeTail() const { return freeTail_; }

 private:
  CachedMessage* AddCachedMessage(MessageLocation& location);
  void AddToHeadOfFreeList(CachedMessage* message);
  void ExtractFromFreeList(CachedMessage* message);
  void Destroy(CachedMessage* message);

  std::uint32_t capacity_;
  std::uint32_t count_ = 0;
  CachedMessage* freeHead_ = nullptr;
  CachedMessage* freeTail_ = nullptr;
};

class MessageReference {
 public:
  explicit MessageReference(const MessageLocation& location)
      : message_(MessageCache::TheMessageCache()->AddReference(location)) {}
  MessageReference(const MessageReference&) = delete;
  MessageReference& operator=(const MessageReference&) = delete;
  ~MessageReference() { MessageCache::TheMessageCache()->DeleteCacheReference(message_); }

  const Message* operator->() const { return message_; }
  const Message& operator*() const { return *message_; }

 private:
  CachedMessage* message_;
};

}  // namespace orv::evaluation
