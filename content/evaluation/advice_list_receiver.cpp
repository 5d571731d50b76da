#include "content/evaluation/advice_list_receiver.h"

#include <exception>
#include <string>

#include "foundation/base/text/ustring.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/open_file.h"
#include "trust/mime/structured_field.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

bool AdviceListReceiver::gotStart = false;
VelkorContext* AdviceListReceiver::context = nullptr;

AdviceListReceiver::AdviceListReceiver(AdviceList& list) : list_(&list) {
  list_->Register(this);
}

AdviceListReceiver::AdviceListReceiver(AdviceList& list, MessageFile& file)
    : AdviceListReceiver(list) {
  StartFile(file);
}

AdviceListReceiver::AdviceListReceiver() : AdviceListReceiver(AdviceList::TheAdviceList()) {}

AdviceListReceiver::~AdviceListReceiver() {
  if (list_ != nullptr)
    list_->Unregister(this);
}

void AdviceListReceiver::Reset() {
  DigestReceiver::Reset();
  ++resetCount_;
  first_ = file_ != nullptr ? list_->StartFile(*file_) : list_->Count();
  current_ = parent_ = container_ = first_;
  started_ = ended_ = 0;
  depth_ = 0;
  gotStart = false;
  released_ = false;
}

void AdviceListReceiver::StartFile(MessageFile& file) {
  file_ = &file;
  resetCount_ = 0;
}

void AdviceListReceiver::ReleaseAll() {
  released_ = true;
}

void AdviceListReceiver::Start(std::uint64_t offset) {
  DigestReceiver::Start(offset);
  current_ = first_ + started_;
  ++started_;
  parent_ = container_;
  gotStart = true;
}

LineReceiver& AdviceListReceiver::StartBody(std::uint64_t offset) {
  LineReceiver& body = DigestReceiver::StartBody(offset);
  if (!Leaf()) {
    container_ = current_;
    ++depth_;
  }
  return body;
}

void AdviceListReceiver::ReceiveEnd(std::uint64_t offset) {
  DigestReceiver::ReceiveEnd(offset);
  ++ended_;
  const std::uint32_t last = first_ + started_ - 1;
  if (Leaf()) {
    current_ = last;
  } else {
    --depth_;
    // An empty multipart message is still the current one: nothing to climb out of.
    if (!(gotStart && current_ == last)) {
      const std::uint32_t count = list_->Count();
      if (current_ < count)
        current_ -= (*list_)[current_].ParentDistance();
      if (parent_ < count)
        parent_ -= (*list_)[parent_].ParentDistance();
    }
    container_ = parent_;
  }
  gotStart = false;
}

std::uint32_t AdviceListReceiver::Adjusted(std::uint32_t index, std::uint32_t from,
                                           std::uint32_t to) const {
  if (index < from)
    return index;
  if (index < to)
    throw InvalidIndex();
  return index - (to - from);
}

void AdviceListReceiver::AdjustIndices(std::uint32_t from, std::uint32_t to, bool /*reevaluate*/) {
  if (released_)
    return;
  current_ = Adjusted(current_, from, to);
  container_ = Adjusted(container_, from, to);
  parent_ = Adjusted(parent_, from, to);
  first_ = Adjusted(first_, from, to);
}

bool AdviceListReceiver::ParentIsRelevant() const {
  if (!HasParent())
    return true;
  return parent_ < list_->Count() && (*list_)[parent_].Has(MessageFlag::relevant);
}

void AdviceListReceiver::GetParentAttributes(bool& group, bool& content70) const {
  group = content70 = false;
  if (!HasParent() || parent_ >= list_->Count())
    return;
  const MessageLocation& p = (*list_)[parent_];
  group = p.Has(MessageFlag::multiActionGroup);
  content70 = p.Has(MessageFlag::actionContent70);
}

std::uint8_t AdviceListReceiver::ConstDataToUint8(ConstData text) {
  unsigned value = 0;
  for (unsigned char b : text) {
    if (b < '0' || b > '9')
      break;
    value = value * 10 + (b - '0');
    if (value > 255)
      return 0;
  }
  return static_cast<std::uint8_t>(value);
}

std::uint32_t AdviceListReceiver::ConstDataToUint32(ConstData text) {
  std::uint64_t value = 0;
  for (unsigned char b : text) {
    if (b == ' ')
      continue;
    if (b < '0' || b > '9')
      return 0;
    value = value * 10 + (b - '0');
    if (value > 0xFFFFFFFFu)
      return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::int64_t AdviceListReceiver::tfloor(const TimeInterval& a, const TimeInterval& b) {
  const std::int64_t n = a.Microseconds();
  const std::int64_t d = b.Microseconds();
  std::int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0)))
    --q;
  return q;
}

