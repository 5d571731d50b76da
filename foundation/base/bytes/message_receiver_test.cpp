#include "foundation/base/bytes/message_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/lines.h"

namespace orv::base {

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

// Records every event as text: "start 0", "field 3 Host", "value ...", "end 9"...
class Recorder : public MessageReceiver, public DataReceiver, public LineReceiver {
 public:
  using DataReceiver::Receive;
  std::vector<std::string> events;

  void Start(std::uint64_t offset) override { events.push_back("start " + std::to_string(offset)); }
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override {
    events.push_back("field " + std::to_string(offset) + " " + MakeString(name));
    return *this;
  }
  void EndField(std::uint64_t offset) override {
    events.push_back("end " + std::to_string(offset));
  }
  LineReceiver& StartBody(std::uint64_t offset) override {
    events.push_back("body " + std::to_string(offset));
    return *this;
  }
  void ReceiveEnd(std::uint64_t offset) override {
    events.push_back("finish " + std::to_string(offset));
  }
  // The field's value and the body.
  void Start() override { events.push_back("value-start"); }
  void Receive(ConstData d) override { events.push_back("value [" + MakeString(d) + "]"); }
  void ReceiveEnd() override { events.push_back("value-end"); }
  void ReceiveLineBreak(Range<unsigned long long>) override { events.push_back("break"); }
};

TEST(PutEntireField, DeliversOneWholeField) {
  Recorder r;
  PutEntireField(r, "Host", ConstData("relay:52311"));
  EXPECT_EQ(r.events, (std::vector<std::string>{"field 0 Host", "value-start",
                                                "value [relay:52311]", "value-end", "end 0"}));
  r.events.clear();
  PutEntireField(r, MessagePositions{5, 17}, U8("Content-Length"), U8("12"));
  EXPECT_EQ(r.events.front(), "field 5 Content-Length");
  EXPECT_EQ(r.events.back(), "end 17");
}

TEST(PutEntireField, EmptyValuesAndRopes) {
  Recorder r;
  PutEntireField(r, ConstData("a"), ConstData());
  EXPECT_EQ(r.events, (std::vector<std::string>{"field 0 a", "value-start", "value []", "value-end",
                                                "end 0"}));
  r.events.clear();
  PutEntireField(r, ConstData("b"), ConstDataRopeReference());
  EXPECT_EQ(r.events, (std::vector<std::string>{"field 0 b", "value-start", "value-end", "end 0"}));
  r.events.clear();
  const ConstData pieces[] = {ConstData("x"), ConstData("yz")};
  PutEntireField(r, "c", ConstDataRopeReference(pieces, pieces + 2));
  EXPECT_EQ(r.events, (std::vector<std::string>{"field 0 c", "value-start", "value [x]",
                                                "value [yz]", "value-end", "end 0"}));
}

TEST(PutEntireField, AFilterIsFlushedBeforeTheEnd) {
  Recorder r;
  Base64Encoder encoder;
  PutEntireField(r, ConstData("d"), ConstData("hi"), encoder);
  std::string value;
  for (const std::string& e : r.events) {
    if (e.rfind("value [", 0) == 0)
      value += e.substr(7, e.size() - 8);
  }
  EXPECT_EQ(value, "aGk=");
  EXPECT_EQ(r.events[r.events.size() - 2], "value-end");
}

TEST(PutEmptyBody, StartsAndEndsTheBodyAtOnePosition) {
  Recorder r;
  PutEmptyBody(r, 42);
  // The recorder is its own body receiver: Start and ReceiveEnd of the body record as
  // "start" and "finish".
  EXPECT_EQ(r.events, (std::vector<std::string>{"body 42", "start 42", "finish 42"}));
}

}  // namespace

}  // namespace orv::base
