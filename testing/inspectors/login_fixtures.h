#pragma once
// Login-record files for the tests of users, sessions and the run level: records in the
// system's login-record format, written where the test says (never the machine's own
// file), and who(1)'s reading of such a file.
//
//   Login               one record: type, user, line, host, process id, inittab id, seconds
//   LoginRecord         its utmpx form (fields cut at their sizes)
//   WriteLoginRecords   the records, in order, as the file
//   WhoNamesAndLines    " name, line | name, line ..." of who <file>
//
// Example:
//   WriteLoginRecords(dir.File("utmp"), {{USER_PROCESS, "root", "pts/0", "", getpid()}});
//   SetLoginRecordFile(dir.File("utmp"));

#include <gtest/gtest.h>
#include <sys/types.h>
#include <utmpx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace login_fixture {

struct Login {
  short type;
  std::string user, line, host;
  pid_t pid = 0;
  std::string id = "";
  long seconds = 0;
};

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

inline utmpx LoginRecord(const Login& l) {
  utmpx r{};
  r.ut_type = l.type;
  r.ut_pid = l.pid;
  r.ut_tv.tv_sec = static_cast<decltype(r.ut_tv.tv_sec)>(l.seconds);
  Put(r.ut_user, l.user);
  Put(r.ut_line, l.line);
  Put(r.ut_host, l.host);
  Put(r.ut_id, l.id);
  return r;
}

inline void WriteLoginRecords(const std::string& path, const std::vector<utmpx>& records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (const utmpx& r : records)
    std::fwrite(&r, sizeof r, 1, f);
  std::fclose(f);
}

inline void WriteLoginRecords(const std::string& path, const std::vector<Login>& logins) {
  std::vector<utmpx> records;
  for (const Login& l : logins)
    records.push_back(LoginRecord(l));
  WriteLoginRecords(path, records);
}

// Lines of names left out by skip.
inline std::string WhoNamesAndLines(const std::string& path, const std::string& skip = "") {
  std::istringstream lines(CheckedOutput("who " + ShellQuote(path)));
  std::string line, listed;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, tty;
    fields >> name >> tty;
    if (!skip.empty() && name == skip)
      continue;
    listed += (listed.empty() ? " " : " | ") + name + ", " + tty;
  }
  return listed;
}

}  // namespace login_fixture