Stopwatch& AdviceListReceiver::BackgroundTimer() {
  static Stopwatch* timer = new Stopwatch();
  return *timer;
}

// ---- AdviceListMaker

AdviceListMaker::AdviceListMaker(AdviceListReceiver& receiver)
    : receiver_(receiver), message_(receiver), lines_(message_) {}

void AdviceListMaker::StartFile(MessageFile& file) {
  receiver_.StartFile(file);
  Start();
  receiver_.PrepareForOptimizations();
}

void AdviceListMaker::Start() {
  receiver_.Reset();
  lines_.Start(0);
}

void AdviceListMaker::End() {
  lines_.ReceiveEnd();
  receiver_.Commit();
  receiver_.ReleaseAll();
}

// ---- Reading a whole file

bool AdviceList::ReadAdviceFile(AdviceListReceiver& receiver) {
  MessageFile& file = receiver.File();
  try {
    AdviceListMaker maker(receiver);
    // A new version is put in place by renaming it over the old one: an idle descriptor
    // kept by the pool would still read the old version (and FileInSync would record the
    // new one's size and date for it).
    if (file.CanReOpen())
      file.RealClose();
    PoolUse<OpenFileCache> use(file);
    unsigned char buffer[AdviceMaker::readSize];
    FileReadingLoop loop(Data(buffer, sizeof buffer), file.ReadingPath(), 0);
    maker.Start();
    for (; !loop.Done(); ++loop) {
      if (!receiver.readsWhole && AdviceListServices::The().GetStopRequest()) {
        // The parsers still open hold no file; the pool closes the file with the scope. The
        // reader's indices are stale from here on: a later removal of this file's entries
        // must not fail on them.
        receiver.Reset();
        receiver.released_ = true;
        return false;
      }
      maker.Receive(loop.Chunk());
    }
    maker.End();
    file.FileInSync();
    return true;
  } catch (const MessageFileError&) {
    throw;
  } catch (const FileIOError& error) {
    // A full disk (the index's batched writes) is retried once there is room.
    SiteServices::The().ClientLog(U8("MFE: Turning ... into MessageFileError in ReadAdviceFile"));
    throw MessageFileError(file, IsDiskFull(error));
  } catch (...) {
    SiteServices::The().ClientLog(U8("MFE: Turning ... into MessageFileError in ReadAdviceFile"));
    throw MessageFileError(file);
  }
}

// ---- ActionExistsReceiver

void ActionExistsReceiver::Start(std::uint64_t offset) {
  DigestReceiver::Start(offset);
  // Anything but the wanted id where no enclosing message has one: the reader writes only a
  // value read whole.
  open_.push_back({open_.empty() ? ~wanted_ : open_.back().id, false});
}

DataReceiver& ActionExistsReceiver::StartField(std::uint64_t offset, ConstData name) {
  // Field names arrive in lower case; fields come only between a message's start and body.
  if (name == ConstData("x-pragle-id") && !open_.empty())
    return reader_(open_.back().id);
  return DigestReceiver::StartField(offset, name);
}

LineReceiver& ActionExistsReceiver::StartBody(std::uint64_t offset) {
  // The message's own type, read before its body is entered.
  const MIMEType type = ContentType().Type();
  if (type == MIMEType::MultipartRelated && !AnalysisType() && !open_.empty()) {
    open_.back().parts = true;
    return StartLeafBody(offset);
  }
  const bool typeFits = !actionsOnly_ || type == MIMEType::ApplicationXVelkorDeVuvaziAction;
  LineReceiver& body = DigestReceiver::StartBody(offset);
  if (Leaf() && typeFits && !open_.empty() && open_.back().id == wanted_)
    found_ = true;
  return body;
}

void ActionExistsReceiver::ReceiveEnd(std::uint64_t offset) {
  const bool parts = !open_.empty() && open_.back().parts;
  if (!open_.empty())
    open_.pop_back();
  if (parts)
    ReceiveLeafEnd(offset);
  else
    DigestReceiver::ReceiveEnd(offset);
}

void ActionExistsReceiver::Reset() {
  DigestReceiver::Reset();
  open_.clear();
}

}  // namespace orv::evaluation
