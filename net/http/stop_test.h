#pragma once

namespace orv::http {

// The stop test that every request of the threaded HTTP client and every URL transfer
// consults while it waits.
//
//   GetStopFunctor   never asks to stop. Derived tests override GetStop or operator() (or
//                    both); callers may ask either, so a derived test that overrides one
//                    should mean the same by the other.
//   GetStopAdapter   turns a plain function without arguments into a stop test: operator()
//                    calls it (false when it is null); GetProcessMessages is true exactly
//                    when a function is set. GetStop stays the base's and answers false.
//
// A stop test is borrowed by the request that consults it and must outlive it. Whether it
// may be called from more than one thread is the derived class's affair; the two here hold
// no state that changes.
//
// Example:
//   bool ShuttingDown();
//   GetStopAdapter stop(&ShuttingDown);
//   while (!done && !stop()) Poll();

class GetStopFunctor {
 public:
  virtual bool GetStop();
  virtual bool operator()();
  virtual bool GetProcessMessages();
  virtual ~GetStopFunctor();
};

class GetStopAdapter : public GetStopFunctor {
 public:
  using StopFunction = bool (*)();

  explicit GetStopAdapter(StopFunction stopFunction) : stopFunction_(stopFunction) {}

  bool operator()() override;
  bool GetProcessMessages() override;

 private:
  StopFunction stopFunction_;
};

}  // namespace orv::http
