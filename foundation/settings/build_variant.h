#pragma once

namespace orv::settings {

// Which program the settings code is linked into. The agent (library orv_settings) reads and
// writes its settings; the query tools `vantel` and `xvantel` (library orv_settings_query)
// read the same files but never change them: every settings write and delete does nothing
// and reports failure, and the side files and key material are never touched; nor do they
// watch the settings files through the kernel's notices: a tool looks at each file's status
// at every reading (a program that answers and ends would pay for watches it never uses). The
// two libraries share every other object file and differ only in the one definition of this
// function, so a program cannot be built half one way and half the other.

// True in the query tools' build.
bool SettingsWritesDisabled();

}  // namespace orv::settings
