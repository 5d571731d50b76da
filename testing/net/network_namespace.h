#pragma once
// Running test code in a network namespace of its own, made from a shell script of ip(8)
// commands.
//
//   NamespaceRun run = InOwnNetworkNamespace(kSetUp, [&] { seen = Read(); });
//   // run.unshareError: EPERM without root; run.failure: the set-up's or the body's error

#include <sched.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/foundation/test_support.h"

struct NamespaceRun {
  int unshareError = 0;              // errno of unshare, 0 when the namespace was made
  std::string failure;               // what the set-up or the body raised, "" when nothing
  std::string ipLinks, ipAddresses;  // "ip -o link" and "ip -o addr" after the set-up
};

// Runs setUp (a /bin/sh script) and then body on a thread of its own that moved to a new
// network namespace; the namespace belongs to that thread (and the commands it starts) only,
// and goes with it.
inline NamespaceRun InOwnNetworkNamespace(const std::string& setUp,
                                          const std::function<void()>& body) {
  NamespaceRun run;
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      run.unshareError = errno;
      return;
    }
    try {
      if (RunCommand(setUp) != 0)
        throw std::runtime_error("setting up the interfaces failed");
      run.ipLinks = CheckedOutput("ip -o link");
      run.ipAddresses = CheckedOutput("ip -o addr");
      body();
    } catch (const std::exception& e) {
      run.failure = e.what();
    }
  });
  worker.join();
  return run;
}
