#pragma once
// The login-accounting records, read in one place for every inspector that needs them.
//
//   SetLoginRecordFile     the file the records are read from ("" is the system's; tests
//                          give one of their own)
//   UserEntries            a snapshot of the records (getutxent): every record, of every
//                          type, copied whole; accessors by index raise NoSuchObject for an
//                          index outside 0 to Count() - 1 and for a text field that is no
//                          text of the local encoding (the lists pass such a record over)
//   GetLocalUserOnConsole  the first live user-process record at the console, or the first
//                          one a console filter picks
//   GetXServerActive       whether the local X server of display 0 has its socket
//   SetXSocketFolder       the folder of the X sockets ("" is "/tmp/.X11-unix")
//   ReadRunLevel           the init process's run-level record (getutent)
//
// Names, lines and hosts are cut at their first NUL or at the field's size and read as
// local 8-bit text.
//
// Console filter: "host;user" or "host;user;line". Each part is a prefix of the record's
// field (an empty part matches every field); a filter without ";" is not used for matching
// but still skips the X server test. Without a usable filter the console is the line
// "console", or the line "vt/7" with the inittab id ":0". A record counts only while its
// process is alive (kill with signal 0; a process id of 0 or below never is).
//
// Threads: the C library keeps one record cursor per process, so these are called from one
// thread at a time (the main thread); the file settings are made before that.
//
// Example:
//   char user[33]; int pid = 0;
//   if (GetLocalUserOnConsole(user, sizeof user, nullptr, 0, pid, nullptr)) Use(user, pid);
//   RunLevelRecord level = ReadRunLevel();   // NoSuchObject without one

#include <utmpx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::system {

void SetLoginRecordFile(const std::string& path);
void SetXSocketFolder(const std::string& path);

class UserEntries {
 public:
  void Load();
  std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }
  bool IsUserType(std::int32_t i) const;
  base::AutoUString<base::UTF8> GetName(std::int32_t i) const;
  base::AutoUString<base::UTF8> GetTty(std::int32_t i) const;
  std::int64_t GetPid(std::int32_t i) const;
  base::AutoUString<base::UTF8> GetHost(std::int32_t i) const;

 private:
  const utmpx& Record(std::int32_t i) const;
  std::vector<utmpx> records_;
};

// User buffer of at least 33 bytes (and line buffer, when given): on success they hold the
// record's 32-byte fields NUL-terminated and pid its process id; false leaves all three.
bool GetLocalUserOnConsole(char* user, unsigned userSize, char* line, unsigned lineSize, int& pid,
                           const char* filter);
bool GetXServerActive();

struct RunLevelRecord {
  char value = 0;         // the level's character; NUL when the line stops there
  std::int64_t time = 0;  // seconds since 1970-01-01 00:00:00 GMT
};
// The first run-level record of the records: the character behind a line "run-level ",
// or, in this system's own form (user "runlevel"), the low byte of its process id.
// NoSuchObject when there is none or the first one is in neither form.
RunLevelRecord ReadRunLevel();

}  // namespace orv::system
