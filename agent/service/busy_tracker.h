#pragma once
// Whether the agent is busy with work that must not be cut short by quiet mode or a client
// reset (a report being posted, a gather, a registration). Main thread only.
//
//   BusyTracker         the flag
//   BusySetter          sets the flag for its scope; clears it at the end of the scope
//                       unless the flag was already set when the scope began
//   ClientBusyTracker   the agent's one tracker (ClientBusyTracker::The())
//
// Example:
//   { BusySetter busy(ClientBusyTracker::The()); PostReport(); }  // busy while posting

class BusyTracker {
 public:
  bool IsBusy() const { return busy_; }
  void SetBusy(bool busy) { busy_ = busy; }

 private:
  bool busy_ = false;
};

class BusySetter {
 public:
  explicit BusySetter(BusyTracker& tracker) : tracker_(tracker), wasBusy_(tracker.IsBusy()) {
    tracker_.SetBusy(true);
  }
  BusySetter(const BusySetter&) = delete;
  BusySetter& operator=(const BusySetter&) = delete;
  ~BusySetter() {
    if (!wasBusy_) tracker_.SetBusy(false);
  }

 private:
  BusyTracker& tracker_;
  bool wasBusy_;
};

class ClientBusyTracker : public BusyTracker {
 public:
  static ClientBusyTracker& The();
};
