#include "actions/script/action_syntax_error.h"

#include <cstring>

namespace orv::script {

using namespace orv::base;

UStringRef<UTF8> ActionSyntaxError::Message() const {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(message_);
  return UStringRef<UTF8>(p, p + std::strlen(message_));
}

}  // namespace orv::script
