// A small agent stand-in for the single-instance tests: it takes the running lock under the
// storage root given as its argument, as the agent's start-up does, and holds it until its
// standard input ends.
//
//   single_instance_test_program <storage root>
//
// Exit status 1 when the lock was not taken (the message of IsOnlyInstance is on standard
// error), else "holding" on standard output once the lock is held and status 0 after it
// was given up again.

#include <unistd.h>

#include <cstdio>

#include "agent/control/startup_checks.h"
#include "files/storage_path.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: single_instance_test_program <storage root>\n", stderr);
    return 2;
  }
  const auto* root = reinterpret_cast<const uint8_t*>(argv[1]);
  size_t length = 0;
  while (argv[1][length] != '\0')
    ++length;
  StoragePath::SetStorageLocation(FileLocation(UStringRef<UTF8>(root, root + length)));
  if (!IsOnlyInstance())
    return 1;
  std::fputs("holding\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  ReleaseOnlyInstance();
  return 0;
}
