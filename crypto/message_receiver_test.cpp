/*
 * Checks that the shared ignoring receiver is a single object and hands out the shared ignoring
 * field and body receivers, in one message taken from Start to ReceiveEnd.
 */
#include "crypto/message_receiver.h"

#include <gtest/gtest.h>

#include "base/bytes/lines.h"

namespace {

TEST(MessageReceiver, IgnoreDropsAWholeMessage) {
  MessageReceiver& ignore = MessageReceiver::Ignore();
  EXPECT_EQ(&ignore, &MessageReceiver::Ignore());
  ignore.Start(0);
  EXPECT_EQ(&ignore.StartField(0, ConstData("name")), &DataReceiver::Ignore());
  ignore.EndField(10);
  LineReceiver& body = ignore.StartBody(12);
  EXPECT_EQ(&body, &LineReceiver::Ignore());
  body.Start(12);
  body.ReceiveEnd(12);
  ignore.ReceiveEnd(12);
}

}  // namespace
