// A small agent stand-in for the single-instance tests: below the system root given as its
// argument it fixes the storage roots and takes the running lock, as the agent's start-up
// does, and holds the lock until its standard input ends.
//
//   single_instance_test_program <system root>
//
// Exit status 1 when the lock was not taken (the message of IsOnlyInstance is on standard
// error and in the client log), else "holding" on standard output once the lock is held
// and the storage folders are made, and status 0 after the lock was given up again.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/control/startup_checks.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/system_root.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: single_instance_test_program <system root>\n", stderr);
    return 2;
  }
  const auto* root = reinterpret_cast<const uint8_t*>(argv[1]);
  SettingsSystemRoot::Set(FileLocation(UStringRef<UTF8>(root, root + std::strlen(argv[1]))));
  PlatformStoragePathSetup();
  StoragePath::SetExecutableLocation(FileLocation(argv[0]));
  if (!IsOnlyInstance())
    return 1;
  StoragePath::Create(true);
  std::fputs("holding\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  ReleaseOnlyInstance();
  return 0;
}
