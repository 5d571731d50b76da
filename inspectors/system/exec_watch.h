#pragma once

// ExecWatch: the kernel's notices of processes that execute another program (the
// process-events connector), so that the process table reads a process's executable again
// only after it changed. Listening takes the administrator's privilege and the kernel's
// own process-id namespace; the kernel confirms the subscription, and until it has (and
// for good when it refuses or never answers) the watch is not trusted and the caller reads
// every executable at each pass. The kernel answers every listener's request to all of
// them (it ignores one from another namespace, whose socket still hears the others'), so
// only an answer to this watch's own request number confirms it. Only execution
// notices pass the socket's filter.
//
// Failures: none raised. A watch that cannot be opened, is refused or lost notices (its
// queue overflowed between two collections) answers false from Collect.
//
// Threads: one thread uses a watch (the process table's, on the main thread).
//
// Example:
//   ExecWatch watch;
//   std::vector<uint32_t> executed;
//   bool trusted = watch.Collect(executed);  // false: read every executable this pass
//   for (uint32_t pid : executed) Forget(pid);

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::system {

// What one datagram of the connector told: its notices of the process-events kind, and
// whether one of them was the kernel's answer acknowledging answer (and its error).
struct NoticeBatch {
  unsigned notices = 0;
  bool answered = false;
  int32_t error = 0;
};
// Appends the ids of the processes that executed a program, in the datagram's order;
// anything else, or a message too short for a notice, is passed over.
NoticeBatch ReadNotices(const unsigned char* data, size_t length, uint32_t answer,
                        std::vector<uint32_t>& executed);

class ExecWatch {
 public:
  // Opens the connector's socket and asks for its notices; never throws.
  ExecWatch();
  ~ExecWatch();
  ExecWatch(const ExecWatch&) = delete;
  ExecWatch& operator=(const ExecWatch&) = delete;

  // Appends the ids (thread-group ids) of the processes that executed a program since the
  // last call. True when every such execution since the last call is among them: the watch
  // was confirmed before the last call and lost nothing since.
  bool Collect(std::vector<uint32_t>& executed);

 private:
  void Close();

  int socket_ = -1;
  // The kernel's answers go to every listener: ours acknowledges the number of our request
  // (one more than it), which is drawn at random.
  uint32_t ack_ = 0;
  bool confirmed_ = false;   // the kernel confirmed the subscription
  unsigned unanswered_ = 0;  // collections so far without the kernel's answer
};

}  // namespace orv::system
