#include "content/evaluation/message_location.h"

#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"

namespace orv::evaluation {

MessageLocation::~MessageLocation() {
  if (message_ != nullptr)
    message_->Cache()->CreatorGone(message_);
}

void MessageLocation::Transfer(MessageLocation& from) {
  file_ = from.file_;
  ordinal_ = from.ordinal_;
  data_ = from.data_;
  contentId_ = from.contentId_;
  fingerprint_ = from.fingerprint_;
  displayFlags_ = from.displayFlags_;
  message_ = from.message_;
  notation_ = from.notation_;
  list_ = from.list_;
  reportMarkSerial_ = from.reportMarkSerial_;
  from.message_ = nullptr;
  from.notation_ = nullptr;
  if (message_ != nullptr)
    message_->CreatorMoved(this);
  if (notation_ != nullptr)
    notation_->CreatorMoved(this);
}

}  // namespace orv::evaluation
