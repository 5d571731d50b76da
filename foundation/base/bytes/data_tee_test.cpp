/*
 * Checks the order in which a tee passes events on, its unbound and rebound states, and what an
 * exception does to the remaining receivers. The recorders of a test write to one shared log, so
 * the log shows the order between receivers as well as within each.
 */
#include "foundation/base/bytes/data_tee.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {

namespace {

// Records the events it sees in one log shared by all recorders.
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(name) {}
  void Start() override { log_.push_back(name_ + ":start"); }
  void Receive(ConstData d) override { log_.push_back(name_ + ":" + MakeString(d)); }
  void ReceiveEnd() override { log_.push_back(name_ + ":end"); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// Start and ReceiveEnd come from the base class, so Receive is the only event that throws here.
class Throwing : public IgnoreDataReceiver {
 public:
  using DataReceiver::Receive;
  void Receive(ConstData) override { throw NoMoreData(); }
};

TEST(DataTee, EveryEventGoesToEachReceiverInOrder) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  DataTee2 tee(a, b);
  tee.Start();
  tee.Receive(ConstData("xy"));
  // An empty Receive is passed on like any other and leaves "a:" and "b:" in the log.
  tee.Receive(ConstData(""));
  tee.ReceiveEnd();
  EXPECT_EQ(log, (std::vector<std::string>{"a:start", "b:start", "a:xy", "b:xy",
                                           "a:", "b:", "a:end", "b:end"}));
}

TEST(DataTee, ThreeWaysAndRebinding) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c");
  DataTee<3> tee;
  StartReceiveAndEnd(tee, ConstData("lost"));  // unbound: ignored
  EXPECT_TRUE(log.empty());
  // Rebinding returns the tee itself, so the stream starts with c, b, a already in place.
  StartReceiveAndEnd(tee(c, b, a), ConstData("z"));
  EXPECT_EQ(log, (std::vector<std::string>{"c:start", "b:start", "a:start", "c:z", "b:z", "a:z",
                                           "c:end", "b:end", "a:end"}));
}

TEST(DataTee, AnExceptionStopsTheEvent) {
  std::vector<std::string> log;
  Throwing first;
  Recorder second(log, "b");
  DataTee2 tee(first, second);
  tee.Start();
  EXPECT_THROW(tee.Receive(ConstData("x")), NoMoreData);
  // Start reached both receivers, but the throw left the Receive loop before its second entry.
  EXPECT_EQ(log, (std::vector<std::string>{"b:start"}));
}

}  // namespace

}  // namespace orv::base
