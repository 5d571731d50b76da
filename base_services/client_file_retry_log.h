#pragma once

// ClientFileRetryLog: the agent's process-wide FileRetryLog, which writes retried file
// operations to the client log. Until the client log exists it is silent (the base
// FileRetryLog's behaviour); callers already pass it wherever the agent's own log belongs.
//
// Threads: The() returns one constant object, safe to use from any thread; the operations
// keep no state.
//
// Example:
//   ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());

#include "files/retry.h"

class ClientFileRetryLog : public FileRetryLog {
 public:
  static const ClientFileRetryLog& The() {
    static const ClientFileRetryLog log;
    return log;
  }
};
