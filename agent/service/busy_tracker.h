#pragma once
// Whether the agent is busy with work that must not be cut short by quiet mode or a client
// reset (a report being posted, a gather, a registration). Main thread only; an observer
// installed by the owner of the tracker hears every change of the flag (on the same thread),
// so that it can publish it to other threads.
//
//   BusyTracker         the flag
//   BusySetter          sets the flag for its scope; clears it at the end of the scope
//                       unless the flag was already set when the scope began
//   ClientBusyTracker   the agent's one tracker (ClientBusyTracker::The())
//
// Example:
//   { BusySetter busy(ClientBusyTracker::The()); PostReport(); }  // busy while posting

#include <functional>
#include <utility>

namespace orv::service {

class BusyTracker {
 public:
  bool IsBusy() const { return busy_; }
  void SetBusy(bool busy) {
    const bool changed = busy != busy_;
    busy_ = busy;
    if (changed && observer_)
      observer_(busy);
  }
  // Empty: nobody hears. The observer is called with the new flag, and at once with the
  // current one when it is installed.
  void SetObserver(std::function<void(bool busy)> observer) {
    observer_ = std::move(observer);
    if (observer_)
      observer_(busy_);
  }

 private:
  bool busy_ = false;
  std::function<void(bool)> observer_;
};

class BusySetter {
 public:
  explicit BusySetter(BusyTracker& tracker) : tracker_(tracker), wasBusy_(tracker.IsBusy()) {
    tracker_.SetBusy(true);
  }
  BusySetter(const BusySetter&) = delete;
  BusySetter& operator=(const BusySetter&) = delete;
  ~BusySetter() {
    if (!wasBusy_)
      tracker_.SetBusy(false);
  }

 private:
  BusyTracker& tracker_;
  bool wasBusy_;
};

class ClientBusyTracker : public BusyTracker {
 public:
  static ClientBusyTracker& The();
};

}  // namespace orv::service
