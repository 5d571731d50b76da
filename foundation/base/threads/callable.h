#pragma once

namespace orv::base {
// A task without arguments or result, run through a virtual call: the work of
// a joinable thread (UnixPlatform::CreateThread) and the per-thread disposers
// of thread-local values.
//
//   struct Hello : Callable {
//     void operator()() override { std::puts("hello"); }
//   };

class Callable {
 public:
  virtual void operator()() = 0;
  virtual ~Callable() = default;
};

}  // namespace orv::base
