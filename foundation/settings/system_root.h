#pragma once

// The one settable root below which every fixed path of the settings store lies: the six
// settings files of the product roles ("/var/opt/ORVClient/orvclient.config" and the
// others), their protected side files and the library root. A real installation leaves it
// at "/"; tests and fixtures point it at a temporary folder, so that nothing ever reads or
// writes the real files.
//
// Contracts:
// - Set is called during start-up (or by a test between cases) before any settings module
//   is used, and not while another thread uses one. The settings modules that cache what
//   they read (the registry simulator, the protected side files) are told with their own
//   reset functions.
// - Under takes an absolute path written as on a real installation and gives the location
//   of that path below the root; the root "/" gives the path itself.
//
// Example:
//   SettingsSystemRoot::Set(FileLocation(U8("/tmp/fixture")));
//   SettingsSystemRoot::Under("/var/opt/ORVClient/orvclient.config");
//   // "/tmp/fixture/var/opt/ORVClient/orvclient.config"

#include "foundation/files/file_location.h"

namespace orv::settings {

class SettingsSystemRoot {
 public:
  // The root; the location "/" when never set.
  static files::FileLocation Get();
  static void Set(const files::FileLocation& root);
  // Back to "/".
  static void Reset();
  // How many times the root was set or reset: what was built from the root before is stale
  // when this has moved.
  static unsigned Changes();
  // The absolute path (beginning with "/") below the root.
  static files::FileLocation Under(const char* absolutePath);

  // The library root of a real installation, "/opt/ORVClient/ORVLib", below the root.
  static files::FileLocation LibraryRoot();
};

}  // namespace orv::settings
