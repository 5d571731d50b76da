#include "crypto/message_receiver.h"

namespace {

// Stateless, so constant-initialised before any dynamic initialiser can ask
// for it.
constinit IgnoreMessageReceiver ignoreMessageReceiver;

}  // namespace

MessageReceiver::~MessageReceiver() = default;

MessageReceiver& MessageReceiver::Ignore() {
  return ignoreMessageReceiver;
}
