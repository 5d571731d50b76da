#pragma once

// What the start-up's choice of the process locale (SetProcessLocaleFromEnvironment,
// local8bit.h) had to replace.
//
//   StartupLocaleFallback()   when the last choice set "C.UTF-8" as its last resort: the
//                             character-type locale it fell back from (what the environment
//                             gave: "C" when nothing is set, or when the environment names a
//                             locale the system lacks) and the name of the one it set; no
//                             value when the environment or one of the variables "LC_CTYPE"
//                             and "LANG" gave the locale
//
// Written by the choice (main thread, before other threads start); read afterwards from any
// thread.
//
// Example:
//   SetProcessLocaleFromEnvironment();   // LANG=xx_NOWHERE.UTF-8: "C.UTF-8"
//   StartupLocaleFallback()->from;       // "C"

#include <optional>
#include <string>

namespace orv::base::UnixPlatform {

struct LocaleFallback {
  std::string from;
  std::string to;
};
const std::optional<LocaleFallback>& StartupLocaleFallback();

}  // namespace orv::base::UnixPlatform
