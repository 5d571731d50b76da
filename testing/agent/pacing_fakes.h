#pragma once
// Test support of the pacing tests: a time source the test moves by hand and a control
// object whose sleeps only move that time (nothing really sleeps).
//
//   FakePacingTime time;                  // elapsed and processor time start at 1 s
//   FakeSleeper control(time);            // DoSleep(ms) adds ms to the elapsed time only
//   time.Work(5);                         // 5 ms of work: both clocks move
//   TimingInspectorInterrupterPort port(true, 480, 10, 60000, &control, TimeInterval(), time);

#include <cstdint>
#include <vector>

#include "runtime/control/control_manager.h"
#include "relevance/engine/evaluation_pacing.h"

class FakePacingTime : public orv::relevance_engine::PacingTimeSource {
 public:
  orv::base::TimeMark Now() const override { return orv::base::TimeMark(now); }
  orv::base::TimeMark CoarseNow() const override { return orv::base::TimeMark(now); }
  bool ProcessorTime(orv::base::TimeInterval& used) const override {
    if (!cpuReadable)
      return false;
    used = orv::base::TimeInterval(cpu);
    return true;
  }
  // Work() moves both clocks alike, so 1 holds unless a test moves them apart itself;
  // 0 (the default) makes every pacing check read the processor time.
  unsigned ProcessorsAtOnce() const override { return processors; }
  // Working time moves both clocks; waiting only the elapsed one.
  void Work(int64_t ms) {
    now += ms * 1000;
    cpu += ms * 1000;
  }
  void Wait(int64_t ms) { now += ms * 1000; }

  int64_t now = 1000000;
  int64_t cpu = 1000000;
  bool cpuReadable = true;
  unsigned processors = 0;
};

class FakeSleeper : public orv::relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  explicit FakeSleeper(FakePacingTime& time) : time_(time) {}
  void DoSleep(uint32_t ms) override {
    sleeps.push_back(ms);
    if (advance)
      time_.Wait(ms);
  }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw orv::relevance_engine::ControlAction(); }

  uint64_t Slept() const {
    uint64_t sum = 0;
    for (uint32_t ms : sleeps)
      sum += ms;
    return sum;
  }

  std::vector<uint32_t> sleeps;
  bool advance = true;

 private:
  FakePacingTime& time_;
};
