#pragma once
// Logged-on users and the run level as relevance values.
//
//   logged_on_user     one user logged on now: from a session of the program's session
//                      list (inspectors/system/sessions.h: at most the console user) or
//                      from a user-process login record (inspectors/system/login_records.h)
//   GetLoggedOnUsers   the users of the login records, in record order
//   LoggedOnUsers      the plural "logged on users": the sessions first, then the records
//                      no session stands for
//   CurrentUser        the console user's session
//   runlevel           the init process's run-level record (ReadRunLevel)
//
// A value made from a session takes the terminal line of its user's first login record
// (named_user, inspectors/network/users.h); a session whose user has none is left out and
// the list goes on with the next session and the records. A login record is remote unless
// its host begins with ":0" (an empty host is remote).
//
// Failures: NoSuchObject only (no console user, no matching session, a negative process
// id, a user without a login record, no run-level record).
//
// Threads: the evaluating thread (it reads the login records through the one cursor).
//
// Example:
//   logged_on_user who = CurrentUser();
//   runlevel level = Runlevel_of_world();

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/network/users.h"
#include "inspectors/system/sessions.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::processes {

class logged_on_user {
 public:
  logged_on_user(const std::string& user, const std::string& tty, std::int32_t pid, bool remote);
  explicit logged_on_user(const system::SessionInfo& session);

  static const char* TypeName() { return "logged on user"; }

  std::string UserName() const;
  bool operator==(const logged_on_user& other) const;

  std::string m_tty;  // UTF-8
  system::SessionInfo m_session;
  bool m_isRemote = false;
};

std::vector<logged_on_user> GetLoggedOnUsers();

class LoggedOnUsers {
 public:
  logged_on_user First();
  logged_on_user Next();

 private:
  std::vector<system::SessionInfo> sessions_;
  std::size_t session_ = 0;
  std::vector<logged_on_user> records_;
  std::size_t record_ = 0;
};

logged_on_user CurrentUser();
relevance_engine::boolean Active(const logged_on_user& user);
relevance_engine::boolean Remote(const logged_on_user& user);
network::tem_user MakeThisAUser(const logged_on_user& user);
relevance_engine::integer LoggedOnUserProcessID(const logged_on_user& user);
relevance_engine::inspector_string LoggedOnUserName(const logged_on_user& user);
relevance_engine::inspector_string LoggedOnUserTTY(const logged_on_user& user);

class runlevel {
 public:
  static const char* TypeName() { return "runlevel"; }
  char m_value = 0;
  std::int64_t m_recordTime = 0;
};

runlevel Runlevel_of_world();
relevance_engine::inspector_string Value_of_runlevel(const runlevel& level);
values::moment EffectiveTime_of_runlevel(const runlevel& level);
relevance_engine::inspector_string RunlevelAsString(const runlevel& level);

}  // namespace orv::processes
