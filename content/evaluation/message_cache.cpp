#include "content/evaluation/message_cache.h"

#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "content/evaluation/message_location.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr unsigned kReadSize = 1024;

std::uint32_t Offset32(std::uint64_t offset) {
  if (offset > 0xFFFFFFFFu)
    throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(offset);
}

void Log(const std::string& line) {
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
}

// The name of what is being turned into MessageFileError.
std::string WhatFailed() {
  try {
    throw;
  } catch (const DebuggableException& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "...";
  }
}

}  // namespace

// ---- Message

Message::Message(const MessageLocation& location)
    : start_(location.RangeBegin()), body_(location.RangeBegin()) {
  MessageFile& file = location.File();
  try {
    MessageFieldReceiver fields(*this);
    MessageMaker parser(fields);
    LineMaker lines(parser);
    PoolUse<OpenFileCache> use(file);
    MessageFileReadingPath path(file);
    char buffer[kReadSize];
    lines.Start(location.RangeBegin());
    std::uint32_t at = location.RangeBegin();
    const std::uint32_t end = location.RangeEnd();
    while (at < end && reading_) {
      unsigned n = end - at < kReadSize ? end - at : kReadSize;
      path.Read(at, buffer, n);
      lines.Receive(ConstData(buffer, buffer + n));
      at += n;
    }
    lines.ReceiveEnd();
  } catch (const RequiredValueWouldOverflow&) {
    delete[] title_;
    throw;
  } catch (const MessageFileError&) {
    delete[] title_;
    throw;
  } catch (...) {
    delete[] title_;
    Log("MFE: Turning " + WhatFailed() + " into MessageFileError in Message constructor");
    throw MessageFileError(file);
  }
}

Message::~Message() {
  delete[] title_;
}

void Message::AdviceStart(std::uint32_t start, std::uint32_t body, ConstData title) {
  char* copy = nullptr;
  if (title.begin() != nullptr) {
    copy = new char[title.Length() + 1];
    if (title.Length() != 0)
      std::memcpy(copy, title.begin(), title.Length());
    copy[title.Length()] = '\0';
  }
  delete[] title_;
  title_ = copy;
  start_ = start;
  body_ = body;
  reading_ = false;
}

// ---- MessageFieldReceiver

void MessageFieldReceiver::Collector::Receive(ConstData d) {
  seen = true;
  unsigned room = kSubjectSize - used;
  unsigned n = d.Length() < room ? static_cast<unsigned>(d.Length()) : room;
  if (n != 0)
    std::memcpy(bytes + used, d.begin(), n);
  used += n;
}

void MessageFieldReceiver::Start(std::uint64_t offset) {
  subject_.used = 0;
  subject_.seen = false;
  start_ = Offset32(offset);
}

DataReceiver& MessageFieldReceiver::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("subject")) {
    // A repeated subject replaces the earlier one.
    subject_.used = 0;
    subject_.seen = true;
    return subject_;
  }
  return DataReceiver::Ignore();
}

LineReceiver& MessageFieldReceiver::StartBody(std::uint64_t offset) {
  std::uint32_t body = Offset32(offset);
  if (subject_.seen)
    message_.AdviceStart(start_, body, ConstData(subject_.bytes, subject_.used));
  else
    message_.AdviceStart(start_, body, ConstData());
  return LineReceiver::Ignore();
}

// ---- CachedMessage

CachedMessage::CachedMessage(MessageLocation& creator, MessageCache* cache)
    : Message(creator), cache_(cache), creator_(&creator) {
  creator.SetMessage(this);
}

CachedMessage::~CachedMessage() {
  if (creator_ != nullptr)
    creator_->SetMessage(nullptr);
}

// ---- MessageCache

MessageCache* MessageCache::TheMessageCache() {
  static MessageCache cache(kCapacity);
  return &cache;
}

MessageCache::MessageCache(std::uint32_t capacity) : capacity_(capacity) {}

MessageCache::~MessageCache() {
  ReleaseAll();
}

CachedMessage* MessageCache::AddReference(const MessageLocation& location) {
  CachedMessage* message = location.GetCachedMessage();
  if (message == nullptr)
    message = AddCachedMessage(const_cast<MessageLocation&>(location));
  else if (message->references_ == 0)
    ExtractFromFreeList(message);
  ++message->references_;
  return message;
}

void MessageCache::DeleteCacheReference(CachedMessage* message) {
  if (--message->references_ != 0)
    return;
  if (message->creator_ == nullptr) {
    // Its entry went while it was in use.
    Destroy(message);
    return;
  }
  AddToHeadOfFreeList(message);
  while (count_ > capacity_ && freeTail_ != nullptr)
    DeleteCachedMessage(freeTail_);
}

CachedMessage* MessageCache::AddCachedMessage(MessageLocation& location) {
  // The least recently released makes room; with every one in use the cache grows.
  if (count_ >= capacity_ && freeTail_ != nullptr)
    DeleteCachedMessage(freeTail_);
  auto* message = new CachedMessage(location, this);
  ++count_;
  return message;
}

void MessageCache::DeleteCachedMessage(CachedMessage* message) {
  ExtractFromFreeList(message);
  Destroy(message);
}

void MessageCache::Destroy(CachedMessage* message) {
  delete message;
  --count_;
}

void MessageCache::CreatorGone(CachedMessage* message) {
  if (message->references_ == 0) {
    DeleteCachedMessage(message);
    return;
  }
  message->creator_->SetMessage(nullptr);
  message->creator_ = nullptr;
}

void MessageCache::AddToHeadOfFreeList(CachedMessage* message) {
  message->previous_ = nullptr;
  message->next_ = freeHead_;
  if (freeHead_ != nullptr)
    freeHead_->previous_ = message;
  freeHead_ = message;
  if (freeTail_ == nullptr)
    freeTail_ = message;
}

void MessageCache::ExtractFromFreeList(CachedMessage* message) {
  if (message->previous_ != nullptr)
    message->previous_->next_ = message->next_;
  else if (freeHead_ == message)
    freeHead_ = message->next_;
  if (message->next_ != nullptr)
    message->next_->previous_ = message->previous_;
  else if (freeTail_ == message)
    freeTail_ = message->previous_;
  message->next_ = message->previous_ = nullptr;
}

void MessageCache::ReleaseAll() {
  while (freeTail_ != nullptr)
    DeleteCachedMessage(freeTail_);
}

void MessageCache::ReleaseAll(MessageFile& file) {
  for (CachedMessage* m = freeHead_; m != nullptr;) {
    CachedMessage* next = m->next_;
    if (m->creator_ != nullptr && &m->creator_->File() == &file)
      DeleteCachedMessage(m);
    m = next;
  }
}

}  // namespace orv::evaluation
