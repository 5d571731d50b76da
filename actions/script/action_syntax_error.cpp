#include "actions/script/action_syntax_error.h"

#include <cstring>

UStringRef<UTF8> ActionSyntaxError::Message() const {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(message_);
  return UStringRef<UTF8>(p, p + std::strlen(message_));
}
