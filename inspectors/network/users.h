#pragma once
// The users logged in now and the local accounts, as the "user" inspectors see them, and
// the services beneath them that the logged-on-user inspectors share.
//
//   UserEntries        the snapshot of the login-accounting records
//                      (inspectors/system/login_records.h)
//   IdFromUserName     the user id the password database gives a login name
//                      (UserNameToId, inspectors/system/password_database.h)
//   named_user         the first login whose name equals the given one under ASCII case
//                      folding and has a password entry; NoSuchObject when there is none
//   GetLocalUserList   the accounts of the password file (inspectors/system/
//                      password_database.h)
//   user_iterator ...  the four lists of "users" and "local users" (see the registration)
//
// Login records are read from the system's login-record file, or from the one
// SetLoginRecordFile names (inspectors/system/login_records.h). A local account's tty is
// the line of its last login in file order, compared byte for byte; an account without a
// login has none.
//
// Threads: a snapshot goes through the C library's one login-record cursor, so two must not
// be taken at the same moment; the file settings are made before evaluations start.
//
// Example:
//   UserEntries entries;
//   entries.Load();
//   for (std::int32_t i = 0; i < entries.Count(); ++i)
//     if (entries.IsUserType(i)) Log(entries.GetName(i), entries.GetTty(i));

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "inspectors/system/login_records.h"
#include "inspectors/system/password_database.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::network {

std::int64_t IdFromUserName(const base::UStringRef<base::UTF8>& name);

struct tem_user {
  std::string name;  // UTF-8
  std::string tty;   // UTF-8; empty: none
  std::int64_t uid = 0;

  static const char* TypeName() { return "user"; }
};

tem_user named_user(const relevance_engine::inspector_string& name);

class user_iterator {
 public:
  tem_user First();
  tem_user Next();

 private:
  system::UserEntries entries_;
  std::int32_t position_ = 0;
};

class nameduser_iterator {
 public:
  tem_user First(const relevance_engine::inspector_string& name);
  tem_user Next(const relevance_engine::inspector_string& name);

 private:
  system::UserEntries entries_;
  std::int32_t position_ = 0;
};

class LocalUserIterWrapper {
 public:
  tem_user First();
  tem_user Next();
  void MakeTemUser(const system::LocalUser& account);

 protected:
  void Build();

  std::vector<tem_user> list_;
  std::uint64_t position_ = 0;
  system::UserEntries entries_;
};

class NamedLocalUserIterWrapper : private LocalUserIterWrapper {
 public:
  tem_user First(const relevance_engine::inspector_string& name);
  tem_user Next(const relevance_engine::inspector_string& name);
};

relevance_engine::inspector_string name_of_user(const tem_user& user);
relevance_engine::inspector_string tty_of_user(const tem_user& user);
relevance_engine::integer uid_of_user(const tem_user& user);

}  // namespace orv::network
